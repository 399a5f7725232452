"""Nothing lost, nothing stuck, on a pseudo-terminal of our own that plays the terminal (and can
stop reading, answer late, resize, or see every byte):

- a scroll region the window then shrinks below (the shadow must not be fed a state libvterm
  mishandles: under the sanitizer build that was an abort);
- a terminal that stops reading during a flood, with Alt-C pressed meanwhile: the shell's output
  before the key reaches the normal screen before the pop-up's switch, none of it is written
  between the switch and its return, none of it is lost;
- SIGTERM (or SIGHUP) while the terminal does not read: the host is gone within a second;
- the start's questions answered late, as over a slow link: nothing reaches the shell, an
  application's own cursor report in the same window is still answered to it, and the shadow
  is placed where the late report says;
- a crash (SIGSEGV) over vim and with the pop-up open gives back byte for byte what SIGTERM
  gives back in the same state;
- the shared temporary place of the sockets taken by someone else (XDG_RUNTIME_DIR unset): the
  start succeeds with its socket under the home's state directory, and a start inside finds it;
- kitty-form keys with event types kitty does not define reach the application whole.
"""

import fcntl
import os
import pwd
import re
import signal
import struct
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cleanup  # noqa: E402
import ptyterm  # noqa: E402
from ptyterm import Failure, PtyTerminal  # noqa: E402

BANNER = b"To activate press - Alt C"
HEADER = b"Press Esc to exit, End to Terminate or F10 for Help"
ALREADY = b"Quorvel is already resident in memory."
# The pop-up's switch to the terminal's alternate screen, and back (1047, or 1049).
SWITCH_ON = re.compile(rb"\x1b\[\?104[79]h")
SWITCH_OFF = re.compile(rb"\x1b\[\?104[79]l")


