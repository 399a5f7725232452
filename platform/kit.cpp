// The kit's hook table: six slots of each kind, each a no-op until the calculator sets it.
#include "platform/kit.h"

#include <cstdio>
#include <cstring>

#include "platform/machine.h"

namespace platform {
namespace {

void NoOp() {}
void NoOpFlag(bool) {}

// Function slots are never null: they start as no-ops and SetHook turns null into one, so the
// callers need no test. The two kinds are separate arrays, so a plain hook in slot 5 is not what
// CallResidencyHook runs.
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

// Resets the hooks only; stacks already set stay as they are.
void KitInit() {
  for (int i = 0; i < 6; ++i) {
    Hooks.plain[i] = NoOp;
    Hooks.flag[i] = NoOpFlag;
  }
}

// The procedure's type picks the overload and so the array; a bare nullptr would be ambiguous and
// needs a cast.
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
  // A start word that is not 0 means the ring is already set up, and keys waiting in it must not
  // be lost.
  if (PeekWord(BiosDataSegment, KbdStart) != 0) return;
  PokeWord(BiosDataSegment, KbdStart, KbdRing);
  // Sixteen words take 32 bytes, so the end is 1Eh + 20h = 3Eh. Head equal to tail below makes the
  // ring empty.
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

// Builds the result in k and copies it out only at the end, so key is untouched when the name is
// refused. Modifiers are gathered as bits, so order and repeats do not matter: "M-C-a" and "C-M-a"
// both give the name "C-M-a".
bool ParseHotKey(const char* name, HotKey& key) {
  HotKey k;
  k.mods = 0;
  // The modifiers, in any order and either case, as tmux reads them (A- is M- to it too).
  for (; name[0] != 0 && name[1] == '-' && name[2] != 0; name += 2) {
    switch (name[0]) {
      case 'C':
      case 'c': k.mods |= HotKey::Ctrl; break;
      case 'M':
      case 'm':
      case 'A':
      case 'a': k.mods |= HotKey::Alt; break;
      case 'S':
      case 's': k.mods |= HotKey::Shift; break;
      default: return false;
    }
  }
  const size_t length = std::strlen(name);
  k.ch = 0;
  if (length == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9'))) {
    k.ch = static_cast<uint8_t>(name[0]);
    const bool letter = k.ch >= 'a';
    // Alt is required: "M-5" and "C-M-a" pass, but "a", "C-a", "C-M-5" and "M-S-a" do not.
    if (k.mods != HotKey::Alt && !(letter && k.mods == (HotKey::Alt | HotKey::Ctrl))) return false;
  } else if ((length == 2 || length == 3) && (name[0] == 'F' || name[0] == 'f') && name[1] >= '1' && name[1] <= '9') {
    k.fkey = static_cast<uint8_t>(name[1] - '0');
    if (length == 3) {
      // A second digit is taken only after 1, and only 0 to 2: "F12" gives 10 + 2 = 12, while
      // "F13" and "F20" are refused.
      if (k.fkey != 1 || name[2] < '0' || name[2] > '2') return false;
      k.fkey = static_cast<uint8_t>(10 + name[2] - '0');
    }
    if (k.mods != 0 && k.mods != HotKey::Shift && k.mods != HotKey::Alt && k.mods != HotKey::Ctrl) return false;
  } else {
    return false;
  }
  char keyName[8];
  if (k.ch)
    std::snprintf(keyName, sizeof keyName, "%c", k.ch);
  else
    std::snprintf(keyName, sizeof keyName, "F%u", static_cast<unsigned>(k.fkey));
  const bool ctrl = k.mods & HotKey::Ctrl, alt = k.mods & HotKey::Alt, shift = k.mods & HotKey::Shift;
  std::snprintf(k.name, sizeof k.name, "%s%s%s%s", ctrl ? "C-" : "", alt ? "M-" : "", shift ? "S-" : "", keyName);
  // Must come after k.name is written, which needs the lower-case letter: "M-k" keeps that name
  // but gets the label "Alt K". Digits and the F of a function key stay the same.
  if (k.ch) keyName[0] = static_cast<char>(k.ch >= 'a' ? k.ch - 'a' + 'A' : k.ch);
  std::snprintf(k.label, sizeof k.label, "%s%s%s%s", ctrl ? "Ctrl " : "", alt ? "Alt " : "", shift ? "Shift " : "",
                keyName);
  key = k;
  return true;
}

// Closes the gaps in argv in place; out never passes i, so no argument is overwritten before it is
// read. With several --key options the last one wins.
int TakeHotKeyOption(int argc, char** argv, char* why, size_t capacity) {
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const char* name = nullptr;
    if (std::strcmp(argv[i], "--key") == 0) {
      if (i + 1 >= argc) {
        std::snprintf(why, capacity, "--key needs a key, such as --key M-k");
        return -1;
      }
      // Steps over the value too, so that it is not kept as an argument of its own.
      name = argv[++i];
    } else if (std::strncmp(argv[i], "--key=", 6) == 0) {
      name = argv[i] + 6;
    } else {
      argv[out++] = argv[i];
      continue;
    }
    if (!ParseHotKey(name, Chosen)) {
      std::snprintf(why, capacity,
                    "--key %.40s: the hot key is one of M-a to M-z, C-M-a to C-M-z, M-0 to M-9, or F1 to F12 "
                    "alone or with one of S-, M-, C- (such as F12, S-F5)",
                    name);
      return -1;
    }
  }
  // Keeps the list null-terminated at its new length; out is at most argc, whose slot is already
  // argv's terminator.
  argv[out] = nullptr;
  return out;
}

}  // namespace kit

// Writes no terminating zero, so the caller must use the count. A label longer than capacity is
// cut.
uint8_t HotKeyName(uint8_t* text, uint8_t capacity) {
  const char* label = kit::ChosenHotKey().label;
  uint8_t n = 0;
  for (; label[n] != 0 && n < capacity; ++n) text[n] = static_cast<uint8_t>(label[n]);
  return n;
}

}  // namespace platform
