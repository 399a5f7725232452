// The scenario runner: parses a fixture, sets the headless machine up, runs each activation
// through popup::Popup and evaluates each group of checks when the calculator has read the
// keys before it. Checks run from popup::EntryWaitHook, so they see the screen as a user does
// while the calculator waits; the group after an activation's last keys runs after it returns.
#include "scenario.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/core.h"
#include "platform/cp437.h"
#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "popup/popup.h"

namespace scenario {

namespace {

namespace headless = platform::headless;
using core::Real48;

// Parse drops a line that gives no words, so args holds at least the name and Check may read
// args[0] without a test.
struct Directive {
  int line = 0;
  std::vector<std::string> args;  // the directive's name first; quoted texts without quotes
};

// Keys are queued before the pop-up starts; checks wait until the calculator has read the keys of
// this step and of all steps before it.
struct Step {
  int line = 0;      // of the keys line; that of "popup" for the first step
  std::string keys;  // empty for the checks right after "popup"
  std::vector<Directive> checks;
};

// Parse adds a first step with no keys along with the activation, so steps is never empty and
// front() and back() can be used on it.
struct Activation {
  int cursorColumn = 0, cursorRow = 0;  // where the hot key finds the cursor; 0: where it is
  std::vector<Step> steps;
};

// Parse only collects here and touches no machine state. The set lines stay as text until Execute
// has reset the machine.
struct Fixture {
  std::string screen;
  uint8_t attr = 0x07;
  int cursorColumn = 1, cursorRow = 1;
  bool swapF1F10 = false, mono = false;
  std::vector<Directive> sets;
  std::vector<Activation> activations;
};

// Splits a line into blank-separated words; a word that starts with '"' runs to the next '"'
// that ends the line or stands before a blank, so texts may hold blanks and inner quotes.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Trailing blanks end here. Without this test they would add an empty word, and directives are
    // told apart by their number of words.
    if (i >= line.size()) break;
    if (line[i] == '"') {
      // With "a"b" the middle quote stands before a letter, so the word is a"b. A text that is
      // never closed runs to the end of the line, and "" gives an empty word.
      size_t j = i + 1;
      while (j < line.size() &&
             !(line[j] == '"' && (j + 1 == line.size() || line[j + 1] == ' ' || line[j + 1] == '\t')))
        ++j;
      words.push_back(line.substr(i + 1, j - i - 1));
      i = j + 1;
    } else {
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
      words.push_back(line.substr(i, j - i));
      i = j;
    }
  }
  return words;
}

std::string At(int line) { return "line " + std::to_string(line) + ": "; }

// Refuses trailing characters, so "12x" fails, and leaves out alone on failure. The range takes in
// signed and unsigned 16-bit values; a number too long for strtol comes back at the limit of long
// and falls outside it.
bool ParseInt(const std::string& s, int& out, int base = 10) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, base);
  if (*end != 0 || v < -32768 || v > 65535) return false;
  out = static_cast<int>(v);
  return true;
}

// Goes through core::TextToReal, so a register set by a fixture holds the Real48 that core itself
// makes of the text.
bool ParseReal(const std::string& s, Real48& out) {
  return core::TextToReal(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int>(s.size()), out);
}

