// What the terminal answers to the host's questions (answers.h counts them), what follows from
// the answers, the start's questions (probe.h), and the questions asked again: the cursor after
// a resize, at the hot key and after a continue, and which terminal it is (GNU screen).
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

#include "platform/host/gnuscreen.h"
#include "platform/host/parts.h"
#include "platform/host/probe.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/overlay/notice.h"
#include "platform/overlay/view.h"

namespace platform::host {

// What the terminal answers tells what it can do and where its cursor is.
void OnAnswer(const Answer& a, void*) {
  switch (a.kind) {
    case Answer::Cursor:
      if (a.tag == ClassTag) {
        // Where the class's questions and the probe left the cursor: the start compares.
        if (Asked.classReportCount < 3) {
          Asked.classReports[Asked.classReportCount][0] = a.first;
          Asked.classReports[Asked.classReportCount++][1] = a.second;
        }
        break;
      }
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
    case Answer::KittyFlags: Terminal.kitty = true; break;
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
      if (a.tag < 32) Asked.answeredTags |= 1u << a.tag;
      if (a.tag == StartTag) {
        Asked.terminalClass = a.first;
        // Come after the start went on, over a slow link: the class's questions are asked now,
        // without the probe or the look at the cursor after them, which only a start that
        // has the terminal to itself can put right.
        if (Asked.startWaited) AskClassQuestions(false);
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
  AwaitAnswers([] { return !Asked.locating; }, LocateWaitMs);
}

// Takes the terminal's answers for up to ms, until done() says what was waited for came; false
// when the terminal went away.
bool AwaitAnswers(bool (*done)(), int64_t ms) {
  const int64_t until = NowMs() + ms;
  for (;;) {
    TakeAnswers();
    const int64_t left = until - NowMs();
    if (done() || left <= 0) return true;
    pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {Terminal.out.Pending() ? Terminal.ttyOut : -1, POLLOUT, 0}};
    const int wait = Asked.answers.WaitMs(NowMs());
    const int r = ::poll(p, 2, static_cast<int>(wait >= 0 ? std::min<int64_t>(wait, left) : left));
    if (r < 0 && errno != EINTR) return false;
    if (r > 0 && (p[1].revents & (POLLOUT | POLLERR | POLLHUP))) Terminal.out.Pump();
    if (r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) && !ReadTerminal()) return false;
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

// What the shadow follows of the terminal: no alternate screen where it has none, and what a
// switch does with the cursor (GNU screen homes it going there and puts it back leaving, with
// any of 47, 1047 and 1049; kitty homes it on 1049).
void FollowTerminal() {
  // (A terminal that only does not know 1049 may still switch for the application's 47 or 1047.)
  Hosted.app.SetAltScreen(!Terminal.altNever && (Terminal.altHonoured || !Terminal.gnuScreen));
  Hosted.app.SetHomesOnSwitch(Terminal.gnuScreen && Terminal.altHonoured);
  Hosted.app.SetAltScreenHomes(Terminal.altHomes && !Terminal.gnuScreen);
  Hosted.app.SetAltScreenOwnCursor(Terminal.altOwnCursor);
  // GNU screen's resize that grows a window takes lines back out of its history (mosh's adds
  // blank lines below, as the shadow does without one).
  Hosted.app.SetKeepsHistory(Terminal.gnuScreen);
}

// The start's second round, by the class the first gave: the modes of a VT220 class or later,
// kitty's flags of a terminal that may speak that protocol (answers.h), then, where the start
// has the terminal to itself and knows where its cursor is (whole), where the cursor is after
// those questions (a `p` printed, or the cursor restored, moves it), the probe of the alternate
// screen, and the cursor put back.
void AskClassQuestions(bool whole) {
  const unsigned terminalClass = Asked.terminalClass;
  const bool modes = terminalClass >= Vt220Class;
  const bool kitty = MaySpeakKitty(terminalClass, std::getenv("TERM"));
  const bool fix = whole && Asked.cursorKnown;
  if (!modes && !kitty && !fix) return;  // nothing to ask
  char bytes[192];
  ByteOut out{bytes, sizeof bytes};
  Questions q;
  q.tag = ClassTag;
  if (modes) {
    out.Put("\x1b[?"), out.Number(MetaMode), out.Put("$p\x1b[?"), out.Number(AltScreenMode), out.Put("$p");
    q.modes[0] = MetaMode;
    q.modes[1] = AltScreenMode;
  }
  if (kitty) out.Put("\x1b[?u"), q.kitty = 1;
  Asked.classReportCount = 0;
  Asked.cursorChecked = fix && (modes || kitty);
  if (Asked.cursorChecked) out.Put("\x1b[6n"), ++q.cursor;
  Asked.altProbed = fix && Hosted.app.Rows() >= AltScreenProbeRows && Hosted.app.Cols() >= AltScreenProbeCols;
  if (Asked.altProbed) out.Put(AltScreenProbe), q.cursor += AltScreenProbeReports;
  if (fix) {
    out.Put("\x1b["), out.Number(static_cast<unsigned>(Hosted.app.CursorRow() + 1));
    out.Put(";"), out.Number(static_cast<unsigned>(Hosted.app.CursorCol() + 1)), out.Put("H");
  }
  out.Put("\x1b[c");
  ToTerminal(out.data, out.length, nullptr);
  Asked.answers.Asked(q, NowMs());
}

// The start's questions, in two rounds of one round trip each: where the cursor is and the
// terminal's class, then what that class answers (AskClassQuestions). Each waits LocateWaitMs
// at most; answers later than that are taken when they come. A question the terminal did not
// know leaves no mark: where the cursor moved on the row it was on, the cells it moved over
// (what it printed) are erased; it is put back where it was in any case.
void AskStart() {
  Questions q;
  q.cursor = 1;
  q.tag = StartTag;
  const int64_t asked = NowMs();
  Ask(StartQuestions, sizeof StartQuestions - 1, q);
  AwaitAnswers([] { return (Asked.answeredTags & (1u << StartTag)) != 0; }, asked + LocateWaitMs - NowMs());
  Asked.startWaited = true;
  if (!(Asked.answeredTags & (1u << StartTag))) return;
  const int row = Hosted.app.CursorRow(), col = Hosted.app.CursorCol();
  AskClassQuestions(true);
  AwaitAnswers([] { return (Asked.answeredTags & (1u << ClassTag)) != 0; }, LocateWaitMs);
  int report = 0;
  if (Asked.cursorChecked && Asked.classReportCount > report) {
    const unsigned* at = Asked.classReports[report++];
    const unsigned r = static_cast<unsigned>(row + 1), c = static_cast<unsigned>(col + 1);
    if (at[0] == r && at[1] > c) {
      // Printed on the row (zutty's `pp`): those cells.
      char erase[32];
      const int n = std::snprintf(erase, sizeof erase, "\x1b[%uX", at[1] - c);
      ToTerminal(erase, static_cast<size_t>(n), nullptr);
    } else if (at[0] != r || at[1] != c) {
      // Moved elsewhere (terminology restores the cursor), maybe after printing: the row from
      // the cursor on, which the shell has not written yet.
      ToTerminal("\x1b[K", 3, nullptr);
    }
  }
  if (!Asked.altProbed || Asked.classReportCount < report + AltScreenProbeReports) return;
  const unsigned* first = Asked.classReports[report];
  const unsigned* second = Asked.classReports[report + 1];
  Terminal.altProbe = ReadAltScreenProbe(first[0], first[1], second[0], second[1]);
  if (Terminal.altProbe == AltScreenKind::Unknown) return;
  // What the probe found stands over the mode report and over the rules chosen by name.
  Terminal.altHonoured = Terminal.altProbe != AltScreenKind::None;
  Terminal.altNever = !Terminal.altHonoured;
  Terminal.altHomes = Terminal.altProbe == AltScreenKind::Homes;
  Terminal.altOwnCursor = Terminal.altProbe == AltScreenKind::OwnCursor;
}

// GNU screen, or a terminal started inside it: which. Screen homes the cursor on each switch
// back as well, which the probe of the alternate screen cannot tell from kitty's; where the
// probe found nothing, screen is taken to have no alternate screen (its default).
void ProbeGnuScreen() {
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
  if (Terminal.gnuScreen && Terminal.altProbe == AltScreenKind::Unknown) Terminal.altHonoured = false;
}

}  // namespace platform::host
