// The real terminal's capabilities from terminfo. This file alone includes the terminfo
// header, whose capability macros (bell, lines, columns ...) would clash with names elsewhere.
#include "platform/overlay/display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <term.h>  // last: its macros would rename what follows it

namespace platform::overlay {
namespace {

// Copies a string capability, without its padding, when the terminal has it and it fits;
// otherwise leaves out unchanged when keep is set, or empties it.
void Take(char* out, size_t capacity, const char* name, bool keep) {
  const char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<const char*>(-1) || WithoutPadding(s, out, capacity) == 0) {
    if (!keep) out[0] = 0;
    return;
  }
}

bool Flag(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

// The ANSI form of cup, which the display writes itself rather than through tparm.
bool IsAnsiCup(const char* cup) { return std::strcmp(cup, "\x1b[%i%p1%d;%p2%dH") == 0; }

void Colour(char* out, size_t capacity, const char* cap, int index) {
  out[0] = 0;
  if (!cap) return;
  const char* s = tiparm(cap, index);
  if (s && WithoutPadding(s, out, capacity) == 0) out[0] = 0;
}

}  // namespace

// Terminfo's padding, $<5> or $<2*/>, is a delay for tputs to make, never bytes to send: a
// terminal that does not need it (all of today's) would show it.
size_t WithoutPadding(const char* in, char* out, size_t capacity) {
  size_t n = 0;
  for (const char* p = in; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = p + 2;
      while (*close && ((*close >= '0' && *close <= '9') || *close == '.' || *close == '*' || *close == '/')) ++close;
      if (*close == '>') {
        p = close;
        continue;
      }
    }
    if (n + 1 >= capacity) return 0;
    out[n++] = *p;
  }
  if (capacity == 0) return 0;
  out[n] = 0;
  return n + 1;
}

void AnsiCaps(Caps& caps) {
  caps = Caps{};
  for (int i = 0; i < 8; ++i) {
    std::snprintf(caps.setaf[i], sizeof caps.setaf[i], "\x1b[3%dm", i);
    std::snprintf(caps.setab[i], sizeof caps.setab[i], "\x1b[4%dm", i);
  }
}

bool CanAddressCursor(const Caps& caps) { return caps.cup[0] == 0 || std::strstr(caps.cup, "%p1") != nullptr; }

bool LoadCaps(Caps& caps, const char* term, const char** why) {
  AnsiCaps(caps);
  // One terminal entry at a time: a new one would orphan the last.
  if (cur_term) del_curterm(cur_term);
  int error = 0;
  if (setupterm(const_cast<char*>(term), 1, &error) != 0) {
    if (why) *why = error == 0 ? "the terminal type is not in the terminfo database" : "terminfo cannot be read";
    return false;
  }
  const int colours = tigetnum(const_cast<char*>("colors"));
  caps.colours = colours >= 256 ? 256 : colours >= 88 ? 88 : colours >= 16 ? 16 : colours >= 8 ? 8 : 0;
  caps.autoMargins = Flag("am");
  caps.eatNewline = Flag("xenl");
  Take(caps.sgr0, sizeof caps.sgr0, "sgr0", true);
  Take(caps.bold, sizeof caps.bold, "bold", false);
  Take(caps.underline, sizeof caps.underline, "smul", false);
  Take(caps.italic, sizeof caps.italic, "sitm", false);
  Take(caps.blink, sizeof caps.blink, "blink", false);
  Take(caps.reverse, sizeof caps.reverse, "rev", false);
  Take(caps.strike, sizeof caps.strike, "smxx", false);
  Take(caps.enterScreen, sizeof caps.enterScreen, "smcup", false);
  Take(caps.leaveScreen, sizeof caps.leaveScreen, "rmcup", false);
  Take(caps.hideCursor, sizeof caps.hideCursor, "civis", false);
  Take(caps.showCursor, sizeof caps.showCursor, "cnorm", false);
  Take(caps.clear, sizeof caps.clear, "clear", true);
  Take(caps.clearLine, sizeof caps.clearLine, "el", false);
  Take(caps.beep, sizeof caps.beep, "bel", true);
  char cup[sizeof caps.cup] = "";
  Take(cup, sizeof cup, "cup", false);
  if (cup[0] == 0) {
    std::strcpy(caps.cup, "none");  // CanAddressCursor refuses it
  } else if (!IsAnsiCup(cup)) {
    std::memcpy(caps.cup, cup, sizeof cup);
  }
  const char* setaf = tigetstr(const_cast<char*>("setaf"));
  const char* setab = tigetstr(const_cast<char*>("setab"));
  if (setaf == reinterpret_cast<const char*>(-1)) setaf = nullptr;
  if (setab == reinterpret_cast<const char*>(-1)) setab = nullptr;
  if (!setaf || !setab) caps.colours = 0;
  const int n = caps.colours > 256 ? 256 : caps.colours;
  for (int i = 0; i < 256; ++i) {
    caps.setaf[i][0] = caps.setab[i][0] = 0;
    if (i >= n) continue;
    Colour(caps.setaf[i], sizeof caps.setaf[i], setaf, i);
    Colour(caps.setab[i], sizeof caps.setab[i], setab, i);
  }
  const char* colourTerm = std::getenv("COLORTERM");
  const bool saysDirect =
      colourTerm && (std::strcmp(colourTerm, "truecolor") == 0 || std::strcmp(colourTerm, "24bit") == 0);
  caps.direct = caps.colours >= 8 && (saysDirect || Flag("RGB") || Flag("Tc"));
  return true;
}

const Caps& TerminalCaps() {
  static Caps caps;
  static bool loaded = false;
  if (!loaded) {
    loaded = true;
    if (!LoadCaps(caps, nullptr, nullptr)) AnsiCaps(caps);
  }
  return caps;
}

}  // namespace platform::overlay