// Gathers every error instead of stopping at the first. A directive is matched by name, word count
// and place: "cursor 16 1" is set-up before the first "popup" and a check after it.
std::string Parse(std::string_view text, Fixture& f) {
  std::string errors;
  std::istringstream in{std::string(text)};
  std::string line;
  int number = 0;
  bool inScreen = false;
  int screenRows = 0;
  while (std::getline(in, line)) {
    // Counts screen rows, comments and blank lines too, so messages give the line as an editor
    // shows it.
    ++number;
    // RunFile reads in binary and getline removes only the newline. With a carriage return left
    // on, "end" would not close the screen.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Handled before the line is split, so a row's blanks, quotes and "#" are kept as text.
    // Comments and blank lines are errors inside a screen.
    if (inScreen) {
      if (line == "end") {
        inScreen = false;
      } else if (!line.empty() && line[0] == '|') {
        if (++screenRows > 25) errors += At(number) + "more than 25 screen rows\n";
        f.screen += line.substr(1) + "\n";
      } else {
        errors += At(number) + "a screen row starts with '|' (or \"end\" closes the screen)\n";
      }
      continue;
    }
    Directive d{number, Words(line)};
    if (d.args.empty() || d.args[0][0] == '#') continue;
    const std::string& name = d.args[0];
    const size_t n = d.args.size();
    if (name == "screen" && n == 1) {
      inScreen = true;
    } else if (name == "attr" && n == 2 && f.activations.empty()) {
      int a = 0;
      if (!ParseInt(d.args[1], a, 16) || a < 0 || a > 255) errors += At(number) + "attr takes a hex byte\n";
      f.attr = static_cast<uint8_t>(a);
    } else if (name == "cursor" && n == 3 && f.activations.empty()) {
      if (!ParseInt(d.args[1], f.cursorColumn) || !ParseInt(d.args[2], f.cursorRow))
        errors += At(number) + "cursor takes a column and a row\n";
    } else if (name == "set" && n == 3 && f.activations.empty()) {
      f.sets.push_back(d);
    } else if (name == "option" && n == 2 && f.activations.empty() && (d.args[1] == "S" || d.args[1] == "mono")) {
      (d.args[1] == "S" ? f.swapF1F10 : f.mono) = true;
    } else if (name == "popup" && (n == 1 || n == 3)) {
      Activation a;
      if (n == 3 && (!ParseInt(d.args[1], a.cursorColumn) || !ParseInt(d.args[2], a.cursorRow)))
        errors += At(number) + "popup takes the cursor's column and row, or nothing\n";
      f.activations.push_back(a);
      // Gives checks that come straight after "popup" a step to belong to; its threshold is 0
      // keys.
      f.activations.back().steps.push_back({number, "", {}});
    } else if (name == "keys" && n >= 2 && !f.activations.empty()) {
      // Takes the raw rest of the line, not args, because Words would strip quotes that may be
      // keys themselves.
      std::string keys = line.substr(line.find("keys") + 4);
      f.activations.back().steps.push_back({number, keys, {}});
    } else if (!f.activations.empty()) {
      // Check names are not verified here. A misspelt one, or a set-up line placed too late such
      // as "attr 07", is reported by Runner::Check when its step is due.
      f.activations.back().steps.back().checks.push_back(d);
    } else {
      errors += At(number) + "not a set-up directive: " + line + "\n";
    }
  }
  // Reported without a line number, since these show only once the whole text has been read.
  if (inScreen) errors += "the screen has no \"end\"\n";
  if (f.activations.empty()) errors += "no \"popup\": nothing runs\n";
  return errors;
}

// ---- Reading the machine -----------------------------------------------------------------

// Cells as UTF-8, for messages.
std::string Cells(int column, int row, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    // Cells run row by row, 80 to a row, two bytes each with the character first. Column 64 of row
    // 12 is cell 11 * 80 + 63 = 943, its character at byte 1886. A count past column 80 goes on
    // into the next row.
    const int at = (row - 1) * 80 + (column - 1) + i;
    if (at < 0 || at >= 80 * 25) break;
    char buf[4];
    out.append(buf, platform::EncodeUtf8(platform::Cp437ToUnicode[platform::memory::Video[2 * at]], buf));
  }
  return out;
}

// A UTF-8 text as code page 437 bytes.
std::string ToCp437(const std::string& utf8) {
  std::string out;
  // DecodeUtf8 moves i past the character it reads, which is what ends the loop. The result has
  // one byte a character, so its size is a number of screen cells.
  size_t i = 0;
  while (i < utf8.size())
    out += static_cast<char>(platform::UnicodeToCp437(platform::DecodeUtf8(utf8.data(), utf8.size(), i)));
  return out;
}

// Removes blanks only, not tabs. The early return for an all-blank text keeps npos out of the
// arithmetic below.
std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Trimmed display text of a value.
std::string Shown(Real48 value) {
  // Uses the pop-up's own formatter, so checks compare the digits a user would see and not the
  // exact Real48 value.
  core::Line text;
  popup::FormatNumber(value, text);
  return Trim(std::string(reinterpret_cast<const char*>(text.Data()), text.Length()));
}

// Padding blanks are kept; callers that want to ignore them trim the result.
std::string LabelText(const core::Label& label) {
  std::string out;
  for (int i = 0; i < label.Length(); ++i) {
    char buf[4];
    out.append(buf, platform::EncodeUtf8(platform::Cp437ToUnicode[label[i]], buf));
  }
  return out;
}

