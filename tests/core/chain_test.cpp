// Chain arithmetic, Power, percent, memory, constant and the clear keys, called directly on the
// headless machine. Whole key sequences (2 + 3 * 4 = and the like) are scenarios under
// tests/scenarios; these cases pin what one command does to the registers and its fields.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/core.h"
#include "platform/headless/headless.h"
#include "popup/popup.h"
#include "support/scenario.h"

namespace {

using namespace core;
namespace headless = platform::headless;

Real48 R(double v) { return Real48::FromDouble(v); }

// The characters of count cells, as code page 437 bytes.
std::string Cells(int column, int row, int count) {
  // Each cell is read on its own, so the string holds the raw code page bytes, blanks included.
  // Expected texts must therefore spell out the padding of a field.
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>(headless::CellChar(column + i, row));
  return s;
}

// Calls the commands directly with no command loop around them. SetUp leaves an empty chain, a
// blank tape and a blank screen; a test then puts in the registers it needs and reads back both
// registers and screen cells.
class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scenario::PrepareMachine();
    headless::LoadScreen("");
    // Entry 10 is the newest and a commit moves TapeTop down by one, so 11 stands for a tape with
    // nothing on it.
    popup::TapeTop = 11;
    for (int i = 1; i <= TapeLength; ++i) ResultTape[i] = {Real48(), Label("   ")};
    X = Y = Real48();
    PendingOp = 0;
    OpLabel.Clear();
    CommandCode = 0;
  }
  void TearDown() override {
    // Queued keys and waits must match exactly. An error display nobody expected finds no key, and
    // an expected one that never came leaves its key pending; either fails the test here.
    EXPECT_EQ(headless::KeysStarved(), 0);
    EXPECT_EQ(headless::KeysPending(), 0);
  }
  // The error display waits for one key: give it one.
  static void ExpectErrorKey() { ASSERT_TRUE(headless::QueueKeys("x")); }
};

// A negative exponent -n takes the n-th root, base^(1/n): 3 with -0.5 gives 3^2 = 9. A base of
// zero or below is an error even with a whole exponent, so -8 with 2 is refused. The result
// replaces the first argument, and is 0 after an error.
TEST_F(ChainTest, PowerTakesRootsForNegativeExponentsAndFailsSafely) {
  // clang-format off
  const struct {
    double base, exponent, result;
    bool error;
  } cases[] = {
      {27, -3, 3, false},               // the cube root, not 1/27^3
      {2, 0.5, std::sqrt(2.0), false},
      {3, -0.5, 9, false},              // a negative fraction: base^(1/0.5)
      {5, 0, 1, false},
      {10, 15, 1e15, false},            // t = 34.5, just inside
      {10, 16, 0, true},                // t = 36.8: too large
      {0, 2, 0, true},
      {-8, 2, 0, true},
      {0.5, 127, std::ldexp(1.0, -127), false},
      {0.5, 129, 0, false},             // t below -88.7: 0, and no error display
      {1e-30, 3, 0, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.base << " ^ " << c.exponent);
    // The machine is not reset between cases, so the bell is counted as a difference.
    const int bells = headless::BellCount();
    if (c.error) ExpectErrorKey();
    // Nonzero on purpose: finding both at zero afterwards shows that the error display cleared
    // them.
    X = R(7);
    Y = R(7);
    Real48 base = R(c.base);
    Power(base, R(c.exponent));
    // The tolerance is relative: 1e15 may be off by 1e5, while an expected 0 allows no deviation
    // at all.
    EXPECT_NEAR(base.ToDouble(), c.result, std::fabs(c.result) * 1e-10);
    EXPECT_EQ(headless::BellCount() - bells, c.error ? 1 : 0);
    if (c.error) {
      EXPECT_TRUE(X.IsZero() && Y.IsZero());
    }
  }
}

