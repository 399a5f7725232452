"""Quorvel in a real terminal emulator, as a user sees it: each case opens a fresh window of the
emulator on a virtual X server, starts quorvel in it, types as a user would, and compares
screenshots of the window. A pop-up must show the panel and, after Esc, leave the window
pixel for pixel as it was (cursor included, as every emulator here draws a steady one), and
the view scrolled back as it was too, so that no line was added to the scrollback.

usage: realterm.py path/to/quorvel EMULATOR [CASE...]

EMULATOR is one of xdisplay.EMULATORS. An emulator that cannot start is a failure with its
error. Every case runs, and each failing one leaves its screenshots, the emulator's output and
the bytes the host wrote to the terminal (QUORVEL_TTY_LOG) in e2e-artefacts/realterm-EMULATOR/
CASE/ beside the quorvel binary. In a sanitizer build, a sanitizer's report from the case's
quorvel fails the case too.

With QV_REALTERM_CONTROL=1 (the .control tests) the same steps run with no quorvel, to show
that the harness itself is sound: at the shell the pop-up is played by writing an
alternate-screen drawing to the shell's terminal directly, and over a full-screen program by
suspending it and bringing it back (Ctrl-Z, fg), which makes it draw its screen again.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cleanup  # noqa: E402
import tmuxterm  # noqa: E402
import xdisplay  # noqa: E402
from xdisplay import Failure, NotStarted  # noqa: E402

CONTROL = os.environ.get("QV_REALTERM_CONTROL") == "1"
ESCAPES = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|[()*+][0-~]|[ -/]*[0-~])")
PANEL_HEADER = tmuxterm.PANEL_HEADER.encode()
BANNER_LINE = tmuxterm.BANNER_LINE.encode()
# A pop-up is seen when at least this share of the window's pixels is the panel's cyan or blue
# (its frame is black on cyan, its fields white on blue), in whichever palette the emulator
# has: about half of a 24-row window, a third of a 31-row one.
PANEL_SHARE = 0.2

WIDE_SH = r"""clear
for i in $(seq 1 28); do
  case $((i%4)) in
    0) printf '%2d 漢字かな交じり文 テスト 中文字符 %d 全角ＡＢＣ\n' $i $((i*7));;
    1) printf '%2d emoji 😀🎉👍 mixed ✓ text ő é 💰 %d\n' $i $((i*11));;
    2) printf '%2d \e[41m red bg \e[0m \e[1;32mbold green\e[0m \e[38;5;208morange256\e[0m \e[38;2;10;200;250mtruecolor\e[0m\n' $i;;
    3) printf '%2d plain ascii line with number 4567.89 and more text to the right edge....\n' $i;;
  esac
done
"""


COLOURS_SH = r"""printf '\e[1;31mred\e[0m \e[44;37m on blue \e[0m \e[38;5;208morange\e[0m \e[38;2;10;200;250mtruecolour\e[0m\n'
"""
VIMRC = r"""let &t_8f = "\e[38;2;%lu;%lu;%lum"
let &t_8b = "\e[48;2;%lu;%lu;%lum"
set nocompatible termguicolors number viminfo= shortmess+=F
hi Normal guifg=#e8d8a0 guibg=#3a2410
hi LineNr guifg=#ff9020 guibg=#102a10
"""


def colour_text():
    """Lines of 256-colour and truecolour text, foreground and background, for less -R. Only a few
    truecolour values: urxvt draws each as the nearest of a small cache of colours it allocates,
    so that more of them would be drawn differently each time they are drawn."""
    truecolour = ((250, 120, 40), (40, 200, 250), (120, 60, 20))
    lines = []
    for i in range(60):
        if i % 2:
            lines.append("".join("\x1b[38;5;%dm%03d\x1b[48;5;%dm \x1b[0m" % ((i * 13 + k * 17) % 256, k, (i + k) % 256)
                                 for k in range(16)))
        else:
            fg, bg = truecolour[i % 3], truecolour[(i + 1) % 3]
            lines.append("\x1b[38;2;%d;%d;%dm%02d truecolour \x1b[48;2;%d;%d;%dm background \x1b[0m %s"
                         % (fg + (i,) + bg + ("text " * 6,)))
    return "\n".join(lines) + "\n"


def panel_share(shot):
    """The share of the window's pixels that are blue or cyan, as every emulator's palette and
    the PC's colours have them (not grey), counted in every third pixel."""
    reds, blues = shot.data[0::9], shot.data[2::9]
    return sum(1 for r, b in zip(reds, blues) if b >= 96 and b - r >= 40) / max(1, len(reds))