// Columns and rows count from 1, as Cells takes them.
struct FieldCells {
  const char* name;
  int column, row, width;
};
// clang-format off
constexpr FieldCells Fields[] = {
    {"X", 64, 12, 11},        {"Memory", 18, 13, 11}, {"N", 18, 14, 11},  {"Rate", 18, 15, 11},
    {"Mode", 22, 16, 7},      {"Constant", 40, 13, 11}, {"ConstantLabel", 38, 13, 3},
    {"PV", 40, 14, 11},       {"FV", 40, 15, 11},     {"PMT", 40, 16, 11},
};
// clang-format on

struct RealRegister {
  // Points at core's live variables, so one table serves both the reads in Check and the writes in
  // Execute.
  const char* name;
  Real48* value;
};
// clang-format off
const RealRegister RealRegisters[] = {
    {"X", &core::X},   {"Y", &core::Y},   {"Memory", &core::Memory}, {"N", &core::N},
    {"Rate", &core::Rate}, {"PV", &core::PV}, {"FV", &core::FV},     {"PMT", &core::PMT},
    {"Constant", &core::Constant},
};
// clang-format on

Real48* FindReal(const std::string& name) {
  // The match is exact, case included. On nullptr callers go on to the names that hold no Real48,
  // such as Mode and ConstantOp.
  for (const RealRegister& r : RealRegisters)
    if (name == r.name) return r.value;
  return nullptr;
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// ---- The run ------------------------------------------------------------------------------

struct Runner {
  // Borrowed from the caller of Execute and must outlive the run. Notify dereferences it without a
  // null test, so it has to be set before the first activation.
  const Observer* observe = nullptr;
  std::string failures;
  // The activation being run.
  int activation = 0;
  const Activation* current = nullptr;
  // Runs parallel to current->steps and never decreases. "popup", "keys 12 +", "keys 3 Enter" give
  // 0, 3, 5.
  std::vector<int> thresholds;        // keys read before each step's checks
  std::vector<std::string> keyNames;  // every key of the activation, in order
  // First step whose checks have not run. It only moves forward within an activation, so no group
  // is evaluated twice.
  size_t nextStep = 0;
  int queued = 0;    // keys put in the script for this activation
  int reported = 0;  // keys already named to the observer
  std::vector<uint8_t> videoBefore;
  int bellsBefore = 0;

  void Fail(int line, const std::string& what) { failures += At(line) + what + "\n"; }

  // A queued key is still in the script, waiting in the BIOS ring, or read. With 5 queued, 1
  // pending and 2 in the ring, 2 have been read. Keys in the ring have left the script but the
  // calculator has not seen them, so they must be subtracted too.
  int KeysRead() const {
    uint16_t words[64];
    const int inRing = platform::memory::RingContents(words, 64);
    return queued - headless::KeysPending() - inRing;
  }

  void Notify(bool ended) {
    // The default observer is an empty std::function, and calling that would throw.
    if (!*observe) return;
    // The limit keeps the index below inside keyNames should the machine count more keys than were
    // named.
    const int read = std::min<int>(KeysRead(), static_cast<int>(keyNames.size()));
    std::string keys;
    for (int i = reported; i < read; ++i) keys += (keys.empty() ? "" : " ") + keyNames[i];
    reported = read;
    (*observe)({activation, keys, ended});
  }

  void Check(const Directive& d);
  // Several steps can fall due at one wait, since the help viewer and the error display read keys
  // without an entry wait. With thresholds 0, 3, 5 and 5 keys read, the last two groups both run,
  // on the same screen. Testing for equality would miss the 3.
  void CheckSteps(int keysRead) {
    while (nextStep < current->steps.size() && thresholds[nextStep] <= keysRead) {
      for (const Directive& d : current->steps[nextStep].checks) Check(d);
      ++nextStep;
    }
  }
  void RunActivation(const Activation& a);
};

// The hook takes no arguments, so it finds its Runner here. Set only while popup::Popup runs,
// which allows one Runner at a time.
Runner* running = nullptr;

// The observer is told of the keys before their checks run. A second wait with no new key reports
// an empty key list and repeats no checks.
void OnEntryWait() {
  Runner& r = *running;
  r.Notify(false);
  r.CheckSteps(r.KeysRead());
}

// A failed check adds a line and the run goes on, so one run shows every mismatch. A known name
// with the wrong number of words ends in the last branch as "not a check".
void Runner::Check(const Directive& d) {
  const std::vector<std::string>& a = d.args;
  const std::string& name = a[0];
  const size_t n = a.size();
  int column = 0, row = 0, count = 0;
  if (name == "row" && (n == 3 || n == 4)) {
    column = 1;
    if (!ParseInt(a[1], row) || (n == 4 && !ParseInt(a[2], column)) || row < 1 || row > 25 || column < 1 || column > 80)
      return Fail(d.line, "row takes a row, an optional column and a text");
    const std::string& want = a[n - 1];
    // Compared as code page 437, where one byte is one cell; the UTF-8 length would be too large
    // for box characters and the like.
    const std::string bytes = ToCp437(want);
    // The text must end within its row: from column 63, 18 characters give 62 + 18 = 80 and fit,
    // 19 do not.
    bool same = column - 1 + static_cast<int>(bytes.size()) <= 80;
    for (size_t i = 0; same && i < bytes.size(); ++i)
      same = headless::CellChar(column + static_cast<int>(i), row) == static_cast<uint8_t>(bytes[i]);
    if (!same)
      Fail(d.line, "row " + a[1] + " from column " + std::to_string(column) + ": expected " + Quote(want) + ", found " +
                       Quote(Cells(column, row, static_cast<int>(bytes.size()))));
  } else if (name == "field" && n == 3) {
    for (const FieldCells& f : Fields) {
      if (a[1] != f.name) continue;
      const std::string found = Trim(Cells(f.column, f.row, f.width));
      if (found != Trim(a[2])) Fail(d.line, "field " + a[1] + ": expected " + Quote(a[2]) + ", found " + Quote(found));
      return;
    }
    Fail(d.line, "no field " + a[1]);
  } else if ((name == "tape" || name == "entry") && (n == 3 || n == 4)) {
    if (!ParseInt(a[1], row) || row < 1 || row > 10) return Fail(d.line, name + " takes a row 1 to 10");
    // The tape's index is also its screen row, and the range test above guards both uses. "tape"
    // reads what is drawn there, "entry" what is stored, so the two can tell a drawing error from
    // a wrong value.
    const core::TapeEntry& e = core::ResultTape[row];
    const std::string value = name == "tape" ? Trim(Cells(64, row, 11)) : Shown(e.value);
    const std::string label = name == "tape" ? Cells(76, row, 3) : LabelText(e.label);
    if (value != Trim(a[2]))
      Fail(d.line, name + " " + a[1] + " value: expected " + Quote(a[2]) + ", found " + Quote(value));
    if (n == 4 && Trim(label) != Trim(a[3]))
      Fail(d.line, name + " " + a[1] + " label: expected " + Quote(a[3]) + ", found " + Quote(label));
  } else if (name == "register" && n == 3) {
    std::string found;
    if (Real48* r = FindReal(a[1])) {
      found = Shown(*r);
      if (found != Trim(a[2])) Fail(d.line, "register " + a[1] + ": expected " + a[2] + ", found " + found);
    } else if (a[1] == "PendingOp" || a[1] == "ConstantOp") {
      // Codes are compared as decimal text, so "07" does not match 7.
      const int v = a[1] == "PendingOp" ? core::PendingOp : core::ConstantOp;
      if (std::to_string(v) != a[2])
        Fail(d.line, "register " + a[1] + ": expected " + a[2] + ", found " + std::to_string(v));
    } else if (a[1] == "ConstantLabel") {
      found = LabelText(core::ConstantLabel);
      // Not trimmed, unlike the label of a tape entry: a stored "PV " needs its blank in the
      // fixture's quoted text.
      if (found != a[2]) Fail(d.line, "register ConstantLabel: expected " + Quote(a[2]) + ", found " + Quote(found));
    } else if (a[1] == "Mode") {
      if (std::string(1, core::AnnuityMode) != a[2])
        Fail(d.line, "register Mode: expected " + a[2] + ", found " + core::AnnuityMode);
    } else {
      Fail(d.line, "no register " + a[1]);
    }
  } else if (name == "attr" && n == 4) {
    int want = 0;
    if (!ParseInt(a[1], column) || !ParseInt(a[2], row) || !ParseInt(a[3], want, 16))
      return Fail(d.line, "attr takes a column, a row and a hex byte");
    const int found = headless::CellAttr(column, row);
    if (found != want) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "attr at (%d,%d): expected %02X, found %02X", column, row, want, found);
      Fail(d.line, buf);
    }
  } else if (name == "cursor" && n == 3) {
    if (!ParseInt(a[1], column) || !ParseInt(a[2], row)) return Fail(d.line, "cursor takes a column and a row");
    if (headless::CursorColumn() != column || headless::CursorRow() != row)
      Fail(d.line, "cursor: expected " + a[1] + " " + a[2] + ", found " + std::to_string(headless::CursorColumn()) +
                       " " + std::to_string(headless::CursorRow()));
  } else if (name == "buffer" && n == 2) {
    std::string found;
    bool plain = true;
    for (uint16_t w : headless::KeyboardBuffer()) {
      // The low byte of a key word is its character, the high byte its scan code. 0x0035 is a
      // plain "5"; 0x0635 gives the same text but clears plain.
      found += static_cast<char>(w & 0xFF);
      plain = plain && (w >> 8) == 0;
    }
    if (found != ToCp437(a[1])) Fail(d.line, "buffer: expected " + Quote(a[1]) + ", found " + Quote(found));
    if (!plain) Fail(d.line, "buffer: a key has a scan code");
  } else if (name == "head" && n == 2 && a[1] == "start") {
    if (platform::PeekWord(platform::BiosDataSegment, platform::KbdHead) !=
        platform::PeekWord(platform::BiosDataSegment, platform::KbdStart))
      Fail(d.line, "the buffer's head is not at its start");
  } else if (name == "screen" && n == 2 && a[1] == "unchanged") {
    for (size_t i = 0; i < videoBefore.size(); ++i) {
      if (platform::memory::Video[i] != videoBefore[i]) {
        // Two bytes make a cell: byte 1887 is in cell 943, which is column 943 % 80 + 1 = 64 and
        // row 943 / 80 + 1 = 12. Only the first difference is reported.
        const int cell = static_cast<int>(i / 2);
        return Fail(d.line, "video memory changed at byte " + std::to_string(i) + " (column " +
                                std::to_string(cell % 80 + 1) + ", row " + std::to_string(cell / 80 + 1) + ")");
      }
    }
  } else if (name == "bells" && n == 2) {
    if (!ParseInt(a[1], count)) return Fail(d.line, "bells takes a count");
    // The machine's bell count runs on across activations, so the count at the start is taken off.
    // Releases, below, are compared as a total for the whole run.
    const int rung = headless::BellCount() - bellsBefore;
    if (rung != count) Fail(d.line, "bells: expected " + a[1] + ", found " + std::to_string(rung));
  } else if (name == "releases" && n == 2) {
    if (!ParseInt(a[1], count)) return Fail(d.line, "releases takes a count");
    const std::vector<uint16_t> asked = headless::ReleaseRequests();
    if (static_cast<int>(asked.size()) != count)
      Fail(d.line, "releases: expected " + a[1] + ", found " + std::to_string(asked.size()));
    for (uint16_t number : asked)
      if (number != popup::TsrIdNumber) Fail(d.line, "a release request names copy " + std::to_string(number));
  } else {
    Fail(d.line, "not a check: " + name);
  }
}

