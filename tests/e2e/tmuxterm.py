"""tmux as the real terminal for end-to-end tests of the terminal host.

Each test gets a tmux server of its own (a private socket, no configuration file) with one
80x25 pane running a plain shell, and a fresh HOME. Everything waits for a condition on the
screen with a deadline; the only pause is the one after a lone Esc, which must be longer than
the host's lone-Esc timeout, since tmux would otherwise deliver the Esc and the next key in one
read (and so as an Alt key), and the one before Alt-C, which the host takes as the hot key only
when it does not come in a burst of other input: before it, the harness first waits for what the
keys typed before it did to show (see KeyInput.hot_key).

The server, its socket (tmux -S, in the terminal's own directory, not in /tmp/tmux-UID), the HOME
and whatever runs in the pane (GNU screen sessions included) belong to the terminal's
cleanup.Scope, and go with it whatever ends the test.
"""

import difflib
import itertools
import os
import re
import shlex
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cleanup  # noqa: E402

PANEL_HEADER = "Press Esc to exit, End to Terminate or F10 for Help"
BANNER_LINE = "To activate press - Alt C"
LONE_ESC_PAUSE = 0.25  # seconds; the host's lone-Esc timeout is 50 ms
# Alt-C is the hot key only as a key press arrives, after a quiet of 10 ms; keys sent just
# before it (a typed command) would otherwise make it part of their burst.
KEY_QUIET_PAUSE = 0.1


class Failure(Exception):
    pass


def cells(capture, apply=None):
    """A screen captured with escapes as rows of (character, attributes) cells, up to the last
    cell that shows anything: tmux writes a row's trailing attribute changes, or leaves them
    out, depending on how the row was drawn, though its cells look the same. apply(state,
    params) reads an SGR sequence into the state dict (sgr unless given)."""
    rows = []
    for line in capture.split("\n"):
        state, row, i = {}, [], 0
        while i < len(line):
            if line[i] == "\x1b" and line[i + 1:i + 2] == "[":
                j = i + 2
                while j < len(line) and not ("\x40" <= line[j] <= "\x7e"):
                    j += 1
                if j < len(line) and line[j] == "m":
                    (apply or sgr)(state, line[i + 2:j])
                i = j + 1
                continue
            row.append((line[i], tuple(sorted((str(k), str(v)) for k, v in state.items()))))
            i += 1
        while row and row[-1][0] == " " and not dict(row[-1][1]):
            row.pop()
        rows.append(row)
    while rows and not rows[-1]:
        rows.pop()
    return rows


def sgr(state, params):
    codes = [int(p) if p.isdigit() else 0 for p in params.replace(":", ";").split(";")] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            state.clear()
        elif c in (38, 48) and i + 1 < len(codes):
            n = 3 if codes[i + 1] == 2 else 1
            state["fg" if c == 38 else "bg"] = tuple(codes[i + 1:i + 2 + n])
            i += 1 + n
        elif 30 <= c <= 37 or 90 <= c <= 97:
            state["fg"] = c
        elif 40 <= c <= 47 or 100 <= c <= 107:
            state["bg"] = c
        elif c == 39:
            state.pop("fg", None)
        elif c == 49:
            state.pop("bg", None)
        elif c in (22, 23, 24, 25, 27, 28, 29):
            state.pop({22: 1, 23: 3, 24: 4, 25: 5, 27: 7, 28: 8, 29: 9}[c], None)
            if c == 22:
                state.pop(2, None)
        else:
            state[c] = True
        i += 1


ESCAPE = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|[()*+][0-~]|[ -/]*[0-~])|[\x00-\x1f]")


def words(written):
    """Bytes written to a terminal as the text they show, a space for each control sequence and
    one for each run of spaces: the host draws a line's words apart, with its spaces erased."""
    return " ".join(ESCAPE.sub(b" ", written).decode("utf-8", "replace").split())


def same_screen(before, after):
    return cells(before) == cells(after)


def differs(what, before, after):
    """A failure showing how two screens differ."""
    diff = "\n".join(difflib.unified_diff(before.split("\n"), after.split("\n"), "before", "after", lineterm=""))
    return Failure("%s:\n%s" % (what, diff.encode("unicode_escape").decode("ascii").replace("\\n", "\n")))


