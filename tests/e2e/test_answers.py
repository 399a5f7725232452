"""The host's questions to the terminal at its start, answered as different terminals answer
them, on a pseudo-terminal of our own that plays the terminal: what the host then writes.

- xterm with Alt not sending Esc (1036 reset): the host turns 1036 on for the session and off
  at its end, so Alt-C works in a stock xterm.
- a terminal with kitty's keyboard protocol: the pop-up pushes the protocol's disambiguation
  and pops it again, and Esc in that protocol's form closes the calculator.
- a terminal without the alternate screen the pop-up uses (1049 not recognised): the pop-up is
  drawn over the session and taken away again, with no screen switch; one that has 1049 but
  not 1047 (kitty's answers) switches with 1049; after the switch back the cursor the
  application saved is saved again (DECSC), since 1049 saved its own over it.
- a terminal that answers nothing: none of it.
- answers that come late (6 s, beyond what a terminal on a local link takes), to the start's
  questions and to the hot key's, or a byte at a time: taken however late, and none of them
  reaches the shell or the application, while the keys typed meanwhile do.
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ptyterm  # noqa: E402
from ptyterm import Failure, PtyTerminal  # noqa: E402

HEADER = b"Press Esc to exit, End to Terminate or F10 for Help"
BANNER = b"To activate press - Alt C"
PUSH, POP = b"\x1b[>1u", b"\x1b[<u"
META_ON, META_OFF = b"\x1b[?1036h", b"\x1b[?1036l"
SWITCH_ON, SWITCH_OFF = b"\x1b[?1049h", b"\x1b[?1049l"
SAVE = b"\x1b7"


KITTY_QUESTION = b"\x1b[?u\x1b[c"
# Later than a local terminal ever answers, as a slow link does.
LATE = 6.0


class Terminal(PtyTerminal):
    """The host on our own pty, its start-up questions answered with answer (or not at all), a
    byte each every seconds where every is given; kitty's flags, asked after those where the
    answers allow it, with kitty_answer."""

    def __init__(self, quorvel, answer, kitty_answer=None, env=None, every=0):
        super().__init__(quorvel, "answers", env=env)
        self.read_until(b"\x1b[c", "the start's questions")
        self.asked = time.monotonic()
        if answer:
            self.trickle(answer, every)
        if kitty_answer is not None:
            self.read_until(lambda o: KITTY_QUESTION in o, "kitty's flags asked")
            self.write(kitty_answer)
        self.read_until(lambda o: BANNER in o, "the banner")  # it may have come before kitty's answer
        self.quiet()  # the shell's prompt

    def read_for(self, seconds):
        """Reads what comes for seconds: the terminal taking its time to answer."""
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            self._read(until - time.monotonic())

    def trickle(self, data, every):
        """Writes data, a byte each every seconds where every is not 0."""
        if not every:
            self.write(data)
            return
        for k in range(len(data)):
            self.write(data[k:k + 1])
            self.read_for(every)

    def hot_key_over_cat(self):
        """cat on the alternate screen, its cursor at 5;7, and the hot key pressed over it,
        which asks where the terminal's cursor is; where the output was before the key."""
        self.write(b"printf '\\033[?1049h\\033[5;7H'; cat\r")
        self.read_until(b"\x1b[?1049h\x1b[5;7H", "the switch to the alternate screen")
        self.quiet()
        mark = len(self.output)
        self.hot_key()
        self.since(mark, b"\x1b[6n", "the cursor asked at the hot key")
        return mark

    def since(self, mark, want, what):
        if not self.read_until(lambda o: want in o[mark:], what):
            raise Failure("the terminal closed waiting for %s:\n%r" % (what, self.output[-2000:]))
        return self.output.index(want, mark)

    def popup(self, close):
        """Opens the calculator and closes it with close; the bytes written in between."""
        mark = len(self.output)
        self.hot_key()
        header = self.since(mark, HEADER, "the panel")
        self.quiet(0.1)  # the Esc after it must come alone
        self.write(close)
        self.since(header, b"\x1b[0m", "the session's pen back")
        self.write(b"echo CLOSED-$((6*7))\r")
        self.since(mark, b"CLOSED-42", "the shell after the pop-up")
        return self.output[mark:]

    def end(self):
        mark = len(self.output)
        self.write(b"exit\r")
        self.read_until(lambda o: False, "the end of the session")
        status = self.process.wait(timeout=10)
        self.close()
        if status != 0:
            raise Failure("the host ended with %d" % status)
        return self.output[mark:]