// Queues the keys of all steps first, because popup::Popup returns only when the activation is
// over. Checks meanwhile run from the hook, and those left over run at the end.
void Runner::RunActivation(const Activation& a) {
  current = &a;
  if (a.cursorColumn != 0) headless::PlaceCursor1(a.cursorColumn, a.cursorRow);
  // The application has read whatever the last exit typed before the hot key comes again.
  platform::memory::RingClear();
  thresholds.clear();
  keyNames.clear();
  nextStep = 0;
  reported = 0;
  const int before = headless::KeysPending();
  for (const Step& s : a.steps) {
    std::string error;
    if (!headless::QueueKeys(s.keys, &error)) Fail(s.line, "a key name that is not one: " + error);
    for (const std::string& word : Words(s.keys)) {
      // A leading "&" or "~" says how a key is delivered and is not part of its name; standing
      // alone it is the key itself. A word that names no key is spelt out, so "&12" gives 1 and 2
      // while "&Enter" gives Enter.
      const std::string token = word.size() > 1 && (word[0] == '&' || word[0] == '~') ? word.substr(1) : word;
      if (headless::KeyWordByName(token) != 0xFFFF)
        keyNames.push_back(token);
      else
        for (char c : token) keyNames.push_back(std::string(1, c));
    }
    // Measured after this step's keys are queued, so it includes those of the steps before.
    thresholds.push_back(headless::KeysPending() - before);
  }
  queued = headless::KeysPending() - before;
  // Taken after the cursor and the keys are in place, so a difference found later arose during the
  // pop-up.
  videoBefore.assign(platform::memory::Video, platform::memory::Video + platform::VideoBytes);
  bellsBefore = headless::BellCount();
  const int starvedBefore = headless::KeysStarved();

  // Must be set before the hook is installed, since OnEntryWait dereferences it; the two are
  // undone in reverse order.
  running = this;
  popup::EntryWaitHook = OnEntryWait;
  popup::Popup();
  popup::EntryWaitHook = nullptr;
  running = nullptr;

  Notify(true);
  // Faults of the activation as a whole are reported at its "popup" line.
  const int line = a.steps.front().line;
  if (headless::KeysStarved() != starvedBefore)
    Fail(line, "the calculator waited for a key that the fixture does not give (the machine answered Esc)");
  if (headless::KeysPending() != 0)
    Fail(line, std::to_string(headless::KeysPending()) + " keys were left unread after the exit");
  // The checks after the exit, and any the calculator never reached while it ran.
  while (nextStep < a.steps.size()) {
    // Thresholds no longer matter, as no more keys will be read. Running every remaining group
    // means a check cannot be skipped silently when the calculator exits early.
    for (const Directive& d : a.steps[nextStep].checks) Check(d);
    ++nextStep;
  }
}

