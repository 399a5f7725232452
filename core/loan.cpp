// Questions about a loan held in the time-value registers: the balance after a number of
// payments with the interest paid so far (A/B), the split of one payment into capital and
// interest (P/I), and the effective rate over several periods (APR).
//
// A/B and P/I run the loan period by period: each period's interest is charged on the balance
// at its start and the payment is taken at its end, whatever AnnuityMode says. X gives the
// number of periods. Their results go on the tape as two lines, the one committed here and X.
#include "core/core.h"
#include "popup/popup.h"

namespace core {
namespace {

// N is tested although nothing here uses it.
bool LoanIncomplete() { return N.IsZero() || Rate < MinRate || PV.IsZero() || PMT.IsZero(); }

// X rounded to whole periods, halves away from zero; false when that leaves the 16-bit count.
bool PeriodsToRun(int16_t& count) {
  int32_t rounded = 0;
  if (!RoundToInt(X, rounded) || rounded < INT16_MIN || rounded > INT16_MAX) return false;
  count = static_cast<int16_t>(rounded);
  return true;
}

// One period: interest on the opening balance, then the payment. False when a value would
// leave the Real48 range; a balance that outgrows its payments can get there.
bool RunPeriod(Real48& balance, Real48& interest) {
  Real48 charged, grown;
  if (!Multiply(balance, Rate, charged)) return false;
  interest = charged / Hundred;
  if (!Add(balance, interest, grown)) return false;
  return Subtract(grown, PMT, balance);
}

// The tests of A/B and P/I, then the loan run for X periods from PV: the balance after them,
// the interest of the last period run (0 when none ran) and, when asked for, the sum of the
// interest. False, after the error display, when a test fails or a value leaves the range.
bool RunLoan(Real48& balance, Real48& interest, Real48* cumInterest) {
  int16_t periods = 0;
  if (LoanIncomplete() || !PeriodsToRun(periods)) {
    ShowError();
    return false;
  }
  balance = PV;
  interest = Real48();
  for (int32_t period = 1; period <= periods; ++period) {
    if (!RunPeriod(balance, interest) || (cumInterest && !Add(*cumInterest, interest, *cumInterest))) {
      ShowError();
      return false;
    }
  }
  return true;
}

// The first result goes onto the tape under the label of the command; X then holds the second
// and the loop labels the first with `label`.
void Commit(Real48 first, Real48 second, Chars label) {
  X = first;
  popup::CommitToTape();
  X = second;
  OpLabel.Assign(label);
}

}  // namespace

void BalanceAfter() {
  OpLabel.Assign("A/B");
  Real48 balance, interest, cumInterest;
  if (RunLoan(balance, interest, &cumInterest)) Commit(balance, cumInterest, "Bal");
}

void CapitalInterest() {
  OpLabel.Assign("P/I");
  // With no period run there is no interest: the whole payment is capital.
  Real48 balance, interest, capital;
  if (!RunLoan(balance, interest, nullptr)) return;
  if (!Subtract(PMT, interest, capital)) {
    ShowError();
    return;
  }
  Commit(capital, interest, "Cap");
}

void AnnualRate() {
  OpLabel.Assign("APR");
  if (X <= Real48()) {
    ShowError();
    return;
  }
  Real48 growth = Rate / Hundred + One;
  Power(growth, X);
  // A failed power shows the error display, which clears X (above 0 until then). A growth too
  // small for a Real48 comes back as 0 without it, and is a true 0: the rate is then -100.
  if (!X.IsZero()) X = (growth - One) * Hundred;
  popup::ShowX();
}

}  // namespace core
