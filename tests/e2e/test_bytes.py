"""Everything the shell writes reaches the real terminal byte for byte: a file of hostile and
rich terminal text, written by cat in the hosted shell, arrives unchanged and contiguous on a
pseudo-terminal of our own (no tmux: nothing in between that could re-encode it)."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ptyterm  # noqa: E402
from ptyterm import Failure, PtyTerminal  # noqa: E402

BANNER_LINE = b"To activate press - Alt C"


def hostile_text():
    """Terminal text of every kind, with a multibyte character cut by the 4096 and 8192 byte
    boundaries (where the host's reads, and its emulator's buffers, split their input)."""
    parts = [
        "plain ASCII, Latin caf\u00e9 \u00fc\u00df\u00f8, CJK \u4e2d\u6587\u5b57, emoji \U0001f600\U0001f9ea, ",
        "combining e\u0301 a\u0308\u0323, joiners \U0001f468\u200d\U0001f469\u200d\U0001f467 \U0001f3f3\ufe0f\u200d\U0001f308, zero width \u200b\u200c|\n",
        "\x1b[58;5;196m\x1b[4mred underline\x1b[59;24m \x1b[4;58;2;0;255;0mgreen\x1b[0m ",
        "\x1b[38:2::0:255:0mcolon truecolour\x1b[39m \x1b[4:3mcurly\x1b[4:0m \x1b[58:2::10:20:30mcolon 58\x1b[59m\n",
        "\x1b[2mdim\x1b[22m \x1b[8mconcealed\x1b[28m \x1b[53moverline\x1b[55m \x1b[9mstrike\x1b[29m\n",
        "\x1b]0;icon and title\x07\x1b]2;title by ST\x1b\\\x1b]8;;https://example.com/x?y=1\x1b\\link\x1b]8;;\x1b\\ ",
        "\x1b]52;c;cXVvcnZlbA==\x07\x1b]52;p;?\x1b\\\x1b[4 q\x1b[?12h\x1b[0 q\x1b[?12l\n",
        "\x1bP1$qm\x1b\\\x1bP+q544e\x1b\\\x1bPq#0;2;0;0;0#1~~@@vv\x1b\\ DCS done\n",
        "\x1b[" + ";".join(str(i) for i in range(1, 40)) + "m many parameters\x1b[0m\n",
        "\x1b[b", "\x1b[3b after REP\n",
        "\x1b[6n\x1b[c\x1b[>c\x1b[18t queries\n",
        "over\rOVER\bR back\b\b\bspace\x08\n",
    ]
    text = "".join(parts)
    for boundary in (4096, 8192):
        # ASCII long lines up to two bytes short of the boundary, then a 4-byte emoji.
        filler = boundary - 2 - len(text.encode())
        line = "x" * 300 + "\n"
        text += (line * (filler // len(line))) + "y" * (filler % len(line))
        assert len(text.encode()) == boundary - 2
        text += "\U0001f680 cut\n"
    text += "\u4e2d" * 700 + "\n\x1b[0mend of file\n"
    return text.encode()


def check(quorvel):
    text = hostile_text()
    term = PtyTerminal(quorvel, "bytes")
    with open(os.path.join(term.home, "hostile.txt"), "wb") as f:
        f.write(text)
    try:
        # The prompt: output after the banner line, ending in the prompt's last character.
        term.read_until(lambda o: BANNER_LINE in o and o.rstrip().endswith((b"$", b"#")) and
                        o.rindex(BANNER_LINE) < len(o.rstrip()) - 1, "the hosted shell's prompt")
        os.write(term.master, b"stty -opost; cat hostile.txt; stty opost; exit\r")
        if term.read_until(lambda o: False, "the end of the output", timeout=30.0):
            raise AssertionError("unreachable")
        status = term.process.wait(timeout=15)
    finally:
        term.close()
    out = term.output
    if text not in out:
        start = out.find(text[:40])
        where = "its start is not there at all" if start < 0 else \
            "first difference at file byte %d" % next(
                (i for i in range(len(text)) if start + i >= len(out) or out[start + i] != text[i]), len(text))
        raise AssertionError("the file did not arrive byte for byte (%s); output after its start:\n%r"
                             % (where, out[max(start, 0):max(start, 0) + 600]))
    if status != 0:
        raise AssertionError("quorvel exited with %d" % status)
    tail = out[out.index(text) + len(text):]
    # After the shell's last bytes the host may only put the terminal back: charset, pen,
    # cursor shown and shape, modes off, full scroll region.
    resets = re.fullmatch(rb"(.*?)(?:\x1b\(B|\x1b\[0?m|\x1b\[\?[0-9;]+l|\x1b\[\?25h|\x1b\[0? q|\x1b\[r|\x1b>|\x1b\[<u)*", tail, re.S)
    if not resets.group(1).endswith(b"exit\r\n"):
        raise AssertionError("the output does not end with the shell's last bytes: %r" % tail[-200:])
    if b"^[" in tail:
        raise AssertionError("something answered the file's queries into the shell's input: %r" % tail)


sys.exit(ptyterm.main(check))
