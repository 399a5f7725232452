// The Set keys, the Mode switch and the closed forms for PV, FV and PMT.
#include <cstdint>
#include <string>

#include "core/real48.h"
#include "platform/cp437.h"
#include "tests/core/tvm_fixture.h"

namespace tvm_test {
namespace {

// ---- Closed forms: the figures a loan or an annuity is checked against -------------------

struct ClosedCase {
  const char* name;
  // The key picks both the register that is sought and the field that is read back, through
  // ResultOf and FieldOf.
  int16_t key;  // 17 PV, 18 FV, 19 PMT
  // 'A' is Advance, with payments at the start of a period, and 'B' is Arrears, with payments at
  // the end. At 1% the two payments for the same loan differ by one period's interest: 88.8488 /
  // 1.01 = 87.9691.
  char mode;
  // The register the key computes is 0 in these rows, so a figure found there afterwards comes
  // from the computation.
  double n, rate, pv, fv, pmt;
  const char* result;  // to 4 decimals
};

// clang-format off
const ClosedCase ClosedCases[] = {
    {"PaymentFromPVArrears", core::code::ComputePMT, 'B', 12, 1, 1000, 0, 0, "88.8488"},
    {"PaymentFromPVAdvance", core::code::ComputePMT, 'A', 12, 1, 1000, 0, 0, "87.9691"},
    {"PresentValueOfPaymentsArrears", core::code::ComputePV, 'B', 12, 1, 0, 0, 100, "1125.5077"},
    {"FutureValueOfPaymentsArrears", core::code::ComputeFV, 'B', 12, 1, 0, 0, 100, "1268.2503"},
    {"PresentValueOfPaymentsAdvance", core::code::ComputePV, 'A', 12, 1, 0, 0, 100, "1136.7628"},
    {"FutureValueOfPaymentsAdvance", core::code::ComputeFV, 'A', 12, 1, 0, 0, 100, "1280.9328"},
    {"FutureValueOfPVArrears", core::code::ComputeFV, 'B', 12, 1, 1000, 0, 0, "1126.8250"},
    {"FutureValueOfPVAdvance", core::code::ComputeFV, 'A', 12, 1, 1000, 0, 0, "1126.8250"},
    {"PresentValueOfFV", core::code::ComputePV, 'B', 12, 1, 0, 2000, 0, "1774.8985"},
    {"PaymentToFVArrears", core::code::ComputePMT, 'B', 12, 1, 0, 2000, 0, "157.6976"},
    {"PaymentToFVAdvance", core::code::ComputePMT, 'A', 12, 1, 0, 2000, 0, "156.1362"},
    // In Advance the first payment falls at once: one period is one payment.
    {"OnePeriodAdvancePaymentIsPV", core::code::ComputePMT, 'A', 1, 1, 1000, 0, 0, "1000.0000"},
    {"OnePeriodAdvancePVIsPayment", core::code::ComputePV, 'A', 1, 1, 0, 0, 250, "250.0000"},
    // A 30-year monthly mortgage.
    {"MortgagePayment", core::code::ComputePMT, 'B', 360, 0.5, 250000, 0, 0, "1498.8763"},
    {"MortgagePaymentAdvance", core::code::ComputePMT, 'A', 360, 0.5, 250000, 0, 0, "1491.4192"},
};
// clang-format on

using core::Line;

class ClosedFormTest : public TvmTest, public ::testing::WithParamInterface<ClosedCase> {};

// Returns the live register, not a copy, so a caller sees later changes and RefusedTest can write
// through it. Any key other than ComputePV and ComputeFV falls through to PMT, so ComputeN or
// ComputeRate must not be passed.
const Real48& ResultOf(int16_t key) {
  return key == core::code::ComputePV ? core::PV : key == core::code::ComputeFV ? core::FV : core::PMT;
}
// Must map keys the same way as ResultOf, or a test would compare one register with another one's
// field.
popup::FieldPlace FieldOf(int16_t key) {
  return key == core::code::ComputePV   ? popup::PVField
         : key == core::code::ComputeFV ? popup::FVField
                                        : popup::PMTField;
}

TEST_P(ClosedFormTest, GivesTheFigureAndShowsItEverywhere) {
  const ClosedCase& c = GetParam();
  Loan(c.n, c.rate, c.pv, c.fv, c.pmt, c.mode);
  core::ComputeKey(c.key);

  const Real48 result = ResultOf(c.key);
  // Compared as text at 4 decimals, so the last bits of a Real48 do not matter here; the
  // comparison with X below is exact.
  EXPECT_EQ(Four(result), c.result);
  EXPECT_EQ(core::X, result);  // the entry field shows it at the next key read
  Line shown;
  popup::FormatNumber(result, shown);
  // Built from pointer and length, so nothing depends on a terminating zero. FieldText reads 11
  // cells, so the equalities below also require the formatted number to be exactly 11 characters
  // wide.
  const std::string text(reinterpret_cast<const char*>(shown.Data()), shown.Length());
  EXPECT_EQ(FieldText(FieldOf(c.key)), text);
  EXPECT_EQ(FieldText(popup::TapeValueNewest), text);
  EXPECT_EQ(ErrorDisplays(), 0);
}

// The row's name becomes part of the test's name, so names must be unique within the table and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Figures, ClosedFormTest, ::testing::ValuesIn(ClosedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TvmTest, FieldTextsOfTheFigures) {
  Loan(12, 1, 1000, 0, 0);
  core::ComputeKey(core::code::ComputePMT);
  // The field holds 11 characters: two digits and the point leave room for 8 decimals. The payment
  // is about 88.848788678, which rounding would show as 88.84878868.
  EXPECT_EQ(FieldText(popup::PMTField), "88.84878867");  // cut, not rounded
  Loan(12, 1, 0, 0, 100);
  core::ComputeKey(core::code::ComputeFV);
  EXPECT_EQ(FieldText(popup::FVField), "1268.250301");
}

TEST_F(TvmTest, LabelsOfTheComputeKeys) {
  static constexpr auto SigmaN = platform::Cp437(u8"ΣN");
  static constexpr auto SigmaRate = platform::Cp437(u8"Σi%");
  static constexpr auto SigmaPV = platform::Cp437(u8"ΣPV");
  static constexpr auto SigmaFV = platform::Cp437(u8"ΣFV");
  static constexpr auto SigmaPt = platform::Cp437(u8"ΣPt");
  const struct {
    int16_t key;
    core::Chars label;
  } keys[] = {{core::code::ComputeN, SigmaN},
              {core::code::ComputeRate, SigmaRate},
              {core::code::ComputePV, SigmaPV},
              {core::code::ComputeFV, SigmaFV},
              {core::code::ComputePMT, SigmaPt}};
  for (const auto& k : keys) {
    // With PMT 0 and both PV and FV set, all five keys find a figure. No key press is queued, so
    // an error display in any of them would fail the teardown. Reloading each time keeps one key's
    // result out of the next computation.
    Loan(12, 1, 1000, 2000, 0);
    core::OpLabel.Clear();
    core::ComputeKey(k.key);
    EXPECT_TRUE(core::OpLabel == k.label) << k.key;
    // 0xE4 is Σ in code page 437. The expected labels come from Cp437 themselves, so this checks
    // the converted byte independently.
    EXPECT_EQ(core::OpLabel[0], 0xE4) << k.key;
  }
}

// ---- Refused computations: the register and its field keep the old value -----------------

struct RefusedCase {
  const char* name;
  int16_t key;
  double n, rate, pv, fv, pmt;
  // The default lets a row leave the mode out; only the Advance divisor case gives it.
  char mode = 'B';
};

// clang-format off
const RefusedCase RefusedCases[] = {
    {"PVRateZero", core::code::ComputePV, 12, 0, 0, 0, 100},
    {"FVRateZero", core::code::ComputeFV, 12, 0, 1000, 0, 0},
    {"PMTRateZero", core::code::ComputePMT, 12, 0, 1000, 0, 0},
    {"PVRateBelowMinimum", core::code::ComputePV, 12, 0.0009, 0, 2000, 0},
    {"PMTRateNegative", core::code::ComputePMT, 12, -1, 0, 2000, 0},
    {"PVNoPeriods", core::code::ComputePV, 0, 1, 0, 0, 100},
    {"FVNoPeriods", core::code::ComputeFV, 0, 1, 1000, 0, 0},
    {"PMTNoPeriods", core::code::ComputePMT, 0, 1, 1000, 0, 0},
    {"PVWithoutPMTOrFV", core::code::ComputePV, 12, 1, 1000, 0, 0},
    {"FVWithoutPMTOrPV", core::code::ComputeFV, 12, 1, 0, 2000, 0},
    {"PMTWithoutPVOrFV", core::code::ComputePMT, 12, 1, 0, 0, 100},
    // N so small that v^N rounds to exactly 1: the annuity factor 1 - 1/P is 0.
    {"PMTFromPVDivisorZero", core::code::ComputePMT, 1e-13, 1, 1000, 0, 0},
    // v = 1.5 and N tiny: (P - 1) / r - 1 is exactly 0.
    {"PMTFromFVAdvanceDivisorZero", core::code::ComputePMT, 1e-13, 50, 0, 2000, 0, 'A'},
};
// clang-format on

class RefusedTest : public TvmTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTest, ShowsTheErrorAndKeepsTheRegister) {
  const RefusedCase& c = GetParam();
  Loan(c.n, c.rate, c.pv, c.fv, c.pmt, c.mode);
  // The registers themselves are not const, only the reference ResultOf returns, so writing
  // through the cast is valid.
  Real48& result = const_cast<Real48&>(ResultOf(c.key));
  // Replaces whatever the row gave for the sought register, with a value easy to recognise in the
  // field. It must come before the snapshot below, which then includes it.
  result = R(123.5);
  const Real48 before[] = {core::N, core::Rate, core::PV, core::FV, core::PMT};
  core::X = R(7);
  core::Y = R(8);
  // With the field overwritten, finding 123.5 there later proves that the refusal draws the old
  // value again.
  Smudge(FieldOf(c.key));
  ExpectErrorDisplays(1);

