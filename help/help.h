// The help viewer: the two help files, the index held in memory, the index screen and the
// topic pages.
//
// Quorvel.HFX (the index) is read once, at installation, into HelpIndex. Quorvel.HFT (the
// text) is opened each time the viewer opens and read one topic at a time, in 1000-byte
// records, into the page buffers below; the viewer draws from those buffers only. Everything
// here is static storage: nothing is allocated while the program is resident.
#pragma once

#include <cstdint>

#include "core/real48.h"
#include "core/text.h"
#include "help/format.h"

namespace help {

using Name = core::Text<NameLength>;      // a topic's name, as the index and related lines hold it
using PageLine = core::Text<LineLength>;  // one line of topic text, colour codes included

// Room for a real path. A path that does not fit is treated as a file that is not there,
// never cut: a cut path could name another file.
inline constexpr int PathCapacity = 4096;

// ---- Files and the index ------------------------------------------------------------------
struct HelpEntry {
  Name TopicName;
  core::Real48 TextPosition;  // 1-based byte position of the topic's text in the topic file
  int16_t RelatedCount;       // related names heading the text, as the index file gives it
};

extern const core::Text<7> HelpBaseName;  // "Quorvel"
extern char HelpDirectory[PathCapacity];  // where both files were found, ending in '/'
extern char TopicFilePath[PathCapacity];  // NUL-terminated; empty when there is no help
extern char IndexFilePath[PathCapacity];
extern HelpEntry HelpIndex[IndexSize + 1];  // entries 1..200; entry 0 is unused
extern int16_t TopicCount;                  // the last entry that is not vacant; 0: no help

// Reads the index file once, at installation, and writes its messages to the console.
void LoadHelpIndex();

// ---- The topic reader and the page buffers ------------------------------------------------
extern uint8_t RecordBuffer[RecordSize];    // the record last read
extern int16_t ReadPosition;                // 1-based place of the next byte; 1001: used up
extern Name SelectedTopic;                  // the topic to be shown next
extern int16_t CurrentTopic;                // entry found by LoadTopic; 0 for none (the index)
extern Name RelatedTopics[MaxRelated + 1];  // 1..RelatedCount
extern int16_t RelatedCount;                // the page's related names, 0..6
extern PageLine TopicLines[MaxLines + 1];   // 1..LineCount
extern int16_t LineCount;

// The viewer opens the topic file for reading only, for as long as it is open.
bool OpenTopicFile();
void CloseTopicFile();
// Looks SelectedTopic up and reads its text into the page buffers; CurrentTopic 0 when
// there is no such entry or its position is below 1.
void LoadTopic();
// Reads record n of the topic file; bytes the file does not hold read as the end byte.
void ReadTopicRecord(int16_t n);
// The next line of the topic, up to 80 characters.
core::Line ReadTopicLine();

// Tests and fuzzing: the readers take both files from memory in place of the disk (a null
// pointer is a missing file); every other step stays the same. UseDiskHelpFiles goes back.
void UseMemoryHelpFiles(const uint8_t* index, uint32_t indexSize, const uint8_t* topics, uint32_t topicsSize);
void UseDiskHelpFiles();

// ---- The viewer ---------------------------------------------------------------------------
// What HighlightCell returns: the key that left the highlighted cell.
namespace key {
inline constexpr int16_t None = -1;  // no key read yet in this opening
inline constexpr int16_t Enter = 0, Esc = 1, Up = 2, Down = 3, Left = 4, Right = 5;
inline constexpr int16_t PgUp = 6, PgDn = 7;
}  // namespace key

extern uint8_t ClearAttr;  // blanks of cleared rectangles: FrameAttr without blink
extern int16_t HelpKey;    // the last key HighlightCell returned

// The help command: the viewer over the calculator's screen, or a beep when there is no help.
// Leaves the screen, the cursor and OpLabel as they were, both attribute flags off,
// CurrentAttr NormalAttr and CommandCode HelpClosed.
void OpenHelp();
void RunHelp();

void DrawHelpFrame();
// top, bottom, left, right bound the interior; nothing is drawn outside rows 2-24, columns 2-78.
void DrawFramedWindow(int16_t top, int16_t bottom, int16_t left, int16_t right);
void DrawShadow(int16_t top, int16_t bottom, int16_t left, int16_t right);
void DrawColumnRule(int16_t first, int16_t last, int16_t column);
void ClearTitleBar();
// Blanks in ClearAttr from (left,top) to (right,bottom), the cursor left where it is.
void ClearRect(int16_t left, int16_t top, int16_t right, int16_t bottom);
// Shows text highlighted in a 19-character cell and reads help keys until one counts.
int16_t HighlightCell(core::Chars text, int16_t column, int16_t row);
// For debugging tools and tests: when set, called each time the highlighted cell is about to
// wait for a key, with the screen as the user then sees it. Never set in the program itself.
extern void (*HighlightWaitHook)();

void ShowHelpIndex();
void ShowTopic();
// Writes a line from column 10 of row, applying its colour codes to CurrentAttr.
void WriteMarkedLine(core::Chars line, int16_t row);

}  // namespace help
