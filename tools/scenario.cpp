// Runs scenario fixtures and prints the calculator's screen at each moment: whenever number
// entry waits for a key (with the keys read since the previous screen) and after each exit.
// For finding out why a scenario fails:
//
//   build/tools/scenario tests/scenarios/chain.txt
//   build/tools/scenario --quiet tests/scenarios/*.txt     (only the failures)
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/headless/headless.h"
#include "support/scenario.h"

namespace {

namespace headless = platform::headless;

void PrintScreen(const scenario::Moment& m) {
  std::printf("-- activation %d, %s%s%s --\n", m.activation, m.ended ? "after the exit" : "waiting",
              m.keys.empty() ? "" : ", after the keys: ", m.keys.c_str());
  std::printf("   +%s+\n", std::string(80, '-').c_str());
  for (int row = 1; row <= 25; ++row) std::printf("%2d |%s|\n", row, headless::ScreenRow(row).c_str());
  std::printf("   +%s+\n", std::string(80, '-').c_str());
  std::printf("   cursor %d,%d   bells %d\n\n", headless::CursorColumn(), headless::CursorRow(), headless::BellCount());
}

}  // namespace

int main(int argc, char** argv) {
  bool quiet = false;
  int failed = 0, files = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quiet") == 0) {
      quiet = true;
      continue;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("usage: %s [--quiet] FIXTURE...\n", argv[0]);
      return 0;
    }
    ++files;
    if (!quiet) std::printf("== %s\n", argv[i]);
    const std::string failures =
        scenario::RunFile(argv[i], quiet ? scenario::Observer{} : scenario::Observer{PrintScreen});
    if (failures.empty()) {
      if (!quiet) std::printf("== %s: every check holds\n", argv[i]);
    } else {
      ++failed;
      std::printf("== %s: FAILED\n%s", argv[i], failures.c_str());
    }
  }
  if (files == 0) {
    std::fprintf(stderr, "usage: %s [--quiet] FIXTURE...\n", argv[0]);
    return 2;
  }
  return failed == 0 ? 0 : 1;
}
