// The headless machine. Keys move from the script into the BIOS ring only when the calculator
// looks for one, so a scenario reads like a user typing: a key arrives when it is waited for,
// unless the script says it was typed ahead or pressed during a computation.
#include "platform/headless/headless.h"

#include <cstring>

#include "platform/cp437.h"
#include "platform/kit.h"
#include "platform/machine.h"
#include "platform/memory.h"

namespace platform {
namespace headless {
namespace {

// Fixed capacities keep all of the scripted machine in static storage. What goes beyond them is
// dropped without a sign: a key in QueueKey, a console line, the tail of a long line, a release
// number. QueueKeys alone answers false, when a single script holds more than MaxScript keys.
constexpr int MaxScript = 4096;
constexpr int MaxConsole = 64;
constexpr int MaxConsoleLine = 256;
constexpr int MaxReleases = 64;
constexpr int PathCapacity = 4096;

struct ScriptedKey {
  uint16_t word;
  // OnWait leaves the script only through WaitForKey, OnPoll through KeyAvailable as well, and
  // WithPrevious in the same delivery as the key before it.
  Arrival when;
};

// Reset clears this with memset, so it must stay plain data, and all zeros must remain a valid
// starting state: no keys, no console lines, no kept parts.
struct Machine {
  uint16_t equipment;
  ScriptedKey script[MaxScript];
  // Keys from scriptHead up to scriptTail are still to come. Both only grow until Reset, so
  // MaxScript bounds the keys queued since then, not just those pending.
  int scriptHead, scriptTail;
  int starved, keyTests, bells, delays;
  uint32_t delayTotal;
  uint8_t console[MaxConsole][MaxConsoleLine];
  uint16_t consoleLength[MaxConsole];
  int consoleLines;
  char currentDir[PathCapacity];
  char dataDir[PathCapacity];
  uint16_t releases[MaxReleases];
  int releaseCount;
  bool residentCopy;
  uint16_t residentNumber;
  uint16_t goResidentAnswer;  // 0: it goes resident; else what GoResident returns
  bool resident;
  bool keepsParts;  // as inside tmux, where each activation is a process of its own
  uint8_t kept[KeptParts][KeptPartBytes];
  uint8_t keptCount[KeptParts];
  bool keptThere[KeptParts];
};

Machine Scripted;  // the machine as the test scripted it

// Moves the next scripted key, and every key typed ahead with it, into the BIOS ring.
void Deliver() {
  if (Scripted.scriptHead == Scripted.scriptTail) return;
  // The first key moves whatever its arrival; the loop then goes on only through WithPrevious
  // keys. With a, &b, c in the script, one call pushes a and b and leaves c.
  do {
    memory::RingPush(Scripted.script[Scripted.scriptHead].word);
    ++Scripted.scriptHead;
  } while (Scripted.scriptHead != Scripted.scriptTail &&
           Scripted.script[Scripted.scriptHead].when == Arrival::WithPrevious);
}

constexpr uint16_t EscWord = 0x011B;

void CopyPath(char* dst, std::string_view src) {
  // Two bytes are held back for the added slash and the NUL; a longer path is cut. "/tmp" is
  // stored as "/tmp/", while an empty path stays empty, which CopyOut then reports as no
  // directory.
  size_t n = src.size() < PathCapacity - 2 ? src.size() : PathCapacity - 2;
  std::memcpy(dst, src.data(), n);
  if (n && dst[n - 1] != '/') dst[n++] = '/';
  dst[n] = 0;
}

bool CopyOut(const char* src, char* path, uint16_t capacity) {
  const size_t n = std::strlen(src);
  // The capacity includes the NUL, so "/tmp/" needs 6. On failure the caller's buffer is left
  // untouched.
  if (n == 0 || n + 1 > capacity) return false;
  std::memcpy(path, src, n + 1);
  return true;
}

struct Named {
  const char* name;
  uint16_t word;
};

// Key words as a PC keyboard gives them (character low, scan code high).
// clang-format off
constexpr Named Keys[] = {
    {"Enter", 0x1C0D}, {"Esc", 0x011B},    {"Backspace", 0x0E08}, {"Tab", 0x0F09},
    {"Space", 0x3920}, {"Home", 0x4700},   {"Up", 0x4800},        {"PgUp", 0x4900},
    {"Left", 0x4B00},  {"Right", 0x4D00},  {"End", 0x4F00},       {"Down", 0x5000},
    {"PgDn", 0x5100},  {"Ins", 0x5200},    {"Del", 0x5300},       {"M-c", 0x2E00},
    {"C-h", 0x2308},   {"C-m", 0x320D},
};
// clang-format on

}  // namespace

void Reset() {
  memory::ResetMemory();
  std::memset(&Scripted, 0, sizeof Scripted);
  // Set after the memset, which would otherwise wipe it.
  Scripted.equipment = 0x0020;  // 80x25 colour
  KitInit();
}

void SetEquipment(uint16_t word) { Scripted.equipment = word; }

// Every cell first becomes a blank in attr; the text then replaces character bytes only, so the
// whole screen keeps that one attribute. Rows past 25 are ignored.
void LoadScreen(std::string_view text, uint8_t attr) {
  for (int i = 0; i < 80 * 25; ++i) {
    memory::Video[2 * i] = ' ';
    memory::Video[2 * i + 1] = attr;
  }
  int row = 0, column = 0;
  size_t i = 0;
  while (i < text.size() && row < 25) {
    if (text[i] == '\n') {
      ++row;
      column = 0;
      ++i;
      continue;
    }
    const char32_t cp = DecodeUtf8(text.data(), text.size(), i);
    // Characters past column 80 are still decoded, just not stored, so that i reaches the newline
    // and the next row starts in the right place.
    if (column < 80) memory::Video[(row * 80 + column) * 2] = UnicodeToCp437(cp);
    ++column;
  }
}

// Rows count from 1. The result always has 80 characters, trailing blanks included, or none at all
// for a row outside 1-25.
std::string ScreenRow(int row) {
  std::string out;
  if (row < 1 || row > 25) return out;
  for (int c = 0; c < 80; ++c) {
    char buf[4];
    out.append(buf, EncodeUtf8(Cp437ToUnicode[memory::Video[((row - 1) * 80 + c) * 2]], buf));
  }
  return out;
}

std::string ScreenText() {
  std::string out;
  for (int r = 1; r <= 25; ++r) {
    if (r > 1) out += '\n';
    out += ScreenRow(r);
  }
  return out;
}

// Column and row count from 1, two bytes to a cell and 160 to a row: column 3 of row 2 has its
// character at offset 164 and its attribute at 165.
uint8_t CellChar(int column, int row) { return PeekByte(ColourVideoSegment, (row - 1) * 160 + (column - 1) * 2); }
uint8_t CellAttr(int column, int row) { return PeekByte(ColourVideoSegment, (row - 1) * 160 + (column - 1) * 2 + 1); }

void PlaceCursor1(int column, int row) { SetCursor(static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1)); }
int CursorColumn() {
  uint8_t c, r;
  GetCursor(c, r);
  return c + 1;
}
int CursorRow() {
  uint8_t c, r;
  GetCursor(c, r);
  return r + 1;
}

void QueueKey(uint16_t keyWord, Arrival when) {
  if (Scripted.scriptTail < MaxScript) Scripted.script[Scripted.scriptTail++] = {keyWord, when};
}

// Names are case-sensitive, and 0xFFFF means that the name is no key.
uint16_t KeyWordByName(std::string_view name) {
  for (const Named& k : Keys)
    if (name == k.name) return k.word;
  // F1 to F10 have consecutive scan codes, so S-F3 gives 0x54 + 2 = 0x56 and the word 0x5600. A
  // bare "F" is too short to match and remains a letter.
  const auto fkey = [&](std::string_view prefix, uint8_t scanF1) -> uint16_t {
    if (name.substr(0, prefix.size()) != prefix) return 0xFFFF;
    const std::string_view rest = name.substr(prefix.size());
    if (rest.size() < 2 || rest[0] != 'F') return 0xFFFF;
    int n = 0;
    for (char c : rest.substr(1)) {
      if (c < '0' || c > '9') return 0xFFFF;
      n = n * 10 + (c - '0');
      // Tested after each digit, so a long run of digits cannot overflow n.
      if (n > 10) return 0xFFFF;
    }
    if (n < 1) return 0xFFFF;
    return static_cast<uint16_t>((scanF1 + n - 1) << 8);
  };
  for (auto [prefix, scan] :
       {std::pair<std::string_view, uint8_t>{"S-", 0x54}, {"M-", 0x68}, {"C-", 0x5E}, {"", 0x3B}}) {
    const uint16_t w = fkey(prefix, scan);
    if (w != 0xFFFF) return w;
  }
  return 0xFFFF;
}

// The whole script is parsed before anything is queued, so a script that is refused leaves the
// queue as it was.
bool QueueKeys(std::string_view script, std::string* error) {
  ScriptedKey parsed[MaxScript];
  int n = 0;
  size_t i = 0;
  while (i < script.size()) {
    while (i < script.size() && (script[i] == ' ' || script[i] == '\n' || script[i] == '\t')) ++i;
    if (i >= script.size()) break;
    size_t j = i;
    while (j < script.size() && script[j] != ' ' && script[j] != '\n' && script[j] != '\t') ++j;
    std::string_view token = script.substr(i, j - i);
    i = j;
    Arrival when = Arrival::OnWait;
    // A lone "&" or "~" is not a mark but the character itself, to be typed.
    if (token.size() > 1 && (token[0] == '&' || token[0] == '~')) {
      when = token[0] == '&' ? Arrival::WithPrevious : Arrival::OnPoll;
      token.remove_prefix(1);
    }
    const uint16_t word = KeyWordByName(token);
    if (word != 0xFFFF) {
      if (n == MaxScript) return false;
      parsed[n++] = {word, when};
      continue;
    }
    // A token that names no key is typed letter by letter, so "C-a", which is not in the table,
    // becomes three keys. The mark applies to the first alone: in "~12", 1 arrives on a poll and 2
    // on a wait.
    for (size_t k = 0; k < token.size(); ++k) {
      const unsigned char c = static_cast<unsigned char>(token[k]);
      if (c < 0x20 || c > 0x7E || n == MaxScript) {
        if (error) *error = std::string(token);
        return false;
      }
      // The scan code half of the word stays 0 for typed characters.
      parsed[n++] = {c, k == 0 ? when : Arrival::OnWait};
    }
  }
  for (int k = 0; k < n; ++k) QueueKey(parsed[k].word, parsed[k].when);
  return true;
}

int KeysPending() { return Scripted.scriptTail - Scripted.scriptHead; }
int KeysStarved() { return Scripted.starved; }
int KeyTests() { return Scripted.keyTests; }

std::vector<uint16_t> KeyboardBuffer() {
  uint16_t words[64];
  const int n = memory::RingContents(words, 64);
  return std::vector<uint16_t>(words, words + n);
}

int BellCount() { return Scripted.bells; }
int DelayCount() { return Scripted.delays; }
uint32_t DelayTotalMs() { return Scripted.delayTotal; }

std::vector<std::string> ConsoleLines() {
  std::vector<std::string> out;
  for (int i = 0; i < Scripted.consoleLines; ++i) {
    std::string line;
    for (int k = 0; k < Scripted.consoleLength[i]; ++k) {
      char buf[4];
      line.append(buf, EncodeUtf8(Cp437ToUnicode[Scripted.console[i][k]], buf));
    }
    out.push_back(line);
  }
  return out;
}

void ClearConsole() { Scripted.consoleLines = 0; }

void SetCurrentDirectory(std::string_view path) { CopyPath(Scripted.currentDir, path); }
void SetDataDirectory(std::string_view path) { CopyPath(Scripted.dataDir, path); }

std::vector<uint16_t> ReleaseRequests() {
  return std::vector<uint16_t>(Scripted.releases, Scripted.releases + Scripted.releaseCount);
}

void SetResidentCopy(bool resident, uint16_t number) {
  Scripted.residentCopy = resident;
  Scripted.residentNumber = number;
}

void KeepParts(bool keeps) { Scripted.keepsParts = keeps; }

std::vector<uint8_t> KeptPart(uint8_t part) {
  if (part >= KeptParts || !Scripted.keptThere[part]) return {};
  return std::vector<uint8_t>(Scripted.kept[part], Scripted.kept[part] + Scripted.keptCount[part]);
}

// Stores the part even while KeepParts is off, though ReadKept will not hand it out until it is
// on. Bytes past KeptPartBytes are cut.
void SetKeptPart(uint8_t part, const std::vector<uint8_t>& bytes) {
  if (part >= KeptParts) return;
  const size_t n = bytes.size() < KeptPartBytes ? bytes.size() : KeptPartBytes;
  std::memcpy(Scripted.kept[part], bytes.data(), n);
  Scripted.keptCount[part] = static_cast<uint8_t>(n);
  Scripted.keptThere[part] = true;
}

// Only the marks are cleared; the old bytes remain but neither KeptPart nor ReadKept returns them.
void ForgetKeptParts() { std::memset(Scripted.keptThere, 0, sizeof Scripted.keptThere); }

void SetGoResidentFails(bool fails) { Scripted.goResidentAnswer = fails ? 0xFFFF : 0; }
void SetGoResidentAnswer(uint16_t answer) { Scripted.goResidentAnswer = answer; }

void PressHotKey() { kit::CallPopupHook(); }
void RemoveResident() {
  // Cleared before the hook runs, so Resident() is already false inside it.
  Scripted.resident = false;
  kit::CallResidencyHook(true);
}

bool Resident() { return Scripted.resident; }

}  // namespace headless

