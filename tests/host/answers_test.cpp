// The answers to the host's questions: taken out of the input only as many of each kind as are
// outstanding, whenever they come; the application's own answers, and the user's keys, left.
#include "platform/host/answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::host {
namespace {

struct Taken {
  std::vector<Answer> answers;
};

void Keep(const Answer& a, void* user) { static_cast<Taken*>(user)->answers.push_back(a); }

Questions StartBatch() {
  Questions q;
  q.cursor = 1;
  q.modes[0] = 1036;
  q.modes[1] = 1047;
  q.tag = 1;
  return q;
}

// The input after Take, and what was taken.
std::string Feed(Answers& answers, std::string input, int64_t now, Taken& taken, size_t* user = nullptr) {
  std::vector<uint8_t> bytes(input.begin(), input.end());
  size_t count = bytes.size();
  const size_t u = answers.Take(bytes.data(), count, now, Keep, &taken);
  if (user) *user = u;
  return std::string(bytes.begin(), bytes.begin() + static_cast<long>(count));
}

TEST(Answers, OnlyAsManyOfEachKindAsWereAskedAreTaken) {
  // clang-format off
  const struct {
    const char* what;
    std::string input;
    std::string left;  // what reaches the application
    size_t taken;
  } cases[] = {
      {"all at once", "\x1b[12;1R\x1b[?1036;2$y\x1b[?1047;2$y\x1b[?64;1;2c", "", 4},
      {"typed keys around them", "ls\x1b[12;1R -l\x1b[?64c\r", "ls -l\r", 2},
      {"the application's own cursor report after the host's", "\x1b[12;1R\x1b[5;7R\x1b[?6c", "\x1b[5;7R", 2},
      {"a mode the host did not ask about", "\x1b[?2004;2$y\x1b[?1036;1$y\x1b[?6c", "\x1b[?2004;2$y", 2},
      {"the application's own DA1 after the host's", "\x1b[?6c\x1b[?6c", "\x1b[?6c", 1},
      {"a second report of a mode asked once", "\x1b[?1036;1$y\x1b[?1036;1$y", "\x1b[?1036;1$y", 1},
      {"keys that look alike", "\x1b[A\x1b[1;5A\x1b[2~\x1bOP", "\x1b[A\x1b[1;5A\x1b[2~\x1bOP", 0},
      {"kitty's flags, not asked", "\x1b[?0u", "\x1b[?0u", 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    Answers answers;
    answers.Asked(StartBatch(), 0);
    Taken taken;
    EXPECT_EQ(Feed(answers, c.input, 100, taken), c.left) << c.what;
    EXPECT_EQ(taken.answers.size(), c.taken) << c.what;
  }
}

// Late answers, as over a slow link: taken whenever they come while outstanding; after the DA1
// that closes the batch, or 5 s, nothing more is taken.
TEST(Answers, LateAnswersAreTakenUntilTheBatchIsClosedOrGivenUp) {
  Answers answers;
  answers.Asked(StartBatch(), 0);
  Taken taken;
  EXPECT_EQ(Feed(answers, "echo hi\r", 400, taken), "echo hi\r");
  EXPECT_EQ(Feed(answers, "\x1b[1;1R", 1500, taken), "");
  ASSERT_EQ(taken.answers.size(), 1u);
  EXPECT_EQ(taken.answers[0].kind, Answer::Cursor);
  EXPECT_EQ(taken.answers[0].first, 1u);
  EXPECT_EQ(taken.answers[0].tag, 1);
  EXPECT_EQ(Feed(answers, "\x1b[?6c", 1600, taken), "");
  EXPECT_FALSE(answers.Outstanding(1600));
  EXPECT_EQ(Feed(answers, "\x1b[?1036;2$y\x1b[3;3R", 1700, taken), "\x1b[?1036;2$y\x1b[3;3R");

  Answers silent;
  silent.Asked(StartBatch(), 0);
  EXPECT_TRUE(silent.Outstanding(Answers::OutstandingMs));
  EXPECT_EQ(Feed(silent, "\x1b[1;1R", Answers::OutstandingMs + 1, taken), "\x1b[1;1R");
}

// The host's loop around Take: the terminal's bytes as they arrive, the user's bytes passed on
// to the application, the held start of an answer waited on for as long as WaitMs says.
class Session {
 public:
  explicit Session(const Questions& asked) { answers.Asked(asked, 0); }
  void Arrive(int64_t at, const std::string& bytes) {
    Until(at);
    pending_ += bytes;
    Turn(at);
  }
  // Time passes to at with nothing arriving; the host wakes where a held answer's wait ends.
  void Until(int64_t at) {
    for (int w; (w = answers.WaitMs(now_)) >= 0 && now_ + w <= at;) Turn(now_ + w);
    now_ = at;
  }
  Answers answers;
  std::string app;  // what reached the application
  Taken taken;

 private:
  void Turn(int64_t at) {
    now_ = at;
    std::vector<uint8_t> bytes(pending_.begin(), pending_.end());
    size_t count = bytes.size();
    const size_t user = answers.Take(bytes.data(), count, at, Keep, &taken);
    app.append(bytes.begin(), bytes.begin() + static_cast<long>(user));
    pending_.assign(bytes.begin() + static_cast<long>(user), bytes.begin() + static_cast<long>(count));
  }
  std::string pending_;
  int64_t now_ = 0;
};

// The answers to the start's questions as a terminal sends them.
const std::string StartAnswers = "\x1b[25;1R\x1b[?1036;2$y\x1b[?1047;2$y\x1b[?62;c";

// However late the answers come, until the batch's DA1 has come: the keys typed meanwhile reach
// the application at once, what looks like an answer beyond those asked reaches it too.
TEST(Answers, AnswersAreTakenHoweverLateUntilTheirDA1) {
  const int64_t Minute = 60 * 1000;
  // clang-format off
  const struct {
    const char* what;
    std::vector<std::pair<int64_t, std::string>> arrivals;
    std::string app;
    size_t taken;
  } cases[] = {
      {"6 s late, keys typed before and after", {{1000, "u1"}, {5900, "u2"}, {6000, StartAnswers + "u3"}}, "u1u2u3", 4},
      {"6 s late, a key typed between the answers",
       {{6000, "\x1b[25;1R\x1b[?1036;2$y"}, {6050, "u1"}, {6100, "\x1b[?1047;2$y\x1b[?62;c"}}, "u1", 4},
      {"each answer seconds after the one before",
       {{6000, "\x1b[25;1R"}, {9000, "ls\r"}, {12000, "\x1b[?1036;2$y\x1b[?1047;2$y"}, {20000, "\x1b[?62;c"}},
       "ls\r", 4},
      {"after a link that dropped out for minutes", {{30000, "u1"}, {14 * Minute, StartAnswers}}, "u1", 4},
      {"just before they are given up", {{Answers::OutstandingMs - 1, StartAnswers}}, "", 4},
      {"a cursor report beyond the one asked, late",
       {{6000, "\x1b[25;1R\x1b[3;3R\x1b[?1036;2$y\x1b[?1047;2$y\x1b[?62;c"}}, "\x1b[3;3R", 4},
      {"the application's own answers after the DA1 that closed the batch",
       {{6000, StartAnswers}, {7000, "\x1b[?1036;1$y\x1b[5;5R\x1b[?62;c"}}, "\x1b[?1036;1$y\x1b[5;5R\x1b[?62;c", 4},
      {"a DA1 with answers missing closes the batch: the rest are the application's",
       {{6000, "\x1b[25;1R\x1b[?62;c"}, {6100, "\x1b[?1036;2$y"}}, "\x1b[?1036;2$y", 2},
  };
  // clang-format on
  for (const auto& c : cases) {
    Session s(StartBatch());
    for (const auto& [at, bytes] : c.arrivals) s.Arrive(at, bytes);
    s.Until(c.arrivals.back().first + 1000);
    EXPECT_EQ(s.app, c.app) << c.what;
    EXPECT_EQ(s.taken.answers.size(), c.taken) << c.what;
    EXPECT_FALSE(s.answers.Outstanding(c.arrivals.back().first + 1000)) << c.what;
  }
}

// An answer that comes a byte at a time is held from its latest byte on; bytes further apart
// than an Esc typed alone waits for are the user's, as such an Esc is.
TEST(Answers, AnAnswerArrivingAByteAtATimeIsTakenWhole) {
  const struct {
    int64_t everyMs;
    bool taken;
  } cases[] = {{25, true}, {50, true}, {100, true}, {Answers::PartialMs - 1, true}, {Answers::PartialMs + 50, false}};
  for (const auto& c : cases) {
    Session s(StartBatch());
    const std::string answers = "u1" + StartAnswers + "u2";
    for (size_t k = 0; k < answers.size(); ++k)
      s.Arrive(1000 + static_cast<int64_t>(k) * c.everyMs, answers.substr(k, 1));
    s.Until(1000 + static_cast<int64_t>(answers.size()) * c.everyMs + 1000);
    EXPECT_EQ(s.app, c.taken ? "u1u2" : answers) << c.everyMs << " ms a byte";
    EXPECT_EQ(s.taken.answers.size(), c.taken ? 4u : 0u) << c.everyMs << " ms a byte";
  }
}

// A terminal that answers the cursor's question but never DA1: the answer to a later batch's
// question shows the earlier batch's DA1 is not coming, and the earlier batch is given up.
TEST(Answers, ABatchIsGivenUpWhenALaterOneIsAnswered) {
  Session s(StartBatch());
  s.Arrive(10, "\x1b[25;1R");
  Questions again;
  again.cursor = 1;
  again.tag = 2;
  s.answers.Asked(again, 60000);
  s.Arrive(60010, "\x1b[24;1R");
  s.Arrive(60020, "\x1b[?1036;2$y");  // the start's mode, asked before, cannot come after
  EXPECT_EQ(s.app, "\x1b[?1036;2$y");
  ASSERT_EQ(s.taken.answers.size(), 2u);
  EXPECT_EQ(s.taken.answers[1].tag, 2);
  EXPECT_TRUE(s.answers.Outstanding(60020));  // the later batch, until its own DA1
}

// Each batch is closed by its own DA1; a later batch's questions are matched after the earlier.
TEST(Answers, BatchesAreAnsweredInOrder) {
  Answers answers;
  answers.Asked(StartBatch(), 0);
  Questions kitty;
  kitty.kitty = 1;
  kitty.tag = 2;
  answers.Asked(kitty, 10);
  Taken taken;
  EXPECT_EQ(Feed(answers, "\x1b[1;1R\x1b[?62c\x1b[?1u\x1b[?62c\x1b[?62c", 20, taken), "\x1b[?62c");
  ASSERT_EQ(taken.answers.size(), 4u);
  EXPECT_EQ(taken.answers[1].kind, Answer::Attributes);
  EXPECT_EQ(taken.answers[1].first, 62u);
  EXPECT_EQ(taken.answers[1].tag, 1);
  EXPECT_EQ(taken.answers[2].kind, Answer::KittyFlags);
  EXPECT_EQ(taken.answers[3].tag, 2);
}

// The start of an answer at the end of a read is held back for its rest a moment, then is the
// user's (an Esc typed alone).
TEST(Answers, AnAnswerCutShortIsHeldOnlyAMoment) {
  Answers answers;
  answers.Asked(StartBatch(), 0);
  Taken taken;
  size_t user = 0;
  EXPECT_EQ(Feed(answers, "ab\x1b[12;", 100, taken, &user), "ab\x1b[12;");
  EXPECT_EQ(user, 2u);
  EXPECT_GT(answers.WaitMs(100), 0);
  EXPECT_EQ(Feed(answers, "ab\x1b[12;1R", 120, taken, &user), "ab");
  EXPECT_EQ(user, 2u);
  EXPECT_EQ(answers.WaitMs(120), -1);

  Feed(answers, "\x1b", 200, taken, &user);
  EXPECT_EQ(user, 0u);
  Feed(answers, "\x1b", 200 + Answers::PartialMs, taken, &user);
  EXPECT_EQ(user, 1u);
}

TEST(Answers, KittysFlagsAreAskedOnlyWhereTheTerminalMaySpeakIt) {
  // clang-format off
  const struct {
    unsigned da1Class;
    const char* term;
    bool ask;
  } cases[] = {
      {6, "st-256color", false},     // st: CSI ? u would restore its cursor
      {1, "rxvt-unicode-256color", false},
      {1, "screen", false},
      {1, "tmux-256color", false},
      {6, "alacritty", true},
      {62, "xterm-kitty", true},
      {64, "xterm-256color", true},  // xterm ignores the question
      {6, nullptr, false},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(MaySpeakKitty(c.da1Class, c.term), c.ask) << (c.term ? c.term : "(no TERM)");
}

}  // namespace
}  // namespace platform::host
