// Number entry: one number and one command key per cycle.
//
// The field is 11 columns wide. It starts with the value's own display text; the first typed
// character replaces that text and the number then grows from the field's right edge, like a
// pocket calculator's display. Keys become command codes in two ways: a fixed set of ordinary
// characters (the operators, Enter, Esc and the clear letters), and FunctionKeyTable, where
// character i yields code i. An extended key is looked up by its scan code and an ordinary key
// by its character, in the same table, so a plain character that equals a scan code ("=" is
// F3's 3Dh) yields that key's code; the table is data because the S option swaps two entries.
#include <cstdint>

#include "core/core.h"
#include "popup/popup.h"

namespace popup {

core::Text<60> FunctionKeyTable;
Line EntryText;
int16_t EntryPos;
void (*EntryWaitHook)() = nullptr;

namespace {

namespace code = core::code;

constexpr int FieldWidth = 11;
constexpr uint8_t EnterChar = 13;
constexpr uint8_t EscChar = 27;

// Character i (from 1) is the key character that yields code i.
// clang-format off
constexpr uint8_t DefaultKeyTable[] = {
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44,  // F1 .. F10
    0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D,  // Shift-F1 .. Shift-F10
    0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71,  // Alt-F1 .. Alt-F10
    0x53,                                                        // Del
    0x4F,                                                        // End
    0x2E,                                                        // "." typed
    0x08,                                                        // Backspace typed
    0x4B,                                                        // Left arrow
};
// clang-format on
static_assert(sizeof DefaultKeyTable == 35);

// Ordinary characters that end the entry with a fixed code, whatever the key table holds.
struct CharCode {
  uint8_t character;
  int16_t code;
};
// clang-format off
constexpr CharCode EndingChars[] = {
    {'/', code::Divide},        {'*', code::Multiply},      {'-', code::Subtract},
    {'+', code::Add},           {'E', code::ClearEntry},    {'e', code::ClearEntry},
    {'A', code::ClearAll},      {'a', code::ClearAll},      {'M', code::ClearMemory},
    {'m', code::ClearMemory},   {'R', code::ClearRegisters}, {'r', code::ClearRegisters},
    {EnterChar, code::Equals},
};
// clang-format on

bool ended;  // the current key ended the entry; CommandCode holds its code

void ShowTyped(int16_t count, int16_t column, int16_t row) {
  WriteAt("           ", column, row);
  if (count > 0) WriteAt(EntryText.View().Prefix(count), static_cast<int16_t>(column + FieldWidth - count), row);
  PlaceCursor(static_cast<int16_t>(column + FieldWidth - 1), row);
}

// Puts ch at EntryPos, blanks what follows and shows the typed characters right-aligned.
void AddEntryChar(uint8_t ch, int16_t column, int16_t row) {
  EntryText.Truncate(EntryPos - 1);
  EntryText.Append(ch);
  EntryText.PadTo(FieldWidth);
  ShowTyped(EntryPos, column, row);
  if (EntryPos < FieldWidth) ++EntryPos;
}

// Removes the last typed character. From the starting text this blanks the field, which then
// counts as 0 unless something is typed.
void DeleteEntryChar(int16_t column, int16_t row) {
  core::CommandCode = 0;
  if (EntryPos > 1) --EntryPos;
  EntryText.Truncate(EntryPos - 1);
  EntryText.PadTo(FieldWidth);
  ShowTyped(static_cast<int16_t>(EntryPos - 1), column, row);
}

// The keys of the key table: the function keys and End end the entry; the rest edit it.
void EntryEditKey(int16_t keyCode, int16_t column, int16_t row) {
  if ((keyCode >= code::Trans && keyCode <= code::AltF10) || keyCode == code::End) {
    core::CommandCode = keyCode;
    ended = true;
  } else if (keyCode == code::Delete || keyCode == code::Backspace || keyCode == code::Left) {
    DeleteEntryChar(column, row);
  } else if (keyCode == code::Point) {
    core::CommandCode = 0;
    // Only what was typed counts: the starting text is replaced by the first typed character.
    bool typedPoint = false;
    for (int i = 0; i < EntryPos - 1; ++i) typedPoint = typedPoint || EntryText[i] == '.';
    // The point goes in as "." also when Alt-C, the hot key, gave this code.
    if (!typedPoint) AddEntryChar('.', column, row);
  }
}

void DecideKey(int16_t column, int16_t row) {
  if (KeyChar >= '0' && KeyChar <= '9') {
    AddEntryChar(KeyChar, column, row);
    return;
  }
  for (const CharCode& c : EndingChars) {
    if (KeyChar == c.character) {
      core::CommandCode = c.code;
      ended = true;
      return;
    }
  }
  if (KeyChar == EscChar && ScanChar == 0) {
    core::CommandCode = code::Esc;
    ended = true;
    return;
  }
  const uint8_t key = ((KeyChar == EscChar || KeyChar == 0) && ScanChar != 0) ? ScanChar : KeyChar;
  const int16_t keyCode = static_cast<int16_t>(FunctionKeyTable.Find(key) + 1);
  if (keyCode != 0) EntryEditKey(keyCode, column, row);
}

}  // namespace

void LoadKeyTable() { FunctionKeyTable.Assign(Chars(DefaultKeyTable, sizeof DefaultKeyTable)); }

void ReadEntry(Real48& value, int16_t column, int16_t row) {
  EntryPos = 1;
  FormatNumber(value, EntryText);
  WriteAt(EntryText, column, row);
  TrimLeading(EntryText);
  EntryText.PadTo(80);
  core::CommandCode = 0;
  for (;;) {
    ended = false;
    while (!ended) {
      EntryText.Truncate(FieldWidth);
      core::CommandCode = 0;
      if (EntryWaitHook) EntryWaitHook();
      WaitKey(column, row);
      DecideKey(column, row);
    }
    Line number = EntryText;
    TrimTrailing(number);
    TrimLeading(number);
    if (number.Empty()) number.Assign("0.0");
    Real48 converted;
    if (core::TextToReal(number.Data(), number.Length(), converted)) {
      EntryText = number;
      value = converted;
      return;
    }
    // The field and EntryPos stay as they are; the user goes on typing.
    value = Real48();
  }
}

}  // namespace popup