def panel_seen(shot):
    return panel_share(shot) >= PANEL_SHARE


class Case:
    """One case in a fresh window of the emulator: the steps a user takes, and what is seen."""

    def __init__(self, x, emulator, quorvel, name, cols, rows):
        self.x, self.emulator, self.quorvel, self.name = x, emulator, quorvel, name
        self.cols, self.rows = cols, rows
        self.scope = cleanup.Scope("realterm")
        self.work = self.scope.dir
        self.tty_log = os.path.join(self.work, "tty.log")
        self.shots = []  # (label, screenshot), kept for the artefacts
        self.problems = []  # what was seen wrong so far, where the case could go on
        # quorvel on the PATH of the window's shell, as a user has it.
        bin_dir = os.path.join(self.work, "bin")
        os.mkdir(bin_dir)
        os.symlink(quorvel, os.path.join(bin_dir, "quorvel"))
        path = bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin")
        env = {"QUORVEL_TTY_LOG": self.tty_log, "PATH": path}
        # A sanitizer's report would go to the window, where no one reads it: to files instead.
        self.sanitizer_log = os.path.join(self.work, "sanitizer")
        for option in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if option in os.environ:
                env[option] = os.environ[option] + ":log_path=" + self.sanitizer_log
        try:
            self.term = xdisplay.Emulator(x, emulator, self.scope, cols, rows, env)
        except BaseException:
            self.scope.close()
            raise
        self.cell = self.term.cell(cols, rows)

    # ---- what the host wrote -----------------------------------------------------------------
    def log(self):
        return tmuxterm.host_log(self.tty_log)

    def text_since(self, mark):
        return ESCAPES.sub(b"", self.log()[mark:])

    # ---- screenshots -------------------------------------------------------------------------
    def stable(self, label, quiet=0.5, until=None, timeout=5.0):
        """A screenshot once the window has settled; with until, first waits (for at most
        timeout seconds) for a screenshot that until(shot) accepts, so that a slow emulator is
        not judged on a frame it has yet to finish, and then for the window to settle after it."""
        if until:
            try:
                xdisplay.wait(lambda: until(self.term.screenshot()), label, timeout=timeout, interval=0.02)
            except Failure:
                pass  # judged on the settled window below
        shot = self.term.stable_screenshot(quiet=quiet, what="the window to settle (%s)" % label)
        self.shots.append((label, shot))
        return shot

    def stable_change(self, label, from_shot, what):
        """A settled screenshot that differs from from_shot (something was drawn)."""
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            shot = self.stable(label)
            if shot != from_shot:
                return shot
        raise Failure("nothing was drawn for %s" % what)

    def same(self, what, before, after):
        """A difference is noted and the case goes on, so that one run says all it shows."""
        if before != after and not self.edge_bleed(before, after) and not self.corner_strokes(before, after):
            self.problems.append("%s: %d pixels differ" % (what, before.differing(after)))

    # The emulators that draw a glyph's edge over its neighbour's first or last pixel column, so
    # that which of the two wins depends on the order a line is redrawn in: st its box-drawing
    # glyphs' antialiased edges, mlterm and xterm (the one mosh runs in) the boxes of wide
    # characters its font lacks. Seen in their control runs too, with no quorvel.
    EDGE_BLEEDERS = ("st", "mlterm", "mosh")

    def edge_bleed(self, before, after):
        """A screen such an emulator gives back itself may differ on the edges of cells by a few
        pixels. Only such pixels, on the edges of cells and in those emulators, are not a
        difference."""
        if self.term.name not in self.EDGE_BLEEDERS or (before.width, before.height) != (after.width, after.height):
            return False
        a, b, width = before.data, after.data, before.width
        border, cell = self.term.kind.border, self.cell[0]
        edges = 0
        for i in range(0, len(a), 3):
            if a[i:i + 3] != b[i:i + 3]:
                if ((i // 3) % width - border) % cell not in (0, cell - 1):
                    return False
                edges += 1
        return edges <= 2 * self.cell[1]

    def corner_strokes(self, before, after):
        """mlterm draws the strokes of a double-line box's corners (the banner's ╔ ╗ ╚ ╝) a few
        pixels differently when it gives its normal screen back after its alternate one, in some
        runs and not others, with the same bytes: a difference of at most a cell's width of pixels
        at each of four corners, in at most two bands of at most two pixel rows (a box's top and
        bottom strokes), in mlterm, is not one."""
        if self.term.name != "mlterm" or (before.width, before.height) != (after.width, after.height):
            return False
        a, b, width = before.data, after.data, before.width
        rows = sorted({i // 3 // width for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3]})
        bands = [[rows[0]]]
        for row in rows[1:]:
            if row == bands[-1][-1] + 1:
                bands[-1].append(row)
            else:
                bands.append([row])
        return len(bands) <= 2 and all(len(band) <= 2 for band in bands) and \
            before.differing(after) <= 4 * self.cell[0]

    def rows_region(self, shot, first, count):
        border = self.term.kind.border + self.term.kind.top
        return shot.region(0, 0, shot.width, border + (first + count) * self.cell[1])[
            (border + first * self.cell[1]) * shot.width * 3:]

    def scrolled_back(self, label, bottom):
        """The view a page up the scrollback; None where the emulator keeps none. Scrolling down
        again must give back the bottom view, or the comparison would mean nothing."""
        keys = self.term.kind.scroll
        if not keys:
            return None
        self.term.key(keys[0])
        back = self.stable_change(label, bottom, "a page up the scrollback")
        self.term.key(keys[1])
        again = self.stable_change(label + "-bottom", back, "the scrollback's bottom again")
        if again != bottom:
            raise Failure("scrolling back and down again did not give the same view (%d pixels differ): "
                          "the emulator's scrolling cannot be compared" % again.differing(bottom))
        return back

    # ---- the shell ---------------------------------------------------------------------------
    def run(self, command):
        return self.term.run(command)

    def write(self, name, text):
        path = os.path.join(self.term.home, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def start_quorvel(self, before=""):
        """Starts quorvel (after the commands before, on the same line) and waits for the
        hosted shell's prompt."""
        if CONTROL:
            self.run(before + "true")
            return
        self.run(before + "quorvel")
        if BANNER_LINE not in self.text_since(0):
            raise Failure("quorvel wrote no banner; the host wrote %r" % self.log()[-300:])

    def full_screen(self, command, label, repaint=None):
        """Runs a full-screen program and waits until it has drawn its screen. Without quorvel,
        the program's own repaint key (repaint) is pressed first, since the stand-in for the
        pop-up makes it draw again, and less draws what wide.sh's clear left on its first
        screen differently when it draws it again."""
        before = self.stable(label + "-shell")
        self.type(command)
        self.term.key("Return")
        drawn = self.stable_change(label, before, command)
        if CONTROL and repaint:
            self.term.key(repaint)
            drawn = self.stable(label + "-repainted")
        return drawn

    def type(self, text):
        self.term.type(text)

    # ---- the pop-up --------------------------------------------------------------------------
    def popup(self, label="popup", over_alternate=False):
        """Alt-C; waits for the panel to be written and then seen in the window."""
        if CONTROL:
            return self.control_popup(label, over_alternate)
        mark = len(self.log())
        self.term.key("alt+c")
        pressed = time.monotonic()

        def drawn_or_refused():
            wrote = self.log()[mark:]
            # A bell and nothing after it for a second: the hot key was refused.
            return PANEL_HEADER in self.text_since(mark) or (wrote == b"\x07" and time.monotonic() - pressed > 1)
        try:
            xdisplay.wait(drawn_or_refused, "the panel", timeout=5)
        except Failure:
            pass
        if PANEL_HEADER not in self.text_since(mark):
            wrote = self.log()[mark:]
            raise Failure("Alt-C drew no pop-up: the host wrote %s" % (
                "only a bell" if wrote == b"\x07" else repr(wrote[-200:])))
        shot = self.stable(label, until=panel_seen)
        self.check_panel(shot, label)
        return shot

    def check_panel(self, shot, label):
        if not panel_seen(shot):
            raise Failure("the panel was written but is not seen (%s): %.0f%% of the window is its blue or "
                          "cyan" % (label, panel_share(shot) * 100))

    def close_popup(self, label="after", over_alternate=False, expect=None):
        """Esc; waits for the host's answer to it and then for the window to settle (to show
        expect, if given, first)."""
        if CONTROL:
            return self.control_close(label, over_alternate, expect)
        mark = len(self.log())
        self.term.key("Escape")
        xdisplay.wait(lambda: len(self.log()) > mark, "the host to write after Esc", timeout=5)
        return self.stable(label, until=expect and (lambda shot: shot == expect))

    # Without quorvel: an alternate-screen drawing written to the shell's terminal stands in for
    # the pop-up at the shell; over a full-screen program Ctrl-Z and fg make it draw again.
    def control_popup(self, label, over_alternate):
        if over_alternate:
            before = self.term.prompts()
            self.term.key("ctrl+z")
            self.term.wait_prompt(before)
            return self.stable(label)
        with open(self.term.tty(), "w") as tty:
            tty.write("\x1b[?1049h\x1b[44;37m\x1b[2J\x1b[H" + "stand-in for the pop-up\r\n" * 5 + "\x1b[0m")
        shot = self.stable(label, until=panel_seen)
        self.check_panel(shot, label)
        return shot

    def control_close(self, label, over_alternate, expect):
        if over_alternate:
            shell = self.stable(label + "-shell")
            self.type("fg")
            self.term.key("Return")
            return self.stable_change(label, shell, "fg")
        with open(self.term.tty(), "w") as tty:
            tty.write("\x1b[?1049l")
        return self.stable(label, until=expect and (lambda shot: shot == expect))

    def round_trip(self, what, before, over_alternate=False):
        self.popup(over_alternate=over_alternate)
        after = self.close_popup(over_alternate=over_alternate, expect=before)
        self.same("the window after Esc over %s" % what, before, after)
        return after

    # ---- what is left ------------------------------------------------------------------------
    def keep(self, directory, error):
        os.makedirs(directory, exist_ok=True)
        for i, (label, shot) in enumerate(self.shots):
            shot.save(os.path.join(directory, "%02d-%s.png" % (i, label)))
        for source, name in ((self.tty_log, "tty.log"), (self.term.log_path, "%s.log" % self.emulator)):
            if os.path.exists(source):
                shutil.copy(source, os.path.join(directory, name))
        with open(os.path.join(directory, "failure.txt"), "w") as f:
            f.write(error + "\n")

    def close_window(self):
        """Closes the emulator's window; the quorvel in it must end with its terminal (one left
        behind is reported, and ended)."""
        self.term.close()
        mine = "QUORVEL_TTY_LOG=%s" % self.tty_log

        def left():
            found = []
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open("/proc/%s/environ" % pid, "rb") as f:
                        if mine.encode() in f.read().split(b"\0") and os.readlink("/proc/%s/exe" % pid) == self.quorvel:
                            found.append(int(pid))
                except OSError:
                    pass
            return found
        try:
            xdisplay.wait(lambda: not left(), "quorvel to end with its window", timeout=5)
        except Failure:
            for pid in left():
                with open("/proc/%d/stat" % pid) as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
                self.problems.append("quorvel (pid %d, state %s) is still running 5 s after its window was closed"
                                     % (pid, state))
                os.kill(pid, signal.SIGKILL)

    def sanitizer_reports(self):
        for name in sorted(os.listdir(self.work)):
            if name.startswith("sanitizer"):
                with open(os.path.join(self.work, name), errors="replace") as f:
                    self.problems.append("a sanitizer report (%s):\n%s" % (name, f.read()[:3000]))

    def close(self):
        self.scope.close()


# ---- the cases ---------------------------------------------------------------------------------
def at_the_shell(c):
    c.start_quorvel()
    c.write("colours.sh", COLOURS_SH)
    c.run("seq 1 50; bash colours.sh")
    c.type("echo half typed")
    before = c.stable("before")
    back = c.scrolled_back("before-scrolled", before)
    after = c.round_trip("the shell", before)
    if back is not None:
        c.same("the view a page up the scrollback after Esc", back, c.scrolled_back("after-scrolled", after))


def over_vim(c):
    c.start_quorvel()
    c.write("text.txt", "".join("%02d some text to edit in vim\n" % i for i in range(60)))
    c.write("vimrc", VIMRC)
    if not shutil.which("vim.basic"):
        raise Failure("vim.basic is not installed (the Debian package vim): vim.tiny has no truecolour")
    c.full_screen("vim.basic -u vimrc text.txt", "vim")
    c.type("12G14|")
    before = c.stable("vim-cursor")
    c.round_trip("vim", before, over_alternate=True)
    c.type(":q!")
    c.term.key("Return")


def over_less(c):
    c.start_quorvel()
    c.write("colours.txt", colour_text())
    before = c.full_screen("less -R -Psless colours.txt", "less", repaint="r")
    c.round_trip("less -R", before, over_alternate=True)
    c.type("q")


def wide_less(c):
    c.start_quorvel()
    c.write("wide.sh", WIDE_SH)
    before = c.full_screen("bash wide.sh | less -R -Psless", "less", repaint="r")
    c.round_trip("wide.sh | less -R", before, over_alternate=True)
    c.type("q")


def wide_less_after_popup(c):
    """The pop-up at the shell first: where the terminal's alternate screen keeps a cursor of its
    own (urxvt), less's first line, written straight after its switch, goes where that cursor was
    left, which must be where it was before the pop-up."""
    c.start_quorvel()
    c.write("wide.sh", WIDE_SH)
    c.round_trip("the shell", c.stable("shell"))
    before = c.full_screen("bash wide.sh | less -R -Psless", "less", repaint="r")
    c.round_trip("wide.sh | less -R after a pop-up at the shell", before, over_alternate=True)
    c.type("q")


def saved_cursor(c):
    # Lines 1-20 with the cursor saved at the start of line 13, and the prompt under them.
    lines = r"clear; seq 1 12; printf '\e7'; seq 13 20; "
    c.run(lines + "true")
    reference = c.stable("reference")
    c.start_quorvel(before=lines)
    started = c.stable("started")
    # The banner under line 20 scrolls the screen up by a few rows, as any output would.
    for scrolled in range(13):
        if c.rows_region(reference, scrolled, 20 - scrolled) == c.rows_region(started, 0, 20 - scrolled):
            break
    else:
        raise Failure("the start of quorvel wrote over lines 13-20 (not found as they were, however "
                      "far scrolled): the cursor was moved to the saved one at line 13")
    c.round_trip("the shell after the start", started)


def resize_steps(c, popup):
    c.start_quorvel()
    c.run("clear; seq 1 40")
    if popup:
        # The calculator's last row, the panel's frame, is the window's last row at every size
        # once it is drawn for that size; a window cut short shows a row from the panel's middle.
        # Nearly the same pixels: st draws a box-drawing glyph's antialiased edge over its
        # neighbour's, so a row drawn again in another order differs in a few pixels.
        bottom = c.rows_region(c.popup(), c.rows - 1, 1)

        def panel_at_bottom(shot, rows):
            row = c.rows_region(shot, rows - 1, 1)
            return len(row) == len(bottom) and sum(a != b for a, b in zip(row, bottom)) <= len(bottom) // 100
    for rows in (20, c.rows):
        c.term.resize_cells(c.cols, rows, c.cell)
        if not popup:
            c.stable("%d-rows" % rows)
            continue
        shot = c.stable("%d-rows" % rows, until=lambda shot: panel_at_bottom(shot, rows))
        if not panel_at_bottom(shot, rows):
            c.problems.append("the pop-up was not drawn again at %d rows (the window's last row is not the "
                              "panel's last)" % rows)
    if popup:
        c.close_popup()
    c.run("echo hi")
    final = c.stable("final")
    return final, c.scrolled_back("scrolled", final)


class Paired:
    """A case that is the same steps twice, with the pop-up and without it; the second run's
    window is opened after the first is closed."""

    def __init__(self, steps):
        self.steps = steps


def resize(run):
    # Without quorvel the pair is the same steps twice: an alternate screen written from outside
    # would leave the shell drawing on it at the resize, as no real program lets it.
    with_popup, case = run(lambda c: resize_steps(c, not CONTROL), "with-popup")
    without, _ = run(lambda c: resize_steps(c, False), "without-popup")
    case.same("after a resize with the pop-up open, the screen against the same resize without it",
              without[0], with_popup[0])
    if with_popup[1] is not None:
        case.same("after a resize with the pop-up open, the view a page up the scrollback against the "
                  "same resize without it", without[1], with_popup[1])


# name: (steps, columns, rows, emulators it runs in (None: all)); a case taking run opens its
# own windows through it.
CASES = {
    "shell-80x24": (at_the_shell, 80, 24, None),
    "shell-100x31": (at_the_shell, 100, 31, None),
    "vim-truecolour": (over_vim, 80, 24, None),
    "less-colours": (over_less, 80, 24, None),
    "saved-cursor-start": (saved_cursor, 80, 24, None),
    "resize-open": (Paired(resize), 80, 25, None),
    "wide-less": (wide_less, 80, 24, None),
    "wide-less-80x31": (wide_less, 80, 31, None),  # all of wide.sh's 28 lines on the screen at once
    "wide-less-after-popup": (wide_less_after_popup, 80, 31, None),
}


# Faults of the host known to show in an emulator, (case, emulator): why. Such a case must still
# fail there, as said: one that passes fails the run, so that a mark outlives no fault.
MOSH_NO_ALTERNATE = ("mosh has no alternate screen, so the host draws the window again itself after Esc, from "
                     "what it knows: the lines written before quorvel started (saved-cursor-start) and those a "
                     "resize under the pop-up brings back from the scrollback (resize-open) are not among them")
OWN_ALTERNATE_CURSOR = ("the terminal keeps a cursor of its own on the alternate screen: the screen given back "
                        "after Esc is drawn from the wrong place (lines repeated, the rest a row down)")
KNOWN_FAULTS = {
    ("saved-cursor-start", "mosh"): MOSH_NO_ALTERNATE,
    ("resize-open", "mosh"): MOSH_NO_ALTERNATE,
    ("resize-open", "qterminal"): OWN_ALTERNATE_CURSOR,
    ("resize-open", "terminology"): "terminology keeps its lines where they were on a resize (the prompt a row above "
                                    "the bottom at 20 rows, no line brought back from the scrollback at 25), where the "
                                    "host's screen has the prompt a row lower: after Esc the host puts the cursor there, "
                                    "and the shell's prompt is drawn again a row below the old one",
}


# The control's stand-in for the pop-up at the shell is an alternate-screen drawing: where the
# emulator has no alternate screen it stays, and those control cases fail as the host's do.
MOSH_NO_STAND_IN = "mosh has no alternate screen: the control's stand-in drawing stays after it is left"
CONTROL_KNOWN_FAULTS = {
    ("shell-80x24", "mosh"): MOSH_NO_STAND_IN,
    ("shell-100x31", "mosh"): MOSH_NO_STAND_IN,
    ("saved-cursor-start", "mosh"): MOSH_NO_STAND_IN,
    ("wide-less-after-popup", "mosh"): MOSH_NO_STAND_IN,
}


def known_fault(name, emulator):
    return (CONTROL_KNOWN_FAULTS if CONTROL else KNOWN_FAULTS).get((name, emulator))


NOT_STARTED = "the emulator did not start: "


def run_case(x, emulator, quorvel, artefacts, name, steps, cols, rows):
    """Runs one case; returns None when it passed, else why it failed, leaving the screenshots
    and logs of every window the case opened in artefacts/name/."""
    cases = []

    def window(body, part):
        case = Case(x, emulator, quorvel, name, cols, rows)
        cases.append((part, case))
        try:
            return body(case), case
        finally:
            case.close_window()

    why = None
    try:
        if isinstance(steps, Paired):
            steps.steps(window)
        else:
            window(steps, "")
    except NotStarted as error:
        why = NOT_STARTED + str(error)
    except (Failure, subprocess.CalledProcessError) as error:
        why = str(error)
    except Exception:  # a fault of the harness: said as such, and the other cases still run
        why = "harness error:\n" + traceback.format_exc()
    for _, case in cases:
        case.sanitizer_reports()
    problems = [problem for _, case in cases for problem in case.problems]
    if problems:
        why = "; ".join(problems + ([why] if why else []))
    for part, case in cases:
        if why or os.environ.get("QV_REALTERM_KEEP") == "1":
            case.keep(os.path.join(artefacts, name, part), why or "passed")
        case.close()
    return why


def main():
    if len(sys.argv) < 3 or sys.argv[2] not in xdisplay.EMULATORS:
        print("usage: %s path/to/quorvel {%s} [CASE...]" % (sys.argv[0], "|".join(xdisplay.EMULATORS)),
              file=sys.stderr)
        return 2
    quorvel, emulator, chosen = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3:]
    # For a look at what the cases see at another default height (QV_REALTERM_ROWS=25).
    default_rows = int(os.environ.get("QV_REALTERM_ROWS", "24"))
    unknown = [name for name in chosen if name not in CASES]
    if unknown:
        print("unknown cases: %s" % ", ".join(unknown), file=sys.stderr)
        return 2
    artefacts = os.path.join(os.path.dirname(quorvel), "e2e-artefacts",
                             "realterm-%s%s" % (emulator, "-control" if CONTROL else ""))
    shutil.rmtree(artefacts, ignore_errors=True)
    scope = cleanup.Scope("realterm-x")
    failed = []
    try:
        try:
            x = xdisplay.session(scope, emulator)
        except NotStarted as error:
            print("FAILED: %s" % error, file=sys.stderr)
            return 1
        try:
            for name, (steps, cols, rows, only) in CASES.items():
                if (chosen and name not in chosen) or (only and emulator not in only):
                    continue
                started = time.monotonic()
                why = run_case(x, emulator, quorvel, artefacts, name, steps, cols,
                               default_rows if rows == 24 else rows)
                took = time.monotonic() - started
                known = known_fault(name, emulator)
                if known and why and not why.startswith(NOT_STARTED):
                    print("%s %s: known fault (%.1f s): %s\n    it shows as: %s" % (emulator, name, took, known, why),
                          flush=True)
                    continue
                if known:
                    why = why or ("passed, but is marked as a known fault (%s): the mark is out of date" % known)
                if why:
                    failed.append(name)
                    print("%s %s: FAILED (%.1f s): %s" % (emulator, name, took, why), flush=True)
                    if why.startswith(NOT_STARTED):
                        break  # the other cases would only wait for it again
                else:
                    print("%s %s: ok (%.1f s)" % (emulator, name, took), flush=True)
        finally:
            x.close()
    finally:
        scope.close()
    if failed:
        print("FAILED: %s in %s; screenshots and logs in %s" % (", ".join(failed), emulator, artefacts),
              file=sys.stderr)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(cleanup.run(main))
