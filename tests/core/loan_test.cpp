// Balance after a number of payments (A/B), the capital and interest parts of a payment (P/I),
// and the effective rate over several periods (APR).
#include <string>

#include "tests/core/tvm_fixture.h"

namespace tvm_test {
namespace {

class LoanTest : public TvmTest {
 protected:
  // The start of the cycle that runs the command: the period count entered goes onto the tape.
  static void EnterPeriods(double periods) {
    core::X = R(periods);
    popup::CommitToTape();
  }
  // A loan of 1000 at 1% a period, repaid by 88.85 a period.
  static void StandardLoan() { Loan(12, 1, 1000, 0, 88.85); }
  static std::string Label(int entry) {
    const core::Label& l = core::ResultTape[entry].label;
    return std::string(reinterpret_cast<const char*>(l.Data()), l.Length());
  }
  static std::string OpLabel() {
    return std::string(reinterpret_cast<const char*>(core::OpLabel.Data()), core::OpLabel.Length());
  }
};

struct RunCase {
  double periods;
  const char* balance;
  const char* interestSoFar;
  const char* capitalPart;
  const char* interestPart;
};

TEST_F(LoanTest, BalanceAndPartsOfThePayment) {
  // clang-format off
  const RunCase cases[] = {
      {6, "514.9136", "48.0136", "82.8721", "5.9779"},
      // The slight overpayment shows as a negative balance.
      {12, "-0.0154", "66.1846", "87.9704", "0.8796"},
      // Halves round away from zero: 5.5 runs 6 periods, 5.4 runs 5.
      {5.5, "514.9136", "48.0136", "82.8721", "5.9779"},
      {5.4, "597.7858", "42.0358", "82.0516", "6.7984"},
      // No period run: PV is the balance, nothing is interest, the whole payment capital.
      {0, "1000.0000", "0.0000", "88.8500", "0.0000"},
      {-3, "1000.0000", "0.0000", "88.8500", "0.0000"},
  };
  // clang-format on
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.periods);
    SetUp();
    StandardLoan();
    EnterPeriods(c.periods);
    core::BalanceAfter();
    EXPECT_EQ(Four(core::ResultTape[10].value), c.balance);
    EXPECT_EQ(Four(core::X), c.interestSoFar);
    EXPECT_EQ(core::ResultTape[9].value, R(c.periods));
    EXPECT_EQ(Label(9), "A/B");
    EXPECT_EQ(OpLabel(), "Bal");

    SetUp();
    StandardLoan();
    EnterPeriods(c.periods);
    core::CapitalInterest();
    EXPECT_EQ(Four(core::ResultTape[10].value), c.capitalPart);
    EXPECT_EQ(Four(core::X), c.interestPart);
    EXPECT_EQ(Label(9), "P/I");
    EXPECT_EQ(OpLabel(), "Cap");
  }
  EXPECT_EQ(ErrorDisplays(), 0);
}

TEST_F(LoanTest, CommittedBalanceIsShownOnTheTape) {
  StandardLoan();
  EnterPeriods(6);
  core::BalanceAfter();
  EXPECT_EQ(popup::TapeTop, 9);
  EXPECT_EQ(Cells(64, 9, 11), "          6");
  EXPECT_EQ(Cells(76, 9, 3), "A/B");
  EXPECT_EQ(FieldText(popup::TapeValueNewest), "514.9136125");
  // The registers of the loan are only read.
  EXPECT_EQ(core::PV, R(1000));
  EXPECT_EQ(core::PMT, R(88.85));
}

TEST_F(LoanTest, MortgageBalanceAfterFiveYears) {
  Loan(360, 0.5, 250000, 0, 0);
  core::ComputeKey(core::code::ComputePMT);
  EXPECT_EQ(Four(core::PMT), "1498.8763");
  EnterPeriods(60);
  core::BalanceAfter();
  EXPECT_EQ(Four(core::ResultTape[10].value), "232635.8921");
  EXPECT_EQ(Four(core::X), "72568.4708");
  EnterPeriods(360);
  core::BalanceAfter();
  EXPECT_NEAR(core::ResultTape[10].value.ToDouble(), 0, 1e-4);
}

struct RefusedLoan {
  const char* name;
  double n, rate, pv, pmt, periods;
};

