"""What each real terminal emulator answers to the questions a terminal host asks, and what the
sequences it relies on do there: DA1, DA2, XTVERSION, CPR, DECRQM of 1047, 1049 and 1036, kitty's keyboard
query CSI ? u (and whether it moves the cursor), and DECSET 1047 and 1049 (whether the screen
switches, whether leaving gives the screen back, and where the cursor is after).

usage: termprobe.py [EMULATOR...]   (all of xdisplay.EMULATORS by default)

Not a test: it measures, with no quorvel, and prints a table. A program run in the emulator's
shell sends the sequences and reads the answers on its terminal; the harness takes a screenshot
at each step it names.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cleanup  # noqa: E402
import xdisplay  # noqa: E402

PROBE = r'''
import os, re, select, sys, termios, time, tty, json
out = sys.argv[1]
fd = os.open("/dev/tty", os.O_RDWR)
saved = termios.tcgetattr(fd)
tty.setraw(fd)
DA1 = re.compile(rb"\x1b\[\?[0-9;]*c")

def put(b):
    os.write(fd, b)

def ask(q, timeout=1.5):
    """q, then DA1, which every terminal answers: what came back before DA1's answer."""
    put(q + b"\x1b[c")
    data, end = b"", time.monotonic() + timeout
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            data += os.read(fd, 4096)
            m = DA1.search(data)
            if m:
                return data[:m.start()] + (data[m.end():] if q == b"" else b""), m.group()
    return data, None

def cpr():
    got, _ = ask(b"\x1b[6n")
    m = re.search(rb"\x1b\[(\d+);(\d+)R", got)
    return "%s;%s" % (m.group(1).decode(), m.group(2).decode()) if m else repr(got)

def step(name):
    with open(os.path.join(out, "step"), "w") as f:
        f.write(name)
    while not os.path.exists(os.path.join(out, "ack-" + name)):
        time.sleep(0.02)

res = {}
_, res["DA1"] = ask(b"")
res["CPR"] = repr(ask(b"\x1b[6n")[0])
res["DA2"] = repr(ask(b"\x1b[>c")[0])
res["XTVERSION"] = repr(ask(b"\x1b[>0q")[0])
for mode in (1047, 1049, 1036):
    res["DECRQM %d" % mode] = repr(ask(b"\x1b[?%d$p" % mode)[0])
res["CSI ? u"] = repr(ask(b"\x1b[?u")[0])
# CSI ? u's effect: the cursor saved (DECSC) at 3;5, moved to 10;20, then the query.
put(b"\x1b[2J\x1b[3;5H\x1b7\x1b[10;20H")
before = cpr()
ask(b"\x1b[?u")
res["CSI ? u moves cursor"] = "%s -> %s" % (before, cpr())
# The start's questions of the host as one write, from the same place.
put(b"\x1b[2J\x1b[3;5H\x1b7\x1b[10;20H")
ask(b"\x1b[6n\x1b[?u\x1b[?1036$p\x1b[?1047$p")
res["host's start questions move cursor"] = "10;20 -> %s" % cpr()
# Whether leaving the alternate screen restores the cursor through the slot DECSC saved in:
# DECSC at 3;5, the switch made at 7;9 and undone, then DECRC.
for mode in (1047, 1049):
    put(b"\x1b[3;5H\x1b7\x1b[7;9H\x1b[?%dh\x1b[15;3H\x1b[?%dl\x1b8" % (mode, mode))
    res["DECRC after %d h/l (DECSC at 3;5, switch at 7;9)" % mode] = cpr()
# Where the cursor is once on the alternate screen: set at 7;9 the first time; left at 15;3 there,
# and set again from 7;9 (a terminal whose alternate screen keeps a cursor of its own puts it back
# at 15;3).
for mode in (47, 1047, 1049):
    put(b"\x1b[2J\x1b[7;9H\x1b[?%dh" % mode)
    first = cpr()
    put(b"\x1b[15;3H\x1b[?%dl\x1b[7;9H\x1b[?%dh" % (mode, mode))
    res["%d cursor after set (set at 7;9; again after leaving it at 15;3)" % mode] = "%s; %s" % (first, cpr())
    put(b"\x1b[?%dl" % mode)