std::string Execute(const Fixture& f, const Observer& observe) {
  Runner r;
  r.observe = &observe;
  PrepareMachine();
  if (f.mono) {
    // PrepareMachine has already run ScreenSetup with the equipment as reset, so it must run again
    // after the change.
    headless::SetEquipment(0x0030);
    popup::ScreenSetup();
  }
  if (f.swapF1F10) {
    popup::FunctionKeyTable.Set(0, 0x44);
    popup::FunctionKeyTable.Set(9, 0x3B);
  }
  headless::LoadScreen(f.screen, f.attr);
  headless::PlaceCursor1(f.cursorColumn, f.cursorRow);
  // Applied in fixture order after the reset, so a register set twice keeps the later value.
  for (const Directive& d : f.sets) {
    const std::string& name = d.args[1];
    const std::string& value = d.args[2];
    int code = 0;
    if (Real48* reg = FindReal(name)) {
      if (!ParseReal(value, *reg)) r.Fail(d.line, "not a number: " + value);
    } else if (name == "ConstantOp" && ParseInt(value, code)) {
      core::ConstantOp = static_cast<int16_t>(code);
    } else if (name == "ConstantLabel") {
      const std::string bytes = ToCp437(value);
      core::ConstantLabel.Assign(
          core::Chars(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int16_t>(bytes.size())));
      // Fills a short label with blanks, so "%" is stored as "%" and two blanks.
      core::ConstantLabel.PadTo(3);
    } else if (name == "Mode" && (value == "A" || value == "B")) {
      core::AnnuityMode = value[0];
    } else {
      // Also reached by a known name with an unusable value, such as "set Mode C" or a ConstantOp
      // that is no number.
      r.Fail(d.line, "cannot set " + name + " to " + value);
    }
  }
  // Running on with a register not set as asked would only add misleading check failures.
  if (!r.failures.empty()) return r.failures;
  for (const Activation& a : f.activations) {
    ++r.activation;
    // The machine is not prepared again between activations, so registers and tape carry over as
    // the last one left them.
    r.RunActivation(a);
  }
  return r.failures;
}

}  // namespace