// The constant is the right-hand operand: 10 / 4 = 2.5 and 10 - 4 = 6. With PowerKey X stays 10
// and is not raised to 10^4. The waiting 3 + is not completed, or the results would include the 3.
TEST_F(ChainTest, EqualsWithAConstantRepeatsItAndKeepsTheChain) {
  const struct {
    int16_t op;
    double x;
  } cases[] = {{code::Divide, 2.5}, {code::Multiply, 40}, {code::Subtract, 6}, {code::Add, 14}, {code::PowerKey, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    ConstantOp = c.op;
    Constant = R(4);
    ConstantLabel.Assign("*  ");
    X = R(10);
    Y = R(3);
    PendingOp = code::Add;
    // ExecutePending takes no argument, so the key being run has to be set here by hand.
    CommandCode = code::Equals;
    ExecutePending();
    EXPECT_EQ(X.ToDouble(), c.x);
    EXPECT_EQ(Y.ToDouble(), 3);
    EXPECT_EQ(PendingOp, code::Add);
    EXPECT_EQ(ConstantOp, c.op);
    EXPECT_EQ(Constant.ToDouble(), 4);
  }
}

// SetUp left no pending operation, so the division by the constant is the one thing that can fail.
TEST_F(ChainTest, AConstantDivisorOfZeroIsAnError) {
  ExpectErrorKey();
  ConstantOp = code::Divide;
  Constant = Real48();
  X = R(10);
  CommandCode = code::Equals;
  ExecutePending();
  EXPECT_EQ(headless::BellCount(), 1);
  EXPECT_TRUE(X.IsZero());
  EXPECT_EQ(ConstantOp, code::Divide);  // the Constant stays until a chain clears it
}

// The old operation runs first, 2 + 3 = 5, and its result goes to both X and Y; then the new
// operator becomes the pending one. The constant loses its value, operation, label and field
// together.
TEST_F(ChainTest, AnOperatorCompletesThePendingOperationAndClearsTheConstant) {
  ConstantOp = code::Multiply;
  Constant = R(7);
  ConstantLabel.Assign("*  ");
  // Shows the 7 first, so that the 0 read from the same cells below proves OperatorKey redrew the
  // field.
  popup::DrawPanel();
  ASSERT_EQ(Cells(37, 13, 14), " *           7");
  Y = R(2);
  X = R(3);
  PendingOp = code::Add;
  CommandCode = code::Multiply;
  OperatorKey(code::Multiply);
  EXPECT_EQ(X.ToDouble(), 5);
  EXPECT_EQ(Y.ToDouble(), 5);
  EXPECT_EQ(PendingOp, code::Multiply);
  EXPECT_EQ(ConstantOp, 0);
  EXPECT_TRUE(Constant.IsZero());
  EXPECT_TRUE(ConstantLabel == Chars("   "));
  EXPECT_EQ(Cells(37, 13, 14), "             0");
  EXPECT_TRUE(OpLabel == Chars("*"));
}

TEST_F(ChainTest, YKeepsTheFullResultWhileXHoldsTheShownValue) {
  // 2 / 3 + : Y is the quotient itself, so a further + 1 = adds 1 to it, not to 0.666666666.
  X = R(2);
  // Nothing is pending yet, so this only takes 2 into Y and remembers the division; the next
  // OperatorKey carries it out.
  OperatorKey(code::Divide);
  X = R(3);
  OperatorKey(code::Add);
  // The expected quotient is computed in Real48 too. A double 2.0 / 3 carries more bits and would
  // not compare equal.
  EXPECT_EQ(Y.ToDouble(), (R(2) / R(3)).ToDouble());
}

// The bounds are not symmetric: 99999999999 and -9999999999 are both 11 characters long, the width
// of the X field. The operands run as Y op X, so 10 / 0 has its zero in X.
TEST_F(ChainTest, ResultsOutsideTheDisplayRangeAreErrors) {
  // clang-format off
  const struct {
    double y;
    int16_t op;
    double x;
    bool error;
  } cases[] = {
      {99999999998, code::Add, 1, false},       // exactly the upper bound
      {99999999999, code::Add, 1, true},
      {-9999999998, code::Subtract, 1, false},  // exactly the lower bound
      {-9999999999, code::Subtract, 1, true},
      {10, code::Divide, 0, true},
      {1e10, code::Multiply, 1e10, true},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << " op " << c.op << " " << c.x);
    const int bells = headless::BellCount();
    if (c.error) ExpectErrorKey();
    Y = R(c.y);
    X = R(c.x);
    PendingOp = c.op;
    CommandCode = code::Equals;
    EqualsKey();
    EXPECT_EQ(headless::BellCount() - bells, c.error ? 1 : 0);
    // Equals ends the chain whether or not the result was in range.
    EXPECT_EQ(PendingOp, 0);
    EXPECT_TRUE(Y.IsZero());
    if (c.error) {
      EXPECT_TRUE(X.IsZero());
    }
  }
}

