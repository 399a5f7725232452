// Small help files for the tests, made in memory or in a temporary directory, and the
// machine set up as installation leaves it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/core.h"
#include "help/help.h"
#include "platform/headless/headless.h"
#include "popup/popup.h"

namespace helptest {

namespace headless = platform::headless;

struct Topic {
  std::string name;
  std::vector<std::string> related;
  std::vector<std::string> lines;  // code page 437 bytes, one string a line
};

// The two files as the build makes them: topics one after another, CR LF in the index, the
// entries after the last topic vacant.
struct Files {
  std::string index, topics;
};

inline std::string Entry(const std::string& name, const std::string& position, const std::string& count) {
  return name + "\r\n" + position + "\r\n" + count + "\r\n";
}

inline std::string VacantEntry() { return Entry("\xFF", "0", "0"); }

inline Files Build(const std::vector<Topic>& list) {
  Files f;
  for (const Topic& t : list) {
    const size_t position = f.topics.size() + 1;
    for (const std::string& r : t.related) f.topics += r + '\x96';
    for (const std::string& l : t.lines) f.topics += l + '\x96';
    f.topics += '\xFF';
    f.index += Entry(t.name, std::to_string(position), std::to_string(t.related.size()));
  }
  for (size_t n = list.size(); n < help::IndexSize; ++n) f.index += VacantEntry();
  f.topics.resize((f.topics.size() + 999) / 1000 * 1000, '\xFF');
  return f;
}

// n topics named "T1".."Tn", each with one line naming itself.
inline std::vector<Topic> Numbered(int n) {
  std::vector<Topic> list;
  for (int i = 1; i <= n; ++i) list.push_back({"T" + std::to_string(i), {}, {"Text of T" + std::to_string(i)}});
  return list;
}

inline std::string ToString(core::Chars c) { return std::string(reinterpret_cast<const char*>(c.data), c.length); }

// The machine after installation: screen set up, frame characters, registers, key table.
class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::Reset();
    core::InitRegisters();
    popup::LoadKeyTable();
    popup::ScreenSetup();
    popup::InitFrameChars();
    help::UseDiskHelpFiles();
    help::HighlightWaitHook = nullptr;
  }
  void TearDown() override {
    help::UseDiskHelpFiles();
    help::HighlightWaitHook = nullptr;
    std::error_code ec;
    for (const auto& dir : dirs_) std::filesystem::remove_all(dir, ec);
  }

  // Loads the index from files held in memory; the console is cleared first.
  void LoadFromMemory(const Files& f) {
    index_ = f.index;
    topics_ = f.topics;
    help::UseMemoryHelpFiles(reinterpret_cast<const uint8_t*>(index_.data()), static_cast<uint32_t>(index_.size()),
                             reinterpret_cast<const uint8_t*>(topics_.data()), static_cast<uint32_t>(topics_.size()));
    headless::SetCurrentDirectory("/help/");
    headless::ClearConsole();
    help::LoadHelpIndex();
  }

  // A fresh temporary directory, removed after the test.
  std::filesystem::path TempDir() {
    std::random_device random;
    for (;;) {
      const std::filesystem::path p = std::filesystem::temp_directory_path() /
                                      ("quorvel-help-" + std::to_string(random()) + std::to_string(random()));
      if (std::filesystem::create_directory(p)) {
        dirs_.push_back(p);
        return p;
      }
    }
  }

  static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path WriteFiles(const Files& f) {
    std::filesystem::path dir = TempDir();
    WriteFile(dir / "Quorvel.HFX", f.index);
    WriteFile(dir / "Quorvel.HFT", f.topics);
    return dir;
  }

  std::string index_, topics_;
  std::vector<std::filesystem::path> dirs_;
};

}  // namespace helptest