class Term(PtyTerminal):
    def __init__(self, quorvel, env=None, answer=b"", kitty_answer=None):
        super().__init__(quorvel, "resilience", env=env)
        self.read_until(b"\x1b[c", "the start's questions")
        if answer:
            self.write(answer)
        if kitty_answer is not None:
            self.read_until(lambda o: b"\x1b[?u" in o, "kitty's flags asked")
            self.write(kitty_answer)
        self.read_until(lambda o: BANNER in o, "the banner")  # it may have come before kitty's answer
        self.prompt()

    def prompt(self):
        # The shell's first prompt before anything is typed: typed ahead, a line is echoed twice
        # (by the pty, then by readline), and the screen's rows would depend on the timing.
        self.read_until(lambda o: BANNER in o and o.rstrip().endswith((b"$", b"#")) and
                        o.rindex(BANNER) < len(o.rstrip()) - 1, "the shell's prompt")
        self.run("echo READY-$((6*7))", b"READY-42")

    def run(self, command, want, timeout=15.0):
        """Types command and reads until want appears after it; the output from the command on."""
        mark = len(self.output)
        self.write(command.encode() + b"\r")
        if not self.read_until(lambda o: want in o[mark:], "%r after %s" % (want, command), timeout):
            raise Failure("the terminal closed running %s:\n%r" % (command, self.output[-2000:]))
        return self.output[mark:]

    def resize(self, rows, cols):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def gone_within(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return True
            time.sleep(0.01)
        return self.process.poll() is not None

    def rest(self, timeout=10.0):
        """Everything until the terminal closes (the host ended)."""
        self.read_until(lambda o: False, "the end", timeout)


def expect(what, ok, out=b""):
    if not ok:
        raise Failure("%s; the bytes were:\n%r" % (what, out[-3000:]))


def region_shrink(quorvel):
    """A region 5-20 of 40 rows, then the window shrinks to 2 rows (or 1) and a line is written."""
    for rows in (2, 1):
        t = Term(quorvel)
        try:
            t.resize(40, 80)
            t.run("printf '\\033[5;20r\\033[20H'; echo SET-$((6*7))", b"SET-42")
            t.resize(rows, 80)
            t.run("echo line; echo AFTER-$((6*7))", b"AFTER-42")
            t.resize(25, 80)
            t.run("printf '\\033[r'; echo ALIVE-$((6*7))", b"ALIVE-42")
            expect("the host alive after a shrink to %d rows" % rows, t.process.poll() is None, t.output)
        finally:
            t.close()


def flood(t, lines):
    """Starts a flood of numbered lines, and then a marker; returns where its output begins."""
    mark = len(t.output)
    t.write(b"seq 1 %d; echo FLOOD-$((6*7))\r" % lines)
    t.read_until(lambda o: re.search(rb"[\r\n]1\r?\n", o[mark:mark + 4096]), "the flood's first lines")
    return mark


def numbers(text):
    return [int(n) for n in re.findall(rb"(?m)^\r?(\d+)\r?$", text)]


def stalled_popup(quorvel):
    """The terminal reads nothing for 6 s; Alt-C is pressed after 1.5 s of that."""
    t = Term(quorvel)
    try:
        lines = 300000
        start = flood(t, lines)
        time.sleep(1.5)  # the terminal reads nothing: the ring fills, the shell waits
        t.hot_key()
        time.sleep(4.5)
        t.read_until(HEADER, "the panel, once the output before the key is written", timeout=60)
        t.quiet(0.2)
        t.write(b"\x1b")
        t.read_until(b"FLOOD-42", "the rest of the flood after the pop-up", timeout=60)
        out = t.output[start:]
        on = SWITCH_ON.search(out)
        expect("the pop-up switched to the alternate screen", on, out)
        off = SWITCH_OFF.search(out, on.end())
        expect("and back", off, out)
        before, between, after = out[:on.start()], out[on.end():off.start()], out[off.end():]
        expect("nothing of the shell's output between the pop-up's switch and its return",
               not re.search(rb"\n\d+\r?\n", between), between)
        # The session's modes, cursor and saved cursor, put back after the return, are the host's
        # bytes: control sequences, designations of character sets, DECSC and DECRC.
        got = numbers(re.sub(rb"\x1b(\[[0-9;?]*[A-Za-z]|[()*+].|[78=>])", b"", before + after))
        expect("every line of the flood, in order, none lost or doubled (%d lines, last %s)" %
               (len(got), got[-1:] if got else None), got == list(range(1, lines + 1)), out[-2000:])
        expect("the output before the key on the normal screen before the switch", numbers(before), before)
    finally:
        t.close()


def sigterm_during_stall(quorvel):
    for sig, popup in ((signal.SIGTERM, False), (signal.SIGHUP, False), (signal.SIGTERM, True)):
        t = Term(quorvel)
        try:
            flood(t, 3000000)
            time.sleep(1.5)
            if popup:
                t.hot_key()  # a pop-up waiting for the output before it
                time.sleep(0.3)
            began = time.monotonic()
            t.process.send_signal(sig)
            gone = t.gone_within(1.0)
            expect("the host gone within 1 s of %s during a stall%s (took %.2f s)" %
                   (signal.Signals(sig).name, " with Alt-C waiting" if popup else "", time.monotonic() - began), gone)
        finally:
            t.close()


LATE_COMMAND = "printf '\\033[6n'; read -rs -d R pos; echo \"POS=${pos#*[}\""


def late_answers(quorvel):
    """The start's answers come delay seconds late; meanwhile the shell starts and an application
    asks for the cursor itself, and is answered after the host's answers, as a terminal answers
    in order. (A VT102's answers: its class is asked nothing more.)"""
    host_answer = b"\x1b[1;1R\x1b[?6c"
    for delay in (0.4, 1.5):
        t = PtyTerminal(quorvel, "late")
        try:
            t.read_until(b"\x1b[c", "the start's questions")
            asked = time.monotonic()
            typed = answered = app_answered = False
            command_at = None
            deadline = asked + 20
            while b"POS=" not in t.output[command_at or 0:] or not app_answered:
                if time.monotonic() > deadline:
                    raise Failure("timed out (%s late); the output ended %r" % (delay, t.output[-800:]))
                t._read(0.02)
                if not answered and time.monotonic() >= asked + delay:
                    t.write(host_answer)
                    answered = True
                if not typed and BANNER in t.output and t.output.rstrip().endswith((b"$", b"#")):
                    command_at = len(t.output)
                    t.write(LATE_COMMAND.encode() + b"\r")
                    typed = True
                if typed and answered and not app_answered and b"\x1b[6n" in t.output[command_at + len(LATE_COMMAND):]:
                    t.write(b"\x1b[7;9R")
                    app_answered = True
            t.read_until(lambda o: re.search(rb"\x1b\[6nPOS=[^\r\n]*\r?\n", o[command_at:]), "the application's report")
            t.write(b"echo DONE-$((6*7))\r")
            t.read_until(b"DONE-42", "the shell after it")
            shown = t.output[command_at:]
            pos = re.findall(rb"POS=([^\r\n]*)\r?\n", shown)[-1]  # the last: the first is the command's echo
            expect("the application got its own report (%s s late): %r" % (delay, pos), pos == b"7;9", shown)
            expect("nothing of the host's answers typed into the shell (%s s late)" % delay,
                   b"1;1" not in t.output[t.output.index(BANNER):] and b"not found" not in t.output, t.output)
        finally:
            t.close()


def late_cursor_report_places_the_shadow(quorvel):
    """The cursor report says the session starts on row 3 of 40: whether it comes at once or
    after the shell's first output, the pop-up's backdrop (drawn from the shadow) has the
    banner's text on row 4, where the terminal shows it."""
    for delay in (0.0, 1.0):
        t = PtyTerminal(quorvel, "late-shadow")
        try:
            fcntl.ioctl(t.master, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 80, 0, 0))
            t.read_until(b"\x1b[c", "the start's questions")
            time.sleep(delay)
            t.write(b"\x1b[3;1R\x1b[?1036;1$y\x1b[?1049;2$y\x1b[?6c")
            t.read_until(lambda o: BANNER in o, "the banner")
            t.quiet(0.5)
            mark = len(t.output)
            t.hot_key()
            t.read_until(HEADER, "the panel")
            drawn = t.output[mark:]
            title = drawn.find(b"Quorvel - Financial calculator")
            rows = re.findall(rb"\x1b\[(\d+);\d+H", drawn[:title])
            expect("the banner's title drawn on row 4 with the report %s s late (row %s)" %
                   (delay, rows[-1:]), title > 0 and rows and rows[-1] == b"4", drawn)
        finally:
            t.close()


