// helpc: builds the two help files, Quorvel.HFT and Quorvel.HFX, from the readable help text.
//
//   helpc SOURCE OUTDIR
//
// The source is UTF-8 text, one directive or text line a line:
//
//   @# a remark                 ignored, anywhere
//   @topic Name                 starts a topic; names up to 19 characters, unique ignoring
//                               the case of a-z (lookups ignore it too)
//   @see Name                   a related topic of the one just started, before its text;
//                               at most 6, each naming a topic of the file
//   @contents                   in a topic's text: the numbered list of every topic, in two
//                               columns (the number is what F10 opens from the display)
//   anything else               a line of the topic's text
//
// In text lines {key}, {head} and {note} switch to a colour for keys, headings and warnings,
// {/} switches back to the page's own colour, and {{ is a brace. Blank lines at the end of a
// topic are dropped. The limits are the viewer's, from help/format.h: 60 characters a line,
// colour codes counted, 200 lines a topic, 200 topics. Anything that would not show as written
// is an error, reported as SOURCE:LINE: message, and no file is written.
//
// The topics go into the topic file one after another, in the order of the source, and the
// index lists them in that order; its entries after the last topic are vacant. CR LF ends
// each line of the index.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "help/format.h"
#include "platform/cp437.h"

namespace {

using namespace help;

std::string Number(int n) { return std::to_string(n); }
std::string Byte(uint8_t b) { return std::string(1, static_cast<char>(b)); }

struct Colour {
  const char* name;
  int attribute;
};
// On the page's black on cyan: keys in blue, warnings in red, headings as white on blue.
constexpr Colour Colours[] = {{"key", 0x31}, {"head", 0x1F}, {"note", 0x34}};

struct Topic {
  std::string name;  // code page 437
  int line = 0;      // where it starts in the source
  std::vector<std::string> related;
  std::vector<int> relatedLines;
  std::vector<std::string> text;
  std::vector<int> textLines;
};

std::string sourceName;
int errors = 0;

void Error(int line, const std::string& message) {
  std::cerr << sourceName << ":" << line << ": " << message << "\n";
  ++errors;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// UTF-8 to code page 437; false for a character code page 437 does not have, or one of the
// two bytes the topic file reserves.
bool ToCp437(const std::string& utf8, std::string& out, int line) {
  out.clear();
  size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = platform::DecodeUtf8(utf8.data(), utf8.size(), i);
    const unsigned char b = platform::UnicodeToCp437(cp);
    if (cp < 0x20) {
      Error(line, "a control character");
      return false;
    }
    if (b == '?' && cp != U'?') {
      Error(line, "a character code page 437 does not have");
      return false;
    }
    if (b == LineEnd || b == TopicEnd) {
      Error(line, "a character the topic file reserves (code " + Number(LineEnd) + " or " + Number(TopicEnd) + ")");
      return false;
    }
    out.push_back(static_cast<char>(b));
  }
  return true;
}

// The colour names of a text line turned into colour codes.
bool ExpandColours(const std::string& in, std::string& out, int line) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == Caret) {
      Error(line, "a caret would start a colour code; use {key}, {head}, {note} and {/}");
      return false;
    }
    if (c != '{') {
      out.push_back(c);
      continue;
    }
    if (i + 1 < in.size() && in[i + 1] == '{') {
      out.push_back('{');
      ++i;
      continue;
    }
    const size_t close = in.find('}', i);
    if (close == std::string::npos) {
      Error(line, "a colour name without its closing brace");
      return false;
    }
    const std::string name = in.substr(i + 1, close - i - 1);
    if (name == "/") {
      out += Byte(Caret) + Byte(Caret);  // no number: back to the line's own colour
    } else {
      bool known = false;
      for (const Colour& colour : Colours)
        if (name == colour.name) {
          out += Byte(Caret) + Number(colour.attribute) + Byte(Caret);
          known = true;
        }
      if (!known) {
        Error(line, "no colour named {" + name + "}");
        return false;
      }
    }
    i = close;
  }
  return true;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
  return s;
}

bool ReadName(const std::string& utf8, std::string& out, int line) {
  if (!ToCp437(utf8, out, line)) return false;
  if (out.empty()) {
    Error(line, "an empty topic name");
    return false;
  }
  if (std::cmp_greater(out.size(), NameLength)) {
    Error(line, "a topic name longer than " + Number(NameLength) + " characters");
    return false;
  }
  // The index is a text file: these would end its line or the whole file.
  if (out.find_first_of(Byte(LF) + Byte(CR) + Byte(CtrlZ)) != std::string::npos) {
    Error(line, "a character a topic name cannot hold (code " + Number(LF) + ", " + Number(CR) + " or " +
                    Number(CtrlZ) + ")");
    return false;
  }
  return true;
}