using headless::Scripted;

uint16_t EquipmentWord() { return Scripted.equipment; }

bool KeyAvailable() {
  ++Scripted.keyTests;
  // Only an OnPoll key at the head of the script may arrive here, and only into an empty ring. An
  // OnWait key at the head holds back any OnPoll key behind it until WaitForKey takes it.
  if (memory::RingEmpty() && Scripted.scriptHead != Scripted.scriptTail &&
      Scripted.script[Scripted.scriptHead].when == headless::Arrival::OnPoll)
    headless::Deliver();
  return !memory::RingEmpty();
}

void WaitForKey() {
  if (!memory::RingEmpty()) return;
  headless::Deliver();
  // Still empty means that the script has run out. Esc is supplied so the caller gets a key
  // instead of blocking, and the starved count lets a test notice.
  if (memory::RingEmpty()) {
    ++Scripted.starved;
    memory::RingPush(headless::EscWord);
  }
}

uint16_t ReadKeyWord() {
  WaitForKey();
  return memory::RingPop();
}

void TeletypeOut(uint8_t ch) {
  if (ch == 7) ++Scripted.bells;
}

// Nothing really waits; the delay is only counted and summed.
void DelayMs(uint16_t milliseconds) {
  ++Scripted.delays;
  Scripted.delayTotal += milliseconds;
}

