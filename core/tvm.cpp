// The time-value registers: the Set keys that load them from X, the Mode switch, and the three
// closed forms (present value, future value, payment).
//
// Each closed form tests its operands first, raises v = Rate / 100 + 1 (or 1 / v) to its power
// through Power, and then evaluates its formula one Real48 operation at a time in the order
// the formula is written: the results people check to four decimals depend on the 40-bit
// rounding of every single step. The payment is also the step of the searches for N and Rate,
// which is why it can leave its result in X and store nothing.
#include "core/core.h"
#include "platform/cp437.h"
#include "popup/popup.h"

namespace core {
namespace {

using platform::Cp437;

constexpr auto LabelSolveN = Cp437(u8"ΣN");
constexpr auto LabelSolveRate = Cp437(u8"Σi%");
constexpr auto LabelPresentValue = Cp437(u8"ΣPV");
constexpr auto LabelFutureValue = Cp437(u8"ΣFV");
constexpr auto LabelPayment = Cp437(u8"ΣPt");

// The Set keys, F5 to F9: each copies X into its register and shows it.
struct SetKey {
  int16_t code;
  Chars label;
  Real48* target;
  popup::FieldPlace field;
};
// clang-format off
const SetKey SetKeys[] = {
    // code          label  register field
    {code::SetN,    "N",   &N,      popup::NField},
    {code::SetRate, "i%",  &Rate,   popup::RateField},
    {code::SetPV,   "PV",  &PV,     popup::PVField},
    {code::SetFV,   "FV",  &FV,     popup::FVField},
    {code::SetPMT,  "Pmt", &PMT,    popup::PMTField},
};
// clang-format on

// The Compute keys, Shift-F5 to Shift-F9: each computes its register and shows it again,
// whatever came of the computation.
void PaymentKey() { ComputePayment('C'); }
struct ComputeEntry {
  int16_t code;
  Chars label;
  void (*compute)();
  const Real48* result;
  popup::FieldPlace field;
};
// clang-format off
const ComputeEntry ComputeKeys[] = {
    // code              label              computation           register field
    {code::ComputeN,    LabelSolveN,       SolvePeriods,         &N,      popup::NField},
    {code::ComputeRate, LabelSolveRate,    SolveRate,            &Rate,   popup::RateField},
    {code::ComputePV,   LabelPresentValue, ComputePresentValue,  &PV,     popup::PVField},
    {code::ComputeFV,   LabelFutureValue,  ComputeFutureValue,   &FV,     popup::FVField},
    {code::ComputePMT,  LabelPayment,      PaymentKey,           &PMT,    popup::PMTField},
};
// clang-format on

// What became of a payment computation.
enum class Outcome {
  Refused,      // a test or a zero divisor stopped it: error display, X 0, nothing to store
  PowerFailed,  // Power showed the error display: the payment is 0, and is stored as such
  Computed,     // X holds the payment
};

// A failed test: the error display (which clears X and Y), and the result register is left
// as it was.
void Refuse() {
  ShowError();
  X = Real48();
}

// A divisor that came out 0 although the power passed its tests is refused like a failed
// test: a payment from it would be a division by zero.
Outcome RefuseDivisor() {
  Refuse();
  return Outcome::Refused;
}

// The end of a closed form that got past its tests: the result, in X, goes to the newest tape
// line's place, into its register and into the register's field.
void Publish(Real48& result, popup::FieldPlace field) {
  popup::ShowXOnTape();
  result = X;
  popup::ShowField(result, field);
}

// r = Rate / 100 and v = r + 1 for the payment. A search for N computes hundreds of payments
// at one rate, and these two operations are a fair part of each; they are the same Real48
// operations on the same Rate, done once per rate.
struct RateTerms {
  Real48 rate;  // the Rate they were computed from
  Real48 r;
  Real48 v;
};
const RateTerms& TermsOfRate() {
  static RateTerms terms{Real48(), Real48(), One};
  if (!(terms.rate == Rate)) {
    terms.rate = Rate;
    terms.r = Rate / Hundred;
    terms.v = terms.r + One;
  }
  return terms;
}

// The payment into X. A power of exactly 1 where the formula excludes it is no error; the
// payment is then that 1.
Outcome PaymentIntoX() {
  const bool fromPV = !PV.IsZero();
  if (fromPV ? (N.IsZero() || Rate < MinRate) : (FV.IsZero() || Rate < MinRate || N.IsZero())) {
    Refuse();
    return Outcome::Refused;
  }
  const bool advance = AnnuityMode == 'A';
  const RateTerms& terms = TermsOfRate();
  const Real48 r = terms.r;
  X = terms.v;
  if (fromPV) {
    // v > 1 here, so the power is 0 only when Power failed.
    Power(X, advance ? N - One : N);
    if (X.IsZero()) return Outcome::PowerFailed;
    const Real48 paidOff = One - One / X;
    if (advance) {
      const Real48 divisor = paidOff / r + One;
      if (divisor.IsZero()) return RefuseDivisor();
      X = PV / divisor;
    } else {
      // For an N too small to move v^N off 1 the annuity factor vanishes.
      if (paidOff.IsZero()) return RefuseDivisor();
      X = (r / paidOff) * PV;
    }
  } else {
    // Likewise v^N or v^(N+1) is 0 only when Power failed.
    Power(X, advance ? N + One : N);
    if (X.IsZero()) return Outcome::PowerFailed;
    if (X != One) {
      if (advance) {
        const Real48 divisor = (X - One) / r - One;
        if (divisor.IsZero()) return RefuseDivisor();
        X = FV / divisor;
      } else {
        X = ((FV * Rate) / Hundred) / (X - One);
      }
    }
  }
  return Outcome::Computed;
}

}  // namespace

void SetRegisterKey(int16_t setCode) {
  for (const SetKey& key : SetKeys) {
    if (key.code != setCode) continue;
    OpLabel.Assign(key.label);
    *key.target = X;
    popup::ShowField(*key.target, key.field);
    return;
  }
}

void ComputeKey(int16_t computeCode) {
  for (const ComputeEntry& key : ComputeKeys) {
    if (key.code != computeCode) continue;
    OpLabel.Assign(key.label);
    key.compute();
    popup::ShowField(*key.result, key.field);
    return;
  }
}

void ModeKey() {
  AnnuityMode = AnnuityMode == 'A' ? 'B' : 'A';
  popup::ShowMode();
}

void ComputePresentValue() {
  const bool fromPayment = !PMT.IsZero();
  if (fromPayment ? (N.IsZero() || Rate < MinRate) : (FV.IsZero() || Rate < MinRate || N.IsZero())) {
    Refuse();
    return;
  }
  const Real48 r = Rate / Hundred;
  if (fromPayment) {
    X = r + One;
    if (AnnuityMode == 'A') {
      Power(X, N - One);
      if (!X.IsZero()) X = ((One - One / X) / r + One) * PMT;
    } else {
      Power(X, N);
      if (!X.IsZero()) X = ((One - One / X) * PMT) / r;
    }
  } else {
    // A discount too deep for a Real48 comes back from Power as 0: the present value is 0.
    X = One / (r + One);
    Power(X, N);
    X = FV * X;
  }
  Publish(PV, popup::PVField);
}

void ComputeFutureValue() {
  const bool fromPayment = !PMT.IsZero();
  if (fromPayment ? (N.IsZero() || Rate < MinRate) : (PV.IsZero() || Rate < MinRate || N.IsZero())) {
    Refuse();
    return;
  }
  const Real48 r = Rate / Hundred;
  X = r + One;
  if (fromPayment) {
    if (AnnuityMode == 'A') {
      Power(X, N + One);
      if (!X.IsZero() && X != One) X = ((X - One) / r - One) * PMT;
    } else {
      Power(X, N);
      if (!X.IsZero() && X != One) X = ((X - One) * PMT) / r;
    }
  } else {
    Power(X, N);
    X = PV * X;
  }
  Publish(FV, popup::FVField);
}

void ComputePayment(char purpose) {
  const Outcome outcome = PaymentIntoX();
  if (purpose == 'C' && outcome != Outcome::Refused) Publish(PMT, popup::PMTField);
}

bool ComputePaymentStep() { return PaymentIntoX() == Outcome::Computed; }

}  // namespace core
