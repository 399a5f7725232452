// The two help files: the index format and its loading with its messages, where the files
// are looked for, and the topic reader over record boundaries and short files.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "help/help.h"
#include "help_fixture.h"

namespace {

using namespace helptest;
using help::HelpIndex;
using help::TopicCount;

using Console = std::vector<std::string>;
const Console NoHelp = {"Help file Quorvel not found", "No help recorded in file"};

class IndexFile : public HelpTest {};

TEST_F(IndexFile, EntriesAfterTheLastUsedOneAreVacant) {
  LoadFromMemory(Build(Numbered(5)));
  EXPECT_EQ(TopicCount, 5);
  EXPECT_EQ(ToString(HelpIndex[5].TopicName), "T5");
  EXPECT_EQ(HelpIndex[2].TextPosition.ToDouble(), 13);  // after "Text of T1" and its two ends
  EXPECT_TRUE(headless::ConsoleLines().empty());
}

TEST_F(IndexFile, VacantEntryAmongUsedOnesIsListedAsItsMark) {
  Files f = Build(Numbered(5));
  const std::string third = Entry("T3", "25", "0");
  f.index.replace(f.index.find(third), third.size(), VacantEntry());
  LoadFromMemory(f);
  EXPECT_EQ(TopicCount, 5);
  EXPECT_EQ(ToString(HelpIndex[3].TopicName), "\xFF");
}

TEST_F(IndexFile, MarkFollowedByBlankIsAUsedName) {
  Files f = Build({});
  f.index = Entry("\xFF ", "1", "0") + f.index.substr(0, f.index.size() - VacantEntry().size());
  LoadFromMemory(f);
  EXPECT_EQ(TopicCount, 1);
  EXPECT_EQ(HelpIndex[1].TopicName.Length(), 2);
}

TEST_F(IndexFile, ShortFileLeavesEmptyEntriesThatAreListed) {
  Files f = Build(Numbered(5));
  f.index.resize(f.index.find(VacantEntry()));
  LoadFromMemory(f);
  EXPECT_EQ(TopicCount, 200);
  EXPECT_TRUE(HelpIndex[6].TopicName.Empty());
  EXPECT_TRUE(HelpIndex[200].TextPosition.IsZero());
  EXPECT_EQ(HelpIndex[200].RelatedCount, 0);
}

TEST_F(IndexFile, AllVacantMeansNoHelp) {
  LoadFromMemory(Build({}));
  EXPECT_EQ(TopicCount, 0);
  EXPECT_EQ(headless::ConsoleLines(), Console{"No help recorded in file"});
  help::OpenHelp();
  EXPECT_EQ(headless::BellCount(), 1);
}

TEST_F(IndexFile, NameIsCutAtNineteenAndTheNextEntryFollows) {
  Files f = Build(Numbered(2));
  f.index.replace(0, 2, "ABCDEFGHIJKLMNOPQRSTUVWXY");  // 25 characters in place of "T1"
  LoadFromMemory(f);
  EXPECT_EQ(ToString(HelpIndex[1].TopicName), "ABCDEFGHIJKLMNOPQRS");
  EXPECT_EQ(ToString(HelpIndex[2].TopicName), "T2");
  EXPECT_EQ(TopicCount, 2);
}

TEST_F(IndexFile, NumbersReadInEveryWrittenForm) {
  struct Case {
    std::string position;
    double expected;
  };
  // clang-format off
  const Case cases[] = {
      {"1234", 1234},           {"1234.0", 1234},        {" 1.2340000000E+03", 1234},
      {"\t+1234 trailing", 1234}, {"\r\n\r\n1234", 1234},  // line ends before a number are skipped
  };
  // clang-format on
  for (const Case& c : cases) {
    Files f;
    f.index = Entry("A", c.position, "0") + Entry("B", "7", "0");
    LoadFromMemory(f);
    EXPECT_EQ(HelpIndex[1].TextPosition.ToDouble(), c.expected) << c.position;
    EXPECT_EQ(ToString(HelpIndex[2].TopicName), "B") << c.position;
    EXPECT_EQ(HelpIndex[2].TextPosition.ToDouble(), 7) << c.position;
  }
}

TEST_F(IndexFile, LineEndsAreCarriageReturns) {
  Files f;
  // A line feed alone is part of the name; a carriage return alone ends the line.
  f.index = "A\nB\r5\r0\rC\r\n6\r\n0\r\n";
  LoadFromMemory(f);
  EXPECT_EQ(ToString(HelpIndex[1].TopicName), "A\nB");
  EXPECT_EQ(HelpIndex[1].TextPosition.ToDouble(), 5);
  EXPECT_EQ(ToString(HelpIndex[2].TopicName), "C");
  EXPECT_EQ(HelpIndex[2].TextPosition.ToDouble(), 6);
}

// The index is read no further than its room for entries needs: beyond that it reads as the
// end of the file, however much more there is.
TEST_F(IndexFile, ReadingStopsAtTheReadLimitWhateverFollows) {
  Files f = Build(Numbered(5));
  const std::string third = Entry("T3", "25", "0");
  // Entry 3's name line runs on for 4 MB without a line end.
  f.index.replace(f.index.find(third), third.size(), std::string(4 << 20, 'N') + "\r\n25\r\n0\r\n");
  LoadFromMemory(f);
  EXPECT_EQ(ToString(HelpIndex[2].TopicName), "T2");
  EXPECT_EQ(ToString(HelpIndex[3].TopicName), std::string(19, 'N'));
  EXPECT_TRUE(HelpIndex[3].TextPosition.IsZero()) << "read past the limit";
  EXPECT_TRUE(HelpIndex[4].TopicName.Empty()) << "read past the limit";
  EXPECT_EQ(TopicCount, 200);  // as an index file that ends early

  // A whole index of long lines is well inside the limit.
  Files wide = Build(Numbered(200));
  std::string padded;
  for (size_t at = 0, end; (end = wide.index.find("\r\n", at)) != std::string::npos; at = end + 2)
    padded += wide.index.substr(at, end - at) + std::string(300, ' ') + "\r\n";
  wide.index = padded;
  LoadFromMemory(wide);
  EXPECT_EQ(TopicCount, 200);
  EXPECT_EQ(ToString(HelpIndex[200].TopicName), "T200" + std::string(15, ' '));  // the blanks are part of the name
  EXPECT_EQ(HelpIndex[200].RelatedCount, 0);
}

TEST_F(IndexFile, CtrlZEndsTheFile) {
  Files f = Build(Numbered(3));
  f.index.insert(f.index.find("T2"), "\x1A");
  LoadFromMemory(f);
  EXPECT_EQ(ToString(HelpIndex[1].TopicName), "T1");
  EXPECT_TRUE(HelpIndex[2].TopicName.Empty());
  EXPECT_EQ(TopicCount, 200);
}

// A number that does not read: what came before it stays, the rest is vacant.
TEST_F(IndexFile, MalformedNumberKeepsTheEntriesBeforeIt) {
  // clang-format off
  const std::string bad[][2] = {
      {"25x", "0"}, {"--5", "0"}, {"25", "1.5"}, {"25", "70000"}, {"25", "two"}, {std::string(100, '1'), "0"},
  };
  // clang-format on
  for (const auto& b : bad) {
    Files f = Build(Numbered(5));
    const std::string third = Entry("T3", "25", "0");
    ASSERT_NE(f.index.find(third), std::string::npos);
    f.index.replace(f.index.find(third), third.size(), Entry("T3", b[0], b[1]));
    LoadFromMemory(f);
    EXPECT_EQ(TopicCount, 2) << b[0] << " " << b[1];
    EXPECT_EQ(ToString(HelpIndex[2].TopicName), "T2");
    EXPECT_EQ(ToString(HelpIndex[3].TopicName), "\xFF");
    EXPECT_EQ(ToString(HelpIndex[5].TopicName), "\xFF");
    EXPECT_TRUE(headless::ConsoleLines().empty());
  }
}

TEST_F(IndexFile, MalformedFirstNumberMeansNoHelp) {
  Files f = Build(Numbered(2));
  f.index.replace(f.index.find("\r\n1\r\n"), 5, "\r\n$1\r\n");
  LoadFromMemory(f);
  EXPECT_EQ(TopicCount, 0);
  EXPECT_EQ(headless::ConsoleLines(), Console{"No help recorded in file"});
}

// ---- Where the files are -------------------------------------------------------------------
class HelpDirectory : public HelpTest {};

TEST_F(HelpDirectory, CurrentDirectoryComesFirst) {
  const auto here = WriteFiles(Build(Numbered(3)));
  const auto shipped = WriteFiles(Build(Numbered(7)));
  headless::SetCurrentDirectory(here.string());
  headless::SetDataDirectory(shipped.string());
  help::LoadHelpIndex();
  EXPECT_EQ(TopicCount, 3);
  EXPECT_EQ(std::string(help::HelpDirectory), here.string() + "/");
  EXPECT_EQ(std::string(help::TopicFilePath), here.string() + "/Quorvel.HFT");
  EXPECT_EQ(std::string(help::IndexFilePath), here.string() + "/Quorvel.HFX");
}

TEST_F(HelpDirectory, DataDirectoryWhenTheCurrentOneHasNoTopicFile) {
  const auto here = TempDir();
  WriteFile(here / "Quorvel.HFX", Build(Numbered(3)).index);  // an index alone does not count
  const auto shipped = WriteFiles(Build(Numbered(7)));
  headless::SetCurrentDirectory(here.string());
  headless::SetDataDirectory(shipped.string());
  help::LoadHelpIndex();
  EXPECT_EQ(TopicCount, 7);
  EXPECT_EQ(std::string(help::HelpDirectory), shipped.string() + "/");
  EXPECT_TRUE(headless::ConsoleLines().empty());
}

TEST_F(HelpDirectory, NeitherDirectoryHoldsTheFiles) {
  headless::SetCurrentDirectory(TempDir().string());
  headless::SetDataDirectory("");
  help::LoadHelpIndex();
  EXPECT_EQ(TopicCount, 0);
  EXPECT_EQ(headless::ConsoleLines(), NoHelp);
  EXPECT_STREQ(help::TopicFilePath, "");
}

TEST_F(HelpDirectory, MissingOrUnreadableIndexMeansNoHelp) {
  const auto missing = TempDir();
  WriteFile(missing / "Quorvel.HFT", Build(Numbered(3)).topics);
  const auto unreadable = TempDir();
  WriteFile(unreadable / "Quorvel.HFT", Build(Numbered(3)).topics);
  std::filesystem::create_directory(unreadable / "Quorvel.HFX");  // opens, but reads fail
  for (const auto& dir : {missing, unreadable}) {
    headless::ClearConsole();
    headless::SetCurrentDirectory(dir.string());
    help::LoadHelpIndex();
    EXPECT_EQ(TopicCount, 0) << dir;
    EXPECT_EQ(headless::ConsoleLines(), NoHelp) << dir;
    EXPECT_TRUE(HelpIndex[1].TopicName.Empty());
  }
}

// Only a regular file is a help file: a FIFO would hold the start in open() or read() until
// some writer came, a device never ends, and a directory or socket holds nothing. Each counts
// as not found, so the shipped files serve instead. A hang here ends the test by its alarm.
TEST_F(HelpDirectory, OnlyARegularFileIsAHelpFile) {
  const auto shipped = WriteFiles(Build(Numbered(7)));
  const auto plant = [](const std::filesystem::path& path, const std::string& kind) {
    if (kind == "fifo") return ::mkfifo(path.c_str(), 0644) == 0;
    if (kind == "zero") return ::symlink("/dev/zero", path.c_str()) == 0;
    if (kind == "directory") return ::mkdir(path.c_str(), 0755) == 0;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool made = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) ::close(fd);
    return made;
  };
  // clang-format off
  const struct {
    const char* file;
    const char* kind;
  } cases[] = {
      {"Quorvel.HFT", "fifo"}, {"Quorvel.HFT", "zero"}, {"Quorvel.HFT", "directory"}, {"Quorvel.HFT", "socket"},
      {"Quorvel.HFX", "fifo"}, {"Quorvel.HFX", "zero"},
  };
  // clang-format on
  ::alarm(20);
  for (const auto& c : cases) {
    const auto here = TempDir();
    const Files f = Build(Numbered(3));
    // The other file of the pair is a good one.
    if (std::string(c.file) == "Quorvel.HFT")
      WriteFile(here / "Quorvel.HFX", f.index);
    else
      WriteFile(here / "Quorvel.HFT", f.topics);
    ASSERT_TRUE(plant(here / c.file, c.kind)) << c.kind;
    const std::string label = std::string(c.file) + " " + c.kind;

    headless::ClearConsole();
    headless::SetCurrentDirectory(here.string());
    headless::SetDataDirectory(shipped.string());
    help::LoadHelpIndex();
    if (std::string(c.file) == "Quorvel.HFT") {
      EXPECT_EQ(TopicCount, 7) << label;  // the shipped files serve
      EXPECT_EQ(std::string(help::HelpDirectory), shipped.string() + "/") << label;
      EXPECT_TRUE(headless::ConsoleLines().empty()) << label;
    } else {
      EXPECT_EQ(TopicCount, 0) << label;  // a topic file here, but its index is no file
      EXPECT_EQ(headless::ConsoleLines(), NoHelp) << label;
    }
  }
  ::alarm(0);
}

