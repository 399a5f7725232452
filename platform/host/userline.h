// The line the user was on (a shell's prompt and what was typed), drawn again below a message
// the host writes into the application's screen, as a shell draws its line again after an
// asynchronous message: the same characters in the same pens on fresh rows, the cursor at the
// same place within them. A shell keeps its line by relative moves from the cursor, so drawn
// like this it goes on editing the line as if nothing had come between. (A SIGWINCH would not
// do: bash, zsh and fish draw their line again only when the size really changed, and fish
// not even then.)
#pragma once

#include "platform/vt/shadow.h"
#include "platform/vt/termstate.h"

namespace platform::host {

using vt::AppScreen;
using vt::ByteOut;

// Rows of the line holding the cursor: the rows before it that its text flowed on from, and the
// rows after it that it flows on to (a row flows on when its last column is written).
struct LineRows {
  int top, bottom;
};
LineRows UserLine(const AppScreen& app);
// Whether the rows hold nothing but blanks left of the cursor's column and right of it.
bool LineBlank(const AppScreen& app, LineRows rows);

// From the cursor on the line's row, to the start of a fresh row below the whole line.
void PutBelowLine(const AppScreen& app, LineRows rows, ByteOut& out);
// The line's rows typed again from the start of the cursor's row, then the application's pen,
// then the cursor moved to where it was within them. False, with out unchanged, where the
// terminal's state would type them as other characters or elsewhere (another character set,
// margins, origin or insert mode, no autowrap) or they do not fit in out.
bool PutUserLine(const AppScreen& app, LineRows rows, ByteOut& out);

// The user's line kept to be drawn again later: its rows and the bytes that draw it.
struct KeptLine {
  LineRows rows{0, 0};
  char bytes[16384];
  size_t length = 0;  // 0: nothing kept (an alternate screen, a line with nothing on it, or
                      // one that cannot be drawn again)
  void Keep(const AppScreen& app);
};

}  // namespace platform::host
