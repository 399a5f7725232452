/*
 * Holds one process's copy of the kept parts, between the server options they are read from and
 * the tmux commands that write them back. TakeKept clears the table and fills it from KeptFormat's
 * expansion, so it has to come before WriteKept, whose pending values it would wipe. KeptChanges
 * then compares what was written with what was read. Nothing here runs tmux: callers get word
 * lists to pass on.
 */
#include "platform/tmux/kept.h"

#include <cstring>

#include "platform/machine.h"

namespace platform::tmux {
namespace {

struct Part {
  bool there = false;  // as read when the pop-up opened
  uint8_t count = 0;
  uint8_t bytes[KeptPartBytes] = {};
  bool written = false;  // by this activation
  uint8_t newCount = 0;
  uint8_t newBytes[KeptPartBytes] = {};
};

Part Parts[KeptParts];

std::string OptionName(int part) { return KeptOptionPrefix + std::to_string(part); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string ToHex(const uint8_t* bytes, size_t count) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += Digits[bytes[i] >> 4];
    text += Digits[bytes[i] & 15];
  }
  return text;
}

// "4f0a" gives 4F, 0A; "-" fails by its odd length. On false, bytes may still hold the pairs
// decoded before the bad one.
bool FromHex(std::string_view text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (text.empty() || text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return true;
}

std::string KeptFormat() {
  std::string format;
  for (int part = 0; part < KeptParts; ++part) {
    const std::string value = "#{" + OptionName(part) + "}";
    if (part) format += ' ';
    // Lower-case hexadecimal or "-": a value with a blank, a newline or a brace in it never
    // reaches the line read back.
    format += "#{?#{m/r:^[0-9a-f]+$," + value + "}," + value + ",-}";
  }
  return format;
}

void TakeKept(std::string_view words) {
  for (Part& p : Parts) p = Part{};
  size_t at = 0;
  for (int part = 0; part < KeptParts && at < words.size(); ++part) {
    while (at < words.size() && words[at] == ' ') ++at;
    size_t end = words.find(' ', at);
    if (end == std::string_view::npos) end = words.size();
    std::vector<uint8_t> bytes;
    // A word uses up its part's place even when it does not decode: "- 0a" leaves part 0 absent
    // and gives part 1 one byte.
    if (FromHex(words.substr(at, end - at), bytes) && bytes.size() <= KeptPartBytes) {
      Parts[part].there = true;
      Parts[part].count = static_cast<uint8_t>(bytes.size());
      std::memcpy(Parts[part].bytes, bytes.data(), bytes.size());
    }
    at = end;
  }
}

// Answers from what TakeKept read, not from a later WriteKept. On false, bytes is left untouched.
bool ReadKept(uint8_t part, uint8_t* bytes, uint8_t count) {
  if (part >= KeptParts || !Parts[part].there || Parts[part].count != count) return false;
  std::memcpy(bytes, Parts[part].bytes, count);
  return true;
}

void WriteKept(uint8_t part, const uint8_t* bytes, uint8_t count) {
  if (part >= KeptParts || count > KeptPartBytes) return;
  Part& p = Parts[part];
  p.written = true;
  p.newCount = count;
  std::memcpy(p.newBytes, bytes, count);
}

std::vector<std::string> KeptChanges() {
  std::vector<std::string> commands;
  for (int part = 0; part < KeptParts; ++part) {
    const Part& p = Parts[part];
    // A part this activation did not change is not written, so that another pop-up's change
    // to it, made while this one was open, stays.
    if (!p.written || (p.there && p.count == p.newCount && std::memcmp(p.bytes, p.newBytes, p.count) == 0)) continue;
    // Part 0 may have been skipped, so the list itself, not the index, tells whether a separator
    // is due.
    if (!commands.empty()) commands.push_back(";");
    for (const char* word : {"set-option", "-s"}) commands.push_back(word);
    commands.push_back(OptionName(part));
    // A part written with no bytes becomes "-", which TakeKept reads back as absent.
    commands.push_back(p.newCount ? ToHex(p.newBytes, p.newCount) : std::string("-"));
  }
  return commands;
}

// The list ends without a ";", so a caller adding commands puts its own first.
std::vector<std::string> KeptRemoval() {
  std::vector<std::string> commands;
  for (int part = 0; part < KeptParts; ++part) {
    if (part) commands.push_back(";");
    for (const char* word : {"set-option", "-s", "-u", "-q"}) commands.push_back(word);
    commands.push_back(OptionName(part));
  }
  return commands;
}

}  // namespace platform::tmux
