// One activation of the calculator, from the hot key to the exit.
//
//   application screen -> screen copy; number under the cursor -> X; panel drawn
//   cycles: entry (X, command code) -> X onto the tape -> command -> its label on the tape
//   Esc, End or Trans -> screen copy back, cursor back; Trans then types X's display text
//   into the BIOS keyboard buffer, End leaves a removal request with the kit first
//
// Nothing here allocates: every text is a fixed buffer, and the activation's state lives in
// static variables of the core and of this layer.
#include <cstddef>
#include <cstdint>

#include "core/core.h"
#include "help/help.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "popup/popup.h"

namespace popup {

uint16_t TsrIdNumber = 0;

namespace {

namespace code = core::code;
using platform::Cp437;

// ---- The dispatch table --------------------------------------------------------------------
// The keys of a group share one command, which reads the key's code from CommandCode.
void SetRegister() { core::SetRegisterKey(core::CommandCode); }
void Compute() { core::ComputeKey(core::CommandCode); }
void Operator() { core::OperatorKey(core::CommandCode); }

// A command's name on the tape, in code page 437: at most the three characters shown.
struct TapeName {
  uint8_t bytes[3];
  int16_t length;
};
template <size_t N>
constexpr TapeName Name(const char8_t (&utf8)[N]) {
  const auto text = Cp437(utf8);
  if (text.length > 3) throw "a tape label shows three characters";
  TapeName name{};
  for (int i = 0; i < text.length; ++i) name.bytes[i] = text.bytes[i];
  name.length = static_cast<int16_t>(text.length);
  return name;
}

struct Dispatch {
  int16_t code;
  TapeName label;      // empty for the keys that have none
  void (*run)();       // nullptr: nothing runs
};

// Codes 31 and 33 to 35 edit the entry and never arrive here; a code missing from the table,
// such as the one the help viewer leaves behind, runs nothing.
constexpr Dispatch DispatchTable[] = {
    {code::Trans,           {},            nullptr},  // ends the loop; X is typed after the exit
    {code::Square,          Name(u8"X²"),  core::SquareKey},
    {code::MemoryIn,        Name(u8"Min"), core::MemoryInKey},
    {code::MemoryAdd,       Name(u8"M+"),  core::MemoryAddKey},
    {code::SetN,            Name(u8"N"),   SetRegister},
    {code::SetRate,         Name(u8"i%"),  SetRegister},
    {code::SetPV,           Name(u8"PV"),  SetRegister},
    {code::SetFV,           Name(u8"FV"),  SetRegister},
    {code::SetPMT,          Name(u8"Pmt"), SetRegister},
    {code::Help,            {},            help::OpenHelp},
    {code::SquareRoot,      Name(u8"√"),   core::SquareRootKey},
    {code::PowerKey,        Name(u8"Xⁿ"),  Operator},
    {code::MemoryRecall,    Name(u8"MR"),  core::MemoryRecallKey},
    {code::MemorySubtract,  Name(u8"M-"),  core::MemorySubtractKey},
    {code::ComputeN,        Name(u8"ΣN"),  Compute},
    {code::ComputeRate,     Name(u8"Σi%"), Compute},
    {code::ComputePV,       Name(u8"ΣPV"), Compute},
    {code::ComputeFV,       Name(u8"ΣFV"), Compute},
    {code::ComputePMT,      Name(u8"ΣPt"), Compute},
    {code::ShiftF10,        {},            nullptr},
    {code::Percent,         Name(u8"%"),   core::PercentKey},
    {code::ExchangeXY,      Name(u8"X↔Y"), core::ExchangeXYKey},
    {code::ExchangeXM,      Name(u8"X↔M"), core::ExchangeXMKey},
    {code::ConstantIn,      Name(u8"Kin"), core::ConstantInKey},
    {code::ChangeSign,      Name(u8"+/-"), core::ChangeSignKey},
    {code::Balance,         Name(u8"A/B"), core::BalanceAfter},
    {code::CapitalInterest, Name(u8"P/I"), core::CapitalInterest},
    {code::APR,             Name(u8"APR"), core::AnnualRate},
    {code::Mode,            {},            core::ModeKey},
    {code::AltF10,          {},            nullptr},
    {code::End,             {},            nullptr},  // ends the loop; removal is asked after it
    {code::Esc,             {},            nullptr},  // ends the loop
    {code::Divide,          Name(u8"/"),   Operator},
    {code::Multiply,        Name(u8"*"),   Operator},
    {code::Subtract,        Name(u8"-"),   Operator},
    {code::Add,             Name(u8"+"),   Operator},
    {code::Equals,          Name(u8"="),   core::EqualsKey},
    {code::ClearRegisters,  Name(u8"RC"),  core::ClearRegistersKey},
    {code::ClearMemory,     Name(u8"MC"),  core::MemoryClearKey},
    {code::ClearEntry,      Name(u8"EC"),  core::ClearEntryKey},
    {code::ClearAll,        Name(u8"AC"),  core::ClearAllKey},
};

const Dispatch* Find(int16_t commandCode) {
  for (const Dispatch& d : DispatchTable)
    if (d.code == commandCode) return &d;
  return nullptr;
}

bool EndsActivation(int16_t commandCode) {
  return commandCode == code::Trans || commandCode == code::End || commandCode == code::Esc;
}

// The characters a number on the application's screen is made of: "*" to "9".
bool NumberChar(uint8_t c) { return c >= '*' && c <= '9'; }

// A character of the application's screen: column 1 to 80, row 1 to 25.
uint8_t ScreenChar(int column, int row) {
  const auto at = static_cast<uint16_t>((row - 1) * ScreenColumns * 2 + (column - 1) * 2);
  return platform::PeekByte(VideoBuffer.segment, static_cast<uint16_t>(VideoBuffer.offset + at));
}

// One number, one command key, the value onto the tape, the command, its label.
void Cycle() {
  ReadEntry(core::X, XField.column, XField.row);
  const int16_t commandCode = core::CommandCode;
  if (commandCode == code::ClearEntry || commandCode == code::ClearAll) core::X = Real48();
  CommitToTape();
  // The table names the command before it runs; a command may rename itself at its end.
  if (const Dispatch* d = Find(commandCode)) {
    core::OpLabel.Assign(Chars(d->label.bytes, d->label.length));
    if (d->run) d->run();
  }
  core::Label& label = core::ResultTape[core::TapeLength].label;
  label = core::OpLabel.View().Prefix(3);
  label.PadTo(3);
  WriteAt(label, TapeLabelNewest.column, TapeLabelNewest.row);
}

}  // namespace

void PickUpNumber() {
  int16_t column, row;
  ReadCursor(column, row);
  core::X = Real48();
  // A cursor off the screen (where programs park it to hide it) stands on no number.
  if (column > ScreenColumns || row > ScreenRows) return;
  int c = column;
  const int r = row;
  while (c > 1 && NumberChar(ScreenChar(c - 1, r))) --c;
  Line text;
  while (c <= ScreenColumns && NumberChar(ScreenChar(c, r))) {
    text.Append(ScreenChar(c, r));
    ++c;
  }
  Real48 value;
  if (text.Empty() || !core::TextToReal(text.Data(), text.Length(), value)) return;
  // A number wider than the display would show, and be typed back by Trans, as digits the
  // screen does not hold: like a text that is no number, it starts the calculator at 0.
  if (value > core::RangeMax || value < core::RangeMin) return;
  core::X = value;
}

void TypeResult(Chars text) {
  Line keys(text);
  TrimLeading(keys);
  TrimTrailing(keys);
  constexpr uint16_t bios = platform::BiosDataSegment;
  const uint16_t start = platform::PeekWord(bios, platform::KbdStart);
  const uint16_t end = platform::PeekWord(bios, platform::KbdEnd);
  platform::PokeWord(bios, platform::KbdHead, start);
  platform::PokeWord(bios, platform::KbdTail, start);
  // The tail must stay inside the buffer and short of a full ring, where it would meet the
  // head and the keys would read as none: a buffer too small for the text takes what fits.
  uint32_t tail = start;
  for (int16_t i = 0; i < keys.Length() && tail + 2 < end; ++i) {
    platform::PokeWord(bios, static_cast<uint16_t>(tail), keys[i]);
    tail += 2;
    platform::PokeWord(bios, platform::KbdTail, static_cast<uint16_t>(tail));
  }
}

void Popup() {
  SaveScreen();
  TapeTop = 11;
  int16_t savedColumn, savedRow;
  ReadCursor(savedColumn, savedRow);
  PickUpNumber();
  DrawPanel();
  ShowX();
  core::PendingOp = 0;
  for (int i = 1; i <= core::TapeLength; ++i) {
    core::ResultTape[i].value = Real48();
    core::ResultTape[i].label.Assign("   ");
  }
  core::Y = Real48();
  core::OpLabel.Clear();
  core::CommandCode = 0;
  do {
    Cycle();
  } while (!EndsActivation(core::CommandCode));
  if (core::CommandCode == code::End) platform::RequestRelease(TsrIdNumber);
  const int16_t exitCode = core::CommandCode;
  RestoreScreen();
  // Straight to the BIOS, not through PlaceCursor: a cursor the application parked off the
  // screen goes back there too.
  platform::SetCursor(static_cast<uint8_t>(savedColumn - 1), static_cast<uint8_t>(savedRow - 1));
  if (exitCode == code::Trans) {
    Line shown;
    FormatNumber(core::X, shown);
    TypeResult(shown);
  }
}

}  // namespace popup
