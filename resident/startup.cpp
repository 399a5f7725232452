// The program's entry as the kit sees it: hooks, the identity query, the screen and key set-up,
// the options, then going resident. Messages of a start that does not go resident end the
// program at once; nothing of the options outlives such a start.
#include "resident/resident.h"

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

void WriteLine(Chars text) { platform::ConsoleWriteLine(text.data, static_cast<uint16_t>(text.length)); }

void WriteLine(Chars a, Chars b, Chars c = {}) {
  Line line(a);
  line.Append(b);
  line.Append(c);
  WriteLine(line);
}

void StartupBanner() {
  for (Chars line : {Chars(Banner1), Chars(Banner2), Chars(Banner3), Chars(Banner4), Chars(Banner5),
                     Chars(Banner6)})
    WriteLine(line);
}

// Applies one parameter; false (after its message) for one that ends the start.
bool ApplyParameter(const char* raw) {
  Line parameter;
  for (int i = 0; raw[i] != 0 && i < 80; ++i) parameter.Append(static_cast<uint8_t>(raw[i]));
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
  platform::KitInit();
  platform::SetHook(popup::Popup, platform::PopupSlot);
  platform::SetHook(ResidencyHook, platform::ResidencySlot);
  platform::SetStacks(nullptr, AuxiliaryStack + sizeof AuxiliaryStack);

  if (platform::FindResident(TsrIdString, popup::TsrIdNumber) == -1) {
    WriteLine("Quorvel is already resident in memory.");
    WriteLine("Use the HotKey to activate.");
    platform::ExitProgram(ExitAlreadyResident);
  }

  popup::LoadKeyTable();
  popup::ScreenSetup();
  popup::InitFrameChars();

  for (int i = 1; i < argc; ++i)
    if (!ApplyParameter(argv[i])) platform::ExitProgram(ExitRefused);

  const uint16_t residentParagraphs = platform::ProgramParagraphs();
  platform::GoResident(HotKeyScan, HotKeyShift, KitOptions, residentParagraphs);
  WriteLine("Unable to make Quorvel resident!");
  platform::ExitProgram(ExitRefused);
}

}  // namespace resident