VIM = "vim -u NONE -N -c 'set mouse=a' -c 'startinsert'"


def give_back(quorvel, setup, sig, answer, kitty_answer):
    """The bytes written from sig on, in the state setup leaves."""
    # Sanitizer builds: the crash handler of the host's own, not the sanitizer's.
    env = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":handle_segv=0:handle_sigbus=0"}
    t = Term(quorvel, env=env, answer=answer, kitty_answer=kitty_answer)
    try:
        setup(t)
        t.quiet(0.5)
        mark = len(t.output)
        t.process.send_signal(sig)
        t.rest()
        t.process.wait(timeout=10)
        return t.output[mark:]
    finally:
        t.close()


def over_vim(t):
    t.write(VIM.encode() + b"\r")
    t.read_until(b"-- INSERT --", "vim")


def popup_open(t):
    t.hot_key()
    t.read_until(HEADER, "the panel")


def crash_gives_back(quorvel):
    xterm = b"\x1b[5;1R\x1b[?1036;2$y\x1b[?1049;2$y\x1b[?64;1;2;6;22c"
    kitty = b"\x1b[5;1R\x1b[?1036;1$y\x1b[?1049;2$y\x1b[?62;22c"
    cases = (("over vim", over_vim, xterm, b"\x1b[?0u\x1b[?64c"),
             ("with the pop-up open on a kitty terminal", popup_open, kitty, b"\x1b[?0u\x1b[?62c"))
    for what, setup, answer, kitty_answer in cases:
        term = give_back(quorvel, setup, signal.SIGTERM, answer, kitty_answer)
        segv = give_back(quorvel, setup, signal.SIGSEGV, answer, kitty_answer)
        expect("SIGTERM gives something back %s" % what, b"\x1b[?25h" in term, term)
        # The sanitizer may print after it; what the crash path writes comes first.
        expect("SIGSEGV %s gives back what SIGTERM does:\n%r\n%r" % (what, term, segv), segv.startswith(term), segv)