// A path that does not fit is not cut (a cut path names some other file): it is not found.
TEST_F(HelpDirectory, PathTooLongForTheBufferIsNotFound) {
  const auto shipped = WriteFiles(Build(Numbered(4)));
  headless::SetCurrentDirectory("/" + std::string(help::PathCapacity - 8, 'd'));
  headless::SetDataDirectory(shipped.string());
  help::LoadHelpIndex();
  EXPECT_EQ(TopicCount, 4);
  EXPECT_EQ(std::string(help::HelpDirectory), shipped.string() + "/");
}

TEST_F(HelpDirectory, RootDirectoryGivesOneSlash) {
  LoadFromMemory(Build(Numbered(1)));
  headless::SetCurrentDirectory("/");
  help::LoadHelpIndex();
  EXPECT_STREQ(help::TopicFilePath, "/Quorvel.HFT");
  EXPECT_STREQ(help::IndexFilePath, "/Quorvel.HFX");
}

TEST_F(HelpDirectory, PathIsFixedAtInstallationAndTheFileOnlyRead) {
  const auto here = WriteFiles(Build(Numbered(2)));
  std::filesystem::permissions(here / "Quorvel.HFT", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::group_read |
                                                         std::filesystem::perms::others_read);
  headless::SetCurrentDirectory(here.string());
  help::LoadHelpIndex();
  headless::SetCurrentDirectory(TempDir().string());
  ASSERT_TRUE(help::OpenTopicFile());
  help::SelectedTopic.Assign("t2");
  help::LoadTopic();
  help::CloseTopicFile();
  EXPECT_EQ(help::CurrentTopic, 2);
  EXPECT_EQ(ToString(help::TopicLines[1]), "Text of T2");
}