// clang-format off
const RefusedLoan RefusedLoans[] = {
    {"NoPeriods", 0, 1, 1000, 88.85, 6},
    {"RateBelowMinimum", 12, 0.0009, 1000, 88.85, 6},
    {"NoPV", 12, 1, 0, 88.85, 6},
    {"NoPayment", 12, 1, 1000, 0, 6},
    // The count of periods must fit 16 bits.
    {"CountAbove32767", 12, 1, 1000, 88.85, 32767.5},
    {"CountBelowMinus32768", 12, 1, 1000, 88.85, -32768.5},
    {"CountBeyond32Bits", 12, 1, 1000, 88.85, 1e12},
    // A payment far below the interest: the balance outgrows the Real48 range.
    {"BalanceLeavesTheRange", 12, 1e6, 1000, 1, 20},
};
// clang-format on

class RefusedLoanTest : public LoanTest, public ::testing::WithParamInterface<RefusedLoan> {};

TEST_P(RefusedLoanTest, ShowsTheErrorAndCommitsNothing) {
  const RefusedLoan& c = GetParam();
  for (bool balance : {true, false}) {
    SetUp();
    Loan(c.n, c.rate, c.pv, 5, c.pmt);
    EnterPeriods(c.periods);
    ExpectErrorDisplays(1);
    const int before = ErrorDisplays();
    if (balance)
      core::BalanceAfter();
    else
      core::CapitalInterest();
    EXPECT_EQ(ErrorDisplays(), before + 1);
    EXPECT_EQ(popup::TapeTop, 10);  // the one commit of the cycle
    EXPECT_TRUE(core::ResultTape[10].value.IsZero());
    EXPECT_EQ(Label(10), "Err");
    EXPECT_TRUE(core::X.IsZero());
    EXPECT_EQ(OpLabel(), balance ? "A/B" : "P/I");
    EXPECT_EQ(core::PV, R(c.pv));
    EXPECT_EQ(core::PMT, R(c.pmt));
    EXPECT_EQ(core::FV, R(5));
  }
}

INSTANTIATE_TEST_SUITE_P(Tests, RefusedLoanTest, ::testing::ValuesIn(RefusedLoans),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoanTest, LongestCountRunsToTheEnd) {
  // 32767 periods of a payment that just covers the interest leave the balance where it was.
  Loan(12, 1, 1000, 0, 10);
  EnterPeriods(32767);
  core::BalanceAfter();
  EXPECT_EQ(Four(core::ResultTape[10].value), "1000.0000");
  EXPECT_EQ(Four(core::X), "327670.0000");
  EXPECT_EQ(ErrorDisplays(), 0);
}

// ---- APR ----------------------------------------------------------------------------------

TEST_F(LoanTest, AnnualRate) {
  // clang-format off
  const struct {
    double rate, periods;
    const char* result;
  } cases[] = {
      {1.5, 12, "19.5618"},
      {1, 12, "12.6825"},
      {0, 12, "0.0000"},  // no test on the rate
      {-1, 12, "-11.3615"},
      // A growth too small for a Real48 is 0: the whole of the money is gone.
      {-50, 200, "-100.0000"},
  };
  // clang-format on
  for (const auto& c : cases) {
    core::Rate = R(c.rate);
    core::X = R(c.periods);
    core::AnnualRate();
    EXPECT_EQ(Four(core::X), c.result) << c.rate;
    EXPECT_EQ(OpLabel(), "APR");
  }
  EXPECT_EQ(FieldText(popup::XField), "       -100");
  EXPECT_EQ(ErrorDisplays(), 0);
}

TEST_F(LoanTest, AnnualRateErrors) {
  // No periods, or a rate of -100% or below (Power refuses the base): error display, X 0.
  const struct { double rate, periods; } cases[] = {{1, 0}, {1, -12}, {-100, 12}, {-150, 12}, {10, 400}};
  for (const auto& c : cases) {
    core::Rate = R(c.rate);
    core::X = R(c.periods);
    ExpectErrorDisplays(1);
    const int before = ErrorDisplays();
    core::AnnualRate();
    EXPECT_EQ(ErrorDisplays(), before + 1) << c.rate << " " << c.periods;
    EXPECT_TRUE(core::X.IsZero());
    EXPECT_EQ(core::Rate, R(c.rate));
  }
}

}  // namespace
}  // namespace tvm_test
