// The output path on any bytes an application could write: into the emulator in pieces, the
// frame composed (with the calculator's window over it for part of the time) and drawn. Two
// screens take the same bytes, one with plain text written straight into the grid and one with
// every glyph through libvterm: they must agree cell for cell, through resizes down to 1x1 and
// up to the largest size (the real terminal's screen keeps its size, as during a pop-up). The drawn bytes are played
// into a second emulator standing for the real terminal, which must show the frame. The terminal state the pop-up puts
// back, written out and read again, is the state it was.
#include <vterm.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/userline.h"
#include "platform/overlay/display.h"
#include "platform/overlay/window.h"
#include "platform/vt/shadow.h"
#include "platform/vt/termstate.h"

using namespace platform::overlay;
using namespace platform::vt;
using namespace platform::host;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Reference {
  VTerm* vt;
  VTermScreen* screen;
  Reference(int rows, int cols) : vt(vterm_new(rows, cols)) {
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
  }
  ~Reference() { vterm_free(vt); }
};

void Sink(const char* bytes, size_t count, void* user) {
  platform::vt::WriteToVterm(static_cast<Reference*>(user)->vt, reinterpret_cast<const uint8_t*>(bytes), count);
}

void CheckShown(const Reference& ref, const std::vector<Cell>& frame, int rows, int cols) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const Cell& want = frame[static_cast<size_t>(r) * cols + c];
      if (want.width == 0) continue;
      VTermScreenCell got;
      vterm_screen_get_cell(ref.screen, VTermPos{r, c}, &got);
      Check((got.chars[0] ? got.chars[0] : U' ') == want.ch);
      Check(got.width == want.width);
    }
}

void CheckPutBack(const AppScreen& app, int rows) {
  static AppScreen probe;
  if (!probe.IsOpen()) Check(probe.Open(25, 80));
  const TermState& t = app.Term();
  char bytes[1024];
  ByteOut out{bytes, sizeof bytes};
  PutApplicationModes(t, app.CursorRow(), app.CursorCol(), rows, out);
  Check(out.length < sizeof bytes);
  probe.Write(reinterpret_cast<const uint8_t*>("\x1b"
                                               "c"),
              2);
  probe.Write(reinterpret_cast<const uint8_t*>(bytes), out.length);
  const TermState& back = probe.Term();
  Check(back.pen == t.pen && back.charsets == t.charsets);
  Check(back.top == t.top && back.bottom == t.bottom && back.origin == t.origin && back.autowrap == t.autowrap);
  Check(back.insert == t.insert && back.leftRightMode == t.leftRightMode);
  Check(!t.leftRightMode || (back.left == t.left && back.right == t.right));
  Check(back.modifyOtherKeys == (t.modifyOtherKeys > 0 ? t.modifyOtherKeys : -1));

  // The cursor the application saved, saved again from a plain terminal, is the one it saved,
  // and the terminal is left plain.
  out.length = 0;
  PutSavedCursor(t, 0, 25, 80, out);
  Check(out.length < sizeof bytes);
  probe.Write(reinterpret_cast<const uint8_t*>("\x1b"
                                               "c"),
              2);
  probe.Write(reinterpret_cast<const uint8_t*>(bytes), out.length);
  const TermState::Saved &want = t.saved[0], &got = probe.Term().saved[0];
  Check(got.pen == want.pen && got.charsets == want.charsets);
  Check(got.origin == want.origin && got.autowrap == want.autowrap);
  Check(got.row == std::min<int>(want.row, 24) && got.col == std::min<int>(want.col, 79));
  Check(!probe.Term().origin && probe.Term().autowrap && probe.Term().charsets == Charsets{});
}

void ToScreen(const char* bytes, size_t count, void* user) {
  static_cast<AppScreen*>(user)->Write(reinterpret_cast<const uint8_t*>(bytes), count);
}

// A character that libvterm may take as part of the cell before it when it follows it straight:
// a shadow holding one in a cell of its own (written after a cursor move) cannot be drawn back
// the same way in order.
bool Joins(char32_t c) {
  return c >= 0x300 && !(c >= 0x3040 && c < 0xA000) && c < 0x10000 && (c < 0xAC00 || c > 0xD7A3);
}

// The application's screen drawn whole, with the pens and code points of its cells, into a fresh
// shadow: the same grid comes out, cell for cell and pen for pen. Rows with a character that
// could join the cell before it are left out (see Joins), as are the marks of the last column,
// which the display leaves off.
void CheckRedrawn(const AppScreen& app, int rows, int cols) {
  static Caps caps;
  static bool loaded = false;
  if (!loaded) {
    AnsiCaps(caps);
    loaded = true;
  }
  AppScreen copy;
  Check(copy.Open(rows, cols));
  Display display;
  display.Init(&caps, ToScreen, &copy);
  display.SetSource(&app);
  display.Begin(rows, cols);
  std::vector<Cell> frame(static_cast<size_t>(rows) * cols);
  ComposeFrame(app, nullptr, frame.data(), rows, cols);
  display.Frame(frame.data(), 0, 0, true, InputModes{});
  for (int r = 0; r < rows; ++r) {
    const Cell* want = app.Row(r);
    const Cell* got = copy.Row(r);
    bool plain = true;
    for (int c = 0; c < cols; ++c) plain = plain && (want[c].width != 1 || !Joins(want[c].ch));
    if (!plain) continue;
    for (int c = 0; c < cols; ++c) {
      const Cell& w = want[c];
      const Cell& g = got[c];
      Check(w.width == g.width && w.erased == g.erased);
      if (w.width == 0) continue;
      Check(w.ch == g.ch);
      Check(app.PenOf(w.pen) == copy.PenOf(g.pen));
      if (c + w.width >= cols) continue;
      char32_t a[1 + MaxMarks], b[1 + MaxMarks];
      const int n = app.CodePoints(w, a);
      Check(n == copy.CodePoints(g, b) && std::memcmp(a, b, sizeof(char32_t) * n) == 0);
    }
  }
}