// With Add, Subtract or nothing pending, X becomes that percentage of Y, 200 * 10 / 100 = 20, and
// the chain stays open. Multiply gives the same 20 but closes the chain. Divide gives 50 / 200 *
// 100 = 25 and closes it too.
TEST_F(ChainTest, PercentDependsOnThePendingOperation) {
  // clang-format off
  const struct {
    int16_t pending;
    double y, x;
    double resultX;
    int16_t pendingAfter;
    double yAfter;
  } cases[] = {
      {code::Add, 200, 10, 20, code::Add, 200},  // = then adds 20 to 200
      {code::Subtract, 200, 10, 20, code::Subtract, 200},
      {0, 200, 10, 20, 0, 200},
      {code::Multiply, 200, 10, 20, 0, 0},       // a finished result
      {code::Divide, 50, 200, 25, 0, 0},         // Y as a percentage of X
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pending);
    PendingOp = c.pending;
    Y = R(c.y);
    X = R(c.x);
    PercentKey();
    EXPECT_EQ(X.ToDouble(), c.resultX);
    EXPECT_EQ(PendingOp, c.pendingAfter);
    EXPECT_EQ(Y.ToDouble(), c.yAfter);
    EXPECT_EQ(Cells(64, 12, 11), std::string(9, ' ') + (c.resultX == 20 ? "20" : "25"));
  }
  ExpectErrorKey();
  PendingOp = code::Divide;
  Y = R(50);
  X = Real48();
  PercentKey();
  // A total, not a difference: none of the cases in the loop may have rung the bell.
  EXPECT_EQ(headless::BellCount(), 1);
  EXPECT_TRUE(X.IsZero() && Y.IsZero());
  EXPECT_EQ(PendingOp, 0);
}

TEST_F(ChainTest, SquareRootAndSignNeverFail) {
  X = R(-4);
  SquareRootKey();
  EXPECT_TRUE(X.IsZero());
  X = R(16);
  SquareRootKey();
  EXPECT_EQ(X.ToDouble(), 4);
  X = Real48();
  ChangeSignKey();
  EXPECT_FALSE(X.IsNegative());
  // Checked before a key is queued, so the calls above ran with nothing to satisfy a wait.
  EXPECT_EQ(headless::BellCount(), 0);
  ExpectErrorKey();
  X = R(400000);  // its square passes the upper bound
  SquareKey();
  EXPECT_EQ(headless::BellCount(), 1);
  EXPECT_TRUE(X.IsZero());
}

// The pending 2 + 3 is completed before the addition, so Memory becomes 1 + 5 = 6, not 1 + 3.
TEST_F(ChainTest, MemoryKeysCompleteTheChainAndShowMemory) {
  Memory = R(1);
  Y = R(2);
  X = R(3);
  PendingOp = code::Add;
  MemoryAddKey();
  EXPECT_EQ(Memory.ToDouble(), 6);
  EXPECT_EQ(PendingOp, 0);
  EXPECT_TRUE(Y.IsZero());
  EXPECT_EQ(Cells(18, 13, 11), "          6");
  X = R(8);
  ExchangeXMKey();
  EXPECT_EQ(X.ToDouble(), 6);
  EXPECT_EQ(Memory.ToDouble(), 8);
  EXPECT_EQ(Cells(64, 12, 11), "          6");
  MemoryClearKey();
  EXPECT_TRUE(Memory.IsZero());
  EXPECT_EQ(Cells(18, 13, 11), "          0");
}

TEST_F(ChainTest, KinTakesYThePendingOperationAndTheLabelAboveTheNewestEntry) {
  // Entry 10 keeps its blank label, so a label taken from the newest entry would show up as
  // blanks.
  ResultTape[9].label.Assign("*  ");
  Y = R(5);
  PendingOp = code::Multiply;
  ConstantInKey();
  EXPECT_EQ(Constant.ToDouble(), 5);
  EXPECT_EQ(ConstantOp, code::Multiply);
  EXPECT_TRUE(ConstantLabel == Chars("*  "));
  EXPECT_TRUE(Y.IsZero());
  EXPECT_EQ(PendingOp, code::Multiply);
  EXPECT_EQ(Cells(37, 13, 14), " *           5");
}

// The two keys divide the work: ClearAllKey empties the chain but spares Memory and the constant,
// and ClearRegistersKey zeroes the five financial registers but spares AnnuityMode.
TEST_F(ChainTest, ClearKeys) {
  Memory = R(5);
  Constant = R(7);
  ConstantOp = code::Multiply;
  N = Rate = PV = FV = PMT = R(3);
  AnnuityMode = 'A';
  X = Y = R(9);
  PendingOp = code::Add;
  ClearAllKey();
  EXPECT_TRUE(X.IsZero() && Y.IsZero());
  EXPECT_EQ(PendingOp, 0);
  EXPECT_EQ(Memory.ToDouble(), 5);
  EXPECT_EQ(Constant.ToDouble(), 7);
  EXPECT_EQ(ConstantOp, code::Multiply);
  ClearRegistersKey();
  for (Real48 r : {N, Rate, PV, FV, PMT}) EXPECT_TRUE(r.IsZero());
  EXPECT_EQ(AnnuityMode, 'A');
  // The panel is never drawn as a whole here, so these zeros come from the clear keys themselves.
  for (auto [column, row] : {std::pair{18, 14}, {18, 15}, {40, 14}, {40, 15}, {40, 16}})
    EXPECT_EQ(Cells(column, row, 11), "          0") << column << "," << row;
}

}  // namespace
