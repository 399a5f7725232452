// The terminal host's own state, in its named parts (the copy's life, the real terminal, the
// questions asked of it, the hosted shell, the user's keys, the pop-up as shown), and its steps,
// shared by the files it is made of: host.cpp (the loop, the shell, the keys, signals and
// restoration), popupterm.cpp (the pop-up on the real terminal: its screens, the window drawn,
// the resize under it, the too-small notice) and hostanswers.cpp (the answers to the host's
// questions to the terminal). Nothing outside the host includes it; host.h is the host's
// interface, kit.cpp its kit.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host/answers.h"
#include "platform/host/giveback.h"
#include "platform/host/host.h"
#include "platform/host/output.h"
#include "platform/host/probe.h"
#include "platform/host/pty.h"
#include "platform/host/relay.h"
#include "platform/host/userline.h"
#include "platform/overlay/display.h"
#include "platform/overlay/keys.h"
#include "platform/overlay/session.h"
#include "platform/overlay/window.h"
#include "platform/vt/shadow.h"
#include "platform/vt/termstate.h"

struct pollfd;

namespace platform::host {

// The host speaks the overlay's words (and through it the screen model's).
using namespace overlay;
using namespace vt;

constexpr size_t ShellReadBytes = 65536;
constexpr int ShellReadsPerTurn = 16;                   // then the keyboard gets its turn
constexpr size_t ShellPassBytes = 32768;                // read from the shell before it is passed on
constexpr const char* LogVariable = "QUORVEL_TTY_LOG";  // developers: a file to copy output to
// A shell that ends this soon after its start, before the user has typed anything, did not
// start a session (a nologin account, a shell that fails at once): the start is said to fail.
constexpr int64_t AtOnceMs = 1500;
// Going out, the terminal is given this long to take the rest of the output and the give-back;
// then the host ends whatever it does.
constexpr int64_t GiveBackMs = 500;
// The start waits this long for each of its two rounds of questions to be answered: first
// where the cursor is and the terminal's class (DA1), then what that class answers (probe.h).
// The answers to a round that comes later are taken out of the input whenever they come
// (answers.h).
constexpr int64_t LocateWaitMs = 300;

// The modes the start asks about: whether Alt sends Esc, and whether the alternate screen the
// pop-up switches to is there (answered 0 or 4: it is not).
constexpr unsigned MetaMode = 1036;
constexpr unsigned AltScreenMode = 1049;
// The start's first round: where the cursor is, then the primary device attributes, which
// every terminal answers and so end the answers.
constexpr char StartQuestions[] = "\x1b[6n\x1b[c";
// Batches by what asked them: the start's first round, its second (the class's questions, the
// cursor after them, the probe of the alternate screen), a continue, the cursor asked again
// (after a resize, or of GNU screen at the hot key), and which terminal it is (GNU screen).
enum : uint8_t { StartTag = 1, ClassTag, ResumeTag, LocateTag, ProbeTag };

// What a terminal does to its normal screen when it is resized while its alternate screen is
// up. Most move the normal screen's lines as its own cursor asks. xterm, urxvt and st move
// both screens by the cursor of the one on show: under the pop-up, whose cursor is rows above
// the normal screen's, a shrink cuts the normal screen's last lines off below instead of moving
// its first ones into the scrollback. Growing, with the normal screen on show xterm and urxvt
// take lines back out of the scrollback; with the alternate one up, xterm takes the
// scrollback's last lines onto it (where they are lost), urxvt leaves the scrollback be, and st
// keeps none.
enum class InactiveResize : uint8_t { Own, TakesIntoAlternate, KeepsScrollback, Drops };

struct WatchEntry {
  int fd;
  void (*ready)(int, void*);
  void* user;
};

// The copy's life: running, the ways it ends, and the services it watches.
struct HostLife {
  bool running = false;
  bool looping = false;                   // Run has begun; until then a terminating signal ends the start at once
  bool removalPending = false;            // End was chosen: the copy is removed once the pop-up has closed
  GiveBack giveBack;                      // what PutGiveBack would write now, for the crash path
  std::atomic<uint8_t> giveBackFlags{0};  // the pop-up's giveback::Flags as of the last KeepGiveBack
  int signalRead = -1, signalWrite = -1;  // signals arrive as bytes on this pipe
  KeptLine userLine;                      // to be drawn again under a message of the host's or the stopping shell's
  WatchEntry watches[MaxWatches];
  int watchCount = 0;
};

// The real terminal, and what it has been found to do.
struct RealTerminal {
  Caps caps;  // as terminfo gives them
  Display display;
  int ttyOut = STDOUT_FILENO;  // a non-blocking descriptor of its own for writing to it
  termios saved{};             // its modes before the host changed them
  termios raw{};               // its modes while the host has it
  bool rawOn = false;
  TerminalOut out;        // every write to it, in order, none of them waiting
  bool outReady = false;  // out is set up: before that the start writes as any program does
  int logFd = -1;
  bool suspended = false;      // given back for a stop (SIGTSTP); taken again at SIGCONT
  bool answersCursor = false;  // it has answered a question of the cursor's place
  bool kitty = false;          // it speaks kitty's keyboard protocol
  bool altHonoured = true;     // it has an alternate screen of its own
  bool altNever = false;       // it has none: 1049 permanently reset, or the probe's switches did nothing
  bool gnuScreen = false;      // it is GNU screen, which homes the cursor on a switch of screens
  // Its alternate screen homes the cursor on a switch to it, or keeps a cursor of its own: as
  // the probe found, else by its name (AltScreenHomes, AltScreenOwnCursor).
  bool altHomes = false;
  bool altOwnCursor = false;
  AltScreenKind altProbe = AltScreenKind::Unknown;  // what the probe of the alternate screen found
  bool metaTurnedOn = false;  // the host set its meta-sends-escape mode and puts it back at the end
  bool metaSetAside = false;  // the mode put back at End, to be set again if the copy is armed again
  InactiveResize inactiveResize = InactiveResize::Own;
};

// The host's questions to the terminal, and where their answers are.
struct TerminalQuestions {
  Answers answers;             // the questions not yet answered
  bool answerHeld = false;     // input ends with what may be the start of an answer
  bool locating = false;       // the cursor's place is asked, for the shadow
  size_t locateMark = 0;       // the shell's output read when it was asked
  ShadowLog shadowLog;         // the shadow's input since the start's question, for a late answer
  bool cursorKnown = false;    // the answer to the cursor's question last asked came
  bool probeAnswered = false;  // the probe's batch of questions was answered
  // The start's rounds: the DA1 of each batch tagged t answered (bit t), the class the first
  // round's DA1 gave, and the cursor reports of the second round as they came (the one after
  // the class's questions, if asked, then the probe's two).
  unsigned answeredTags = 0;
  unsigned terminalClass = 0;
  bool startWaited = false;    // the start has gone on: a later first round's answer asks the rest then
  bool cursorChecked = false;  // the second round asks where the cursor is after the class's questions
  bool altProbed = false;      // the second round probes the alternate screen
  unsigned classReports[3][2] = {};
  int classReportCount = 0;
};

// The shell in its pty, its output on the way out, and the shadow of the screen it writes.
struct HostedShell {
  Shell shell;
  bool exited = false;     // reaped
  int status = 0;          // as waitpid gave it, once reaped
  int64_t startedMs = 0;   // when it started
  bool typedTo = false;    // the user has sent it something
  bool ptyClosed = false;  // nobody holds the pty any more
  AppScreen app;           // the shadow: what the application's screen holds
  Relay relay;             // the shell's output on its way to the terminal and the shadow
  uint8_t toShell[65536];  // bytes for the shell that it has not taken yet
  size_t toShellLength = 0;
};

// The user's bytes: the hot key looked for among them, or (through Session) the calculator's
// keys.
struct UserKeys {
  kit::HotKey hotKey;  // the key the start chose
  bool hotKeyEnabled = true;
  HotKeyScanner hotKeys;
  BurstMeter bursts;     // tells a typed hot key from one inside an unbracketed paste
  uint8_t input[16384];  // bytes from the terminal not yet handled
  size_t inputLength = 0;
};

// The pop-up as the real terminal shows it.
struct ShownPopup {
  bool wanted = false;  // the hot key came while output still waited: opens once it is written
  bool open = false;
  bool switched = false;     // it switched the terminal to its alternate screen (else drew over the application)
  bool kittyPushed = false;  // it pushed kitty's flags (a late answer may make kitty true while it is up)
  WindowPlace place{0, 0};   // where on the application's screen video memory was copied from
  bool resized = false;      // the terminal changed size under it: its cursor is asked after
  // Where the terminal moves the normal screen by the pop-up's cursor: the normal screen as it
  // was at the pop-up's first resize, what the terminal made of it, and what the resize on the
  // normal screen itself would have made of it, which the host then makes of it.
  struct NormalUnderPopup {
    bool taken = false;
    std::vector<Cell> cells;  // rows x cols, from the shadow
    int rows = 0, cols = 0, cursor = 0;
    int top = 0, kept = 0;  // the terminal's: the line on its first row, and how many rows show lines from there
    int saved = 0;          // how many of the first lines its scrollback holds (its last ones)
    int wantGone = 0;       // the lines that would be off the top with the normal screen's own cursor
  } normal;
  std::vector<Cell> frame;  // the terminal's whole screen as last composed
};

// What of the host's own the give-back undoes, as bits.
namespace giveback {
enum Flags : uint8_t { PopupOpen = 1, PopupSwitched = 2, KittyPushed = 4, MetaTurnedOn = 8 };
}

extern HostLife Life;
extern RealTerminal Terminal;
extern TerminalQuestions Asked;
extern HostedShell Hosted;
extern UserKeys Keys;
extern ShownPopup Shown;
// The pop-up's keys into the BIOS ring and its frames drawn as video memory changes: the
// session the tmux pop-up runs too, on the host's side of it (host.cpp).
extern PopupSession Session;

// The steps, by the file that holds them (each said more of where it is defined).
// host.cpp: output, restoration, signals, the shell, keys, the loop.
void RunEndHook();
int64_t NowMs();
bool WriteAll(int fd, const char* bytes, size_t count);
void Log(const uint8_t* bytes, size_t count);
void SyncShadow();
void ToTerminal(const char* bytes, size_t count, void*);
void ToScreen(const char* bytes, size_t count);
bool KeepUserLine();
void DrawUserLine();
void PutInputModesOff(const InputModes& m, ByteOut& out);
uint8_t CurrentGiveBackFlags();
void PutGiveBack(uint8_t flags, ByteOut& out);
void ComposeGiveBack(ByteOut& out, void*);
void GiveBackFed(void*);
void KeepGiveBack();
void RestoreTerminal(int64_t deadline);
void RestoreTerminal();
void HangUpShell();
void RestoreFromHandler();
void Fatal(const char* what, int error);
bool Terminating(int sig);
void OnSignal(int sig);
void OnCrash(int sig);
void OnSanitizerDeath();
bool InstallSignals(char* why, size_t capacity);
size_t ShellRoom();
void FlushToShell();
void ToShell(const char* bytes, size_t count, void* = nullptr);
void ReadShell();
void Reap();
uint8_t EraseChar();
void SetOwnModes(bool on);
[[noreturn]] void EndOnSignal(int sig);
void SetRaw();
void Suspend();
void Resume();
void HandleSignals();
void Consume(size_t n);
size_t QueuedInput();
bool ReadTerminal();
void WatchesReady(const pollfd* fds, int count);
void HandleInput();
void OpenWantedPopup();
void Finish();
// popupterm.cpp: the pop-up on the real terminal.
void SendBytes(const ByteOut& out);
Cell* FrameCells();
void ComposeApplication();
void DrawApplication();
void Draw();
void EnterPopupScreen(bool whole, bool keys = true);
void RetypeWrapPending();
void PutAltCursorBack();
void ComposeNormal(int from, int shown);
void ShowNormalAsWithoutPopup();
void LeavePopupScreen();
InactiveResize InactiveResizeOf();
bool AltScreenHomes();
bool AltScreenOwnCursor();
bool TerminalSize(int& rows, int& cols);
void FollowNormalUnderPopup(int rows);
void MendNormalUnderPopup();
void OnResize();
void OpenPopup();
void ClosePopup();
void TakeOneKey();
void ShowSizeNotice();
// hostanswers.cpp: the answers to the host's questions.
void OnAnswer(const Answer& a, void*);
size_t TakeAnswers();
void Ask(const char* bytes, size_t length, const Questions& questions);
void AskCursor(uint8_t tag = LocateTag);
void FollowTerminal();
bool AwaitAnswers(bool (*done)(), int64_t ms);
void AskClassQuestions(bool whole);
void AskStart();
void ProbeGnuScreen();

}  // namespace platform::host