// ---- The topic reader ----------------------------------------------------------------------
class TopicReader : public HelpTest {
 protected:
  // Loads the index of files f and opens the topic file.
  void Open(const Files& f) {
    LoadFromMemory(f);
    ASSERT_TRUE(help::OpenTopicFile());
  }
  void Load(const std::string& name) {
    help::SelectedTopic.Assign(
        core::Chars(reinterpret_cast<const uint8_t*>(name.data()), static_cast<int16_t>(name.size())));
    help::LoadTopic();
  }
  std::vector<std::string> Body() {
    std::vector<std::string> out;
    for (int i = 1; i <= help::LineCount; ++i) out.push_back(ToString(help::TopicLines[i]));
    return out;
  }
  std::vector<std::string> Related() {
    std::vector<std::string> out;
    for (int i = 1; i <= help::RelatedCount; ++i) out.push_back(ToString(help::RelatedTopics[i]));
    return out;
  }
  using Strings = std::vector<std::string>;
};

TEST_F(TopicReader, RelatedLinesThenBody) {
  Open(Build({{"A", {"ONE", "TWO"}, {"THREE"}}}));
  Load("A");
  EXPECT_EQ(help::CurrentTopic, 1);
  EXPECT_EQ(Related(), (Strings{"ONE", "TWO"}));
  EXPECT_EQ(Body(), Strings{"THREE"});
}