void ConsoleWriteLine(const uint8_t* text, uint16_t length) {
  if (Scripted.consoleLines == headless::MaxConsole) return;
  const uint16_t n = length < headless::MaxConsoleLine ? length : headless::MaxConsoleLine;
  std::memcpy(Scripted.console[Scripted.consoleLines], text, n);
  Scripted.consoleLength[Scripted.consoleLines++] = n;
}

bool CurrentDirectory(char* path, uint16_t capacity) { return headless::CopyOut(Scripted.currentDir, path, capacity); }
bool DataDirectory(char* path, uint16_t capacity) { return headless::CopyOut(Scripted.dataDir, path, capacity); }

int16_t FindResident(const uint8_t*, uint16_t& number) {
  number = Scripted.residentNumber;
  return Scripted.residentCopy ? -1 : 0;
}

// A nonzero scripted answer returns with nothing changed. Otherwise the call never returns:
// ProgramExit is thrown where a real program would end, and the test must catch it before going on
// to PressHotKey.
uint16_t GoResident(uint8_t, uint8_t, uint16_t, uint16_t) {
  if (Scripted.goResidentAnswer) return Scripted.goResidentAnswer;
  kit::InitKeyboardRing();
  Scripted.resident = true;
  kit::CallResidencyHook(false);
  throw headless::ProgramExit{0};
}

uint16_t RequestRelease(uint16_t number) {
  if (Scripted.releaseCount < headless::MaxReleases) Scripted.releases[Scripted.releaseCount++] = number;
  return 0;
}

bool ReadKept(uint8_t part, uint8_t* bytes, uint8_t count) {
  // The count must equal the stored one exactly: a part kept as 10 bytes is refused to a caller
  // asking for 12, whose buffer stays untouched.
  if (!Scripted.keepsParts || part >= KeptParts || !Scripted.keptThere[part] || Scripted.keptCount[part] != count)
    return false;
  std::memcpy(bytes, Scripted.kept[part], count);
  return true;
}

void WriteKept(uint8_t part, const uint8_t* bytes, uint8_t count) {
  // An oversized part is refused whole, unlike in SetKeptPart, and what was kept before stands.
  if (!Scripted.keepsParts || part >= KeptParts || count > KeptPartBytes) return;
  std::memcpy(Scripted.kept[part], bytes, count);
  Scripted.keptCount[part] = count;
  Scripted.keptThere[part] = true;
}

uint16_t ProgramParagraphs() { return 0x1000; }

void ExitProgram(int code) { throw headless::ProgramExit{code}; }

int StartMachine(int argc, char**) { return argc; }

}  // namespace platform