def expect(what, ok, out):
    if not ok:
        raise Failure("%s; the bytes were:\n%r" % (what, out[-3000:]))


def ended_and_armed_again(t, quorvel):
    """End puts back the mode the host set while the shell goes on; a start that arms the copy
    again sets it again."""
    mark = len(t.output)
    t.popup(b"\x1b[F")  # End
    t.since(t.since(mark, b"removed from memory", "the removal"), META_OFF, "1036 put back at End")
    mark = len(t.output)
    t.write(quorvel.encode() + b"\r")
    armed = t.since(mark, b"re-armed", "the copy armed again")
    t.since(mark, META_ON, "1036 set again")
    t.write(b"echo ARMED-$((6*7))\r")
    t.since(armed, b"ARMED-42", "the shell after the start")


def typed_between(t, answer, what, delay=0, every=0):
    """The start's answers come delay seconds after the questions (a byte each every seconds
    where every is given), with keys typed before, between and after them: the shell gets the
    keys and nothing of the answers, which the host takes (xterm's 1036 reset: it turns 1036
    on)."""
    t.write(b"echo u1")
    t.since(0, b"echo u1", "the first key's echo")
    t.read_for(t.asked + delay - time.monotonic())
    mark = len(t.output)
    t.write(b"u2")
    t.trickle(answer, every)
    t.write(b"u3-$((6*7))\r")
    t.since(mark, b"-42", "the shell's answer to the keys")
    out = t.output[mark:]
    expect("the keys typed around the answers reached the shell, %s" % what,
           re.search(rb"[\r\n]u1u2u3-42\r\n", out) is not None, out)
    expect("nothing of the answers typed into the shell, %s" % what,
           b"1036;2" not in out and b"1049;2" not in out and b"62;" not in out and b"25;1" not in out, out)
    expect("the late answers taken (1036 turned on), %s" % what, META_ON in out, out)


def late(quorvel):
    stock_xterm = b"\x1b[25;1R\x1b[?1036;2$y\x1b[?1049;2$y\x1b[?62;c"
    t = Terminal(quorvel, b"")
    typed_between(t, stock_xterm, "%g s late" % LATE, LATE)
    t.end()

    # A byte every 25, 50, 100 ms: the start of an answer is waited on from its latest byte.
    for every in (0.025, 0.05, 0.1):
        t = Terminal(quorvel, b"")
        typed_between(t, stock_xterm, "a byte every %g s" % every, every=every)
        t.end()

    # The hot key's question of the cursor (on the application's alternate screen) answered
    # LATE seconds after it, while the pop-up is up and after it is closed: the calculator gets
    # none of it (7*6 makes 42), nor does the application (cat would echo it), and the shadow's
    # cursor is put back where the answer says.
    for closed_first in (False, True):
        t = Terminal(quorvel, stock_xterm)
        mark = t.hot_key_over_cat()
        asked = time.monotonic()
        t.since(mark, HEADER, "the panel")
        t.quiet(0.1)
        if closed_first:
            t.write(b"\x1b")
            t.since(mark, b"\x1b[0m", "the session's pen back")
        t.read_for(asked + LATE - time.monotonic())
        answered = len(t.output)
        t.write(b"\x1b[9;3R\x1b[?64;1;2;6;22c")
        if not closed_first:
            t.write(b"7*6\r")
            if not t.read_until(lambda o: re.search(rb"m *42\x1b", o[answered:]), "42 drawn"):
                raise Failure("the terminal closed waiting for 7*6 worked out")
            t.quiet(0.1)
            t.write(b"\x1b")
            t.since(answered, b"\x1b[0m", "the session's pen back")
            t.quiet()
            moves = re.findall(rb"\x1b\[(\d+;\d+)H", t.output[answered:])
            expect("the cursor put back where the late answer said (9;3)", moves and moves[-1] == b"9;3",
                   t.output[answered:])
        echoed = len(t.output)
        t.write(b"MARK-1\r")
        t.since(echoed, b"MARK-1\r\n", "cat's echo")
        out = t.output[answered:]
        expect("nothing of the hot key's late answers reached the application (%s)" %
               ("after Esc" if closed_first else "with the pop-up up"),
               b"9;3R" not in out and b"64;1;2" not in out, out)
        t.write(b"\x03printf '\\033[?1049l'\r")
        t.end()