def host_log(path):
    """What the host has written to its terminal log (QUORVEL_TTY_LOG) so far: nothing before it
    has made the file."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def poll(read, condition, what, timeout=15.0):
    """Reads (read()) until condition holds of what was read; returns it, or fails with the
    last reading after timeout seconds."""
    deadline = time.monotonic() + timeout
    seen = ""
    while time.monotonic() < deadline:
        seen = read()
        if condition(seen):
            return seen
        time.sleep(0.02)
    raise Failure("timed out waiting for %s; the screen was:\n%s" % (what, seen))


def panel_at(screen):
    """(row, column) of the panel's header on a screen (0-based), or None."""
    for r, line in enumerate(screen.split("\n")):
        c = line.find(PANEL_HEADER)
        if c >= 0:
            return r, c
    return None


def x_field(screen):
    """The calculator's X display: two rows below the header, columns 64-74 of the window."""
    at = panel_at(screen)
    if at is None:
        return None
    return screen.split("\n")[at[0] + 2][at[1] + 63:at[1] + 74].strip()

class KeyInput:
    """Keys for a pane, as tmux names them, through send_keys(*args) and screen() of the class it
    is mixed into."""

    # Whether keys were sent since a wait last saw the screen it waited for: what those keys do
    # may still be on its way, and a hot key sent now could arrive in the same burst.
    unconfirmed = False

    def keys(self, *keys):
        """tmux key names: Enter, Escape, F1, M-c, C-z, ..."""
        self.unconfirmed = True
        self.send_keys(*keys)

    def type(self, text):
        self.unconfirmed = True
        self.send_keys("-l", text)

    def poll(self, condition, what, timeout, escapes=False):
        """Waits until condition(screen) holds; returns the screen, which shows what the keys
        before did."""
        seen = poll(lambda: self.screen(escapes), condition, what, timeout)
        self.unconfirmed = False
        return seen

    def wait_stable(self, escapes=True, quiet=0.3, timeout=15.0):
        """Waits until the screen and cursor have not changed for quiet seconds; returns the
        screen."""
        deadline = time.monotonic() + timeout
        last, since = None, time.monotonic()
        while time.monotonic() < deadline:
            screen = self.screen(escapes) + self.cursor()
            if screen != last:
                last, since = screen, time.monotonic()
            elif time.monotonic() - since >= quiet:
                self.unconfirmed = False
                return self.screen(escapes)
            time.sleep(0.02)
        raise Failure("the screen never settled")

    def hot_key(self, key="M-c"):
        """Alt-C as a user presses it: on its own. The host reads it as the hot key only after a
        quiet in its input, and the quiet must be one at the host, not here: keys sent before it
        may reach the host late on a busy machine. So what they did is waited for first (the
        screen settled, unless a wait has seen their effect already), and the quiet is kept
        after that."""
        if self.unconfirmed:
            self.wait_stable()
            self.unconfirmed = False
        time.sleep(KEY_QUIET_PAUSE)
        self.keys(key)

    def escape(self):
        """A lone Esc, and the quiet after it that makes it one."""
        self.keys("Escape")
        time.sleep(LONE_ESC_PAUSE)

    def run(self, command):
        self.type(command)
        self.keys("Enter")

    def calculate_and_trans(self, expression, result):
        """expression and Enter in the open calculator; once X shows result, Trans (F1) types it
        into the application and the panel goes. The class has wait_for and wait_gone."""
        self.type(expression)
        self.keys("Enter")
        self.wait_for(lambda s: x_field(s) == result, "%s in X" % expression)
        self.keys("F1")
        self.wait_gone(PANEL_HEADER)

    def result_into_shell(self, expression, result):
        """`echo RESULT=` on a cleared shell line, expression worked out in the calculator and
        Trans'd onto the line, the line run: its output shows RESULT=result. The class has
        open_calculator and wait_text too."""
        self.keys("C-u")
        self.type("echo RESULT=")
        self.wait_text("echo RESULT=")
        self.open_calculator()
        self.calculate_and_trans(expression, result)
        line = "echo RESULT=" + result
        self.wait_text(line)
        self.keys("Enter")
        self.wait_for(lambda s: ("RESULT=%s\n" % result) in s.replace(line, ""), "the result run")


