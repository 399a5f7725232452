// The start of the program on the headless machine: the command line, the already-resident
// test, going resident with the banner, and the removal message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "popup/popup.h"
#include "resident/resident.h"

namespace {

namespace hl = platform::headless;

// clang-format off
const std::vector<std::string> Banner = {
    "╔══════════════════════════════════╗", "║  Quorvel - Financial calculator  ║",
    "║  Copyright 2026 Quorvel authors  ║", "║  Release 1.0 for text terminals  ║",
    "║   To activate press - Alt C      ║", "╚══════════════════════════════════╝",
};
// clang-format on

const std::string LongParameter = "/x" + std::string(100, 'a');

struct Outcome {
  int code;
  std::vector<std::string> console;
};

Outcome Start(std::vector<const char*> args) {
  args.insert(args.begin(), "quorvel");
  try {
    resident::Startup(static_cast<int>(args.size()), args.data());
  } catch (const hl::ProgramExit& e) {
    return {e.code, hl::ConsoleLines()};
  }
  ADD_FAILURE() << "the start returned";
  return {};
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { hl::Reset(); }
};

TEST_F(StartupTest, CommandLines) {
  // clang-format off
  const struct {
    std::vector<const char*> args;
    int code;
    std::vector<std::string> console;  // empty: the banner
  } cases[] = {
      {{}, 0, {}},
      {{"/s:5"}, 0, {}},
      {{"/H:$1F"}, 0, {}},
      {{"/H:0"}, 2, {"Attribute /H:0 out of range"}},
      {{"/H:256"}, 2, {"Attribute /H:256 out of range"}},
      {{"/h:abc"}, 2, {"Attribute /H:ABC out of range"}},
      {{"/X"}, 2, {"Invalid entry in command line - /X"}},
      {{"S"}, 2, {"Invalid entry in command line - S"}},
      {{"/D:48", "/e=300", "/H:31"}, 2, {"Attribute /E=300 out of range"}},
      {{"-d 112"}, 0, {}},
      // Every message whole, however long the parameter.
      {{"/H:1111111111111111111111111111111111111111111111111111111111111111111111"}, 2,
       {"Attribute /H:1111111111111111111111111111111111111111111111111111111111111111111111 out of range"}},
      // Echoed as typed: UTF-8 in, the same characters out; one the code page lacks, and a
      // control character, as "?".
      {{"/é"}, 2, {"Invalid entry in command line - /é"}},
      {{LongParameter.c_str()}, 2, {"Invalid entry in command line - /X" + std::string(78, 'A')}},  // cut at 80
      {{"/s:ÄÖü½"}, 0, {}},
      {{"/€\x1b[2J"}, 2, {"Invalid entry in command line - /??[2J"}},
      {{"\xff\xfe"}, 2, {"Invalid entry in command line - ??"}},
      // Options of other programs are no options here.
      {{"--HELP"}, 2, {"Invalid entry in command line - --HELP"}},
      {{"--x"}, 2, {"Invalid entry in command line - --X"}},
      {{"-help"}, 2, {"Attribute -HELP out of range"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    hl::Reset();
    const Outcome got = Start(c.args);
    const std::string where = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(got.code, c.code) << where;
    if (c.console.empty()) {
      // The banner, then whatever the help index has to say about the help files.
      ASSERT_GE(got.console.size(), Banner.size()) << where;
      EXPECT_EQ(std::vector<std::string>(got.console.begin(), got.console.begin() + 6), Banner) << where;
    } else {
      EXPECT_EQ(got.console, c.console) << where;
    }
    EXPECT_EQ(hl::Resident(), c.code == 0) << where;
  }
}

// Asked for anywhere on the command line, they are answered before anything else, with or
// without a copy resident, and nothing is installed.
TEST_F(StartupTest, HelpAndVersion) {
  for (bool resident : {false, true}) {
    hl::Reset();
    hl::SetResidentCopy(resident, 4);
    hl::SetDataDirectory("/usr/share/quorvel/");
    const Outcome version = Start({"/S", "--version", "--help"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.console, std::vector<std::string>{"quorvel 1.0"});
    EXPECT_FALSE(hl::Resident());

    hl::ClearConsole();
    const Outcome help = Start({"/X", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_FALSE(hl::Resident());
    ASSERT_FALSE(help.console.empty());
    EXPECT_EQ(help.console[0], "Usage: quorvel [--host | --tmux] [--key KEY] [/S] [/H:n] [/D:n] [/E:n]");
    std::string all;
    for (const std::string& line : help.console) {
      EXPECT_LE(line.size(), 80u) << line;
      all += line + "\n";
    }
    for (const char* needed :
         {"/S ", "/H:n", "/D:n", "/E:n", "1 to 255", "Alt-C", "--version", "Quorvel.HFT", "starting directory",
          "/usr/share/quorvel/", "man quorvel", "tmux", "--host", "run-shell -b 'quorvel --tmux'"})
      EXPECT_NE(all.find(needed), std::string::npos) << needed << " missing from:\n" << all;
  }
}

TEST_F(StartupTest, OptionsSetTheAttributesAndTheKeySwap) {
  ASSERT_EQ(Start({"/h:$1F", "/D:112", "/E:14", "/S", "/S"}).code, 0);
  EXPECT_EQ(popup::NormalAttr, 0x1F);
  EXPECT_EQ(popup::FrameAttr, 112);
  EXPECT_EQ(popup::HighlightAttr, 14);
  EXPECT_EQ(popup::FunctionKeyTable[0], 0x44);  // F10 now yields Trans
  EXPECT_EQ(popup::FunctionKeyTable[9], 0x3B);  // and F1 help: set, so a second S changes nothing
}

TEST_F(StartupTest, DefaultsWithoutOptions) {
  hl::SetEquipment(0x0030);  // monochrome
  ASSERT_EQ(Start({}).code, 0);
  EXPECT_EQ(popup::NormalAttr, 0x02);
  EXPECT_EQ(popup::FrameAttr, 0x70);
  EXPECT_EQ(popup::FunctionKeyTable[0], 0x3B);
  EXPECT_EQ(core::AnnuityMode, 'B');
  EXPECT_EQ(core::ConstantLabel, core::Chars("   "));
}

TEST_F(StartupTest, AlreadyResidentWhateverTheOptions) {
  hl::SetResidentCopy(true, 4);
  const Outcome got = Start({"/X", "/H:0"});
  EXPECT_EQ(got.code, 1);
  EXPECT_EQ(got.console,
            (std::vector<std::string>{"Quorvel is already resident in memory.", "Use the HotKey to activate."}));
  EXPECT_FALSE(hl::Resident());
}

TEST_F(StartupTest, FailureToGoResidentIsReportedAsAFailure) {
  hl::SetGoResidentFails(true);
  const Outcome got = Start({});
  EXPECT_EQ(got.code, 2);
  EXPECT_EQ(got.console, std::vector<std::string>{"Unable to make Quorvel resident!"});
}

// The copy over the terminal, removed with End, took the start as its own: said on one line,
// with the status of a start that found a copy; or it turned out to be resident as it is.
TEST_F(StartupTest, ACopyArmedAgainInPlaceOfANewOne) {
  // clang-format off
  const struct {
    uint16_t answer;
    std::vector<std::string> console;
  } cases[] = {
      {platform::ReArmed, {"Quorvel re-armed: press Alt-C to activate."}},
      {platform::AlreadyResident, {"Quorvel is already resident in memory.", "Use the HotKey to activate."}},
  };
  // clang-format on
  for (const auto& c : cases) {
    hl::Reset();
    hl::SetGoResidentAnswer(c.answer);
    const Outcome got = Start({"/S"});
    EXPECT_EQ(got.code, 1);
    EXPECT_EQ(got.console, c.console);
    EXPECT_FALSE(hl::Resident());
  }
  // A bad option still refuses the start before anything is armed.
  hl::Reset();
  hl::SetGoResidentAnswer(platform::ReArmed);
  EXPECT_EQ(Start({"/X"}).code, 2);
}

TEST_F(StartupTest, RemovalWritesItsLine) {
  ASSERT_EQ(Start({}).code, 0);
  hl::ClearConsole();
  hl::RemoveResident();
  EXPECT_EQ(hl::ConsoleLines(), std::vector<std::string>{"Quorvel terminated and removed from memory"});
}

}  // namespace