std::vector<Topic> Parse(std::istream& in) {
  std::vector<Topic> topics;
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    raw = TrimRight(raw);
    if (raw.rfind("@#", 0) == 0) continue;
    if (raw.rfind("@topic ", 0) == 0) {
      Topic t;
      t.line = line;
      if (ReadName(raw.substr(7), t.name, line))
        topics.push_back(t);
      else
        topics.push_back(Topic{"?", line, {}, {}, {}, {}});
      continue;
    }
    if (raw.rfind("@see ", 0) == 0) {
      if (topics.empty() || !topics.back().text.empty()) {
        Error(line, "@see belongs right after its @topic");
        continue;
      }
      std::string name;
      if (ReadName(raw.substr(5), name, line)) {
        topics.back().related.push_back(name);
        topics.back().relatedLines.push_back(line);
      }
      continue;
    }
    if (raw == "@contents") {
      if (topics.empty())
        Error(line, "@contents outside a topic");
      else {
        topics.back().text.push_back("\x01");  // filled in once every topic is known
        topics.back().textLines.push_back(line);
      }
      continue;
    }
    if (!raw.empty() && raw[0] == '@') {
      Error(line, "no directive " + raw.substr(0, raw.find(' ')));
      continue;
    }
    if (topics.empty()) {
      if (!raw.empty()) Error(line, "text before the first @topic");
      continue;
    }
    std::string text, expanded;
    if (!ToCp437(raw, text, line) || !ExpandColours(text, expanded, line)) continue;
    if (std::cmp_greater(expanded.size(), LineLength))
      Error(line, "a line of " + std::to_string(expanded.size()) + " characters, colour codes counted (" +
                      Number(LineLength) + " at most)");
    topics.back().text.push_back(expanded);
    topics.back().textLines.push_back(line);
  }
  return topics;
}

// The contents list: topic numbers down two columns.
std::vector<std::string> Contents(const std::vector<Topic>& topics) {
  std::vector<std::string> lines;
  const size_t rows = (topics.size() + 1) / 2;
  for (size_t r = 0; r < rows; ++r) {
    std::string row;
    for (size_t c = 0; c < 2; ++c) {
      const size_t i = c * rows + r;
      if (i >= topics.size()) break;
      std::string number = std::to_string(i + 1);
      number.insert(0, number.size() < 3 ? 3 - number.size() : 0, ' ');
      std::string cell = number + " " + topics[i].name;
      if (c == 0) cell.resize(30, ' ');
      row += cell;
    }
    lines.push_back(TrimRight(row));
  }
  return lines;
}

void Check(std::vector<Topic>& topics) {
  if (topics.empty()) Error(1, "no topics");
  if (std::cmp_greater(topics.size(), IndexSize))
    Error(topics[IndexSize].line, "more than " + Number(IndexSize) + " topics");
  for (size_t i = 0; i < topics.size(); ++i)
    for (size_t k = 0; k < i; ++k)
      if (Upper(topics[i].name) == Upper(topics[k].name))
        Error(topics[i].line, "a second topic named " + topics[i].name);
  const std::vector<std::string> contents = Contents(topics);
  for (Topic& t : topics) {
    if (std::cmp_greater(t.related.size(), MaxRelated))
      Error(t.line, "more than " + Number(MaxRelated) + " related topics");
    for (size_t k = 0; k < t.related.size(); ++k) {
      bool found = false;
      for (const Topic& other : topics) found = found || Upper(other.name) == Upper(t.related[k]);
      if (!found) Error(t.relatedLines[k], "no topic named " + t.related[k]);
    }
    std::vector<std::string> text;
    for (const std::string& line : t.text) {
      if (line == "\x01")
        text.insert(text.end(), contents.begin(), contents.end());
      else
        text.push_back(line);
    }
    while (!text.empty() && text.back().empty()) text.pop_back();
    if (std::cmp_greater(text.size(), MaxLines)) Error(t.line, "more than " + Number(MaxLines) + " lines in " + t.name);
    t.text = text;
  }
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::cerr << "helpc: cannot write " << path << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: helpc SOURCE OUTDIR\n";
    return 2;
  }
  sourceName = argv[1];
  std::ifstream in(sourceName, std::ios::binary);
  if (!in) {
    std::cerr << "helpc: cannot read " << sourceName << "\n";
    return 1;
  }
  std::vector<Topic> topics = Parse(in);
  Check(topics);
  if (errors) return 1;

  std::string hft, hfx;
  const std::string crlf = Byte(CR) + Byte(LF);
  for (const Topic& t : topics) {
    const size_t position = hft.size() + 1;
    for (const std::string& name : t.related) hft += name + Byte(LineEnd);
    for (const std::string& line : t.text) hft += line + Byte(LineEnd);
    hft += Byte(TopicEnd);
    hfx += t.name + crlf + std::to_string(position) + crlf + std::to_string(t.related.size()) + crlf;
  }
  for (size_t n = topics.size(); std::cmp_less(n, IndexSize); ++n)
    hfx += Byte(VacantMark) + crlf + "0" + crlf + "0" + crlf;
  constexpr size_t record = RecordSize;
  hft.resize((hft.size() + record - 1) / record * record, static_cast<char>(TopicEnd));

  const std::filesystem::path dir(argv[2]);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // Each file goes in under its own name only when complete, so a failed build leaves none.
  const auto place = [&](const char* name, const std::string& bytes) {
    const std::filesystem::path final = dir / name, partial = dir / (std::string(name) + ".partial");
    if (!WriteFile(partial, bytes)) return false;
    std::filesystem::rename(partial, final, ec);
    if (ec) std::cerr << "helpc: cannot write " << final << ": " << ec.message() << "\n";
    return !ec;
  };
  if (!place("Quorvel.HFT", hft) || !place("Quorvel.HFX", hfx)) return 1;
  return 0;
}