class Terminal(KeyInput):
    def __init__(self, quorvel, width=80, height=25, shell=None, files=None, env=None, tty_log=False):
        """shell: the pane's command (a plain bash without start-up files unless given);
        files: {path under HOME: text} written before it starts; env: variables to add or
        replace in the pane's otherwise empty environment; tty_log: the host started in the
        pane copies what it writes into a file (host_wrote()), once."""
        self.quorvel = os.path.abspath(quorvel)
        self.scope = cleanup.Scope("tmux")
        self.socket = self.scope.path("tmux")
        self.home = self.scope.path("home")
        os.mkdir(self.home)
        self.screens = itertools.count(1)
        self.tty_log = self.scope.path("tty.log") if tty_log else None
        for name, text in (files or {}).items():
            path = os.path.join(self.home, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        pane_env = {
            "HOME": self.home,
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "PS1": "$ ",
            "TERM": "tmux-256color",  # what tmux gives its panes
            "USER": os.environ.get("USER", "user"),
        }
        if "ASAN_OPTIONS" in os.environ:
            pane_env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"]
        pane_env.update(self.scope.env())
        if self.tty_log:
            pane_env["QUORVEL_TTY_LOG"] = self.tty_log
        pane_env.update(env or {})
        command = (["env", "-i"] + ["%s=%s" % kv for kv in pane_env.items()]
                   + (shell or ["bash", "--norc", "--noprofile"]))
        self.scope.on_close(lambda: self.tmux("kill-server", check=False))
        # Started in / so that prompts that show the directory stay short.
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height), "-c", "/",
                  subprocess.list2cmdline(command))
        self.tmux("set-option", "-g", "status", "off")
        self.wait_for(lambda s: "$" in s, "the outer shell's prompt")

    # ---- tmux ------------------------------------------------------------------------------
    def tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null"] + list(args),
                                capture_output=True, text=True, env=self.scope.environ())
        if check and result.returncode != 0:
            raise Failure("tmux %s failed: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def alive(self):
        """Whether the pane's command still runs (tmux ends the session, and with its last
        session the server, when it exits)."""
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", "has-session"],
                              capture_output=True, env=self.scope.environ()).returncode == 0

    def wait_ended(self, what, timeout=15.0):
        deadline = time.monotonic() + timeout
        screen = ""
        while time.monotonic() < deadline:
            if not self.alive():
                return
            screen = self.tmux("capture-pane", "-p", "-t", "0", check=False) or screen
            time.sleep(0.02)
        raise Failure("timed out waiting for %s; the screen was:\n%s" % (what, screen))

    def close(self):
        """Ends the GNU screen sessions, the server and everything started in the pane, and
        removes the terminal's files."""
        self.scope.close()

    def gnu_screen(self, *args):
        """A shell command that starts GNU screen (with args) in a session of a name unique to
        the run, its sockets in the terminal's own directory (SCREENDIR); the session is quit
        when the terminal closes."""
        name = "qv-%s-%d" % (self.scope.tag, next(self.screens))
        screendir = self.scope.path("screen")
        os.makedirs(screendir, mode=0o700, exist_ok=True)
        env = self.scope.environ(SCREENDIR=screendir)
        # Before the server goes: screen would take its terminal's hangup as a detach, and live on.
        self.scope.on_close(lambda: subprocess.run(["screen", "-S", name, "-X", "quit"], env=env,
                                                   capture_output=True, timeout=10))
        return " ".join(["env", "SCREENDIR=" + shlex.quote(screendir), "screen", "-S", name] + list(args))

    def host_wrote(self):
        """What the host has written to the terminal so far (tty_log)."""
        return host_log(self.tty_log)

    def send_keys(self, *args):
        self.tmux("send-keys", "-t", "0", *args)

    def screen(self, escapes=False):
        args = ["capture-pane", "-p", "-t", "0"]
        if escapes:
            args.insert(1, "-e")
        return self.tmux(*args)

    def lines(self):
        return self.screen().split("\n")

    def pane(self, fmt):
        return self.tmux("display-message", "-p", "-t", "0", fmt).strip()

    def resize(self, width, height):
        self.tmux("resize-window", "-t", "0", "-x", str(width), "-y", str(height))

    # ---- waiting -----------------------------------------------------------------------------
    def wait_for(self, condition, what, timeout=15.0, escapes=False):
        """Waits until condition(screen text) holds; returns the screen."""
        return self.poll(condition, what, timeout, escapes)

    def wait_text(self, text, timeout=15.0):
        """Waits for text on the screen, also where it wraps from one row to the next."""
        return self.wait_for(lambda s: text in s or text in s.replace("\n", ""), repr(text), timeout)

    def wait_gone(self, text, timeout=15.0):
        return self.wait_for(lambda s: text not in s, "%r to go" % text, timeout)

    def wait_size(self, width, height, timeout=15.0):
        """Waits until the application in the pane sees the size (tmux passes a resize on to
        the pane's pty with a delay of its own)."""
        deadline = time.monotonic() + timeout
        want = "SIZE-%dx%d" % (height, width)
        while time.monotonic() < deadline:
            self.run("echo SIZE-$(stty size | tr ' ' x)")
            settle = time.monotonic() + 1.0
            while time.monotonic() < settle:
                if want in self.screen():
                    return
                time.sleep(0.05)
        raise Failure("the application never saw %dx%d:\n%s" % (width, height, self.screen()))

    def marker(self, tag):
        """Runs a command whose output, and only its output, holds a text made of tag."""
        self.run("echo %s-$((6*7))" % tag)
        self.wait_text("%s-42" % tag)

    def cursor(self):
        return self.pane("#{cursor_x},#{cursor_y}")

    def wait_pane(self, fmt, want, timeout=15.0):
        """Waits until the pane's format fmt reads want."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.pane(fmt) == want:
                return
            time.sleep(0.02)
        raise Failure("%s is %r, wanted %r; the screen was:\n%s" % (fmt, self.pane(fmt), want, self.screen()))

    def write(self, name, text):
        """A file under HOME, for the scripts a test runs; returns its path."""
        path = os.path.join(self.home, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    # ---- the host ----------------------------------------------------------------------------
    def host_pid(self):
        """The outer shell's one child: the host."""
        shell = int(self.pane("#{pane_pid}"))
        found = []
        for entry in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/stat" % entry) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == shell:
                        found.append(int(entry))
            except OSError:
                pass
        if len(found) != 1:
            raise Failure("the outer shell has children %s, wanted the host alone" % found)
        return found[0]

    def start_quorvel(self, *args):
        self.run(shlex.join([self.quorvel] + list(args)))
        self.wait_text(BANNER_LINE)
        self.marker("INSIDE")

    def open_calculator(self):
        self.hot_key()
        return self.wait_text(PANEL_HEADER)

    def close_calculator(self):
        self.escape()
        return self.wait_gone(PANEL_HEADER)


