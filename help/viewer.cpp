// The help viewer's opening and closing, its frame, and the highlighted cell through which it
// reads every key.
//
// One opening: save the screen and the cursor, read a topic number at the cursor, open the
// topic file, draw the two framed windows, then alternate between the index page and topic
// pages until Esc on the index; the screen, the cursor and the attribute flags are then put
// back exactly. FrameWriting stays on all the while, so every write is in FrameAttr except
// the highlighted cell (HighlightAttr wins over it) and the colour codes of topic text.

#include "core/core.h"
#include "help/help.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "popup/popup.h"

namespace help {

uint8_t ClearAttr;
int16_t HelpKey = key::None;
void (*HighlightWaitHook)() = nullptr;

namespace {

constexpr int CellWidth = 19;
constexpr uint8_t RuleVertical = 179, RuleTop = 194, RuleBottom = 193;
constexpr uint8_t ShadowColour = 8, ShadowMono = 7;

// The screen as it was when the viewer opened, apart from the calculator's own copy.
uint8_t HelpScreen[platform::VideoBytes];
int16_t savedColumn, savedRow;

uint8_t CharAt(int column, int row) { return HelpScreen[(row - 1) * 160 + (column - 1) * 2]; }

bool InNumberRun(uint8_t c) { return c >= '*' && c <= '9'; }

// A whole number standing at the cursor names the topic to open first.
void FindContextTopic() {
  int16_t column = savedColumn;
  const int16_t row = savedRow;
  if (column < 1 || column > popup::ScreenColumns || row < 1 || row > popup::ScreenRows) return;
  while (column > 1 && InNumberRun(CharAt(column - 1, row))) --column;
  core::Line run;
  for (int c = column; c <= popup::ScreenColumns && InNumberRun(CharAt(c, row)); ++c) run.Append(CharAt(c, row));
  int32_t number = 0;
  if (run.Empty() || !core::TextToWhole(run.Data(), run.Length(), number)) return;
  if (number < 1 || number > TopicCount) return;
  CurrentTopic = static_cast<int16_t>(number);
  SelectedTopic = HelpIndex[number].TopicName;
}

void WriteChar(uint8_t c, int16_t column, int16_t row) { popup::WriteAtCurrent(core::Chars(&c, 1), column, row); }

// Where HighlightCell finds the key of an extended key: its scan code's place here.
constexpr uint8_t HelpScans[] = {';', 'H', 'P', 'K', 'M', 'I', 'Q'};

int16_t ScanPlace(uint8_t scan) {
  for (int i = 0; i < 7; ++i)
    if (HelpScans[i] == scan) return static_cast<int16_t>(i + 1);
  return 0;
}

}  // namespace

void OpenHelp() {
  if (TopicCount == 0) {
    popup::Beep(1);
    return;
  }
  popup::HighlightWriting = false;
  popup::FrameWriting = true;
  popup::SelectAttr();
  ClearAttr = static_cast<uint8_t>(popup::FrameAttr & 0x7F);
  CurrentTopic = 0;
  RunHelp();
  popup::FrameWriting = false;
  popup::SelectAttr();
  core::CommandCode = core::code::HelpClosed;
}

void RunHelp() {
  platform::CopyFromMemory(popup::VideoBuffer.segment, popup::VideoBuffer.offset, HelpScreen, sizeof HelpScreen);
  popup::ReadCursor(savedColumn, savedRow);
  FindContextTopic();

  // Without its text the viewer has nothing to show: a beep, and the screen stays as it is.
  if (!OpenTopicFile()) {
    CurrentTopic = 0;
    popup::Beep(1);
    return;
  }
  DrawHelpFrame();
  HelpKey = key::None;
  do {
    if (CurrentTopic == 0)
      ShowHelpIndex();
    else
      ShowTopic();
  } while (!(CurrentTopic == 0 && HelpKey == key::Esc));

  CloseTopicFile();
  platform::CopyToMemory(popup::VideoBuffer.segment, popup::VideoBuffer.offset, HelpScreen, sizeof HelpScreen);
  popup::PlaceCursor(savedColumn, savedRow);
}

void DrawHelpFrame() {
  DrawFramedWindow(2, 17, 10, 69);
  DrawFramedWindow(19, 22, 10, 69);
  popup::WriteAt("OMRA Help screen", 53, 1);
  static constexpr auto Left = platform::Cp437(u8"╠");
  static constexpr auto Right = platform::Cp437(u8"╣");
  popup::WriteAt(Left, 9, 18);
  popup::WriteAt(Right, 70, 18);
}

void DrawFramedWindow(int16_t top, int16_t bottom, int16_t left, int16_t right) {
  if (top < 2 || bottom > 24 || left < 2 || right > 78) return;
  ClearRect(static_cast<int16_t>(left - 1), static_cast<int16_t>(top - 1), static_cast<int16_t>(right + 1),
            static_cast<int16_t>(bottom + 1));
  const uint8_t* f = popup::FrameChars;  // corners TL TR BL BR, horizontal, vertical
  WriteChar(f[0], static_cast<int16_t>(left - 1), static_cast<int16_t>(top - 1));
  for (int16_t c = left; c <= right; ++c) {
    WriteChar(f[4], c, static_cast<int16_t>(top - 1));
    WriteChar(f[4], c, static_cast<int16_t>(bottom + 1));
  }
  WriteChar(f[1], static_cast<int16_t>(right + 1), static_cast<int16_t>(top - 1));
  for (int16_t r = top; r <= bottom; ++r) {
    WriteChar(f[5], static_cast<int16_t>(left - 1), r);
    WriteChar(f[5], static_cast<int16_t>(right + 1), r);
  }
  WriteChar(f[2], static_cast<int16_t>(left - 1), static_cast<int16_t>(bottom + 1));
  WriteChar(f[3], static_cast<int16_t>(right + 1), static_cast<int16_t>(bottom + 1));
  DrawShadow(top, static_cast<int16_t>(bottom + 2), static_cast<int16_t>(left + 1), static_cast<int16_t>(right + 2));
}

void DrawShadow(int16_t top, int16_t bottom, int16_t left, int16_t right) {
  const uint8_t shade = popup::AdapterKind == 'M' ? ShadowMono : ShadowColour;
  // Attribute bytes only; the machine drops anything past video memory.
  const auto shadeCell = [&](int column, int row) {
    const int32_t at = (int32_t{row} - 1) * 160 + (int32_t{column} - 1) * 2 + 1;
    if (at < 0 || at >= platform::VideoBytes) return;
    platform::PokeByte(popup::VideoBuffer.segment, static_cast<uint16_t>(popup::VideoBuffer.offset + at), shade);
  };
  for (int row = top; row <= bottom; ++row) {
    if (right <= popup::ScreenColumns) shadeCell(right, row);
    if (right < popup::ScreenColumns) shadeCell(right + 1, row);
  }
  for (int column = left; column <= right && column <= popup::ScreenColumns; ++column) shadeCell(column, bottom);
}

void DrawColumnRule(int16_t first, int16_t last, int16_t column) {
  for (int16_t r = first; r <= last; ++r) WriteChar(RuleVertical, column, r);
  WriteChar(RuleTop, column, static_cast<int16_t>(first - 1));
  WriteChar(RuleBottom, column, static_cast<int16_t>(last + 1));
}

void ClearTitleBar() {
  for (int16_t c = 11; c <= 50; ++c) WriteChar(popup::FrameChars[4], c, 1);
}

void ClearRect(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  if (left < 1) left = 1;
  if (right > popup::ScreenColumns) right = popup::ScreenColumns;
  if (top < 1) top = 1;
  if (bottom > popup::ScreenRows) bottom = popup::ScreenRows;
  if (left > right) return;
  core::Line blanks;
  blanks.PadTo(right - left + 1);
  const uint8_t kept = popup::CurrentAttr;
  popup::CurrentAttr = ClearAttr;
  for (int16_t r = top; r <= bottom; ++r) popup::WriteAtCurrent(blanks, left, r);
  popup::CurrentAttr = kept;
}

int16_t HighlightCell(core::Chars text, int16_t column, int16_t row) {
  popup::HighlightWriting = true;
  core::Line cell(text);
  cell.PadTo(CellWidth);
  cell.Truncate(CellWidth);
  popup::WriteAt(cell, column, row);

  int16_t result = key::None;
  while (result == key::None) {
    if (HighlightWaitHook) HighlightWaitHook();
    popup::WaitKey(static_cast<int16_t>(column - 10), row);
    if (popup::KeyChar == 13) {
      result = key::Enter;
      break;
    }
    if (popup::KeyChar != 27 && popup::KeyChar != 0) continue;
    const uint8_t taken = popup::ScanChar != 0 ? popup::ScanChar : popup::KeyChar;
    if (popup::ScanChar != 0 && ScanPlace(taken) != 0)
      result = ScanPlace(taken);
    else if (taken == 27 && popup::ScanChar == 0)
      result = key::Esc;
    else if (taken == 13)
      result = key::Enter;  // Esc with Enter typed ahead behind it
  }

  popup::HighlightWriting = false;
  popup::SelectAttr();
  popup::WriteAt(cell, column, row);
  HelpKey = result;
  return result;
}

}  // namespace help
