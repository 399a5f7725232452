"""The host's questions to the terminal at its start, answered as different terminals answer
them, on a pseudo-terminal of our own that plays the terminal (Plays: its cursor, its screens,
what it does with a question it does not know): what the host asks, and what it then writes.

- a table of terminals (xterm, kitty, mosh, konsole, qterminal, zutty, terminology, st, urxvt,
  GNU screen): the modes are asked only of a VT220 class or later and kitty's flags only where
  that protocol may be spoken; every start leaves the cursor where it was and nothing printed
  (zutty's `pp` erased, terminology's cursor restored by `CSI ? u` put back); the probe of the
  alternate screen finds mosh's and screen's none (the pop-up drawn over the session) and
  konsole's, qterminal's and urxvt's cursor of its own (put home before the pop-up leaves).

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


KITTY_QUESTION = b"\x1b[?u"
# Later than a local terminal ever answers, as a slow link does.
LATE = 6.0


class Plays:
    """A terminal as the start's questions find it: where its cursor is, its DA1 (and DA2), the
    modes it reports (None: no mode report at all), kitty's flags (None: it does not know the
    question), what it does with a question it does not know (prints a mode request's final
    `p`, or takes `CSI ? u` as DECRC to restore_on_u), and its alternate screen: shared (the
    normal screen's cursor), homes, own (a cursor of its own) or none."""

    QUESTION = re.compile(rb"\x1b\[([?>]?)([0-9;]*)(\$?)([A-Za-z])|\x1b([78])")

    def __init__(self, da1, modes=None, kitty=None, prints_p=False, restore_on_u=None, alt="shared",
                 at=(12, 1), da2=None, cpr=True):
        self.da1, self.modes, self.kitty, self.prints_p = da1, modes, kitty, prints_p
        self.restore_on_u, self.alt, self.da2, self.cpr = restore_on_u, alt, da2, cpr
        self.at = self.cursor = at
        self.saved, self.on_alt, self.alt_cursor = restore_on_u or (1, 1), False, (1, 1)
        self.marks = {}  # (row, column): a character printed by a question not known

    def feed(self, data):
        """What the terminal answers to the host's bytes (text other than a mark is not played)."""
        out = b""
        for m in self.QUESTION.finditer(data):
            mark, params, dollar, final, esc = m.groups()
            if esc:
                if esc == b"7":
                    self.saved = self.cursor
                else:
                    self.cursor = self.saved
                continue
            numbers = [int(n) if n else 0 for n in params.split(b";")]
            if final == b"n" and params == b"6" and self.cpr:
                out += b"\x1b[%d;%dR" % self.cursor
            elif final == b"c" and mark == b"" and numbers[0] == 0:
                out += self.da1
            elif final == b"c" and mark == b">" and self.da2:
                out += self.da2
            elif final == b"p" and dollar:
                if self.modes is not None:
                    if numbers[0] in self.modes:
                        out += b"\x1b[?%d;%d$y" % (numbers[0], self.modes[numbers[0]])
                elif self.prints_p:
                    self.marks[self.cursor] = "p"
                    self.cursor = (self.cursor[0], self.cursor[1] + 1)
            elif final == b"u" and mark == b"?" and params == b"":
                if self.kitty is not None:
                    out += b"\x1b[?%du" % self.kitty
                elif self.restore_on_u:
                    self.cursor = self.saved
            elif final == b"H" and mark == b"":
                self.cursor = (max(numbers[0], 1), max(numbers[1] if len(numbers) > 1 else 1, 1))
            elif final in b"XK" and mark == b"":
                row, col = self.cursor
                end = col + max(numbers[0], 1) if final == b"X" else 10000
                for cell in [cell for cell in self.marks if cell[0] == row and col <= cell[1] < end]:
                    del self.marks[cell]
            elif final in b"hl" and mark == b"?" and numbers[0] == 1049 and self.alt != "none":
                going = final == b"h"
                if going == self.on_alt:
                    continue
                if going:
                    self.saved = self.cursor
                    self.cursor = {"homes": (1, 1), "own": self.alt_cursor}.get(self.alt, self.cursor)
                else:
                    if self.alt == "own":
                        self.alt_cursor = self.cursor
                    self.cursor = self.saved
                self.on_alt = going
        return out


class Terminal(PtyTerminal):
    """The host on our own pty, its start-up questions answered as plays has it (not at all
    where it is None); start: what the host wrote before the banner."""

    def __init__(self, quorvel, plays=None, env=None):
        super().__init__(quorvel, "answers", env=env)
        self.read_until(b"\x1b[c", "the start's questions")
        self.asked = time.monotonic()
        self.plays, fed = plays, 0
        while plays:
            if not self.read_until(lambda o: BANNER in o or b"\x1b[c" in o[fed:], "a question or the banner"):
                raise Failure("the terminal closed at the start:\n%r" % self.output)
            if b"\x1b[c" not in self.output[fed:]:
                break
            end = self.output.index(b"\x1b[c", fed) + 3
            self.write(plays.feed(self.output[fed:end]))
            fed = end
        self.read_until(lambda o: BANNER in o, "the banner")
        if plays:
            plays.feed(self.output[fed:self.output.index(BANNER)])  # what the host puts right after
        self.start = self.output[:self.output.index(BANNER)]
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
        closing = len(self.output)
        self.write(close)
        self.since(closing, b"\x1b[0m", "the session's pen back")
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


def typed_between(t, answer, then, what, delay=0, every=0):
    """The start's answers come delay seconds after the questions (a byte each every seconds
    where every is given), and the answers to the questions the host asks on them (then) come
    the same way, with keys typed before, between and after them: the shell gets the keys and
    nothing of the answers, which the host takes (xterm's 1036 reset: it turns 1036 on)."""
    t.write(b"echo u1")
    t.since(0, b"echo u1", "the first key's echo")
    t.read_for(t.asked + delay - time.monotonic())
    mark = len(t.output)
    t.write(b"u2")
    t.trickle(answer, every)
    t.since(mark, b"$p", "the modes asked on the late class")
    t.trickle(then, every)
    t.write(b"u3-$((6*7))\r")
    t.since(mark, b"-42", "the shell's answer to the keys")
    out = t.output[mark:]
    expect("the keys typed around the answers reached the shell, %s" % what,
           re.search(rb"[\r\n]u1u2u3-42\r\n", out) is not None, out)
    expect("nothing of the answers typed into the shell, %s" % what,
           b"1036;2" not in out and b"1049;2" not in out and b"62;" not in out and b"25;1" not in out, out)
    expect("the late answers taken (1036 turned on), %s" % what, META_ON in out, out)


def late(quorvel):
    first, then = b"\x1b[25;1R\x1b[?62;c", b"\x1b[?1036;2$y\x1b[?1049;2$y\x1b[?62;c"
    t = Terminal(quorvel)
    typed_between(t, first, then, "%g s late" % LATE, LATE)
    t.end()

    # A byte every 25, 50, 100 ms: the start of an answer is waited on from its latest byte.
    for every in (0.025, 0.05, 0.1):
        t = Terminal(quorvel)
        typed_between(t, first, then, "a byte every %g s" % every, every=every)
        t.end()

    # The hot key's question of the cursor (on the application's alternate screen) answered
    # LATE seconds after it, while the pop-up is up and after it is closed: the calculator gets
    # none of it (7*6 makes 42), nor does the application (cat would echo it), and the shadow's
    # cursor is put back where the answer says.
    for closed_first in (False, True):
        t = Terminal(quorvel, TERMINALS["xterm"][0]())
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


XTERM_DA1, KITTY_DA1 = b"\x1b[?64;1;2;6;22c", b"\x1b[?62;22c"
# Each terminal: how it plays (made anew for each start), its TERM and STY, whether the modes and
# kitty's flags are asked of it, and what the probe of its alternate screen must find (by what
# the pop-up at the shell does: none, no switch; own, its cursor put home before the switch back).
TERMINALS = {
    "xterm": (lambda: Plays(XTERM_DA1, {1036: 2, 1049: 2}), "xterm-256color", None, True, True, "shared"),
    "kitty": (lambda: Plays(KITTY_DA1, {1036: 1, 1049: 2}, kitty=0, alt="homes"), "xterm-kitty", None, True, True,
              "homes"),
    # mosh 1.4: no alternate screen, no mode report.
    "mosh": (lambda: Plays(b"\x1b[?62c", alt="none"), "xterm-256color", None, True, True, "none"),
    "konsole": (lambda: Plays(b"\x1b[?62;c", {1049: 2}, alt="own", at=(15, 1)), "xterm-256color", None, True, True,
                "own"),
    # qterminal: a VT100 by its DA1; it would print the `p` of a mode request.
    "qterminal": (lambda: Plays(b"\x1b[?1;2c", prints_p=True, alt="own", at=(11, 1)), "xterm-256color", None,
                  False, False, "own"),
    "zutty": (lambda: Plays(b"\x1b[?64;1;2;6;9;15;18;21;22c", prints_p=True, at=(12, 5)), "xterm-256color", None,
              True, True, "shared"),
    # `clear; seq 1 12; printf '\e7'; seq 13 20; quorvel`: the cursor saved on row 13, and
    # terminology restores it on CSI ? u.
    "terminology": (lambda: Plays(b"\x1b[?64;1;9;15;18;21;22c", prints_p=True, restore_on_u=(13, 1), at=(21, 1)),
                    "xterm-256color", None, True, True, "shared"),
    "st": (lambda: Plays(b"\x1b[?6c", restore_on_u=(3, 1), at=(9, 1)), "st-256color", None, False, False, "shared"),
    "urxvt": (lambda: Plays(b"\x1b[?1;2c", alt="own"), "rxvt-unicode-256color", None, False, False, "own"),
    "GNU screen": (lambda: Plays(b"\x1b[?1;2c", alt="none", da2=b"\x1b[>83;40900;0c"), "screen", "1.pts-0.host",
                   False, False, "none"),
}


def each_terminal(quorvel):
    for name, (plays, term, sty, modes, kitty, alt) in TERMINALS.items():
        env = {"TERM": term}
        if sty:
            env["STY"] = sty
        played = plays()
        t = Terminal(quorvel, played, env=env)
        start = t.start
        expect("%s: the modes %sasked" % (name, "" if modes else "not "), (b"$p" in start) == modes, start)
        expect("%s: kitty's flags %sasked" % (name, "" if kitty else "not "), (b"\x1b[?u" in start) == kitty, start)
        expect("%s: the cursor put back where it was (%s), not %s" % (name, played.at, played.cursor),
               played.cursor == played.at, start)
        expect("%s: nothing printed left (%r)" % (name, played.marks), not played.marks, start)
        expect("%s: the probe left the normal screen on show" % name, not played.on_alt, start)
        shown = t.popup(b"\x1b")
        switched = SWITCH_ON in shown and SWITCH_OFF in shown
        expect("%s: the pop-up %s" % (name, "drawn over the session" if alt == "none" else "on the alternate screen"),
               switched == (alt != "none") and HEADER in shown, shown)
        own = re.search(rb"\x1b\[1;1H(\x1b\[<u)?\x1b\[\?1049l", shown) is not None
        expect("%s: the alternate screen's own cursor %sput home before the switch back" % (name, "" if alt == "own" else "not "),
               own == (alt == "own"), shown)
        t.end()


def answered_at_once(quorvel):
    t = Terminal(quorvel, TERMINALS["xterm"][0]())
    expect("1036 turned on after xterm said it is off", META_ON in t.output, t.output)
    shown = t.popup(b"\x1b")
    expect("a pop-up on the alternate screen, without kitty's protocol",
           SWITCH_ON in shown and SWITCH_OFF in shown and PUSH not in shown, shown)
    expect("the application's saved cursor saved again after the switch back",
           shown.find(SWITCH_OFF) < shown.find(SAVE, shown.find(SWITCH_OFF)), shown)
    ended_and_armed_again(t, quorvel)
    end = t.end()
    expect("1036 put back at the end", META_OFF in end, end)

    t = Terminal(quorvel, TERMINALS["kitty"][0](), env={"TERM": "xterm-kitty"})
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
    t = Terminal(quorvel, TERMINALS["xterm"][0]())
    mark = t.hot_key_over_cat()
    t.write(b"\x1b[9;3R" + XTERM_DA1)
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

    # 1049 not recognised, and the probe finds no switch either.
    t = Terminal(quorvel, Plays(b"\x1b[?62c", {1049: 0}, alt="none"))
    shown = t.popup(b"\x1b")
    expect("a pop-up drawn over the session where there is no alternate screen",
           SWITCH_ON not in shown and HEADER in shown, shown)
    t.end()

    t = Terminal(quorvel)
    shown = t.popup(b"\x1b")
    expect("a terminal that answers nothing gets no protocol of its own and no probe",
           META_ON not in t.output and PUSH not in shown and SWITCH_ON in shown and
           SWITCH_ON not in t.output[:t.output.index(BANNER)], t.output)
    t.end()

    # A VT100-class DA1 gets kitty's question only where its TERM names a terminal that speaks
    # that protocol (alacritty answers as st does).
    t = Terminal(quorvel, Plays(b"\x1b[?6c", kitty=0), env={"TERM": "alacritty"})
    expect("kitty's flags asked of alacritty", KITTY_QUESTION in t.start, t.start)
    t.end()


def test(quorvel):
    each_terminal(quorvel)
    answered_at_once(quorvel)
    late(quorvel)


sys.exit(ptyterm.main(test))
