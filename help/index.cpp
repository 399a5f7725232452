// The index page: the topic names in three columns of sixteen, 48 to a page, one of them
// highlighted. Within a page only the cell left and the cell entered are drawn again; when
// the highlight leaves the page, the page moves by one column of sixteen and is drawn anew.
#include "help/help.h"
#include "platform/cp437.h"
#include "popup/popup.h"

namespace help {

namespace {

constexpr int PageEntries = 48;
constexpr int ColumnEntries = 16;

struct Cell {
  int16_t column, row;
};

Cell CellOf(int entry, int pageTop) {
  const int i = entry - pageTop;
  return {static_cast<int16_t>(10 + 20 * (i / ColumnEntries)), static_cast<int16_t>(2 + i % ColumnEntries)};
}

void DrawIndexPage(int pageTop) {
  ClearRect(10, 2, 69, 17);
  ClearRect(10, 19, 69, 22);
  static constexpr auto Keys1 = platform::Cp437(u8"Press : Arrow keys ↑,↓,← and → to highlight the topic");
  static constexpr auto Keys2 = platform::Cp437(u8"      : When highlight is on topic press <return> to view");
  static constexpr auto Keys3 = platform::Cp437(u8"      : Esc to exit from the help screen");
  popup::WriteAtCurrent(Keys1, 10, 19);
  popup::WriteAtCurrent(Keys2, 10, 20);
  popup::WriteAtCurrent(Keys3, 10, 21);
  ClearTitleBar();
  core::Line title(HelpBaseName);
  title.Append(" index");
  popup::WriteAt(title, 13, 1);

  for (int i = pageTop; i < pageTop + PageEntries && i <= TopicCount; ++i) {
    const Cell cell = CellOf(i, pageTop);
    popup::WriteAtCurrent(HelpIndex[i].TopicName, cell.column, cell.row);
  }
  DrawColumnRule(2, 17, 29);
  DrawColumnRule(2, 17, 49);
  static constexpr auto TopJoin = platform::Cp437(u8"╤");
  static constexpr auto BottomJoin = platform::Cp437(u8"╧");
  popup::WriteAt(TopJoin, 29, 1);
  popup::WriteAt(TopJoin, 49, 1);
  popup::WriteAt(BottomJoin, 29, 18);
  popup::WriteAt(BottomJoin, 49, 18);
}

}  // namespace

void ShowHelpIndex() {
  int pageTop = 1;
  int marked = 1;
  int16_t result;
  for (;;) {
    // The highlight is never more than one column of sixteen beyond the page.
    if (marked >= pageTop + PageEntries) pageTop += ColumnEntries;
    if (marked < pageTop) pageTop -= ColumnEntries;
    DrawIndexPage(pageTop);
    do {
      const Cell cell = CellOf(marked, pageTop);
      result = HighlightCell(HelpIndex[marked].TopicName, cell.column, cell.row);
      switch (result) {
        case key::Down: marked += 1; break;
        case key::Up: marked -= 1; break;
        case key::Left: marked -= ColumnEntries; break;
        case key::Right: marked += ColumnEntries; break;
        default: break;  // PgUp and PgDn have no use on the index
      }
      if (marked < 1) marked = 1;
      if (marked > TopicCount) marked = TopicCount;
      if (result == key::Enter || result == key::Esc) {
        if (result == key::Enter) {
          CurrentTopic = static_cast<int16_t>(marked);
          SelectedTopic = HelpIndex[marked].TopicName;
        } else {
          CurrentTopic = 0;
        }
        return;
      }
    } while (marked >= pageTop && marked < pageTop + PageEntries);
  }
}

}  // namespace help
