/*
 * Copies text byte by byte, lengthening only the character special to each form: it's becomes
 * 'it'\''s', and #S becomes ##S.
 */
#include "platform/tmux/quote.h"

namespace platform::tmux {

std::string QuoteWord(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::string LiteralFormat(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '#') out += '#';
  }
  return out;
}

}  // namespace platform::tmux
