// Solving for N and for the rate: the searches, the closed forms, their refusals, the bounds
// that keep every search finite, and a key pressed while a search halves its bracket.
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>

#include "tests/core/tvm_fixture.h"
#include "tests/support/scenario.h"

namespace tvm_test {
namespace {

using core::Line;

std::string Shown(Real48 value) {
  Line text;
  popup::FormatNumber(value, text);
  return std::string(reinterpret_cast<const char*>(text.Data()), text.Length());
}

// ---- The figures --------------------------------------------------------------------------

struct SolveCase {
  const char* name;
  int16_t key;  // 15 N, 16 Rate
  char mode;
  double n, rate, pv, fv, pmt;
  const char* result;  // to 4 decimals
};

// clang-format off
const SolveCase SolveCases[] = {
    // Searches: a loan repaid by a payment, and a savings plan reaching FV.
    {"PeriodsOfLoanArrears", core::code::ComputeN, 'B', 0, 1, 1000, 0, 88.85, "11.9998"},
    {"PeriodsOfLoanAdvance", core::code::ComputeN, 'A', 0, 1, 1000, 0, 88.85, "11.8737"},
    {"RateOfLoanArrears", core::code::ComputeRate, 'B', 12, 0, 1000, 0, 88.85, "1.0002"},
    {"RateOfLoanAdvance", core::code::ComputeRate, 'A', 12, 0, 1000, 0, 88.85, "1.1876"},
    {"RateOfSavingsPlan", core::code::ComputeRate, 'B', 12, 0, 0, 2000, 157.7, "0.9997"},
    {"PeriodsOfSavingsPlan", core::code::ComputeN, 'B', 0, 1, 0, 2000, 157.6976, "12.0000"},
    // Closed forms, without a payment.
    {"PeriodsByLogarithm", core::code::ComputeN, 'B', 0, 1, 1000, 2000, 0, "69.6607"},
    {"RateByRoot", core::code::ComputeRate, 'B', 12, 0, 1000, 2000, 0, "5.9463"},
    // A 30-year mortgage at 0.5% a month: 360 scan steps, then the halving.
    {"MortgagePeriods", core::code::ComputeN, 'B', 0, 0.5, 250000, 0, 1498.88, "359.9975"},
    {"MortgageRate", core::code::ComputeRate, 'B', 360, 0, 250000, 0, 1498.88, "0.5000"},
    // A payment of exactly one period's interest: in Advance the first payment falls before
    // any interest, so it repays (in Arrears it is refused, below).
    {"InterestOnlyPaymentAdvance", core::code::ComputeN, 'A', 0, 1, 1000, 0, 10, "463.8158"},
};
// clang-format on

class SolveFigureTest : public TvmTest, public ::testing::WithParamInterface<SolveCase> {};

TEST_P(SolveFigureTest, GivesTheFigureAndShowsIt) {
  const SolveCase& c = GetParam();
  Loan(c.n, c.rate, c.pv, c.fv, c.pmt, c.mode);
  core::ComputeKey(c.key);
  const bool periods = c.key == core::code::ComputeN;
  const Real48 result = periods ? core::N : core::Rate;
  EXPECT_EQ(Four(result), c.result);
  EXPECT_EQ(core::X, result);
  EXPECT_EQ(FieldText(periods ? popup::NField : popup::RateField), Shown(result));
  EXPECT_EQ(FieldText(popup::TapeValueNewest), Shown(result));
  EXPECT_EQ(ErrorDisplays(), 0);
}

INSTANTIATE_TEST_SUITE_P(Figures, SolveFigureTest, ::testing::ValuesIn(SolveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TvmTest, PeriodsAreTheLastMidpointNotWholePeriods) {
  Loan(0, 1, 1000, 0, 88.85);
  core::SolvePeriods();
  // 88.85 pays slightly more than the 88.8488 that 12 periods need.
  EXPECT_LT(core::N, R(12));
  EXPECT_GT(core::N, R(11.999));
  // The payment the search ended on is within the tolerance of PMT, or the bracket was.
  core::ComputePaymentStep();
  EXPECT_NEAR(core::X.ToDouble(), 88.85, 1e-6);
}

TEST_F(TvmTest, MinimumRateUsesTheLogarithmAndIgnoresPMT) {
  Loan(0, 0, 1000, 2000, 0);
  core::Rate = core::MinRate;
  core::SolvePeriods();
  const Real48 withoutPayment = core::N;
  core::PMT = R(50);
  core::N = R(0);
  core::SolvePeriods();
  EXPECT_EQ(core::N, withoutPayment);
  // v = 1.00001 carries its 40-bit rounding into the logarithm: a few thousandths of a period.
  EXPECT_NEAR(core::N.ToDouble(), std::log(2.0) / std::log(1.00001), 1e-2);
}

// ---- Refusals -----------------------------------------------------------------------------

struct RefusedSolve {
  const char* name;
  int16_t key;
  double n, rate, pv, fv, pmt;
  const char* registerAfter;  // the display text the sought register is left with
};

// clang-format off
const RefusedSolve RefusedSolves[] = {
    // Search start tests: the register is left at the start value.
    {"PaymentBelowOnePeriodsInterest", core::code::ComputeN, 7, 1, 1000, 0, 5, "          1"},
    {"PaymentOnlyMeetsOnePeriodsInterest", core::code::ComputeN, 7, 1, 1000, 0, 10, "          1"},
    {"SmallRatePaymentOnlyMeetsInterest", core::code::ComputeN, 7, 0.0011, 1e6, 0, 11, "          1"},
    {"PaymentAboveWholeLoan", core::code::ComputeN, 7, 1, 1000, 0, 2000, "          1"},
    {"PlanTargetBelowOnePayment", core::code::ComputeN, 7, 1, 0, 50, 60, "          1"},
    {"LoanPaymentBelowLowestRate", core::code::ComputeRate, 12, 7, 1000, 0, 80, "      0.001"},
    {"PlanPaymentAboveLowestRate", core::code::ComputeRate, 12, 7, 0, 2000, 200, "      0.001"},
    // The logarithm method's tests: N is left alone.
    {"LogarithmWithoutFV", core::code::ComputeN, 7, 1, 1000, 0, 0, "          7"},
    {"LogarithmWithoutPV", core::code::ComputeN, 7, 1, 0, 2000, 0, "          7"},
    {"LogarithmWithoutRate", core::code::ComputeN, 7, 0, 1000, 2000, 50, "          7"},
    {"LogarithmOfNegativeRatio", core::code::ComputeN, 7, 1, 1000, -2000, 0, "          7"},
    {"LogarithmOfRateMinus100", core::code::ComputeN, 7, -100, 1000, 2000, 0, "          7"},
    {"LogarithmOfRateBelowMinus100", core::code::ComputeN, 7, -150, 1000, 2000, 0, "          7"},
    {"LogarithmOfRateTooSmallToCount", core::code::ComputeN, 7, 1e-12, 1000, 2000, 0, "          7"},
    // No branch of the rate applies: Rate is left alone.
    {"RateWithoutPeriods", core::code::ComputeRate, 0, 7, 1000, 2000, 50, "          7"},
    {"RateOfPVAlone", core::code::ComputeRate, 12, 7, 1000, 0, 0, "          7"},
};
// clang-format on

class RefusedSolveTest : public TvmTest, public ::testing::WithParamInterface<RefusedSolve> {};

TEST_P(RefusedSolveTest, ShowsTheErrorOnce) {
  const RefusedSolve& c = GetParam();
  Loan(c.n, c.rate, c.pv, c.fv, c.pmt);
  const bool periods = c.key == core::code::ComputeN;
  Smudge(periods ? popup::NField : popup::RateField);
  ExpectErrorDisplays(1);
  core::ComputeKey(c.key);
  EXPECT_EQ(ErrorDisplays(), 1);
  EXPECT_EQ(FieldText(periods ? popup::NField : popup::RateField), c.registerAfter);
  EXPECT_TRUE(core::X.IsZero());
}

INSTANTIATE_TEST_SUITE_P(Tests, RefusedSolveTest, ::testing::ValuesIn(RefusedSolves),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TvmTest, RootOfNegativeRatioGivesRateZeroWithTheError) {
  Loan(12, 7, 1000, -2000, 0);
  ExpectErrorDisplays(1);
  core::ComputeKey(core::code::ComputeRate);
  EXPECT_TRUE(core::Rate.IsZero());
  EXPECT_EQ(FieldText(popup::RateField), "          0");
}

TEST_F(TvmTest, RootTooSmallForARealIsMinus100) {
  // The tenth of a period that turns 1e6 into 1: the root is about 1e-60.
  Loan(0.1, 7, 1e6, 1, 0);
  core::ComputeKey(core::code::ComputeRate);
  EXPECT_EQ(ErrorDisplays(), 0);
  EXPECT_EQ(Four(core::Rate), "-100.0000");
}

// ---- Every search ends --------------------------------------------------------------------

TEST_F(TvmTest, LoanRateScanEndsAtTheFirstFailedPower) {
  // Above about 10.2% a period 1 + r raised to 360 passes e^35: no rate pays 1e6 a month.
  Loan(360, 7, 1000, 0, 1e6);
  ExpectErrorDisplays(1);
  core::ComputeKey(core::code::ComputeRate);
  EXPECT_EQ(ErrorDisplays(), 1);
  EXPECT_EQ(core::Rate, R(7));
  EXPECT_EQ(FieldText(popup::RateField), "          7");
  EXPECT_TRUE(core::X.IsZero());
}

TEST_F(TvmTest, PlanRateScanWithNegativePaymentEndsAtTheFirstFailedPower) {
  // A plan's payment falls towards 0 and never below -5; the failed powers read as 0.
  Loan(12, 7, 0, 2000, -5);
  ExpectErrorDisplays(1);
  core::ComputeKey(core::code::ComputeRate);
  EXPECT_EQ(ErrorDisplays(), 1);
  EXPECT_EQ(core::Rate, R(7));
}

TEST_F(TvmTest, RateScanGivesUpWhereNoRateIsALoanOrPlan) {
  // One period of a plan pays FV whatever the rate; a negative loan never reaches PMT.
  const struct { double pv, fv, pmt; } cases[] = {{0, 1000, 500}, {-1000, 0, 50}};
  for (const auto& c : cases) {
    Loan(1, 7, c.pv, c.fv, c.pmt);
    ExpectErrorDisplays(1);
    const int before = ErrorDisplays();
    core::ComputeKey(core::code::ComputeRate);
    EXPECT_EQ(ErrorDisplays(), before + 1);
    EXPECT_EQ(core::Rate, R(7));
  }
}

// A payment that cannot be computed, at the first step or in the scan, ends the search with
// its one error display; the sought register goes back to its value before the command and
// nothing but the error's 0 reaches the tape.
struct FailedStep {
  const char* name;
  int16_t key;
  char mode;
  double n, rate, pv, fv, pmt;
};

// clang-format off
const FailedStep FailedSteps[] = {
    // A rate so high that even one period's growth passes e^35.
    {"PeriodsFirstStep", core::code::ComputeN, 'B', 7, 1e18, 1000, 0, 5},
    // A plan so slow to reach FV that the powers fail first (about 3517 periods at 1%).
    {"PeriodsScanOfPlanArrears", core::code::ComputeN, 'B', 7, 1, 0, 99999999999, 1e-7},
    {"PeriodsScanOfPlanAdvance", core::code::ComputeN, 'A', 7, 1, 0, 99999999999, 1e-7},
    // Four million periods pass e^35 even at the lowest rate.
    {"LoanRateFirstStep", core::code::ComputeRate, 'B', 4e6, 7, 1000, 0, 5},
    {"PlanRateFirstStep", core::code::ComputeRate, 'B', 4e6, 7, 0, 2000, 5},
    // A plan whose rate lies past the limit of the powers: about 9.64% over 400 periods, the
    // limit being about 9.14%. Reading the failed steps as payments of 0 gave that limit.
    {"PlanRateScanArrears", core::code::ComputeRate, 'B', 400, 7, 0, 99999999999, 1e-6},
    {"PlanRateScanAdvance", core::code::ComputeRate, 'A', 400, 7, 0, 99999999999, 1e-6},
    {"PlanRateScanOfLongPlan", core::code::ComputeRate, 'B', 360, 7, 0, 2e7, 1e-10},
};
// clang-format on

class FailedStepTest : public TvmTest, public ::testing::WithParamInterface<FailedStep> {};

TEST_P(FailedStepTest, EndsTheSearchWithOneErrorAndTheRegisterAsBefore) {
  const FailedStep& c = GetParam();
  Loan(c.n, c.rate, c.pv, c.fv, c.pmt, c.mode);
  const bool periods = c.key == core::code::ComputeN;
  const Real48 before = periods ? core::N : core::Rate;
  Smudge(periods ? popup::NField : popup::RateField);
  ExpectErrorDisplays(1);
  core::ComputeKey(c.key);
  EXPECT_EQ(ErrorDisplays(), 1);
  EXPECT_EQ(periods ? core::N : core::Rate, before);
  EXPECT_EQ(FieldText(periods ? popup::NField : popup::RateField), Shown(before));
  EXPECT_EQ(FieldText(popup::TapeValueNewest), Shown(Real48()));
  EXPECT_TRUE(core::X.IsZero());
}

INSTANTIATE_TEST_SUITE_P(Searches, FailedStepTest, ::testing::ValuesIn(FailedSteps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TvmTest, NegativeLoanPeriodsScanEndsAtTheFirstFailedPower) {
  // Advance at 200%: the payments rise towards -666.67 and never reach -1500 again.
  Loan(9, 200, -1000, 0, -1500, 'A');
  ExpectErrorDisplays(1);
  core::ComputeKey(core::code::ComputeN);
  EXPECT_EQ(ErrorDisplays(), 1);
  EXPECT_EQ(core::N, R(9));
}

TEST_F(TvmTest, HalvingEndsWhenTheBoundsAreNeighbours) {
  // Above 8192 periods, or 4947%, neighbouring Real48 values lie further apart than the
  // bracket tolerance. In these two the payment steps over PMT between neighbours, so the
  // payment test never holds either: the search must end on the bounds themselves.
  Loan(0, 0.0011, 1e6, 0, 127.5);
  core::SolvePeriods();
  EXPECT_NEAR(core::N.ToDouble(), std::log(127.5 / (127.5 - 11)) / std::log(1.000011), 0.01);
  Loan(4, 0, 3.7, 0, 777);
  core::SolveRate();
  EXPECT_NEAR(core::Rate.ToDouble(), 20999.99998940528, 1e-4);
  EXPECT_EQ(ErrorDisplays(), 0);
}

// ---- Key sequences ------------------------------------------------------------------------

class SearchScenario : public ::testing::TestWithParam<std::string> {};

TEST_P(SearchScenario, HoldsEveryCheck) { EXPECT_EQ(scenario::RunFile(GetParam()), ""); }

INSTANTIATE_TEST_SUITE_P(Fixtures, SearchScenario,
                         ::testing::ValuesIn(scenario::FixtureFiles(QUORVEL_SOURCE_DIR "/tests/scenarios", "tvm")),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = std::filesystem::path(info.param).stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// ---- A key pressed while the search halves ------------------------------------------------

TEST(SolveScenario, KeyDuringHalvingEndsTheSearchAndIsDiscarded) {
  // The 7 and the F2 arrive while the search halves: each ends it after the step under way
  // (the first midpoint, 11.5) and is then read, so no 7 is typed and no X² runs.
  for (const char* key : {"7", "F2"}) {
    const std::string fixture = std::string(R"(
set PV 1000
set PMT 88.85
set Rate 1
popup
keys S-F5 ~)") + key + R"(
field N 11.5
register N 11.5
register X 11.5
row 12 64 "       11.5"
tape 10 11.5 "ΣN"
bells 0
keys Esc
)";
    EXPECT_EQ(scenario::Run(fixture), "") << key;
  }
}

TEST(SolveScenario, RateSearchStoppedByAKey) {
  EXPECT_EQ(scenario::Run(R"(
set PV 1000
set PMT 88.85
set N 12
popup
keys S-F6 ~5
field Rate 0.501
register X 0.501
keys Esc
)"),
            "");
}

}  // namespace
}  // namespace tvm_test
