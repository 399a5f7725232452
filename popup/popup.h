// The pop-up calculator: screen access, the display format, number entry, the panel with its
// fields and the result tape, and the pop-up loop itself. Every character the calculator
// shows is stored straight into video memory through WriteAt or WriteAtCurrent.
#pragma once

#include <cstdint>

#include "core/core.h"
#include "platform/machine.h"

namespace popup {

using core::Chars;
using core::Line;
using core::Real48;

// ---- Screen access ------------------------------------------------------------------------
struct FarAddress {
  uint16_t segment;
  uint16_t offset;
};

extern FarAddress VideoBuffer;  // B000h:0 (monochrome) or B800h:0 (colour)
extern char AdapterKind;        // 'M' or 'C'
extern uint8_t NormalAttr;      // ordinary writes; option H
extern uint8_t FrameAttr;       // writes while FrameWriting is on; option D
extern uint8_t HighlightAttr;   // writes while HighlightWriting is on; option E
extern bool FrameWriting;
extern bool HighlightWriting;
extern uint8_t CurrentAttr;  // what the next write puts into each cell
extern uint8_t BellChar;
extern uint8_t FrameChars[6];  // top-left, top-right, bottom-left, bottom-right, horizontal, vertical
extern uint8_t ScreenCopy[4096];
extern uint8_t KeyChar;   // first character of the last key read
extern uint8_t ScanChar;  // second character (an extended key's scan code), or 0

inline constexpr int ScreenColumns = platform::VideoColumns;
inline constexpr int ScreenRows = platform::VideoRows;

void ScreenSetup();
void InitFrameChars();
void SelectAttr();
void WriteAt(Chars text, int16_t column, int16_t row);
void WriteAtCurrent(Chars text, int16_t column, int16_t row);
void PlaceCursor(int16_t column, int16_t row);
void Beep(uint16_t pauseMs);
void WaitKey(int16_t column, int16_t row);  // the cursor waits at (column + 10, row)
bool KeyWaiting();
template <int Capacity>
void UpCaseText(core::Text<Capacity>& text) {
  for (int i = 0; i < text.Length(); ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text.Set(i, static_cast<uint8_t>(text[i] - 'a' + 'A'));
}
void SaveScreen();
void RestoreScreen();
// The cursor as 1-based column and row.
void ReadCursor(int16_t& column, int16_t& row);

// ---- Display format -----------------------------------------------------------------------
// The 11-character, right-aligned display text of a value.
void FormatNumber(Real48 value, Line& text);
template <int Capacity>
void TrimLeading(core::Text<Capacity>& text) {
  int i = 0;
  while (i < text.Length() && text[i] == ' ') ++i;
  text.Delete(0, i);
}
template <int Capacity>
void TrimTrailing(core::Text<Capacity>& text) {
  int n = text.Length();
  while (n > 0 && text[n - 1] == ' ') --n;
  text.Truncate(n);
}

// ---- Number entry -------------------------------------------------------------------------
extern core::Text<60> FunctionKeyTable;  // character i yields command code i
extern Line EntryText;
extern int16_t EntryPos;

void LoadKeyTable();
// Shows value at (column,row), reads one number and one command key; CommandCode gets the
// key's code and value the field's number.
void ReadEntry(Real48& value, int16_t column, int16_t row);
// For debugging tools and scenario tests: when set, called each time number entry is about to
// wait for a key, with the screen as the user then sees it. Never set in the program itself.
extern void (*EntryWaitHook)();

// ---- Panel, fields and result tape --------------------------------------------------------
struct FieldPlace {
  int16_t column;
  int16_t row;
};
inline constexpr FieldPlace XField{64, 12};
inline constexpr FieldPlace MemoryField{18, 13};
inline constexpr FieldPlace NField{18, 14};
inline constexpr FieldPlace RateField{18, 15};
inline constexpr FieldPlace ModeField{22, 16};
inline constexpr FieldPlace ConstantField{40, 13};
inline constexpr FieldPlace ConstantLabelField{38, 13};
inline constexpr FieldPlace PVField{40, 14};
inline constexpr FieldPlace FVField{40, 15};
inline constexpr FieldPlace PMTField{40, 16};
inline constexpr FieldPlace TapeValueNewest{64, 10};
inline constexpr FieldPlace TapeLabelNewest{76, 10};

extern int16_t TapeTop;  // topmost row holding an entry line; 11 while no box is drawn

void DrawPanel();
void ShowField(Real48 value, FieldPlace place);  // the value's display text at its place
void ShowMode();                                 // "Advance" or "Arrears" at (22,16)
void ShowX();
void ShowXOnTape();
void CommitToTape();

// ---- The pop-up loop ----------------------------------------------------------------------
// One activation, from the hot key to the exit.
void Popup();
void PickUpNumber();
void TypeResult(Chars text);
// This copy's number among the resident copies, set by the identity query at start-up.
extern uint16_t TsrIdNumber;

}  // namespace popup
