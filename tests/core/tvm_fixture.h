// A fixture for the time-value commands: a fresh headless machine with a blank screen, the
// registers at their installation values and an empty tape, and the helpers the time-value
// tests share to set registers and read results and fields.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/core.h"
#include "platform/headless/headless.h"
#include "popup/popup.h"

namespace tvm_test {

using core::Real48;
namespace headless = platform::headless;

inline Real48 R(double value) { return Real48::FromDouble(value); }

// A value rounded to 4 decimals, as the figures of a loan are quoted.
inline std::string Four(Real48 value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", value.ToDouble());
  return text;
}

// The code page 437 characters of count cells from (column,row).
inline std::string Cells(int column, int row, int count) {
  std::string text;
  for (int c = column; c < column + count; ++c) text += static_cast<char>(headless::CellChar(c, row));
  return text;
}

// The 11 characters at a field's place.
inline std::string FieldText(popup::FieldPlace place) { return Cells(place.column, place.row, 11); }

class TvmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::Reset();
    popup::ScreenSetup();
    headless::LoadScreen("", 0x07);
    core::InitRegisters();
    for (int i = 1; i <= core::TapeLength; ++i) {
      core::ResultTape[i].value = Real48();
      core::ResultTape[i].label.Assign("   ");
    }
    popup::TapeTop = 11;
    core::OpLabel.Clear();
  }
  void TearDown() override {
    EXPECT_EQ(headless::KeysStarved(), 0) << "an error display nobody expected";
    EXPECT_EQ(headless::KeysPending(), 0) << "fewer error displays than expected";
  }

  // The loan registers; AnnuityMode 'B' unless told.
  static void Loan(double n, double rate, double pv, double fv, double pmt, char mode = 'B') {
    core::N = R(n);
    core::Rate = R(rate);
    core::PV = R(pv);
    core::FV = R(fv);
    core::PMT = R(pmt);
    core::AnnuityMode = mode;
  }

  // Each error display waits for one key: queue as many as the test expects displays, and
  // the teardown checks that every one was taken and none more was waited for.
  static void ExpectErrorDisplays(int count) {
    for (int i = 0; i < count; ++i) headless::QueueKey('k');
  }
  static int ErrorDisplays() { return headless::BellCount(); }

  // Fills a field's place with a marker, so that a test sees whether it was drawn again.
  static void Smudge(popup::FieldPlace place) { popup::WriteAt("###########", place.column, place.row); }
};

}  // namespace tvm_test
