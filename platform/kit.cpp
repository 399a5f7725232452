// The kit's hook table: six slots of each kind, each a no-op until the calculator sets it.
#include "platform/kit.h"

#include <cstdio>
#include <cstring>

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
namespace kit {
namespace {

HotKey Chosen;

}  // namespace

const HotKey& ChosenHotKey() { return Chosen; }

int TakeHotKeyOption(int argc, char** argv, char* why, size_t capacity) {
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const char* name = nullptr;
    if (std::strcmp(argv[i], "--key") == 0) {
      if (i + 1 >= argc) {
        std::snprintf(why, capacity, "--key needs a key, such as --key M-k");
        return -1;
      }
      name = argv[++i];
    } else if (std::strncmp(argv[i], "--key=", 6) == 0) {
      name = argv[i] + 6;
    } else {
      argv[out++] = argv[i];
      continue;
    }
    if (std::strlen(name) != 3 || name[0] != 'M' || name[1] != '-' || name[2] < 'a' || name[2] > 'z') {
      std::snprintf(why, capacity, "--key %.40s: the hot key is Alt and a lower-case letter, M-a to M-z", name);
      return -1;
    }
    std::memcpy(Chosen.name, name, 4);
    Chosen.letter = static_cast<uint8_t>(name[2]);
  }
  argv[out] = nullptr;
  return out;
}

}  // namespace kit
}  // namespace platform
