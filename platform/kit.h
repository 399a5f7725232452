// What every machine's resident kit shares: the table of hook slots the calculator fills
// (machine.h's KitInit, SetHook, SetStacks are defined once, in kit.cpp), the machine's calls
// of the two hooks it uses, and the keyboard ring as the kit sets it up on going resident.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::kit {

// What a resident kit supplies to the real machine, as libvterm's layers are joined by
// callback structs: the terminal host fills one, the kit inside a tmux server another, and the
// machine chooses one of them once, at start (posix/machine.cpp), and calls through it.
struct Calls {
  // machine.h's FindResident, GoResident and RequestRelease, for this kind of copy.
  int16_t (*findResident)(const uint8_t identity[8], uint16_t& number);
  uint16_t (*goResident)(uint8_t hotKeyScan, uint8_t shiftMask);
  uint16_t (*requestRelease)(uint16_t number);
  // A console line of the resident copy; false when it is a start's, for standard output.
  bool (*consoleLine)(const uint8_t* text, uint16_t length);
  // Ends the program (never returns).
  void (*exit)(int code);
  // While the pop-up is open: its keys read into the BIOS ring (with wait, until there is
  // one) and video memory drawn; the bell rung. popupOpen says whether it is.
  bool (*popupOpen)();
  void (*pumpKeys)(bool wait);
  void (*bell)();
  // machine.h's ReadKept and WriteKept: the calculator's parts kept between activations.
  bool (*readKept)(uint8_t part, uint8_t* bytes, uint8_t count);
  void (*writeKept)(uint8_t part, const uint8_t* bytes, uint8_t count);
};

// Slot 2, the pop-up: run when the hot key is pressed.
void CallPopupHook();
// Slot 5, the residency hook: with false once the copy is resident (its set-up), with true
// when it has been removed.
void CallResidencyHook(bool removed);

// The hot key, named as tmux names keys (M-c unless the start chose another with --key): tmux's
// kit binds it by that name, the terminal host finds it in what the user types, in each form a
// terminal may send it. Only keys whose every form a terminal sends is known are taken: Alt or
// Ctrl-Alt with a lower-case letter, Alt with a digit, and F1-F12 alone or with one of Shift,
// Alt and Ctrl (a PC's key word has one bank of function keys per modifier, so two would give
// the calculator the key of one of them).
struct HotKey {
  static constexpr uint8_t Shift = 1, Alt = 2, Ctrl = 4;  // xterm's modifier bits
  char name[16] = "M-c";                                  // as tmux takes it: C-, M-, S- in that order
  char label[24] = "Alt C";                               // as the banner names it (at most 10 characters)
  uint8_t ch = 'c';                                       // the letter or digit; 0 for a function key
  uint8_t fkey = 0;                                       // 1-12 for a function key
  uint8_t mods = Alt;
};
const HotKey& ChosenHotKey();
// A key name as tmux takes it (the modifiers C-, M-, S- in any order, then the key) read into
// key; false for a name that is none of the keys above.
bool ParseHotKey(const char* name, HotKey& key);
// Takes "--key NAME" (or "--key=NAME") out of argv[1, argc) and chooses that key; returns the
// new argc, or -1 with why for a key that cannot be the hot key.
int TakeHotKeyOption(int argc, char** argv, char* why, size_t capacity);

// The ring at 001Eh-003Eh, as the kit sets it when the BIOS has not (its start word is 0).
void InitKeyboardRing();

}  // namespace platform::kit
