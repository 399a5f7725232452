// The calculator's kept parts (machine.h's ReadKept, WriteKept) inside a tmux server: one
// server option per part, @quorvel-kept-N, holding the part's bytes in hexadecimal. They live
// as long as the server, are the same for every pane, window, session and client of it, and
// go with End (and with a new start, which begins from the installation values).
//
// A pop-up reads them all in the tmux call that reads the pane (the format below, which
// gives "-" for any value that is not plain hexadecimal, so that nothing of a foreign value
// reaches the line read back) and writes back, as it closes, only the parts its activation
// changed: two pop-ups open at once keep each other's changes, and of one register changed in
// both, the one that closes last wins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::tmux {

inline constexpr const char* KeptOptionPrefix = "@quorvel-kept-";

// The words of a format that expands to one word per part, separated by spaces: the part's
// hexadecimal, or "-".
std::string KeptFormat();
// Takes what KeptFormat expanded to (words separated by blanks) as what is kept now.
// Words that are no whole bytes of hexadecimal, or of more bytes than a part holds, count as
// nothing kept.
void TakeKept(std::string_view words);

bool ReadKept(uint8_t part, uint8_t* bytes, uint8_t count);
void WriteKept(uint8_t part, const uint8_t* bytes, uint8_t count);

// The tmux commands (words, ";" between) that write the parts changed since TakeKept; empty
// when none changed.
std::vector<std::string> KeptChanges();
// Commands that remove every part's option (End, or a new start).
std::vector<std::string> KeptRemoval();

// The hexadecimal of bytes, and back (false for anything that is not pairs of hex digits).
std::string ToHex(const uint8_t* bytes, size_t count);
bool FromHex(std::string_view text, std::vector<uint8_t>& bytes);

}  // namespace platform::tmux