def squatted_socket_place(quorvel):
    """TMPDIR is a shared sticky directory where quorvel-UID is not the user's private directory."""
    place_of_sockets = cleanup.Scope("shared")
    shared = place_of_sockets.dir
    os.chmod(shared, 0o1777)
    place = os.path.join(shared, "quorvel-%d" % os.geteuid())

    def directory_of_another_user():
        os.mkdir(place, 0o700)
        nobody = pwd.getpwnam("nobody")
        os.chown(place, nobody.pw_uid, nobody.pw_gid)

    def file():
        with open(place, "w") as f:
            f.write("x")

    def link():
        os.symlink("/tmp", place)

    def open_directory():
        os.mkdir(place, 0o755)
        os.chmod(place, 0o755)

    plants = [("a file", file), ("a link", link), ("an open directory", open_directory)]
    if os.geteuid() == 0:
        plants.insert(0, ("another user's directory", directory_of_another_user))
    try:
        for what, plant in plants:
            plant()
            t = Term(quorvel, env={"TMPDIR": shared})
            try:
                shown = t.run("printf 'SOCK=<%s>\\n' \"$QUORVEL\"", b">\r\n")
                found = re.search(rb"SOCK=<(/[^>]*)>", shown)
                expect("QUORVEL names the socket (%s planted)" % what, found, shown)
                state = os.path.join(t.home, ".local", "state", "quorvel").encode()
                expect("the socket under the state directory with %s planted: %r" % (what, found.group(1)),
                       os.path.dirname(found.group(1)) == state, shown)
                shown = t.run("%s; echo STATUS-$(($? + 100))" % quorvel, b"STATUS-10")
                expect("a second start finds the copy (%s planted)" % what, ALREADY in shown and b"STATUS-101" in shown,
                       shown)
            finally:
                t.close()
            if os.path.isdir(place) and not os.path.islink(place):
                os.rmdir(place)
            else:
                os.unlink(place)
    finally:
        place_of_sockets.close()


def malformed_kitty_keys(quorvel):
    t = Term(quorvel)
    try:
        mark = len(t.output)
        t.write(b"python3 -c 'import sys; print(\"GOT\" + repr(sys.stdin.readline()))'\r")
        time.sleep(0.5)
        t.write(b"A\x1b[99;3:9uB\x1b[99;3:4uC\r")
        t.read_until(lambda o: re.search(rb"GOT'[^\r\n]*'", o[mark:]), "what the application read")
        got = re.search(rb"GOT('[^\r\n]*')", t.output[mark:]).group(1)
        expect("the sequences arrive whole: %r" % got, got == rb"'A\x1b[99;3:9uB\x1b[99;3:4uC\n'", t.output[mark:])
    finally:
        t.close()


def test(quorvel):
    region_shrink(quorvel)
    malformed_kitty_keys(quorvel)
    squatted_socket_place(quorvel)
    late_answers(quorvel)
    late_cursor_report_places_the_shadow(quorvel)
    crash_gives_back(quorvel)
    sigterm_during_stall(quorvel)
    stalled_popup(quorvel)


sys.exit(ptyterm.main(test))
