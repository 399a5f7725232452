// Solving the time-value relations for N or Rate.
//
// With a payment there is no closed form, so the sought register itself is the iterate: a
// scan steps it upward from its start, one period or one percentage point at a time, until
// the payment ComputePayment gives for it passes PMT; the halving then narrows that bracket of
// one unit. Each step writes its candidate into the register before the payment reads it.
// Only the halving polls the keyboard, without reading it; a key ends the search and is then
// read, so that it never reaches the next command. A step whose payment cannot be computed
// ends the search at once with its one error display, the register back as it was: a failed
// power fails again further on, and reading it as a payment of 0 would pass off a bound of
// the arithmetic as the answer. Without a payment the answers come from logarithms or a root.
#include "core/core.h"
#include "popup/popup.h"

namespace core {
namespace {

const Real48 Two = Real48::FromInt(2);
const Real48 BracketTolerance = Real48::FromDouble(0.000000009);
const Real48 PaymentTolerance = Real48::FromDouble(0.00000000009);

// The rate scan gives up past this many percentage points. A rate of a hundred thousand
// percent a period describes no loan or plan, and the few-period relations that admit such
// answers would otherwise keep the scan going for hours.
constexpr int32_t RateScanLimit = 100000;

// Which bound of the bracket a midpoint replaces, from its payment.
using Narrowing = bool (*)(Real48 payment);  // true: the midpoint becomes Hi
bool PeriodsHigh(Real48 payment) { return !(payment > PMT); }
bool LoanRateHigh(Real48 payment) { return payment >= PMT; }
bool PlanRateHigh(Real48 payment) { return payment <= PMT; }

// Halves the bracket [lo, hi] of the register until a key is waiting, the bracket is narrower
// than BracketTolerance or the payment within PaymentTolerance of PMT, tested in that order
// after every step; the register keeps the last midpoint. The key that stopped it, if any, is
// then read and thrown away. False when a step failed, its error display ending the search.
bool Halve(Real48& sought, Real48 lo, Real48 hi, Narrowing narrowing) {
  for (;;) {
    const Real48 mid = (lo + hi) / Two;
    // Above 8192 periods, or about 4947 percent, neighbouring Real48 values lie further apart
    // than BracketTolerance: once the bounds are neighbours the midpoint is one of them, the
    // bracket can shrink no more, and a payment that steps over PMT never meets it either.
    const bool boundsAdjacent = mid == lo || mid == hi;
    sought = mid;
    if (!ComputePaymentStep()) return false;
    if (narrowing(X))
      hi = mid;
    else
      lo = mid;
    if (popup::KeyWaiting()) break;
    if (Abs(hi - lo) < BracketTolerance) break;
    if (Abs(X - PMT) < PaymentTolerance) break;
    if (boundsAdjacent) break;
  }
  if (popup::KeyWaiting()) popup::WaitKey(1, 1);
  return true;
}

// The answer of a successful solve: its field, then X and the newest tape line's place.
void ShowSolved(Real48 result, popup::FieldPlace field) {
  popup::ShowField(result, field);
  X = result;
  popup::ShowXOnTape();
}

// Whether PMT covers more than one period's interest. In Arrears a payment that only meets
// the interest never repays anything: the payments fall towards it for ever, and the scan
// would run to the power limit. In Advance the first payment falls before any interest is
// charged, so even such a payment repays; there only a smaller one is refused.
bool CoversInterest() {
  const Real48 interest = (PV * Rate) / Hundred;
  return AnnuityMode == 'A' ? !(interest > PMT) : interest < PMT;
}

void SearchPeriods() {
  const Real48 before = N;
  N = One;
  if (!ComputePaymentStep()) {
    N = before;
    return;
  }
  // One period already needs less than PMT; PMT does not cover one period's interest; or a
  // savings target below a single payment.
  if (X < PMT || !CoversInterest() || (PV.IsZero() && FV < PMT)) {
    ShowError();
    return;
  }
  Real48 lo;
  do {
    lo = N;
    N = N + One;
    if (!ComputePaymentStep()) {
      N = before;
      return;
    }
  } while (X >= PMT);
  if (!Halve(N, lo, N, PeriodsHigh)) {
    N = before;
    return;
  }
  ShowSolved(N, popup::NField);
}

void PeriodsByLogarithm() {
  if (FV.IsZero() || PV.IsZero() || Rate.IsZero()) {
    ShowError();
    return;
  }
  // Beyond the zero tests: the logarithms must exist and the divisor must not be 0.
  const Real48 v = Rate / Hundred + One;
  const Real48 growth = FV / PV;
  if (v <= Real48() || v == One || growth <= Real48()) {
    ShowError();
    return;
  }
  const Real48 perPeriod = Ln(v);
  N = Ln(growth) / perPeriod;
  ShowSolved(N, popup::NField);
}

// The scan of both rate searches: up from Lo while the payment has not passed PMT (a loan's
// payment rises with the rate, a plan's falls). False when the search ended in the scan with
// the error display; Rate is then put back as it was before the command.
bool ScanRate(bool loan, Real48 before, Real48& lo) {
  for (int32_t step = 1;; ++step) {
    lo = Rate;
    Rate = Rate + One;
    if (!ComputePaymentStep()) {
      Rate = before;
      return false;
    }
    if (loan ? X > PMT : X < PMT) return true;
    if (step >= RateScanLimit) {
      ShowError();
      Rate = before;
      return false;
    }
  }
}

// The rate of a loan (payments from PV) or of a savings plan (payments from FV). The lowest
// rate is the test of whether there is an answer: there a loan's payment is smallest and a
// plan's largest.
void SearchRate(bool loan) {
  const Real48 before = Rate;
  Rate = MinRate;
  if (!ComputePaymentStep()) {
    Rate = before;
    return;
  }
  if (loan ? X > PMT : X < PMT) {
    ShowError();
    return;
  }
  Real48 lo;
  if (!ScanRate(loan, before, lo)) return;
  if (!Halve(Rate, lo, Rate, loan ? LoanRateHigh : PlanRateHigh)) {
    Rate = before;
    return;
  }
  ShowSolved(Rate, popup::RateField);
}

// No payment: the N-th root of FV / PV. Power takes the root for the negated exponent.
void RateByRoot() {
  X = FV / PV;
  Real48 growth = X;
  Power(growth, -N);
  // The error display clears X. A root too small for a Real48 comes back as 0 without it,
  // and is a true 0: the rate is then -100.
  if (!X.IsZero()) X = growth - One;
  Rate = X * Hundred;
  ShowSolved(Rate, popup::RateField);
}

}  // namespace

void SolvePeriods() {
  if (!PMT.IsZero() && Rate > MinRate && !(PV.IsZero() && FV.IsZero()))
    SearchPeriods();
  else
    PeriodsByLogarithm();
}

void SolveRate() {
  if (!PV.IsZero() && !PMT.IsZero() && !N.IsZero())
    SearchRate(true);
  else if (!FV.IsZero() && !PMT.IsZero() && !N.IsZero())
    SearchRate(false);
  else if (!FV.IsZero() && !PV.IsZero() && !N.IsZero())
    RateByRoot();
  else
    ShowError();
}

}  // namespace core
