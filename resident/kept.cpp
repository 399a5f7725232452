// The persistent registers between activations. Where the copy is a program that stays in
// memory they simply stay there, and the machine keeps nothing; where each activation is a
// process of its own (inside tmux) the machine keeps their bytes, one part per register (so
// that two activations at once, each writing back what it changed, keep each other's
// changes), and the next activation takes them up again. What a part brings is checked as
// the registers' own values are: one that could not have been written here is left out, and
// that register keeps its installation value.
#include <cstring>

#include "core/core.h"
#include "platform/machine.h"
#include "popup/popup.h"
#include "resident/resident.h"

namespace resident {
namespace {

using core::Real48;

constexpr uint8_t RealBytes = 6;
enum Part : uint8_t { MemoryPart, NPart, RatePart, PVPart, FVPart, PMTPart, ConstantPart, ModePart };
// The constant: its value, its operation's code, its label.
constexpr uint8_t ConstantBytes = RealBytes + 1 + 3;

Real48* const RealRegisters[] = {&core::Memory, &core::N, &core::Rate, &core::PV, &core::FV, &core::PMT};

bool ConstantOpValid(uint8_t op) {
  using namespace core::code;
  return op == 0 || op == PowerKey || op == Divide || op == Multiply || op == Subtract || op == Add;
}

void RestoreConstant() {
  uint8_t bytes[ConstantBytes];
  if (!platform::ReadKept(ConstantPart, bytes, ConstantBytes) || !ConstantOpValid(bytes[RealBytes])) return;
  for (int i = 0; i < 3; ++i)
    if (bytes[RealBytes + 1 + i] < 0x20) return;  // no label holds a control character
  core::Constant = Real48::FromBytes(bytes);
  core::ConstantOp = bytes[RealBytes];
  core::ConstantLabel.Assign(core::Chars(bytes + RealBytes + 1, 3));
}

}  // namespace

void RestoreRegisters() {
  for (uint8_t part = MemoryPart; part <= PMTPart; ++part) {
    uint8_t bytes[RealBytes];
    if (platform::ReadKept(part, bytes, RealBytes)) *RealRegisters[part] = Real48::FromBytes(bytes);
  }
  RestoreConstant();
  uint8_t mode = 0;
  if (platform::ReadKept(ModePart, &mode, 1) && (mode == 'A' || mode == 'B'))
    core::AnnuityMode = static_cast<char>(mode);
}

void KeepRegisters() {
  for (uint8_t part = MemoryPart; part <= PMTPart; ++part) {
    uint8_t bytes[RealBytes];
    RealRegisters[part]->ToBytes(bytes);
    platform::WriteKept(part, bytes, RealBytes);
  }
  uint8_t constant[ConstantBytes];
  core::Constant.ToBytes(constant);
  constant[RealBytes] = static_cast<uint8_t>(core::ConstantOp);
  for (int i = 0; i < 3; ++i)
    constant[RealBytes + 1 + i] = core::ConstantLabel.Length() > i ? core::ConstantLabel[i] : ' ';
  platform::WriteKept(ConstantPart, constant, ConstantBytes);
  const uint8_t mode = static_cast<uint8_t>(core::AnnuityMode);
  platform::WriteKept(ModePart, &mode, 1);
}

void Activation() {
  RestoreRegisters();
  popup::Popup();
  KeepRegisters();
}

}  // namespace resident
