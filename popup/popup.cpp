// One activation of the calculator, from the hot key to the exit.
//
//   application screen -> screen copy; number under the cursor -> X; panel drawn
//   cycles: entry (X, command code) -> X onto the tape -> command -> its label on the tape
//   Esc, End or Trans -> screen copy back, cursor back; Trans then types X's display text
//   into the BIOS keyboard buffer, End leaves a removal request with the kit first
//
// Nothing here allocates: every text is a fixed buffer, and the activation's state lives in
// static variables of the core and of this layer.
#include <cstdint>

#include "core/core.h"
#include "help/help.h"
#include "platform/machine.h"
#include "popup/popup.h"

namespace popup {

uint16_t TsrIdNumber = 0;

namespace {

namespace code = core::code;

// ---- The dispatch table --------------------------------------------------------------------
// The keys of a group share one command, which reads the key's code from CommandCode.
void SetRegister() { core::SetRegisterKey(core::CommandCode); }
void Compute() { core::ComputeKey(core::CommandCode); }
void Operator() { core::OperatorKey(core::CommandCode); }

struct Dispatch {
  int16_t code;
  void (*run)();  // nullptr: nothing runs
};

// Each command names itself in OpLabel as its first step: some commit a value to the tape
// under that name before they end, and A/B and P/I rename themselves at their end. A key
// with no command leaves the label empty, as the commit before it left it.
// Codes 31 and 33 to 35 edit the entry and never arrive here; a code missing from the table,
// such as the one the help viewer leaves behind, runs nothing.
// clang-format off
constexpr Dispatch DispatchTable[] = {
    {code::Trans,           nullptr},  // ends the loop; X is typed after the exit
    {code::Square,          core::SquareKey},
    {code::MemoryIn,        core::MemoryInKey},
    {code::MemoryAdd,       core::MemoryAddKey},
    {code::SetN,            SetRegister},
    {code::SetRate,         SetRegister},
    {code::SetPV,           SetRegister},
    {code::SetFV,           SetRegister},
    {code::SetPMT,          SetRegister},
    {code::Help,            help::OpenHelp},
    {code::SquareRoot,      core::SquareRootKey},
    {code::PowerKey,        Operator},
    {code::MemoryRecall,    core::MemoryRecallKey},
    {code::MemorySubtract,  core::MemorySubtractKey},
    {code::ComputeN,        Compute},
    {code::ComputeRate,     Compute},
    {code::ComputePV,       Compute},
    {code::ComputeFV,       Compute},
    {code::ComputePMT,      Compute},
    {code::ShiftF10,        nullptr},
    {code::Percent,         core::PercentKey},
    {code::ExchangeXY,      core::ExchangeXYKey},
    {code::ExchangeXM,      core::ExchangeXMKey},
    {code::ConstantIn,      core::ConstantInKey},
    {code::ChangeSign,      core::ChangeSignKey},
    {code::Balance,         core::BalanceAfter},
    {code::CapitalInterest, core::CapitalInterest},
    {code::APR,             core::AnnualRate},
    {code::Mode,            core::ModeKey},
    {code::AltF10,          nullptr},
    {code::End,             nullptr},  // ends the loop; removal is asked after it
    {code::Esc,             nullptr},  // ends the loop
    {code::Divide,          Operator},
    {code::Multiply,        Operator},
    {code::Subtract,        Operator},
    {code::Add,             Operator},
    {code::Equals,          core::EqualsKey},
    {code::ClearRegisters,  core::ClearRegistersKey},
    {code::ClearMemory,     core::MemoryClearKey},
    {code::ClearEntry,      core::ClearEntryKey},
    {code::ClearAll,        core::ClearAllKey},
};
// clang-format on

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
  if (const Dispatch* d = Find(commandCode); d && d->run) d->run();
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