// The user's line drawn again below a message, on whatever screen the bytes left: its rows
// found within the screen and the bytes bounded, and the shadow takes them. (Where the cells
// and the cursor come out is the unit test's: on the odd screens of this fuzzer libvterm takes
// some margins and designations otherwise than the terminals the bytes are for.)
void CheckUserLine(AppScreen& app) {
  if (app.AltScreen()) return;
  const LineRows line = UserLine(app);
  Check(line.top >= 0 && line.top <= app.CursorRow() && line.bottom >= app.CursorRow() && line.bottom < app.Rows());
  static char bytes[1 << 16];
  ByteOut out{bytes, sizeof bytes};
  PutBelowLine(app, line, out);
  out.Put("M\r\n");
  const size_t before = out.length;
  if (!PutUserLine(app, line, out)) {
    Check(out.length == before);
    return;
  }
  Check(out.length < sizeof bytes);
  app.Write(reinterpret_cast<const uint8_t*>(bytes), out.length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int rows = 20 + data[0] % 12, cols = 70 + data[1] % 20;
  data += 2, size -= 2;
  AppScreen fast, slow;
  Check(fast.Open(rows, cols) && slow.Open(rows, cols));
  slow.SetFastText(false);
  static Caps caps;
  static bool loaded = false;
  if (!loaded) {
    AnsiCaps(caps);
    caps.colours = 256;
    for (int i = 0; i < 256; ++i) {
      std::snprintf(caps.setaf[i], sizeof caps.setaf[i], "\x1b[38;5;%dm", i);
      std::snprintf(caps.setab[i], sizeof caps.setab[i], "\x1b[48;5;%dm", i);
    }
    caps.direct = true;
    std::strcpy(caps.italic, "\x1b[3m");
    std::strcpy(caps.strike, "\x1b[9m");
    loaded = true;
  }
  Reference ref(rows, cols);
  Display display;
  display.Init(&caps, Sink, &ref);
  display.Begin(rows, cols);
  std::vector<Cell> frame(static_cast<size_t>(rows) * cols);
  uint8_t video[4000], written[2000];
  size_t i = 0;
  int step = 0;
  while (i < size) {
    // A byte 0xFF (never in UTF-8) with two after it resizes the screens, as the terminal's
    // window may at any moment: to 1x1, to the largest size the host takes, back to the first
    // size, or to one of up to 48 rows and 160 columns.
    if (data[i] == 0xFF && size - i >= 3) {
      const uint8_t how = data[i + 1], size2 = data[i + 2];
      int newRows = 1 + size2 % 48, newCols = 1 + ((how >> 2) + 64 * (size2 / 48)) % 160;
      if (how % 4 == 0) newRows = newCols = 1;
      if (how % 4 == 1) newRows = MaxRows, newCols = MaxCols;
      if (how % 4 == 2) newRows = rows, newCols = cols;
      fast.Resize(newRows, newCols);
      slow.Resize(newRows, newCols);
      Check(fast.Rows() == newRows && fast.Cols() == newCols);
      i += 3;
      continue;
    }
    const size_t piece = 1 + data[i] % 97;
    const size_t n = piece < size - i ? piece : size - i;
    fast.Write(data + i, n);
    slow.Write(data + i, n);
    for (int r = 0; r < fast.Rows(); ++r)
      Check(std::memcmp(fast.Row(r), slow.Row(r), sizeof(Cell) * static_cast<size_t>(fast.Cols())) == 0);
    Check(fast.CursorRow() == slow.CursorRow() && fast.CursorCol() == slow.CursorCol());
    Check(fast.Modes() == slow.Modes());
    // Every third frame has the calculator's window over it, written in part.
    const Overlay* overlay = nullptr;
    Overlay o{};
    if (++step % 3 == 0) {
      o.place = PlaceWindow(rows, cols, fast.CursorRow(), fast.CursorCol());
      CopyWindowToVideo(fast, o.place, video);
      std::memset(written, 0, sizeof written);
      for (size_t k = 0; k < n && k < 200; ++k) {
        const size_t at = (data[i + k] * 37 + k * 11) % 4000;
        video[at] = data[i + k];
        written[at / 2] = 1;
      }
      o.video = video, o.written = written, o.colours = 256;
      overlay = &o;
    }
    ComposeFrame(fast, overlay, frame.data(), rows, cols);
    display.Frame(frame.data(), fast.CursorRow(), fast.CursorCol(), fast.CursorVisible(), fast.Modes());
    CheckShown(ref, frame, rows, cols);
    CheckPutBack(fast, fast.Rows());
    i += n;
  }
  // At the size the bytes left the screen (the largest is redrawn too seldom to be worth its
  // time in every run).
  if (fast.Rows() * fast.Cols() <= 48 * 160) CheckRedrawn(fast, fast.Rows(), fast.Cols());
  CheckUserLine(fast);
  return 0;
}
