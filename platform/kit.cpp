// The kit's hook table: six slots of each kind, each a no-op until the calculator sets it.
#include "platform/kit.h"

#include "platform/machine.h"

namespace platform {
namespace {

void NoOp() {}
void NoOpFlag(bool) {}

struct HookTable {
  PlainHook plain[6];
  FlagHook flag[6];
  const void* popupStack;
  const void* auxiliaryStack;
};

HookTable Hooks = {{NoOp, NoOp, NoOp, NoOp, NoOp, NoOp},
                   {NoOpFlag, NoOpFlag, NoOpFlag, NoOpFlag, NoOpFlag, NoOpFlag},
                   nullptr,
                   nullptr};

}  // namespace

void KitInit() {
  for (int i = 0; i < 6; ++i) {
    Hooks.plain[i] = NoOp;
    Hooks.flag[i] = NoOpFlag;
  }
}

bool SetHook(PlainHook procedure, uint16_t slot) {
  if (slot > 5) return false;
  Hooks.plain[slot] = procedure ? procedure : NoOp;
  return true;
}

bool SetHook(FlagHook procedure, uint16_t slot) {
  if (slot > 5) return false;
  Hooks.flag[slot] = procedure ? procedure : NoOpFlag;
  return true;
}

// The pop-up runs on the machine's own thread and stack; the stacks are only kept.
void SetStacks(const void* popupStack, const void* auxiliaryStack) {
  Hooks.popupStack = popupStack;
  Hooks.auxiliaryStack = auxiliaryStack;
}

namespace kit {

void CallPopupHook() { Hooks.plain[PopupSlot](); }
void CallResidencyHook(bool removed) { Hooks.flag[ResidencySlot](removed); }

void InitKeyboardRing() {
  if (PeekWord(BiosDataSegment, KbdStart) != 0) return;
  PokeWord(BiosDataSegment, KbdStart, KbdRing);
  PokeWord(BiosDataSegment, KbdEnd, KbdRing + 32);
  PokeWord(BiosDataSegment, KbdHead, KbdRing);
  PokeWord(BiosDataSegment, KbdTail, KbdRing);
}

}  // namespace kit
}  // namespace platform
