// Chain arithmetic as on a desk calculator, with no precedence: each operator key first
// completes the operation still pending (Y op X into Y, shown as X), then becomes the pending
// one; = completes it. Y keeps the full result while X only ever holds what the display showed.
// The Constant is a remembered right operand that = applies while no chain is running; anything
// that runs the chain forgets it.
//
// Every command names itself in OpLabel first, so that the tape line of the value it was given
// carries its label, and redraws the fields it changes.
#include "core/core.h"
#include "platform/cp437.h"
#include "popup/popup.h"

namespace core {

namespace {

using platform::Cp437;

constexpr auto LabelPower = Cp437(u8"Xⁿ");
constexpr auto LabelSquare = Cp437(u8"X²");
constexpr auto LabelRoot = Cp437(u8"√");
constexpr auto LabelExchangeXY = Cp437(u8"X↔Y");
constexpr auto LabelExchangeXM = Cp437(u8"X↔M");

// Below this the exponential is under the smallest magnitude a Real48 holds; the power is 0.
const Real48 ExpFloor = Real48::FromDouble(-88.7);
// The logarithm of the largest power formed: every power stays below e^35, about 1.59e15.
const Real48 PowerLogLimit = Real48::FromInt(35);

void ShowMemory() { popup::ShowField(Memory, popup::MemoryField); }

// The constant's value at (40,13), then the label over the column it shares with the value.
void ShowConstant() {
  popup::ShowField(Constant, popup::ConstantField);
  popup::WriteAt(ConstantLabel, popup::ConstantLabelField.column, popup::ConstantLabelField.row);
}

// The end of a finished chain: its result goes on the tape and nothing is pending.
void FinishChain() {
  popup::CommitToTape();
  Y = Real48();
  PendingOp = 0;
}

// = with a Constant operation: X op Constant, leaving the chain and the Constant alone.
void RepeatConstant() {
  switch (ConstantOp) {
    case code::Divide:
      if (Constant.IsZero())
        ShowError();
      else
        X = X / Constant;
      break;
    case code::Multiply: X = X * Constant; break;
    case code::Subtract: X = X - Constant; break;
    case code::Add: X = X + Constant; break;
    default: break;  // a constant stored after Xn repeats nothing
  }
  CheckRange();
}

}  // namespace

void ExecutePending() {
  if (CommandCode == code::Equals && ConstantOp != 0) {
    RepeatConstant();
    return;
  }
  switch (PendingOp) {
    case 0: Y = X; break;
    case code::PowerKey:
      Power(Y, X);
      X = Y;
      break;
    case code::Divide:
      if (!X.IsZero())
        Y = Y / X;
      else
        ShowError();
      X = Y;
      break;
    case code::Multiply:
      Y = Y * X;
      X = Y;
      break;
    case code::Subtract:
      Y = Y - X;
      X = Y;
      break;
    case code::Add:
      Y = Y + X;
      X = Y;
      break;
    default: break;
  }
  ConstantOp = 0;
  Constant = Real48();
  ConstantLabel.Assign("   ");
  popup::ShowField(Constant, popup::ConstantField);
  popup::WriteAt("   ", 37, popup::ConstantField.row);
  CheckRange();
}

void Power(Real48& base, Real48 exponent) {
  if (base <= Real48()) {
    ShowError();
    base = Real48();
    return;
  }
  Real48 t = Ln(base);
  if (exponent.IsNegative())
    t = t / Abs(exponent);
  else
    t = t * exponent;
  if (t >= PowerLogLimit) {
    ShowError();
    base = Real48();
  } else if (t <= ExpFloor) {
    // Far below anything the display can show: 0, and not an error.
    base = Real48();
  } else {
    base = Exp(t);
  }
}

void OperatorKey(int16_t operatorCode) {
  switch (operatorCode) {
    case code::Divide: OpLabel.Assign("/"); break;
    case code::Multiply: OpLabel.Assign("*"); break;
    case code::Subtract: OpLabel.Assign("-"); break;
    case code::Add: OpLabel.Assign("+"); break;
    case code::PowerKey: OpLabel.Assign(LabelPower); break;
    default: return;  // not an operator: nothing to chain
  }
  ExecutePending();
  PendingOp = operatorCode;
}

void EqualsKey() {
  OpLabel.Assign("=");
  ExecutePending();
  FinishChain();
}

void SquareKey() {
  OpLabel.Assign(LabelSquare);
  X = X * X;
  CheckRange();
  popup::ShowX();
}

void SquareRootKey() {
  OpLabel.Assign(LabelRoot);
  X = X.IsNegative() ? Real48() : Sqrt(X);
  popup::ShowX();
}

void ChangeSignKey() {
  OpLabel.Assign("+/-");
  X = -X;  // zero keeps its positive sign
  popup::ShowX();
}

void ExchangeXYKey() {
  OpLabel.Assign(LabelExchangeXY);
  const Real48 x = X;
  X = Y;
  Y = x;
  popup::ShowX();
}

void PercentKey() {
  OpLabel.Assign("%");
  if (PendingOp != code::Divide) X = (Y * X) / Hundred;
  if (PendingOp == code::Multiply) {
    FinishChain();
  } else if (PendingOp == code::Divide) {
    if (!X.IsZero())
      X = (Y / X) * Hundred;
    else
      ShowError();
    FinishChain();
  }
  popup::ShowX();
}

void MemoryInKey() {
  OpLabel.Assign("Min");
  Memory = X;
  ShowMemory();
}

void MemoryRecallKey() {
  OpLabel.Assign("MR");
  X = Memory;
  popup::ShowX();
}

void MemoryAddKey() {
  OpLabel.Assign("M+");
  ExecutePending();
  Memory = Memory + X;
  ShowMemory();
  FinishChain();
}

void MemorySubtractKey() {
  OpLabel.Assign("M-");
  ExecutePending();
  Memory = Memory - X;
  ShowMemory();
  FinishChain();
}

void ExchangeXMKey() {
  OpLabel.Assign(LabelExchangeXM);
  const Real48 x = X;
  X = Memory;
  Memory = x;
  ShowMemory();
  popup::ShowX();
}

void MemoryClearKey() {
  OpLabel.Assign("MC");
  Memory = Real48();
  ShowMemory();
}

void ConstantInKey() {
  Constant = Y;
  ConstantOp = PendingOp;
  // The entry above the newest carries the label of the key given just before this one,
  // normally the operator that the Constant is to repeat.
  ConstantLabel = ResultTape[TapeLength - 1].label;
  OpLabel.Assign("Kin");
  ShowConstant();
  Y = Real48();
}

void ClearEntryKey() {
  OpLabel.Assign("EC");
  X = Real48();
}

void ClearAllKey() {
  OpLabel.Assign("AC");
  X = Real48();
  Y = Real48();
  PendingOp = 0;
}

void ClearRegistersKey() {
  OpLabel.Assign("RC");
  N = Rate = PV = FV = PMT = Real48();
  popup::ShowField(N, popup::NField);
  popup::ShowField(Rate, popup::RateField);
  popup::ShowField(PV, popup::PVField);
  popup::ShowField(FV, popup::FVField);
  popup::ShowField(PMT, popup::PMTField);
}

}  // namespace core