def answered_at_once(quorvel):
    stock_xterm = b"\x1b[12;1R\x1b[?1036;2$y\x1b[?1049;2$y\x1b[?64;1;2;6;22c"
    t = Terminal(quorvel, stock_xterm)
    expect("1036 turned on after xterm said it is off", META_ON in t.output, t.output)
    shown = t.popup(b"\x1b")
    expect("a pop-up on the alternate screen, without kitty's protocol",
           SWITCH_ON in shown and SWITCH_OFF in shown and PUSH not in shown, shown)
    expect("the application's saved cursor saved again after the switch back",
           shown.find(SWITCH_OFF) < shown.find(SAVE, shown.find(SWITCH_OFF)), shown)
    ended_and_armed_again(t, quorvel)
    end = t.end()
    expect("1036 put back at the end", META_OFF in end, end)

    kitty = b"\x1b[12;1R\x1b[?1036;1$y\x1b[?1049;2$y\x1b[?62;22c"
    t = Terminal(quorvel, kitty, b"\x1b[?0u\x1b[?62;22c")
    expect("1036 left alone where Alt already sends Esc", META_ON not in t.output, t.output)
    shown = t.popup(b"\x1b[27u")  # Esc as kitty's protocol sends it
    push, pop = shown.find(PUSH), shown.find(POP)
    expect("kitty's disambiguation pushed on the pop-up's screen and popped before it is left",
           0 <= shown.find(SWITCH_ON) < push < shown.find(HEADER) < pop < shown.find(SWITCH_OFF), shown)
    end = t.end()
    expect("nothing of 1036 at the end", META_OFF not in end, end)

    # On the application's alternate screen the hot key asks the terminal where its cursor is
    # (a terminal may have moved it on the switch otherwise than the shadow did: urxvt, kitty,
    # GNU screen), and the shadow's cursor, put back after Esc, is the one it answers.
    t = Terminal(quorvel, stock_xterm)
    mark = t.hot_key_over_cat()
    t.write(b"\x1b[9;3R\x1b[?64;1;2;6;22c")
    header = t.since(mark, HEADER, "the panel")
    t.quiet(0.1)
    closed = len(t.output)
    t.write(b"\x1b")
    t.since(closed, b"\x1b[0m", "the session's pen back")
    t.quiet()
    back = t.output[header:]
    moves = re.findall(rb"\x1b\[(\d+;\d+)H", back)
    expect("the cursor put back where the terminal said it was (9;3), not where the shadow had it",
           moves and moves[-1] == b"9;3", back)
    t.write(b"\x03printf '\\033[?1049l'\r")
    t.end()

    no_alternate = b"\x1b[12;1R\x1b[?1049;0$y\x1b[?62c"
    t = Terminal(quorvel, no_alternate)
    shown = t.popup(b"\x1b")
    expect("a pop-up drawn over the session where there is no alternate screen",
           SWITCH_ON not in shown and HEADER in shown, shown)
    t.end()

    t = Terminal(quorvel, b"")
    shown = t.popup(b"\x1b")
    expect("a terminal that answers nothing gets no protocol of its own",
           META_ON not in t.output and PUSH not in shown and SWITCH_ON in shown, t.output)
    t.end()

    # st 0.9 answers as a VT102 and takes CSI ? u as "restore the cursor": it is not asked, nor
    # is any terminal of a class below VT220 unless its TERM names one that speaks kitty's
    # protocol (alacritty answers as st does).
    for da1, term, asked in ((b"\x1b[?6c", "st-256color", False), (b"\x1b[?1;2c", "rxvt-unicode-256color", False),
                             (b"\x1b[?6c", "alacritty", True), (b"\x1b[?64;1;2;6;22c", "xterm-256color", True)):
        answer = b"\x1b[3;1R\x1b[?1036;1$y\x1b[?1049;2$y" + da1
        t = Terminal(quorvel, answer, b"\x1b[?62c" if asked else None, env={"TERM": term})
        t.quiet(0.5)
        expect("kitty's flags %s of %s answering %r" % ("asked" if asked else "not asked", term, da1),
               (KITTY_QUESTION in t.output) == asked, t.output)
        t.end()


def test(quorvel):
    answered_at_once(quorvel)
    late(quorvel)


sys.exit(ptyterm.main(test))