void PrepareMachine() {
  // The reset comes first, as the calls after it set up state on the machine it leaves. Machine
  // and registers are global, so this also clears what an earlier fixture left behind.
  headless::Reset();
  core::InitRegisters();
  popup::LoadKeyTable();
  popup::ScreenSetup();
  popup::InitFrameChars();
}

std::string Run(std::string_view fixture, const Observer& observe) {
  Fixture f;
  const std::string errors = Parse(fixture, f);
  // A fixture with any parse error is not run at all.
  if (!errors.empty()) return errors;
  return Execute(f, observe);
}

std::string RunFile(const std::string& path, const Observer& observe) {
  std::ifstream in(path, std::ios::binary);
  // Returned like a failed check, so a test that expects "" fails on a missing file.
  if (!in) return "cannot read " + path + "\n";
  std::ostringstream text;
  text << in.rdbuf();
  return Run(text.str(), observe);
}

std::vector<std::string> FixtureFiles(const std::string& directory, const std::string& prefix) {
  std::vector<std::string> files;
  std::error_code ec;
  // With the error code, a directory that cannot be opened gives an empty list instead of an
  // exception; callers that need fixtures must test for that.
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".txt" && name.compare(0, prefix.size(), prefix) == 0)
      files.push_back(entry.path().string());
  }
  // Directory order is unspecified; sorting keeps runs and test names in a stable order.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace scenario