def saved_cursor_kept(t, what, enter="", leave="", pen=True):
    """DECSC at row 5 column 10 (in red where pen) on a screen entered with enter, the cursor and
    pen moved away, the pop-up, then DECRC and an X: the X must land where, and in the pen, the
    application saved (the pop-up's own switch of screens saves over it); leave ends it."""
    t.write("decsc.sh", "printf '%s\\033[2J%s\\033[5;10H\\0337\\033[0m\\033[20;1Hwaiting'\n"
            "read -s x\nprintf '\\0338X\\033[0m\\033[21;1Hdone'\nread -s x\nprintf '%s'\n"
            % (enter, "\\033[31m" if pen else "", leave))
    t.run("bash $HOME/decsc.sh")
    t.wait_text("waiting")
    t.wait_stable()
    t.open_calculator()
    t.close_calculator()
    t.keys("Enter")
    t.wait_text("done")
    screen_cells = cells(t.screen(escapes=True))
    want = ("X", (("fg", "31"),) if pen else ())
    got = screen_cells[4][9] if len(screen_cells) > 4 and len(screen_cells[4]) > 9 else None
    if got != want:
        raise Failure("DECRC after a pop-up (%s): row 5 column 10 holds %r, wanted %r:\n%s"
                      % (what, got, want, t.screen()))
    t.keys("Enter")
    t.marker("DECSC")

def main_with_path(test):
    """Runs test(path to quorvel), the quorvel named on the command line; exit code for ctest."""
    if len(sys.argv) != 2:
        print("usage: %s path/to/quorvel" % sys.argv[0], file=sys.stderr)
        return 2
    def body():
        try:
            test(sys.argv[1])
        except Failure as failure:
            print("FAILED: %s" % failure, file=sys.stderr)
            return 1
        print("ok")
        return 0
    return cleanup.run(body)


def main(test, make=None):
    """Runs test(terminal), the terminal made by make(path to quorvel), a Terminal unless
    given; exit code for ctest."""
    def run(quorvel):
        terminal = (make or Terminal)(quorvel)
        try:
            test(terminal)
        finally:
            terminal.close()
    return main_with_path(run)