  core::ComputeKey(c.key);

  EXPECT_EQ(ErrorDisplays(), 1);
  EXPECT_EQ(result, R(123.5));
  EXPECT_EQ(FieldText(FieldOf(c.key)), "      123.5");
  EXPECT_TRUE(core::X.IsZero());
  EXPECT_TRUE(core::Y.IsZero());
  EXPECT_EQ(FieldText(popup::XField), "    -Error-");
  const Real48 after[] = {core::N, core::Rate, core::PV, core::FV, core::PMT};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(after[i], before[i]) << "register " << i;
}

INSTANTIATE_TEST_SUITE_P(Tests, RefusedTest, ::testing::ValuesIn(RefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TvmTest, RateOfExactlyTheMinimumIsAccepted) {
  Loan(12, 0, 1000, 0, 0);
  // Assigned directly, so the test sits on the very bound the code compares with. At 0.001% the
  // payment is just above 1000 / 12 = 83.3333.
  core::Rate = core::MinRate;
  core::ComputeKey(core::code::ComputePMT);
  EXPECT_EQ(ErrorDisplays(), 0);
  EXPECT_EQ(Four(core::PMT), "83.3388");
}

// ---- Powers too large or too small -------------------------------------------------------

TEST_F(TvmTest, PowerBeyondTheLimitGivesZeroWithTheError) {
  // 1.1^400 has a logarithm of about 38.
  const int16_t keys[] = {core::code::ComputePV, core::code::ComputeFV};
  for (int16_t key : keys) {
    for (char mode : {'A', 'B'}) {
      Loan(400, 10, 0, 0, 100, mode);
      Real48& result = const_cast<Real48&>(ResultOf(key));
      // Unlike a refusal, a failed power does not keep the old value: the 5 must be replaced by 0,
      // in the register, the field and the tape.
      result = R(5);
      ExpectErrorDisplays(1);
      // The bell count runs on through the loop, so each pass checks the increase. Two keys in two
      // modes and the two payments below make the 6 at the end.
      const int before = ErrorDisplays();
      core::ComputeKey(key);
      EXPECT_EQ(ErrorDisplays(), before + 1) << key << mode;
      EXPECT_TRUE(result.IsZero()) << key << mode;
      EXPECT_EQ(FieldText(FieldOf(key)), "          0");
      EXPECT_EQ(FieldText(popup::TapeValueNewest), "          0");
    }
  }
  Loan(400, 10, 1000, 0, 0);
  ExpectErrorDisplays(1);
  core::ComputeKey(core::code::ComputePMT);
  EXPECT_TRUE(core::PMT.IsZero());
  Loan(400, 10, 0, 2000, 0);
  ExpectErrorDisplays(1);
  core::ComputeKey(core::code::ComputePMT);
  EXPECT_TRUE(core::PMT.IsZero());
  EXPECT_EQ(ErrorDisplays(), 6);
}

TEST_F(TvmTest, DiscountBelowTheSmallestRealGivesZeroPresentValueWithoutError) {
  // (1/2)^200 is about 6e-61.
  Loan(200, 100, 0, 2000, 0);
  // A value other than 0, so that the 0 below shows PV was really stored. The growth 2^200 would
  // itself be far past e^35, yet the vanishing discount counts as a plain 0.
  core::PV = R(9);
  core::ComputeKey(core::code::ComputePV);
  EXPECT_EQ(ErrorDisplays(), 0);
  EXPECT_TRUE(core::PV.IsZero());
  EXPECT_EQ(FieldText(popup::PVField), "          0");
}

TEST_F(TvmTest, SearchStepLeavesThePaymentInXOnly) {
  Loan(12, 1, 1000, 0, 0);
  // PMT is the target a search compares each step with, so a step must not overwrite it; 3 differs
  // from the computed 88.8488.
  core::PMT = R(3);
  Smudge(popup::PMTField);
  Smudge(popup::TapeValueNewest);
  EXPECT_TRUE(core::ComputePaymentStep());
  EXPECT_EQ(Four(core::X), "88.8488");
  EXPECT_EQ(core::PMT, R(3));
  EXPECT_EQ(FieldText(popup::PMTField), "###########");
  EXPECT_EQ(FieldText(popup::TapeValueNewest), "###########");

  ExpectErrorDisplays(1);
  // 1.1^400 is past the limit of the powers. The failed step shows the error itself, taking the
  // queued key, and reports false with X at 0.
  core::N = R(400);
  core::Rate = R(10);
  EXPECT_FALSE(core::ComputePaymentStep());
  EXPECT_TRUE(core::X.IsZero());
  EXPECT_EQ(core::PMT, R(3));
}

// ---- Set keys and the Mode switch --------------------------------------------------------

TEST_F(TvmTest, SetKeysTakeAnyXAndShowIt) {
  const struct {
    int16_t key;
    Real48* target;
    popup::FieldPlace field;
    const char* label;
  } keys[] = {{core::code::SetN, &core::N, popup::NField, "N"},
              {core::code::SetRate, &core::Rate, popup::RateField, "i%"},
              {core::code::SetPV, &core::PV, popup::PVField, "PV"},
              {core::code::SetFV, &core::FV, popup::FVField, "FV"},
              {core::code::SetPMT, &core::PMT, popup::PMTField, "Pmt"}};
  for (const auto& k : keys) {
    // A negative number, zero and the largest whole number that fills the 11 characters of a
    // field. None equals the 1 stored first, so a change is always visible.
    for (double value : {-12.5, 0.0, 99999999999.0}) {
      *k.target = R(1);
      core::X = R(value);
      core::ComputeKey(k.key);  // not a compute key: nothing happens
      EXPECT_EQ(*k.target, R(1));
      core::SetRegisterKey(k.key);
      EXPECT_EQ(*k.target, R(value)) << k.label;
      EXPECT_TRUE(core::OpLabel == core::Chars(reinterpret_cast<const uint8_t*>(k.label),
                                               static_cast<int16_t>(std::string(k.label).size())));
      Line shown;
      popup::FormatNumber(R(value), shown);
      EXPECT_EQ(FieldText(k.field), std::string(reinterpret_cast<const char*>(shown.Data()), 11)) << k.label;
    }
  }
}

TEST_F(TvmTest, ModeSwitchesAndTheNextComputationUsesIt) {
  Loan(12, 1, 1000, 0, 0);
  core::OpLabel.Assign("xyz");
  core::ModeKey();
  EXPECT_EQ(core::AnnuityMode, 'A');
  // Both mode words are 7 letters long, so each fully covers the other.
  EXPECT_EQ(Cells(22, 16, 7), "Advance");
  EXPECT_TRUE(core::OpLabel == core::Chars("xyz"));
  core::ComputeKey(core::code::ComputePMT);
  EXPECT_EQ(Four(core::PMT), "87.9691");
  core::ModeKey();
  EXPECT_EQ(core::AnnuityMode, 'B');
  EXPECT_EQ(Cells(22, 16, 7), "Arrears");
  core::ComputeKey(core::code::ComputePMT);
  EXPECT_EQ(Four(core::PMT), "88.8488");
}

}  // namespace
}  // namespace tvm_test
