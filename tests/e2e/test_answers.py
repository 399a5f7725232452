"""The host's questions to the terminal at its start, answered as different terminals answer
them, on a pseudo-terminal of our own that plays the terminal: what the host then writes.

- xterm with Alt not sending Esc (1036 reset): the host turns 1036 on for the session and off
  at its end, so Alt-C works in a stock xterm.
- a terminal with kitty's keyboard protocol: the pop-up pushes the protocol's disambiguation
  and pops it again, and Esc in that protocol's form closes the calculator.
- a terminal without an alternate screen (1047 not recognised): the pop-up is drawn over the
  session and taken away again, with no screen switch.
- a terminal that answers nothing: none of it.
"""

import fcntl
import os
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

HEADER = b"Press Esc to exit, End to Terminate or F10 for Help"
BANNER = b"To activate press - Alt C"
PUSH, POP = b"\x1b[>1u", b"\x1b[<u"
META_ON, META_OFF = b"\x1b[?1036h", b"\x1b[?1036l"
SWITCH_ON, SWITCH_OFF = b"\x1b[?1047h", b"\x1b[?1047l"


class Failure(Exception):
    pass


class Terminal:
    """quorvel on a pty whose master we hold; answers its start-up questions with answer."""

    def __init__(self, quorvel, answer):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.home = tempfile.mkdtemp(prefix="qv-e2e-answers-")
        env = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color",
               "LANG": "C.UTF-8", "PS1": "$ ", "XDG_RUNTIME_DIR": self.home}
        if "ASAN_OPTIONS" in os.environ:
            env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"]
        self.child = subprocess.Popen([quorvel], stdin=slave, stdout=slave, stderr=slave, env=env, cwd=self.home,
                                      start_new_session=True,
                                      preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.out = b""
        self.read_until(b"\x1b[c", "the start's questions")
        if answer:
            os.write(self.master, answer)
        self.read_until(BANNER, "the banner")
        self.quiet()  # the shell's prompt

    def quiet(self, seconds=0.3):
        while select.select([self.master], [], [], seconds)[0]:
            data = os.read(self.master, 65536)
            if not data:
                return
            self.out += data

    def read_until(self, want, what, timeout=15.0, start=0):
        deadline = time.monotonic() + timeout
        while want not in self.out[start:]:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                raise Failure("timed out waiting for %s; the host wrote:\n%r" % (what, self.out[-2000:]))
            try:
                data = os.read(self.master, 65536)
            except OSError:
                data = b""
            if not data:
                raise Failure("the terminal closed waiting for %s:\n%r" % (what, self.out[-2000:]))
            self.out += data
        return self.out.index(want, start)

    def popup(self, close):
        """Opens the calculator and closes it with close; the bytes written in between."""
        mark = len(self.out)
        os.write(self.master, b"\x1bc")
        self.read_until(HEADER, "the panel", start=mark)
        time.sleep(0.1)  # the Esc after it must come alone
        os.write(self.master, close)
        self.read_until(b"\x1b[0m", "the session's pen back", start=self.out.index(HEADER, mark))
        os.write(self.master, b"echo CLOSED-$((6*7))\r")
        self.read_until(b"CLOSED-42", "the shell after the pop-up", start=mark)
        return self.out[mark:]

    def end(self):
        mark = len(self.out)
        os.write(self.master, b"exit\r")
        try:
            while select.select([self.master], [], [], 10)[0]:
                data = os.read(self.master, 65536)
                if not data:
                    break
                self.out += data
        except OSError:
            pass
        status = self.child.wait(timeout=10)
        os.close(self.master)
        if status != 0:
            raise Failure("the host ended with %d" % status)
        return self.out[mark:]


def expect(what, ok, out):
    if not ok:
        raise Failure("%s; the bytes were:\n%r" % (what, out[-3000:]))


def test(quorvel):
    stock_xterm = b"\x1b[12;1R\x1b[?1036;2$y\x1b[?1047;2$y\x1b[?64;1;2;6;22c"
    t = Terminal(quorvel, stock_xterm)
    expect("1036 turned on after xterm said it is off", META_ON in t.out, t.out)
    shown = t.popup(b"\x1b")
    expect("a pop-up on the alternate screen, without kitty's protocol",
           SWITCH_ON in shown and SWITCH_OFF in shown and PUSH not in shown, shown)
    end = t.end()
    expect("1036 put back at the end", META_OFF in end, end)

    kitty = b"\x1b[12;1R\x1b[?0u\x1b[?1036;1$y\x1b[?1047;2$y\x1b[?62;22c"
    t = Terminal(quorvel, kitty)
    expect("1036 left alone where Alt already sends Esc", META_ON not in t.out, t.out)
    shown = t.popup(b"\x1b[27u")  # Esc as kitty's protocol sends it
    push, pop = shown.find(PUSH), shown.find(POP)
    expect("kitty's disambiguation pushed on the pop-up's screen and popped before it is left",
           0 <= shown.find(SWITCH_ON) < push < shown.find(HEADER) < pop < shown.find(SWITCH_OFF), shown)
    end = t.end()
    expect("nothing of 1036 at the end", META_OFF not in end, end)

    no_alternate = b"\x1b[12;1R\x1b[?1047;0$y\x1b[?62c"
    t = Terminal(quorvel, no_alternate)
    shown = t.popup(b"\x1b")
    expect("a pop-up drawn over the session where there is no alternate screen",
           SWITCH_ON not in shown and HEADER in shown, shown)
    t.end()

    t = Terminal(quorvel, b"")
    shown = t.popup(b"\x1b")
    expect("a terminal that answers nothing gets no protocol of its own",
           META_ON not in t.out and PUSH not in shown and SWITCH_ON in shown, t.out)
    t.end()


def main():
    if len(sys.argv) != 2:
        print("usage: %s path/to/quorvel" % sys.argv[0], file=sys.stderr)
        return 2
    try:
        test(os.path.abspath(sys.argv[1]))
    except (Failure, subprocess.TimeoutExpired) as failure:
        print("FAILED: %s" % failure)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
