// The program's entry as the kit sees it: hooks, the identity query, the screen and key set-up,
// the options, then going resident. Messages of a start that does not go resident end the
// program at once; nothing of the options outlives such a start.
#include "resident/resident.h"

#include <cstring>
#include <initializer_list>

#include "core/core.h"
#include "help/help.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "popup/popup.h"

namespace resident {
namespace {

using core::Chars;
using core::Line;

constexpr uint8_t TsrIdString[8] = {'Q', 'U', 'O', 'R', 'V', 'E', 'L', ' '};
constexpr uint8_t HotKeyScan = 0x2E;  // the C key
constexpr uint8_t HotKeyShift = 8;    // Alt alone
constexpr uint16_t KitOptions = 0x1010;

static constexpr auto Banner1 = platform::Cp437(u8"╔══════════════════════════════════╗");
static constexpr auto Banner2 = platform::Cp437(u8"║  Quorvel - Financial calculator  ║");
static constexpr auto Banner3 = platform::Cp437(u8"║  Copyright 2026 Quorvel authors  ║");
static constexpr auto Banner4 = platform::Cp437(u8"║  Release 1.0 for text terminals  ║");
static constexpr auto Banner5 = platform::Cp437(u8"║   To activate press - Alt C      ║");
static constexpr auto Banner6 = platform::Cp437(u8"╚══════════════════════════════════╝");
static_assert(Banner2.length == 36 && Banner3.length == 36 && Banner4.length == 36 && Banner5.length == 36);

// The kit's call-back service for slot 4 would run on this; the program leaves slot 4 empty.
alignas(16) uint8_t AuxiliaryStack[256];

// A console message: room for the longest one, a quoted parameter of 80 characters between
// the longest words, so every message is written whole.
using Message = core::Text<255>;

void WriteLine(Chars text) { platform::ConsoleWriteLine(text.data, static_cast<uint16_t>(text.length)); }

void WriteLine(Chars a, Chars b, Chars c = {}) {
  Message line(a);
  line.Append(b);
  line.Append(c);
  WriteLine(line);
}

void StartupBanner() {
  for (Chars line : {Chars(Banner1), Chars(Banner2), Chars(Banner3), Chars(Banner4), Chars(Banner5),
                     Chars(Banner6)})
    WriteLine(line);
}

// Text as the user typed it (UTF-8), each character as its code page 437 byte: '?' for one
// the code page lacks, and for a control character or a malformed byte, which the console
// must not be given raw. Cut at the capacity.
template <int Capacity>
core::Text<Capacity> FromUtf8(const char* raw) {
  size_t length = 0;
  while (raw[length] != 0) ++length;
  core::Text<Capacity> text;
  for (size_t i = 0; i < length && text.Length() < Capacity;)
    text.Append(platform::UnicodeToCp437(platform::DecodeUtf8(raw, length, i)));
  return text;
}

// The release, as the banner's fourth line gives it.
constexpr char Version[] = QUORVEL_RELEASE;

// --help: what a user needs to start it, and where the rest is.
void WriteUsage() {
  for (Chars line : {
           Chars("Usage: quorvel [--host | --tmux] [--key KEY] [/S] [/H:n] [/D:n] [/E:n]"),
           Chars("       quorvel --help | --version"),
           Chars("Makes the Quorvel financial calculator resident over this terminal: it runs"),
           Chars("your shell and stays between it and the terminal until the shell exits."),
           Chars("In a tmux pane (tmux 3.2 or later) it binds Alt-C in the tmux server instead"),
           Chars("and ends: Alt-C in any pane then pops the calculator up over that pane."),
           Chars("Press Alt-C to pop the calculator up; Esc puts it away, End removes it."),
           Chars("Options (any switch sign and separator will do, such as -h=31):"),
           Chars("  /S     F1 and F10 change places: F10 types the result, F1 opens help"),
           Chars("  /H:n   attribute of the values, the display and the tape"),
           Chars("  /D:n   attribute of the panel, its frame and the help screen"),
           Chars("  /E:n   attribute of the highlighted topic in help"),
           Chars("         n is 1 to 255, in decimal or $ and hexadecimal, such as /H:$1F"),
           Chars("  --host     in tmux, host a shell in this pane as outside tmux"),
           Chars("  --tmux     bind Alt-C in tmux quietly (for ~/.tmux.conf:"),
           Chars("             run-shell -b 'quorvel --tmux'); 0 if already there"),
           Chars("  --key KEY  the hot key, as tmux names it: M-a to M-z (M-c, Alt-C)"),
           Chars("  --help     show this text"),
           Chars("  --version  show the release"),
           Chars("Help files: Quorvel.HFT and Quorvel.HFX in the starting directory, else in"),
       })
    WriteLine(line);
  char dir[256];
  if (platform::DataDirectory(dir, sizeof dir))
    WriteLine("  ", FromUtf8<250>(dir));
  else
    WriteLine("  the directory installed with the program");
  WriteLine("More in the manual page: man quorvel");
}

// --help or --version anywhere on the command line is answered before anything else (the first
// of them); true when one was.
bool AnswerInformationOption(int argc, const char* const argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      WriteUsage();
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      WriteLine(Version);
      return true;
    }
  }
  return false;
}

