// The real terminal's state followed from the application's output, and the bytes that set it
// for the pop-up and back. Sequences are taken as xterm takes them; a sequence it would ignore
// changes nothing here either.
#include "platform/vt/termstate.h"

#include <algorithm>
#include <cstring>

#include "platform/vt/shadow.h"

namespace platform::vt {
namespace {

// Parameters of a control sequence: up to MaxParams, each with up to MaxSubs parts split by
// ':'; a part left empty is -1.
constexpr int MaxParams = 32;
constexpr int MaxSubs = 6;
struct Params {
  int value[MaxParams][MaxSubs];
  int subs[MaxParams];  // parts in each parameter
  int count = 0;
};

void Parse(const uint8_t* p, size_t n, Params& out) {
  out.count = 0;
  if (n == 0) return;
  int param = 0, sub = 0;
  out.value[0][0] = -1;
  for (size_t i = 0; i <= n; ++i) {
    const uint8_t c = i < n ? p[i] : ';';
    if (c >= '0' && c <= '9') {
      int& v = out.value[param][sub];
      if (v < 0) v = 0;
      if (v < 100000) v = v * 10 + (c - '0');
    } else if (c == ':') {
      if (sub + 1 < MaxSubs) out.value[param][++sub] = -1;
    } else if (c == ';') {
      out.subs[param] = sub + 1;
      if (++param == MaxParams || i == n) break;
      sub = 0;
      out.value[param][0] = -1;
    }
  }
  out.count = param;
}

int Arg(const Params& p, int i, int fallback) { return i < p.count && p.value[i][0] >= 0 ? p.value[i][0] : fallback; }

uint8_t Byte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// 38, 48 and 58: an extended colour, either in parts of one parameter (38:5:n, 38:2::r:g:b,
// 38:2:r:g:b) or spread over the parameters after it (38;5;n, 38;2;r;g;b). Returns how many
// parameters it took beyond its own; colour and its form are left alone for a form that names
// none.
int ExtendedColour(const Params& p, int i, uint32_t& colour, uint8_t& how) {
  if (p.subs[i] > 1) {
    const int* v = p.value[i];
    if (v[1] == 5 && p.subs[i] >= 3) {
      colour = colour::Indexed(Byte(v[2]));
      how = form::Colon;
    }
    if (v[1] == 2 && p.subs[i] >= 5) {
      const int at = p.subs[i] >= 6 ? 3 : 2;  // the colour space id, when given, comes first
      colour = colour::Rgb(Byte(v[at]), Byte(v[at + 1]), Byte(v[at + 2]));
      how = p.subs[i] >= 6 ? form::Colon : form::ColonBare;
    }
    return 0;
  }
  const int kind = Arg(p, i + 1, -1);
  if (kind == 5) {
    if (i + 2 < p.count) {
      colour = colour::Indexed(Byte(Arg(p, i + 2, 0)));
      how = form::Semicolon;
    }
    return 2;
  }
  if (kind == 2) {
    if (i + 4 < p.count) {
      colour = colour::Rgb(Byte(Arg(p, i + 2, 0)), Byte(Arg(p, i + 3, 0)), Byte(Arg(p, i + 4, 0)));
      how = form::Semicolon;
    }
    return 4;
  }
  return 1;
}

bool IsDefault(const Charsets& c) { return c == Charsets{}; }

void ApplySgr(Pen& pen, const Params& p) {
  if (p.count == 0) {
    pen = Pen{};
    return;
  }
  const auto flag = [&](uint16_t bits, bool on) {
    pen.flags = static_cast<uint16_t>(on ? pen.flags | bits : pen.flags & ~bits);
  };
  const auto setColour = [&](int which, uint32_t colour) {
    (which == 0 ? pen.fg : which == 1 ? pen.bg : pen.ul) = colour;
    pen.forms = form::With(pen.forms, which, form::Short);
  };
  for (int i = 0; i < p.count; ++i) {
    const int c = p.value[i][0] < 0 ? 0 : p.value[i][0];
    if (c == 38 || c == 48 || c == 58) {
      const int which = c == 38 ? 0 : c == 48 ? 1 : 2;
      uint32_t& colour = which == 0 ? pen.fg : which == 1 ? pen.bg : pen.ul;
      uint8_t how = form::Of(pen.forms, which);
      i += ExtendedColour(p, i, colour, how);
      pen.forms = form::With(pen.forms, which, how);
      continue;
    }
    if (p.subs[i] > 1 && c != 4) continue;  // parts on anything else: xterm skips it
    switch (c) {
      case 0: pen = Pen{}; break;
      case 1: flag(sgr::Bold, true); break;
      case 2: flag(sgr::Dim, true); break;
      case 3: flag(sgr::Italic, true); break;
      case 4: {
        const int style = p.subs[i] > 1 ? p.value[i][1] : 1;
        if (style >= 0 && style <= 5) pen.underline = static_cast<uint8_t>(style);
        break;
      }
      case 5: flag(sgr::Blink, true); break;
      case 6: flag(sgr::RapidBlink, true); break;
      case 7: flag(sgr::Reverse, true); break;
      case 8: flag(sgr::Conceal, true); break;
      case 9: flag(sgr::Strike, true); break;
      case 21: pen.underline = 2; break;
      case 22: flag(sgr::Bold | sgr::Dim, false); break;
      case 23: flag(sgr::Italic, false); break;
      case 24: pen.underline = 0; break;
      case 25: flag(sgr::Blink | sgr::RapidBlink, false); break;
      case 27: flag(sgr::Reverse, false); break;
      case 28: flag(sgr::Conceal, false); break;
      case 29: flag(sgr::Strike, false); break;
      case 39: setColour(0, colour::Default); break;
      case 49: setColour(1, colour::Default); break;
      case 53: flag(sgr::Overline, true); break;
      case 55: flag(sgr::Overline, false); break;
      case 59: setColour(2, colour::Default); break;
      default:
        if (c >= 30 && c <= 37) setColour(0, colour::Indexed(static_cast<uint8_t>(c - 30)));
        if (c >= 40 && c <= 47) setColour(1, colour::Indexed(static_cast<uint8_t>(c - 40)));
        if (c >= 90 && c <= 97) setColour(0, colour::Indexed(static_cast<uint8_t>(c - 90 + 8)));
        if (c >= 100 && c <= 107) setColour(1, colour::Indexed(static_cast<uint8_t>(c - 100 + 8)));
        break;
    }
  }
}

}  // namespace

// The pen that every bit is clear in gives what the sequence sets; the pen that every bit is set
// in gives, besides, what it keeps.
PenMasks SgrMasks(const uint8_t* params, size_t length) {
  Params p;
  Parse(params, length, p);
  PenMasks m;
  m.set = Pen{};
  m.keep = Pen{0xFFFF, 0xFF, 0xFF, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  ApplySgr(m.set, p);
  ApplySgr(m.keep, p);
  return m;
}

// ---- Following the output ---------------------------------------------------------------------
void TermState::Csi(uint8_t leader, const uint8_t* params, size_t paramLength, const uint8_t* intermediates,
                    size_t intermediateLength, uint8_t final) {
  if (intermediateLength > 0) {
    if (!leader && intermediateLength == 1 && intermediates[0] == '!' && final == 'p') {
      // DECSTR: a soft reset.
      pen = Pen{};
      charsets = Charsets{};
      top = bottom = left = right = 0;
      origin = insert = false;
      autowrap = true;
      cursorVisible = true;
      saved[alt ? 1 : 0] = Saved{};
    }
    return;
  }
  if (final == 'u' && leader != 0 && leader != '?') {
    Kitty(leader, params, paramLength);
    return;
  }
  Params p;
  Parse(params, paramLength, p);
  if (final == 'h' || final == 'l') {
    if (leader && leader != '?') return;
    for (int i = 0; i < p.count; ++i)
      if (p.subs[i] == 1 && p.value[i][0] >= 0) Mode(static_cast<unsigned>(p.value[i][0]), leader == '?', final == 'h');
    return;
  }
  if (final == 'm' && leader == '>') {
    if (Arg(p, 0, -1) == 4) modifyOtherKeys = static_cast<int8_t>(p.count > 1 ? Byte(Arg(p, 1, 0)) & 0x7F : 0);
    return;
  }
  if (leader) return;
  switch (final) {
    case 'm': ApplySgr(pen, p); break;
    case 'r': {
      const int t = Arg(p, 0, 0), b = Arg(p, 1, 0);
      if (b == 0 || t < b) {  // xterm ignores a region of less than two lines
        top = static_cast<uint16_t>(t > 0xFFFF ? 0 : t);
        bottom = static_cast<uint16_t>(b > 0xFFFF ? 0 : b);
      }
      break;
    }
    case 's':
      if (leftRightMode) {
        const int l = Arg(p, 0, 0), r = Arg(p, 1, 0);
        if (r == 0 || l < r) {
          left = static_cast<uint16_t>(l > 0xFFFF ? 0 : l);
          right = static_cast<uint16_t>(r > 0xFFFF ? 0 : r);
        }
      } else if (p.count == 0) {
        SaveCursor();  // SCOSC, which xterm takes as DECSC
      }
      break;
    case 'u':
      if (p.count == 0) RestoreCursor();  // SCORC
      break;
    default: break;
  }
}

void TermState::Escape(const uint8_t* intermediates, size_t length, uint8_t final) {
  if (length == 0) {
    switch (final) {
      case '7': SaveCursor(); break;
      case '8': RestoreCursor(); break;
      case 'n': charsets.shift = 2; break;
      case 'o': charsets.shift = 3; break;
      case 'c': {  // what the terminal is stays
        const bool has = hasAlt;
        *this = TermState{};
        hasAlt = has;
        break;
      }
      default: break;
    }
    return;
  }
  const uint8_t selector = intermediates[0];
  int set = -1;
  if (selector >= '(' && selector <= '+') set = selector - '(';
  if (selector >= '-' && selector <= '/') set = selector - ',';  // the 96-character sets, G1-G3
  if (set < 0 || length > 2) return;
  char* g = charsets.g[set];
  std::memcpy(g, intermediates, length);
  g[length] = static_cast<char>(final);
  g[length + 1] = 0;
}

void TermState::Mode(unsigned mode, bool privateMode, bool on) {
  if (!privateMode) {
    if (mode == 4) insert = on;
    return;
  }
  switch (mode) {
    case 6: origin = on; break;
    case 7: autowrap = on; break;
    case 25: cursorVisible = on; break;
    case 69:
      leftRightMode = on;
      if (!on) left = right = 0;
      break;
    case 47:
    case 1047:
      if (!hasAlt) {
        switchIgnored = true;
        break;
      }
      if (alt != on) justSwitched = on ? 1 : -1;
      alt = on;
      break;
    case 1048:
      if (on)
        SaveCursor();
      else
        RestoreCursor();
      break;
    case 1049:
      if (!hasAlt) {
        switchIgnored = true;
        break;
      }
      if (alt != on) justSwitched = on ? 1 : -1;
      if (on) {
        SaveCursor();
        alt = true;
      } else {
        alt = false;
        RestoreCursor();
      }
      break;
    default: break;
  }
}

void TermState::SaveCursor() {
  justSaved = alt ? 1 : 0;
  saved[justSaved] = Saved{pen, charsets, origin, autowrap, 0, 0};
}

void TermState::RestoreCursor() {
  justRestored = alt ? 1 : 0;
  const Saved& s = saved[justRestored];
  pen = s.pen;
  charsets = s.charsets;
  origin = s.origin;
  autowrap = s.autowrap;
}

// CSI > flags u pushes, CSI < n u pops n, CSI = flags ; mode u sets (1), adds (2) or takes
// away (3); each screen has a stack of its own, which drops its oldest entry when full.
void TermState::Kitty(uint8_t leader, const uint8_t* params, size_t length) {
  Params p;
  Parse(params, length, p);
  const int screen = alt ? 1 : 0;
  uint8_t& flags = kittyFlags[screen];
  uint8_t& depth = kittyDepth[screen];
  uint8_t* stack = kittyStack[screen];
  constexpr uint8_t Capacity = sizeof kittyStack[0];
  kittyUsed = true;
  if (leader == '>') {
    if (depth == Capacity) {
      std::memmove(stack, stack + 1, Capacity - 1);
      --depth;
    }
    stack[depth++] = flags;
    flags = static_cast<uint8_t>(Arg(p, 0, 0) & 0x1F);
  } else if (leader == '<') {
    const int n = Arg(p, 0, 1) < 1 ? 1 : Arg(p, 0, 1);
    if (n >= depth) {
      depth = 0;
      flags = 0;
    } else {
      depth = static_cast<uint8_t>(depth - n);
      flags = stack[depth];
    }
  } else if (leader == '=') {
    const uint8_t f = static_cast<uint8_t>(Arg(p, 0, 0) & 0x1F);
    const int mode = Arg(p, 1, 1);
    if (mode == 1) flags = f;
    if (mode == 2) flags |= f;
    if (mode == 3) flags = static_cast<uint8_t>(flags & ~f);
  }
}

// ---- Writing it ------------------------------------------------------------------------------
namespace {

// A colour for SGR 38, 48 or 58, in the form it was given (form::); returns the separators
// (';' and ':') it wrote.
int PutColour(ByteOut& out, unsigned code, uint32_t c, uint8_t how) {
  if (c == colour::Default) return 0;
  const bool parts = how == form::Colon || how == form::ColonBare;
  const char sep = parts ? ':' : ';';
  out.Put(";", 1);
  if ((c & colour::TagMask) == colour::IndexedTag) {
    const unsigned i = c & 0xFF;
    if (code != 58 && i < 16 && how == form::Short) {
      out.Number((i < 8 ? (code == 38 ? 30 : 40) : (code == 38 ? 90 : 100)) + (i & 7));
      return 1;
    }
    out.Number(code);
    const char five[3] = {sep, '5', sep};
    out.Put(five, 3);
    out.Number(i);
    return 3;
  }
  out.Number(code);
  const char two[4] = {sep, '2', ':', ':'};  // with the colour space id, empty
  out.Put(two, how == form::Colon ? 4 : 2);
  for (int shift = 16; shift >= 0; shift -= 8) {
    if (shift < 16 || how != form::Colon) out.Put(&sep, 1);
    out.Number((c >> shift) & 0xFF);
  }
  return how == form::Colon ? 6 : 5;
}

void PutCharsets(const Charsets& c, ByteOut& out) {
  const Charsets plain{};
  for (int set = 0; set < 4; ++set)
    if (std::strcmp(c.g[set], plain.g[set]) != 0) {
      out.Put("\x1b");
      out.Put(c.g[set]);
    }
  static constexpr const char* Shifts[4] = {"", "\x0e", "\x1bn", "\x1bo"};
  out.Put(Shifts[c.shift & 3]);
}

// A pair of margins as set, CSI first ; second final, each left out where it is the edge.
void PutPair(unsigned first, unsigned second, const char* final, ByteOut& out) {
  if (!first && !second) return;
  out.Put("\x1b[");
  if (first) out.Number(first);
  out.Put(";");
  if (second) out.Number(second);
  out.Put(final);
}

void PutMargins(const TermState& t, ByteOut& out) {
  if (t.leftRightMode) {
    out.Put("\x1b[?69h");
    PutPair(t.left, t.right, "s", out);
  }
  PutPair(t.top, t.bottom, "r", out);
}

void PutCursor(int row, int col, ByteOut& out) {
  out.Put("\x1b[");
  out.Number(static_cast<unsigned>(row + 1));
  out.Put(";");
  out.Number(static_cast<unsigned>(col + 1));
  out.Put("H");
}

}  // namespace

void PutPen(const Pen& pen, ByteOut& out) {
  out.Put("\x1b[0");
  static constexpr struct {
    uint16_t flag;
    char code[4];
    uint8_t length;
  } Flags[] = {{sgr::Bold, ";1", 2},    {sgr::Dim, ";2", 2},        {sgr::Italic, ";3", 2},
               {sgr::Blink, ";5", 2},   {sgr::RapidBlink, ";6", 2}, {sgr::Reverse, ";7", 2},
               {sgr::Conceal, ";8", 2}, {sgr::Strike, ";9", 2},     {sgr::Overline, ";53", 3}};
  int separators = 0;
  for (const auto& f : Flags)
    if (pen.flags & f.flag) {
      out.Put(f.code, f.length);
      ++separators;
    }
  static constexpr char Underlines[6][5] = {"", ";4", ";4:2", ";4:3", ";4:4", ";4:5"};
  const int underline = pen.underline < 6 ? pen.underline : 1;
  out.Put(Underlines[underline], underline == 0 ? 0 : underline == 1 ? 2 : 4);
  separators += underline == 0 ? 0 : underline == 1 ? 1 : 2;
  // A terminal keeps only so many parameters of a sequence (libvterm 16, and the shadow drops a
  // sequence with more): a pen with many parts goes on in a sequence of its own. A direct colour
  // always has one of its own, as applications write it: mlterm reads a foreground and a
  // background in one sequence wrongly (the blue of the first as a colour of its own).
  constexpr int MaxSeparators = 15;
  bool alone = false;  // the part before was a direct colour, in its own sequence
  const struct {
    unsigned code;
    uint32_t colour;
    int which;
  } Colours[] = {{38, pen.fg, 0}, {48, pen.bg, 1}, {58, pen.ul, 2}};
  for (const auto& c : Colours) {
    char bytes[40];
    ByteOut part{bytes, sizeof bytes};
    const int n = PutColour(part, c.code, c.colour, form::Of(pen.forms, c.which));
    if (n == 0) continue;
    const bool direct = (c.colour & colour::TagMask) != colour::IndexedTag;
    if (direct || alone || separators + n > MaxSeparators) {
      out.Put("m\x1b[");
      out.Put(bytes + 1, part.length - 1);  // without its leading ';'
      separators = n - 1;
      alone = direct;
    } else {
      out.Put(bytes, part.length);
      separators += n;
    }
  }
  out.Put("m");
}

void PutPopupModes(const TermState& t, ByteOut& out) {
  if (std::strcmp(t.charsets.g[0], "(B") != 0) out.Put("\x1b(B");
  if (t.charsets.shift) out.Put("\x0f");
  if (t.leftRightMode) out.Put("\x1b[?69l");
  if (t.top || t.bottom) out.Put("\x1b[r");
  if (t.origin) out.Put("\x1b[?6l");
  if (!t.autowrap) out.Put("\x1b[?7h");
  if (t.insert) out.Put("\x1b[4l");
  if (t.modifyOtherKeys > 0) out.Put("\x1b[>4;0m");
}

void PutApplicationModes(const TermState& t, int row, int col, int rows, ByteOut& out) {
  if (t.modifyOtherKeys > 0) {
    out.Put("\x1b[>4;");
    out.Number(static_cast<unsigned>(t.modifyOtherKeys));
    out.Put("m");
  }
  if (t.insert) out.Put("\x1b[4h");
  if (!t.autowrap) out.Put("\x1b[?7l");
  PutMargins(t, out);
  // In origin mode the cursor is addressed from the region's top, and cannot leave it.
  int top = 0;
  if (t.origin) {
    out.Put("\x1b[?6h");
    top = t.top > 0 && t.top <= rows ? t.top - 1 : 0;
    if (t.leftRightMode && t.left > 0) col -= t.left - 1;
  }
  PutCursor(row - top < 0 ? 0 : row - top, col < 0 ? 0 : col, out);
  PutCharsets(t.charsets, out);
  PutPen(t.pen, out);
}

void PutSavedCursor(const TermState& t, int slot, int rows, int cols, ByteOut& out) {
  const TermState::Saved& s = t.saved[slot & 1];
  // The sets G1-G3 the application designated are still in force; the saved ones are written
  // over all four from the plain ones, and all four made plain again after.
  static constexpr char PlainSets[] = "\x1b(B\x1b)B\x1b*B\x1b+B\x0f";
  const bool sets = !IsDefault(s.charsets) || !IsDefault(t.charsets);
  // Origin mode first, since setting it homes the cursor; with no margins its addresses are
  // the whole screen's.
  if (s.origin) out.Put("\x1b[?6h");
  if (!s.autowrap) out.Put("\x1b[?7l");
  PutCursor(std::min<int>(s.row, std::max(rows - 1, 0)), std::min<int>(s.col, std::max(cols - 1, 0)), out);
  if (sets) out.Put(PlainSets);
  PutCharsets(s.charsets, out);
  PutPen(s.pen, out);
  out.Put(
      "\x1b"
      "7");
  if (s.origin) out.Put("\x1b[?6l");
  if (!s.autowrap) out.Put("\x1b[?7h");
  if (sets) out.Put(PlainSets);
}

void PutExitModes(const TermState& t, ByteOut& out) {
  if (t.kittyUsed) out.Put("\x1b[=0u\x1b[<99u");
  if (t.modifyOtherKeys > 0) out.Put("\x1b[>4m");
  if (t.insert) out.Put("\x1b[4l");
  if (!t.autowrap) out.Put("\x1b[?7h");
  if (!IsDefault(t.charsets)) out.Put("\x1b(B\x1b)B\x1b*B\x1b+B\x0f");
  // Setting the margins moves the cursor; DECRC puts it back. Origin mode, which DECRC puts
  // back as well, addresses the whole screen once the margins are gone.
  if (t.leftRightMode || t.top || t.bottom)
    out.Put(
        "\x1b"
        "7\x1b[?69l\x1b[r\x1b"
        "8");
}

}  // namespace platform::vt
