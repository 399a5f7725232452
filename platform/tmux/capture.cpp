/*
 * Copies captured terminal text, rewriting the SGR parameter 5:3 as 53 and leaving all other bytes
 * as they were.
 */
#include "platform/tmux/capture.h"

namespace platform::tmux {
namespace {

bool SgrParameterByte(char c) { return (c >= '0' && c <= '9') || c == ';' || c == ':'; }

}  // namespace

std::string StandardSgr(std::string_view capture) {
  std::string out;
  out.reserve(capture.size());
  size_t at = 0;
  while (at < capture.size()) {
    const size_t csi = capture.find("\x1b[", at);
    if (csi == std::string_view::npos) break;
    size_t end = csi + 2;
    while (end < capture.size() && SgrParameterByte(capture[end])) ++end;
    out.append(capture, at, end - at);
    at = end;
    // Other sequences stay as copied; the byte that ends the scan, m included, goes out with the
    // next piece.
    if (end >= capture.size() || capture[end] != 'm') continue;
    // An SGR sequence: its parameters one by one, "5:3" rewritten.
    std::string_view params = capture.substr(csi + 2, end - csi - 2);
    // Takes back the parameters just copied: for ESC[1;5:3m, out ends at ESC[ again and then gains
    // 1;53.
    out.resize(out.size() - params.size());
    for (size_t p = 0; p <= params.size();) {
      size_t q = params.find(';', p);
      if (q == std::string_view::npos) q = params.size();
      const std::string_view param = params.substr(p, q - p);
      out += param == "5:3" ? std::string_view("53") : param;
      if (q < params.size()) out += ';';
      p = q + 1;
    }
  }
  out.append(capture, at, std::string_view::npos);
  return out;
}

}  // namespace platform::tmux
