// The panel over rows 10 to 25, its register fields, the X display, and the result tape: a
// framed column of the latest values with their command labels, growing upward from row 10.
//
// The tape's box starts as a border on row 9 above one entry line on row 10; each commit moves
// the border up one row and shows one more entry. Once the border reaches row 1 the next commit
// turns that row into an entry line, and from then on the ten lines scroll, dropping the oldest.
// Panel lines, the header and the box's frame pieces are frame writes; values and labels are
// ordinary writes.
#include <cstddef>
#include <cstdint>

#include "core/core.h"
#include "platform/cp437.h"
#include "popup/popup.h"

namespace popup {

int16_t TapeTop;

namespace {

using core::ResultTape;
using core::TapeLength;

struct PanelLine {
  uint8_t bytes[ScreenColumns];
};

// A panel line from its UTF-8 text: code page 437, and exactly one screen row wide.
template <size_t N>
constexpr PanelLine Line80(const char8_t (&utf8)[N]) {
  const auto text = platform::Cp437(utf8);
  if (text.length != ScreenColumns) throw "a panel line fills the row";
  PanelLine line{};
  for (int i = 0; i < ScreenColumns; ++i) line.bytes[i] = text.bytes[i];
  return line;
}

constexpr int PanelTop = 11;
constexpr int HeaderRow = 10;
// The arrows of the panel are the code page's control-range glyphs: 1Dh, 1Bh and 1Ah.
// clang-format off
constexpr PanelLine PanelLines[] = {
    Line80(u8"╔═════════════════════════════════════════════════════════════╦═══════════╦════╗"),  // 11
    Line80(u8"║     ╔══════╤═══════════════╦═════╤═══════════════╗Clear     ║           ║    ║"),  // 12
    Line80(u8"║  O  ║Memory│               ║Const│               ║A=All     ╚═══════════╝    ║"),  // 13
    Line80(u8"║  M  ║     N│               ║   PV│               ║E=Entry       ┌───┬───┬───┐║"),  // 14
    Line80(u8"║  R  ║    i%│               ║   FV│               ║R=Register    │ / │ * │ - │║"),  // 15
    Line80(u8"║  A  ║  Mode│               ║  PMT│               ║M=Memory  ┌───┼───┼───┼───┤║"),  // 16
    Line80(u8"║     ╠═════╤╧════╤═════╤════╩╤════╧╤═════╤═════╤══╩══╤═════╗ │ 7 │ 8 │ 9 │   │║"),  // 17
    Line80(u8"║     ║ F1  │ F2  │ F3  │ F4  │ F5  │ F6  │ F7  │ F8  │ F9  ║ ├───┼───┼───┤ + │║"),  // 18
    Line80(u8"╠═════╬═════╪═════╪═════╪═════╪═════╪═════╪═════╪═════╪═════╣ │ 4 │ 5 │ 6 │   │║"),  // 19
    Line80(u8"║Alt  ║  %  │ X↔Y │ X↔M │ Kin │ +/- │ A/B │ I/P │ APR │Mode ║ ├───┼───┼───┼───┤║"),  // 20
    Line80(u8"╟─────╫─────┼─────┼─────┼─────┼←────┼─────Compute─────┼────→╢ │ 1 │ 2 │ 3 │   │║"),  // 21
    Line80(u8"║Shift║  √  │ Xⁿ  │ Mr  │ M-  │  N  │ i%  │ PV  │ FV  │ PMT ║ ├───┴───┼───┤ = │║"),  // 22
    Line80(u8"╟─────╫─────┼─────┼─────┼─────┼←────┼─────┼─Set─┼─────┼────→╢ │   0   │ . │   │║"),  // 23
    Line80(u8"║     ║Trans│ X²  │ Min │ M+  │  N  │ i%  │ PV  │ FV  │ PMT ║ └───────┴───┴───┘║"),  // 24
    Line80(u8"╚═════╩═════╧═════╧═════╧═════╧═════╧═════╧═════╧═════╧═════╩══════════════════╝"),  // 25
};
// clang-format on
static_assert(sizeof PanelLines / sizeof PanelLines[0] == ScreenRows - PanelTop + 1);

constexpr auto Header = platform::Cp437(u8"Press Esc to exit, End to Terminate or F10 for Help");
constexpr auto BoxTop = platform::Cp437(u8"┌───────────────┐");
constexpr auto BoxLine = platform::Cp437(u8"│               │");
constexpr auto BoxSide = platform::Cp437(u8"│");

constexpr int16_t BoxLeft = 63;
constexpr int16_t BoxRight = 79;
constexpr int16_t BoxLabelGap = 75;  // between the value and the label of an entry line

void WriteFrame(Chars text, int16_t column, int16_t row) {
  FrameWriting = true;
  WriteAt(text, column, row);
  FrameWriting = false;
}

void ShowEntry(int16_t i) {
  ShowField(ResultTape[i].value, {TapeValueNewest.column, i});
  WriteAt(ResultTape[i].label, TapeLabelNewest.column, i);
}

}  // namespace

void ShowField(Real48 value, FieldPlace place) {
  Line text;
  FormatNumber(value, text);
  WriteAt(text, place.column, place.row);
}

void ShowMode() { WriteAt(core::AnnuityMode == 'A' ? "Advance" : "Arrears", ModeField.column, ModeField.row); }

void DrawPanel() {
  FrameWriting = true;
  WriteAt(Header, 1, HeaderRow);
  for (int i = 0; i < ScreenRows - PanelTop + 1; ++i)
    WriteAt(Chars(PanelLines[i].bytes, ScreenColumns), 1, static_cast<int16_t>(PanelTop + i));
  FrameWriting = false;
  for (int16_t row = MemoryField.row; row <= PMTField.row; ++row) {
    WriteAt("               ", 15, row);
    WriteAt("               ", 37, row);
  }
  ShowField(core::Memory, MemoryField);
  ShowField(core::N, NField);
  ShowField(core::Rate, RateField);
  ShowField(core::PV, PVField);
  ShowField(core::FV, FVField);
  ShowField(core::PMT, PMTField);
  WriteAt("              ", 37, ConstantField.row);
  ShowField(core::Constant, ConstantField);
  WriteAt(core::ConstantLabel, ConstantLabelField.column, ConstantLabelField.row);
  ShowMode();
}

void ShowX() { ShowField(core::X, XField); }

void ShowXOnTape() { ShowField(core::X, TapeValueNewest); }

void CommitToTape() {
  if (--TapeTop < 1) TapeTop = 1;
  if (TapeTop > 1) {
    WriteFrame(BoxTop, BoxLeft, static_cast<int16_t>(TapeTop - 1));
    WriteFrame(BoxLine, BoxLeft, TapeTop);
  } else {
    // The border on row 1 becomes the tenth entry line.
    WriteFrame(BoxSide, BoxLeft, 1);
    WriteFrame(BoxSide, BoxRight, 1);
    WriteFrame(" ", BoxLabelGap, 1);
  }
  core::TapeEntry& newest = ResultTape[TapeLength];
  newest.label = core::OpLabel.View().Prefix(3);
  newest.label.PadTo(3);
  for (int16_t i = TapeTop; i < TapeLength; ++i) {
    ResultTape[i] = ResultTape[i + 1];
    ShowEntry(i);
  }
  newest.value = core::X;
  newest.label.Assign("   ");
  ShowEntry(TapeLength);
  core::OpLabel.Clear();
}

}  // namespace popup