// Applies one parameter; false (after its message) for one that ends the start.
bool ApplyParameter(const char* raw) {
  Line parameter = FromUtf8<Line::Capacity_>(raw);
  popup::UpCaseText(parameter);
  const uint8_t letter = parameter[1];
  if (parameter.Length() < 2 || (letter != 'S' && letter != 'H' && letter != 'E' && letter != 'D')) {
    WriteLine("Invalid entry in command line - ", parameter);
    return false;
  }
  if (letter == 'S') {
    // Set, not exchanged: a second S changes nothing.
    popup::FunctionKeyTable.Set(0, 0x44);
    popup::FunctionKeyTable.Set(9, 0x3B);
    return true;
  }
  int32_t value = 0;
  const int valueLength = parameter.Length() > 3 ? (parameter.Length() - 3 < 66 ? parameter.Length() - 3 : 66) : 0;
  if (!core::TextToWhole(parameter.Data() + 3, valueLength, value)) value = 0;
  if (value < 1 || value > 255) {
    WriteLine("Attribute ", parameter, " out of range");
    return false;
  }
  const uint8_t attr = static_cast<uint8_t>(value);
  if (letter == 'H') popup::NormalAttr = attr;
  if (letter == 'E') popup::HighlightAttr = attr;
  if (letter == 'D') popup::FrameAttr = attr;
  return true;
}

[[noreturn]] void AlreadyResident() {
  WriteLine("Quorvel is already resident in memory.");
  WriteLine("Use the HotKey to activate.");
  platform::ExitProgram(ExitAlreadyResident);
}

}  // namespace

void ResidencyHook(bool removed) {
  if (removed) {
    WriteLine("Quorvel terminated and removed from memory");
    return;
  }
  StartupBanner();
  core::InitRegisters();
  help::LoadHelpIndex();
}

void Startup(int argc, const char* const argv[]) {
  // Neither needs a terminal, and neither is a start: nothing is looked for or installed.
  if (AnswerInformationOption(argc, argv)) platform::ExitProgram(0);

  platform::KitInit();
  platform::SetHook(Activation, platform::PopupSlot);
  platform::SetHook(ResidencyHook, platform::ResidencySlot);
  platform::SetStacks(nullptr, AuxiliaryStack + sizeof AuxiliaryStack);

  if (platform::FindResident(TsrIdString, popup::TsrIdNumber) == -1) AlreadyResident();

  popup::LoadKeyTable();
  popup::ScreenSetup();
  popup::InitFrameChars();

  for (int i = 1; i < argc; ++i)
    if (!ApplyParameter(argv[i])) platform::ExitProgram(ExitRefused);

  const uint16_t residentParagraphs = platform::ProgramParagraphs();
  const uint16_t result = platform::GoResident(HotKeyScan, HotKeyShift, KitOptions, residentParagraphs);
  // The copy over this terminal, removed with End, is armed again: one copy per terminal. It
  // keeps what it had (options, registers, tape), as a copy found resident does; the status is
  // that of a start that found one, so that nothing takes this start for the end of a session.
  if (result == platform::ReArmed) {
    WriteLine("Quorvel re-armed: press Alt-C to activate.");
    platform::ExitProgram(ExitAlreadyResident);
  }
  if (result == platform::AlreadyResident) AlreadyResident();
  WriteLine("Unable to make Quorvel resident!");
  platform::ExitProgram(ExitRefused);
}

}  // namespace resident
