// Text placed into what tmux reads: a command string for its parser, and a format it expands.
// The binding's strings pass through both (run-shell -C expands its command, then parses it),
// and no shell ever: the pop-up's program runs from an argument vector.
#pragma once

#include <string>
#include <string_view>

namespace platform::tmux {

// One word for tmux's command parser whatever it holds: in single quotes, where nothing is
// special (no $, ~, ;, # or braces), each quote in it written '\''.
std::string QuoteWord(std::string_view text);
// Text that a format expansion gives back unchanged: every # doubled.
std::string LiteralFormat(std::string_view text);
// Both, for a word that is expanded once and then parsed.
inline std::string ExpandedWord(std::string_view text) { return QuoteWord(LiteralFormat(text)); }

}  // namespace platform::tmux