# The screens: the cursor hidden, so that screenshots compare the cells alone.
for mode in (1047, 1049):
    put(b"\x1b[?25l\x1b[2J\x1b[H" + b"".join(b"normal screen line %d\r\n" % i for i in range(1, 6)) + b"\x1b[7;9H")
    step("%d-base" % mode)
    before = cpr()
    put(b"\x1b[?%dh" % mode)
    step("%d-set" % mode)
    put(b"\x1b[12;30Hdrawn after %d set\x1b[15;3H" % mode)
    step("%d-drawn" % mode)
    put(b"\x1b[?%dl" % mode)
    step("%d-reset" % mode)
    res["%d cursor" % mode] = "%s before set, %s after reset" % (before, cpr())
    res["DECRQM 25 after %d h/l (25 reset before)" % mode] = repr(ask(b"\x1b[?25$p")[0])
put(b"\x1b[?25h\x1b[2J\x1b[H")
termios.tcsetattr(fd, termios.TCSADRAIN, saved)
with open(os.path.join(out, "result.json"), "w") as f:
    json.dump({k: v if isinstance(v, str) else repr(v) for k, v in res.items()}, f)
with open(os.path.join(out, "step"), "w") as f:
    f.write("done")
'''


def probe(x, name):
    scope = cleanup.Scope("termprobe-" + name)
    work = scope.dir
    try:
        # Made before the window, whose user (on a Wayland display, the compositor's) they are given to.
        out = os.path.join(work, "out")
        os.mkdir(out)
        with open(os.path.join(work, "probe.py"), "w") as f:
            f.write(PROBE)
        term = xdisplay.Emulator(x, name, scope, 80, 25)
        term.type("python3 %s %s" % (os.path.join(work, "probe.py"), out))
        term.key("Return")
        shots, seen = {}, None

        def step():
            try:
                with open(os.path.join(out, "step")) as f:
                    return f.read() or None
            except FileNotFoundError:
                return None
        while True:
            current = xdisplay.wait(lambda: step() != seen and step(), "the probe's next step", timeout=20)
            seen = current
            if current == "done":
                break
            shots[current] = term.stable_screenshot(quiet=0.3)
            if os.environ.get("QV_PROBE_SHOTS"):
                shots[current].save(os.path.join(os.environ["QV_PROBE_SHOTS"], "%s-%s.png" % (name, current)))
            open(os.path.join(out, "ack-" + current), "w").close()
        with open(os.path.join(out, "result.json")) as f:
            result = json.load(f)
        for mode in ("1047", "1049"):
            base, set_, drawn, reset = (shots["%s-%s" % (mode, s)] for s in ("base", "set", "drawn", "reset"))
            result["%s switches" % mode] = "yes" if set_ != base else "no (the screen stayed)"
            result["%s gives back" % mode] = ("yes" if reset == base else
                                              "no: drawing left on the screen" if reset == drawn else
                                              "no (%d pixels differ)" % reset.differing(base))
        return result
    finally:
        scope.close()


def main():
    names = sys.argv[1:] or list(xdisplay.EMULATORS)
    scope = cleanup.Scope("termprobe-x")
    results, sessions = {}, {}  # one X session and one Wayland session at most
    try:
        for name in names:
            wayland = xdisplay.EMULATORS[name].wayland
            try:
                if wayland not in sessions:
                    sessions[wayland] = xdisplay.session(scope, name)
                results[name] = probe(sessions[wayland], name)
            except (xdisplay.NotStarted, xdisplay.Failure) as error:
                results[name] = {"error": str(error)}
    finally:
        for session in sessions.values():
            session.close()
        scope.close()
    keys = []
    for result in results.values():
        keys += [k for k in result if k not in keys]
    print("| | " + " | ".join(names) + " |")
    print("|---" * (len(names) + 1) + "|")
    for key in keys:
        cells = [results[n].get(key, "").replace("|", "\\|").replace("\\x1b", "ESC") for n in names]
        print("| %s | %s |" % (key, " | ".join(cells)))
    return 0


if __name__ == "__main__":
    sys.exit(cleanup.run(main))
