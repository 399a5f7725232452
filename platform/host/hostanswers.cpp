// What the terminal answers to the host's questions (answers.h counts them), what follows from
// the answers, and the questions asked again: the cursor after a resize, at the hot key and
// after a continue, and the probe of GNU screen.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/host/gnuscreen.h"
#include "platform/host/parts.h"
#include "platform/overlay/notice.h"
#include "platform/overlay/view.h"

namespace platform::host {

// What the terminal answers tells what it can do and where its cursor is.
void OnAnswer(const Answer& a, void*) {
  switch (a.kind) {
    case Answer::Cursor:
      // Where the shell's output starts (or goes on after a stop): the shadow's cursor goes
      // there too. At the start, output that came before the answer is placed again from there;
      // after a stop, such output has placed itself already. Asked again for the pop-up (of
      // GNU screen, or after a resize under it), it places the shadow's cursor with the pop-up up.
      Terminal.answersCursor = true;
      if (Asked.locating && Hosted.relay.Arrivals() == Asked.locateMark && (!Shown.open || a.tag == LocateTag)) {
        SyncShadow();
        char move[32];
        const int n = std::snprintf(move, sizeof move, "\x1b[%u;%uH", a.first, a.second);
        Hosted.app.Write(reinterpret_cast<const uint8_t*>(move), static_cast<size_t>(n));
        Asked.cursorKnown = true;
        KeepGiveBack();
      } else if (Asked.locating && Asked.shadowLog.On() && !Shown.open) {
        SyncShadow();
        if (Asked.shadowLog.Replay(Hosted.relay, Hosted.app, a.first, a.second)) KeepGiveBack();
      }
      Asked.locating = false;
      Asked.shadowLog.End();
      break;
    case Answer::KittyFlags:
      Terminal.kitty = true;
      break;
    case Answer::Mode:
      if (a.first == MetaMode && a.second == 2 && !Terminal.metaTurnedOn) {
        // Alt sends Esc for the session, so that Alt-C is the hot key; put back at the end.
        ToTerminal("\x1b[?1036h", 8, nullptr);
        Terminal.metaTurnedOn = true;
        KeepGiveBack();
      }
      if (a.first == AltScreenMode && (a.second == 0 || a.second == 4) && !Terminal.gnuScreen) {
        Terminal.altHonoured = false;
        Terminal.altNever = a.second == 4;
        FollowTerminal();
      }
      break;
    case Answer::Attributes:
      // The last answer of its batch: a cursor report not given by now will not come.
      if (a.tag == StartTag || a.tag == ResumeTag || a.tag == LocateTag) {
        Asked.locating = false;
        Asked.shadowLog.End();
      }
      if (a.tag == ProbeTag) Asked.probeAnswered = true;
      if (a.tag == StartTag && MaySpeakKitty(a.first, std::getenv("TERM"))) {
        static constexpr char KittyQuestion[] = "\x1b[?u\x1b[c";
        ToTerminal(KittyQuestion, sizeof KittyQuestion - 1, nullptr);
        Questions q;
        q.kitty = 1;
        q.tag = KittyTag;
        Asked.answers.Asked(q, NowMs());
      }
      break;
  }
}

// Takes the answers to the host's questions out of what the terminal sent. Returns how many
// bytes at the front are the user's; the rest may be the start of an answer still arriving.
size_t TakeAnswers() {
  const size_t user = Asked.answers.Take(Keys.input, Keys.inputLength, NowMs(), OnAnswer, nullptr);
  Asked.answerHeld = user < Keys.inputLength;
  return user;
}

// Questions for the terminal, ending with DA1. Where they ask for the cursor, the start (or the
// continuation) waits a moment for its answer, so that the shadow knows where the cursor is
// before the shell writes anything; what the user types meanwhile is kept for the shell.
void Ask(const char* bytes, size_t length, const Questions& questions) {
  ToTerminal(bytes, length, nullptr);
  Asked.answers.Asked(questions, NowMs());
  if (!questions.cursor) return;
  Asked.locating = true;
  Asked.locateMark = Hosted.relay.Arrivals();
  if (questions.tag == StartTag)
    Asked.shadowLog.Begin(Asked.locateMark);
  else
    Asked.shadowLog.End();
  const int64_t until = NowMs() + LocateWaitMs;
  while (Asked.locating) {
    TakeAnswers();
    const int64_t left = until - NowMs();
    if (!Asked.locating || left <= 0) return;
    pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {Terminal.out.Pending() ? Terminal.ttyOut : -1, POLLOUT, 0}};
    const int wait = Asked.answers.WaitMs(NowMs());
    const int r = ::poll(p, 2, static_cast<int>(wait >= 0 ? std::min<int64_t>(wait, left) : left));
    if (r < 0 && errno != EINTR) return;
    if (r > 0 && (p[1].revents & (POLLOUT | POLLERR | POLLHUP))) Terminal.out.Pump();
    if (r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) && !ReadTerminal()) return;
  }
}

// Where the terminal's cursor is: the shadow's goes there.
void AskCursor(uint8_t tag) {
  static constexpr char WhereNow[] = "\x1b[6n\x1b[c";
  Questions q;
  q.cursor = 1;
  q.tag = tag;
  Asked.cursorKnown = false;
  Ask(WhereNow, sizeof WhereNow - 1, q);
}

// What the shadow follows of the terminal: no alternate screen where it has none, and GNU
// screen's homing of the cursor on a switch.
void FollowTerminal() {
  // (A terminal that only does not know 1049 may still switch for the application's 47 or 1047.)
  Hosted.app.SetAltScreen(!Terminal.altNever && (Terminal.altHonoured || !Terminal.gnuScreen));
  Hosted.app.SetHomesOnSwitch(Terminal.gnuScreen && Terminal.altHonoured);
}

// GNU screen, or a terminal started inside it: which, and whether it has an alternate screen.
void ProbeGnuScreen() {
  const bool known = Asked.cursorKnown;
  const int row = Hosted.app.CursorRow(), col = Hosted.app.CursorCol();
  Questions q;
  q.tag = ProbeTag;
  Asked.probeAnswered = false;
  Ask(WhichTerminal, sizeof WhichTerminal - 1, q);
  int attributes = -1;
  for (const int64_t until = NowMs() + LocateWaitMs; attributes < 0 && !Asked.probeAnswered;) {
    attributes = TakeSecondaryAttributes(Keys.input, Keys.inputLength);
    if (attributes >= 0) break;
    TakeAnswers();
    const int64_t left = until - NowMs();
    if (Asked.probeAnswered || left <= 0) break;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && !ReadTerminal()) break;
  }
  Terminal.gnuScreen = attributes == GnuScreenAttributes;
  if (!Terminal.gnuScreen) return;
  Terminal.altHonoured = false;
  if (!known || (row == AltScreenProbeRow && col == AltScreenProbeCol)) return;
  Asked.cursorKnown = false;
  Questions where;
  where.cursor = 1;
  where.tag = LocateTag;
  Ask(AltScreenProbe, sizeof AltScreenProbe - 1, where);
  Terminal.altHonoured = Asked.cursorKnown && Hosted.app.CursorRow() == row && Hosted.app.CursorCol() == col;
  if (Asked.cursorKnown && !Terminal.altHonoured) {
    char back[32];
    const int n = std::snprintf(back, sizeof back, "\x1b[%d;%dH", row + 1, col + 1);
    ToTerminal(back, static_cast<size_t>(n), nullptr);
    Hosted.app.Write(reinterpret_cast<const uint8_t*>(back), static_cast<size_t>(n));
  }
}

}  // namespace platform::host
