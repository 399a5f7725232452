// Placeholder until the time-value commands are written.
#include "core/core.h"

namespace core {

void SetRegisterKey(int16_t) {}
void ComputeKey(int16_t) {}
void ModeKey() {}
void ComputePresentValue() {}
void ComputeFutureValue() {}
void ComputePayment(char) {}
void SolvePeriods() {}
void SolveRate() {}
void BalanceAfter() {}
void CapitalInterest() {}
void AnnualRate() {}

}  // namespace core