TEST_F(TopicReader, LinesAreCutToTheirRoom) {
  const std::string longName(25, 'n'), longLine(75, 'x');
  Open(Build({{"A", {longName}, {longLine, "next"}}}));
  Load("A");
  EXPECT_EQ(Related(), Strings{std::string(19, 'n')});
  EXPECT_EQ(Body(), (Strings{std::string(60, 'x'), "next"}));
}

TEST_F(TopicReader, ReadTopicLineHoldsEightyAndDropsTheRest) {
  Open(Build({{"A", {}, {std::string(100, 'y'), "after"}}}));
  help::ReadTopicRecord(0);
  EXPECT_EQ(ToString(help::ReadTopicLine()), std::string(80, 'y'));
  EXPECT_EQ(ToString(help::ReadTopicLine()), "after");
  EXPECT_EQ(ToString(help::ReadTopicLine()), "");  // the end byte stays unread
  EXPECT_EQ(ToString(help::ReadTopicLine()), "");
}

TEST_F(TopicReader, AtMostTwoHundredLines) {
  Topic t{"A", {}, {}};
  for (int i = 1; i <= 250; ++i) t.lines.push_back("line " + std::to_string(i));
  Open(Build({t}));
  Load("A");
  EXPECT_EQ(help::LineCount, 200);
  EXPECT_EQ(ToString(help::TopicLines[200]), "line 200");
}

