// The persistent registers between activations on a machine that keeps nothing of the copy
// between them (each activation a process of its own, as inside tmux): what one activation
// leaves, the next takes up exactly; the tape and a pending operation start afresh; what the
// machine hands back that no activation could have written is left out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/core.h"
#include "platform/headless/headless.h"
#include "resident/resident.h"
#include "support/scenario.h"

namespace {

namespace hl = platform::headless;
using core::Real48;

Real48* const Reals[] = {&core::Memory, &core::N, &core::Rate, &core::PV, &core::FV, &core::PMT, &core::Constant};

std::vector<uint8_t> Bytes(Real48 value) {
  uint8_t b[6];
  value.ToBytes(b);
  return {b, b + 6};
}

class KeptRegistersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scenario::PrepareMachine();
    hl::KeepParts(true);
  }
  // The next activation's process: nothing of this one's memory, the registers at their
  // installation values before it takes up what was kept.
  static void NewProcess() { core::InitRegisters(); }
  static void Activate(const char* keys) {
    ASSERT_TRUE(hl::QueueKeys(keys));
    resident::Activation();
    EXPECT_EQ(hl::KeysPending(), 0);
    EXPECT_EQ(hl::KeysStarved(), 0);
  }
};

TEST_F(KeptRegistersTest, EveryRegisterComesBackExactly) {
  // Values no decimal text of the display gives back: a third, a tiny rate, a huge present value.
  const Real48 third = Real48::FromInt(1) / Real48::FromInt(3);
  const Real48 values[] = {third,
                           Real48::FromInt(360),
                           Real48::FromDouble(0.4166666666666),
                           -Real48::FromDouble(123456789.987654321),
                           Real48::FromDouble(1e-30),
                           Real48::FromInt(2) / Real48::FromInt(7),
                           -third};
  for (size_t i = 0; i < std::size(Reals); ++i) *Reals[i] = values[i];
  core::ConstantOp = core::code::Divide;
  core::ConstantLabel.Assign("/  ");
  core::AnnuityMode = 'A';
  resident::KeepRegisters();
  NewProcess();
  resident::RestoreRegisters();
  for (size_t i = 0; i < std::size(Reals); ++i) EXPECT_EQ(Bytes(*Reals[i]), Bytes(values[i])) << "register " << i;
  EXPECT_EQ(core::ConstantOp, core::code::Divide);
  EXPECT_EQ(core::ConstantLabel.View(), core::Chars("/  "));
  EXPECT_EQ(core::AnnuityMode, 'A');
}

TEST_F(KeptRegistersTest, ActivationsInProcessesOfTheirOwn) {
  // Memory and the annuity in one pop-up; the payment in the next, from what the first left.
  Activate("5 F3 1200 F7 12 F5 1 F6 M-F9 Esc");
  NewProcess();
  Activate("S-F9 Esc");
  EXPECT_EQ(core::Memory, Real48::FromInt(5));
  EXPECT_EQ(core::N, Real48::FromInt(12));
  EXPECT_EQ(core::AnnuityMode, 'A');
  EXPECT_FALSE(core::PMT.IsZero());
  const Real48 payment = core::PMT;
  // The tape and a pending operation start afresh: 7 + (pending) is not carried over.
  NewProcess();
  Activate("7 + Esc");
  NewProcess();
  Activate("Esc");
  EXPECT_EQ(core::PendingOp, 0);
  EXPECT_EQ(core::ResultTape[core::TapeLength - 1].value, Real48());
  EXPECT_EQ(Bytes(core::PMT), Bytes(payment));
}

TEST_F(KeptRegistersTest, WhatNoActivationWroteIsLeftOut) {
  resident::KeepRegisters();  // every part there, at the installation values
  const std::vector<uint8_t> five = Bytes(Real48::FromInt(5));
  // clang-format off
  const struct {
    uint8_t part;
    std::vector<uint8_t> bytes;
  } damaged[] = {
      {1, {1, 2, 3}},                                 // N: too short
      {2, {0x83, 0, 0, 0, 0, 0x20, 9}},               // Rate: too long
      {6, {0x83, 0, 0, 0, 0, 0x20, 99, '/', ' ', ' '}},  // Constant: no such operation
      {6, {0x83, 0, 0, 0, 0, 0x20, 37, '/', 7, ' '}},    // Constant: a control character in its label
      {7, {'Z'}},                                     // Mode: neither Advance nor Arrears
  };
  // clang-format on
  for (const auto& d : damaged) {
    NewProcess();
    hl::SetKeptPart(0, five);
    hl::SetKeptPart(d.part, d.bytes);
    resident::RestoreRegisters();
    EXPECT_EQ(core::Memory, Real48::FromInt(5)) << "part " << int(d.part);  // a sound part still comes back
    EXPECT_TRUE(core::N.IsZero() && core::Rate.IsZero() && core::Constant.IsZero()) << "part " << int(d.part);
    EXPECT_EQ(core::ConstantOp, 0);
    EXPECT_EQ(core::AnnuityMode, 'B');
    resident::KeepRegisters();  // puts the part right again
  }
}

TEST_F(KeptRegistersTest, AMachineThatKeepsTheProgramKeepsNothingElse) {
  // The terminal host: the registers stay in its memory and nothing is read over them.
  hl::KeepParts(false);
  Activate("5 F3 Esc");
  EXPECT_TRUE(hl::KeptPart(0).empty());
  core::Memory = Real48::FromInt(9);
  Activate("Esc");
  EXPECT_EQ(core::Memory, Real48::FromInt(9));
}

}  // namespace
