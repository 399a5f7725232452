// The output path on any bytes an application could write: into the emulator in pieces, the
// frame composed (with the calculator's window over it for part of the time) and drawn. Two
// screens take the same bytes, one with plain text written straight into the grid and one with
// every glyph through libvterm: they must agree cell for cell. The drawn bytes are played into
// a second emulator standing for the real terminal, which must show the frame. The terminal
// state the pop-up puts back, written out and read again, is the state it was.
#include <vterm.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/terminal/display.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/termstate.h"
#include "platform/terminal/userline.h"
#include "platform/terminal/window.h"

using namespace platform::terminal;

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
  platform::terminal::WriteToVterm(static_cast<Reference*>(user)->vt, reinterpret_cast<const uint8_t*>(bytes), count);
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
  probe.Write(reinterpret_cast<const uint8_t*>("\x1b" "c"), 2);
  probe.Write(reinterpret_cast<const uint8_t*>(bytes), out.length);
  const TermState& back = probe.Term();
  Check(back.pen == t.pen && back.charsets == t.charsets);
  Check(back.top == t.top && back.bottom == t.bottom && back.origin == t.origin && back.autowrap == t.autowrap);
  Check(back.insert == t.insert && back.leftRightMode == t.leftRightMode);
  Check(!t.leftRightMode || (back.left == t.left && back.right == t.right));
  Check(back.modifyOtherKeys == (t.modifyOtherKeys > 0 ? t.modifyOtherKeys : -1));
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
  uint8_t video[4000], original[4000];
  size_t i = 0;
  int step = 0;
  while (i < size) {
    const size_t piece = 1 + data[i] % 97;
    const size_t n = piece < size - i ? piece : size - i;
    fast.Write(data + i, n);
    slow.Write(data + i, n);
    for (int r = 0; r < rows; ++r) Check(std::memcmp(fast.Row(r), slow.Row(r), sizeof(Cell) * cols) == 0);
    Check(fast.CursorRow() == slow.CursorRow() && fast.CursorCol() == slow.CursorCol());
    Check(fast.Modes() == slow.Modes());
    // Every third frame has the calculator's window over it, written in part.
    const Overlay* overlay = nullptr;
    Overlay o{};
    if (++step % 3 == 0) {
      o.place = PlaceWindow(rows, cols, fast.CursorRow(), fast.CursorCol());
      CopyWindowToVideo(fast, o.place, video);
      std::memcpy(original, video, sizeof video);
      for (size_t k = 0; k < n && k < 200; ++k) video[(data[i + k] * 37 + k * 11) % 4000] = data[i + k];
      o.video = video, o.original = original, o.colours = 256;
      overlay = &o;
    }
    ComposeFrame(fast, overlay, frame.data(), rows, cols);
    display.Frame(frame.data(), fast.CursorRow(), fast.CursorCol(), fast.CursorVisible(), fast.Modes());
    CheckShown(ref, frame, rows, cols);
    CheckPutBack(fast, rows);
    i += n;
  }
  CheckUserLine(fast);
  return 0;
}