TEST_F(TopicReader, EndOfTheLastLineEitherWay) {
  Files f = Build({{"A", {}, {"one", "two"}}, {"B", {}, {}}});
  f.topics.replace(f.topics.find("two\x96\xFF"), 5, "two\xFF\xFF");  // no line end before the end byte
  Open(f);
  Load("A");
  EXPECT_EQ(Body(), (Strings{"one", "two"}));
  Load("B");  // the end byte straight away: one empty line
  EXPECT_EQ(Body(), Strings{""});
}

TEST_F(TopicReader, LineEndOnTheLastByteOfARecord) {
  // Topic A fills record 0 exactly: its last line ends on byte 1000, the end byte opens record 1.
  const std::string line(997, 'z');
  Files f;
  f.topics = "a" + std::string("\x96") + line + "\x96" + "\xFF" + std::string(999, '\xFF');
  ASSERT_EQ(f.topics[999], '\x96');
  ASSERT_EQ(f.topics[1000], '\xFF');
  f.index = Entry("A", "1", "0");
  Open(f);
  Load("A");
  EXPECT_EQ(help::LineCount, 2);
  EXPECT_EQ(ToString(help::TopicLines[1]), "a");
  EXPECT_EQ(help::TopicLines[2].Length(), 60);
}

TEST_F(TopicReader, PositionsAroundARecordBoundary) {
  Files f;
  f.topics = std::string(999, '\xFF') + "L" + "F" + "\xFF" + std::string(998, '\xFF');
  f.index = Entry("LAST", "1000", "0") + Entry("FIRST", "1001", "0") + Entry("EXP", " 1.0010000000E+03", "0");
  Open(f);
  Load("LAST");
  EXPECT_EQ(Body(), Strings{"LF"});  // the text runs on into the next record
  Load("FIRST");
  EXPECT_EQ(Body(), Strings{"F"});
  Load("EXP");
  EXPECT_EQ(Body(), Strings{"F"});
}

