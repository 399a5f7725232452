// The topic page: the topic's name in the title bar, sixteen lines of its text, and its
// related topics in the key window, one of them highlighted. The whole topic is in the page
// buffers, so scrolling redraws the text window from memory after every key.
//
// A line may carry colour codes: a caret, a whole number 0-255 (decimal, or "$" and hex
// digits) and a second caret set the attribute of the rest of the line, taking no room. A
// code that does not read as such a number goes back to the line's starting attribute.
#include "help/help.h"
#include "platform/cp437.h"
#include "popup/popup.h"

namespace help {

namespace {

constexpr int PageRows = 16;

struct Cell {
  int16_t column, row;
};

// Related topics 1-3 on row 21, 4-6 on row 22, at columns 10, 30 and 50.
Cell RelatedCell(int k) {
  return {static_cast<int16_t>(10 + 20 * ((k - 1) % 3)), static_cast<int16_t>(21 + (k - 1) / 3)};
}

void DrawTopicFrame() {
  ClearRect(10, 2, 69, 17);
  ClearRect(10, 19, 69, 22);
  static constexpr auto Keys1 = platform::Cp437(u8"Press : PageUp, PageDn, ↑ & ↓ to scroll - Esc for help index");
  static constexpr auto Keys2 = platform::Cp437(u8"      : Arrow keys ← & → and <return> select related topic");
  popup::WriteAtCurrent(Keys1, 10, 19);
  popup::WriteAtCurrent(Keys2, 10, 20);
  for (int k = 1; k <= RelatedCount; ++k) {
    const Cell cell = RelatedCell(k);
    popup::WriteAtCurrent(RelatedTopics[k], cell.column, cell.row);
  }
  // The index page's column rules end in junctions on the shared frame row.
  static constexpr auto Horizontal = platform::Cp437(u8"═");
  popup::WriteAt(Horizontal, 29, 18);
  popup::WriteAt(Horizontal, 49, 18);
  ClearTitleBar();
  core::Line title("Topic - ");
  title.Append(SelectedTopic);
  popup::WriteAt(title, 11, 1);
}

void DrawText(int firstLine) {
  ClearRect(10, 2, 69, 17);
  for (int i = firstLine; i < firstLine + PageRows; ++i) {
    const uint8_t kept = popup::CurrentAttr;
    if (i >= 1 && i <= LineCount) WriteMarkedLine(TopicLines[i], static_cast<int16_t>(2 + i - firstLine));
    popup::CurrentAttr = kept;
  }
}

}  // namespace

void ShowTopic() {
  LoadTopic();
  if (CurrentTopic == 0) return;
  DrawTopicFrame();

  int firstLine = 1;
  int slot = 1;
  int16_t result;
  do {
    DrawText(firstLine);
    const core::Chars NoneText("None");
    const Cell cell = RelatedCell(slot);
    result = HighlightCell(RelatedCount == 0 ? NoneText : core::Chars(RelatedTopics[slot]), cell.column, cell.row);
    switch (result) {
      case key::Left: slot -= 1; break;
      case key::Right: slot += 1; break;
      case key::PgUp: firstLine -= PageRows; break;
      case key::PgDn: firstLine += PageRows; break;
      case key::Up: firstLine -= 1; break;
      case key::Down: firstLine += 1; break;
      default: break;
    }
    if (slot > RelatedCount) slot = RelatedCount;
    if (slot < 1) slot = 1;
    if (firstLine > LineCount - (PageRows - 1)) firstLine = LineCount - (PageRows - 1);
    if (firstLine < 1) firstLine = 1;
  } while (result != key::Enter && result != key::Esc);

  if (result == key::Enter) {
    if (slot > RelatedCount) {
      CurrentTopic = 0;  // the cell read "None"
    } else {
      CurrentTopic = static_cast<int16_t>(slot);
      SelectedTopic = RelatedTopics[slot];
    }
  } else {
    CurrentTopic = 0;
    HelpKey = key::Enter;  // so that the viewer goes back to the index rather than closing
  }
}

void WriteMarkedLine(core::Chars line, int16_t row) {
  core::Line rest(line);
  int16_t column = 10;
  const uint8_t start = popup::CurrentAttr;
  for (int opening = rest.Find(Caret); opening >= 0; opening = rest.Find(Caret)) {
    if (opening > 0) {
      popup::WriteAtCurrent(rest.View().Prefix(static_cast<int16_t>(opening)), column, row);
      column = static_cast<int16_t>(column + opening);
      rest.Delete(0, opening);
    }
    rest.Set(0, ' ');  // an unpartnered caret shows as a blank
    const int closing = rest.Find(Caret);
    if (closing < 0) break;
    int32_t value = 0;
    const bool isAttr = core::TextToWhole(rest.Data() + 1, closing - 1, value) && value >= 0 && value <= 255;
    popup::CurrentAttr = isAttr ? static_cast<uint8_t>(value) : start;
    rest.Delete(0, closing + 1);
  }
  popup::WriteAtCurrent(rest, column, row);
}

}  // namespace help
