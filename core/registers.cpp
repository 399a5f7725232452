// The calculator's state: plain static variables, declared in the order of the panel's table,
// and the state of one activation that the commands share with the pop-up loop.
#include "core/core.h"

namespace core {

const Real48 RangeMax = Real48::FromDouble(99999999999.0);
const Real48 RangeMin = Real48::FromDouble(-9999999999.0);
const Real48 MinRate = Real48::FromDouble(0.001);
const Real48 One = Real48::FromInt(1);
const Real48 Hundred = Real48::FromInt(100);

Label ConstantLabel;
int16_t ConstantOp;
int16_t PendingOp;
Real48 Memory;
Real48 N;
Real48 Rate;
Real48 PV;
Real48 FV;
Real48 PMT;
char AnnuityMode = 'B';
Real48 Y;
Real48 X;
Real48 Constant;

TapeEntry ResultTape[TapeLength + 1];
Line OpLabel;
int16_t CommandCode;

void InitRegisters() {
  X = Y = Memory = N = Rate = PV = FV = PMT = Constant = Real48();
  AnnuityMode = 'B';
  ConstantOp = 0;
  ConstantLabel.Assign("   ");
}

}  // namespace core