TEST_F(TopicReader, TopicAtPosition1234IsByte234OfRecord1) {
  Files f;
  f.topics = std::string(1233, '\xFF') + "here\xFF";
  f.index = Entry("A", " 1.2340000000E+03", "0");
  Open(f);
  Load("A");
  EXPECT_EQ(Body(), Strings{"here"});
}

TEST_F(TopicReader, NamesAreFoundIgnoringTheCaseOfLetters) {
  Open(Build({{"LOAN", {}, {"first"}}, {"Loan", {}, {"second"}}, {"Rate ", {}, {"blank"}}, {"\x90t\x82", {}, {"x"}}}));
  Load("loan");
  EXPECT_EQ(help::CurrentTopic, 2);  // the later of two equal names
  EXPECT_EQ(Body(), Strings{"second"});
  Load("Rate");
  EXPECT_EQ(help::CurrentTopic, 0);      // a trailing blank counts
  EXPECT_EQ(Body(), Strings{"second"});  // not found: the page keeps its text
  Load("\x82T\x82");                     // é T é against É t é
  EXPECT_EQ(help::CurrentTopic, 0);      // only a to z change case
}

TEST_F(TopicReader, RelatedCountsOutsideZeroToSix) {
  Files f;
  f.topics = std::string("r1\x96r2\x96r3\x96r4\x96r5\x96r6\x96r7\x96r8\x96") + "body\xFF";
  f.index = Entry("MANY", "1", "8") + Entry("NEGATIVE", "1", "-3");
  Open(f);
  Load("MANY");
  EXPECT_EQ(Related(), (Strings{"r1", "r2", "r3", "r4", "r5", "r6"}));
  EXPECT_EQ(Body(), Strings{"body"});  // the surplus names are not body text
  Load("NEGATIVE");
  EXPECT_EQ(help::RelatedCount, 0);
  EXPECT_EQ(help::LineCount, 9);
}

TEST_F(TopicReader, BytesTheFileDoesNotHoldEndTheTopic) {
  Files f;
  f.topics =
      "no end byte\x96"
      "and a short record";  // the file ends inside record 0
  f.index = Entry("SHORT", "1", "0") + Entry("PAST", "5000", "0") + Entry("FAR", "1E30", "0") +
            Entry("FRACTION", "1000.7", "0");
  Open(f);
  Load("SHORT");
  EXPECT_EQ(Body(), (Strings{"no end byte", "and a short record"}));
  for (const char* name : {"PAST", "FAR", "FRACTION"}) {
    Load(name);
    EXPECT_NE(help::CurrentTopic, 0) << name;
    EXPECT_EQ(Body(), Strings{""}) << name;
  }
}

TEST_F(TopicReader, PositionBelowOneLoadsNothing) {
  Files f;
  f.topics = "text\xFF";
  f.index = Entry("ZERO", "0", "0") + Entry("NEG", "-5", "0") + Entry("OK", "1", "0");
  Open(f);
  Load("OK");
  for (const char* name : {"ZERO", "NEG"}) {
    Load(name);
    EXPECT_EQ(help::CurrentTopic, 0) << name;
  }
}

TEST_F(TopicReader, TopicFileThatVanishedReadsAsEmptyTopics) {
  const auto dir = WriteFiles(Build(Numbered(2)));
  headless::SetCurrentDirectory(dir.string());
  help::LoadHelpIndex();
  std::filesystem::remove(dir / "Quorvel.HFT");
  EXPECT_FALSE(help::OpenTopicFile());
  Load("T1");  // without the file every byte reads as the end byte
  EXPECT_EQ(help::CurrentTopic, 1);
  EXPECT_EQ(Body(), Strings{""});
}

}  // namespace
