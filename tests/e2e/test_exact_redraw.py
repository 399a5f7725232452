"""Over a program on its own alternate screen the pop-up draws the window again from the shadow
when it closes: every cell comes back with the pen the program wrote it with, in the form it
wrote it (colon or semicolon, 16, 256 or direct colour, whatever terminfo or COLORTERM say),
with all its code points, and cells the program only erased are erased again. The pane's
cells, escapes and all, are byte for byte as before, under each TERM a user of tmux has, with
and without COLORTERM, and over GNU screen with its alternate screen on."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402

E = "\x1b"

# (what the row shows, the bytes the program writes for it)
ROWS = [
    ("less standout under screen", E + "[3mstandout, as screen's terminfo has it" + E + "[23m and after"),
    ("colon truecolour", E + "[38:2::10:200:30mcolon truecolour green" + E + "[m, and bare " +
     E + "[38:2:200:10:30mred" + E + "[m"),
    ("truecolour background", E + "[48;2;0;100;50mtruecolour background" + E + "[m plain"),
    ("vim termguicolors", E + "[38;2;255;255;255;48;2;51;51;51mvim #ffffff on #333333   " + E + "[m"),
    ("256 colours", E + "[38;5;208morange 208" + E + "[m " + E + "[38;5;1m256-colour 1" + E + "[m " +
     E + "[31mSGR 31" + E + "[m " + E + "[38:5:33mcolon 256" + E + "[m"),
    ("bold dim, conceal, overline", E + "[1;2mbold dim" + E + "[m " + E + "[8mconcealed" + E + "[m " +
     E + "[53moverline" + E + "[m"),
    ("underline styles", E + "[4:3mcurly" + E + "[m " + E + "[4:2mdouble" + E + "[m " + E + "[4:4mdotted" +
     E + "[m " + E + "[4;58:5:196mred line" + E + "[m " + E + "[4;58;2;0;255;0mgreen line" + E + "[m"),
    ("16, 256 and direct colour", E + "[31mred" + E + "[42mon green" + E + "[95mbright" + E + "[m " +
     E + "[38;5;100m256" + E + "[48;5;17mon 17" + E + "[m " + E + "[38;2;1;200;3mrgb" + E + "[m " +
     E + "[103mbright bg" + E + "[m"),
    ("attributes", E + "[1mbold" + E + "[m " + E + "[3mitalic" + E + "[m " + E + "[7mreverse" + E + "[m " +
     E + "[9mstrike" + E + "[m " + E + "[5mblink" + E + "[m " + E + "[4munder" + E + "[m " +
     E + "[1;3;4;7mall" + E + "[m"),
    ("wide and combining", "wide \u4e2d\u6587\u5b57\u7b26 \uff21\uff22\uff23 caf\u00e9 cafe\u0301 "
     "a\u0308\u0304 e\u0301\u0323 x\u0302"),
    ("joined and keycaps", "family \U0001F468\u200D\U0001F469\u200D\U0001F467 keycap 1\uFE0F\u20E3 end"),
    ("a row left partly cleared", "a full row of text that is then cleared from column 30 on ....." +
     E + "[30G" + E + "[K"),
    ("erased in colour", "erased in colour to the end:" + E + "[41m" + E + "[K" + E + "[m"),
    ("erased in the middle", "erased in the middle" + E + "[44m" + E + "[10X" + E + "[10C" + E + "[m and after"),
    ("erased from the left", "this part goes, from the left up to here|then stays" + E + "[20G" +
     E + "[43m" + E + "[1K" + E + "[m"),
    ("ordinary text", "plain ascii line with number 4567.89 and more text to the right edge........"),
    ("last column", E + "[80G" + E + "[35mZ" + E + "[m"),
]

SCRIPT = """printf '\\033[?1049h\\033[H\\033[2J'
cat "$HOME/rows.txt"
printf '\\033[21;12H'
read line
printf '\\033[?1049l'
"""


def rows_text():
    out = ""
    for i, (_, text) in enumerate(ROWS):
        out += E + "[%d;1H" % (i + 1) + text
    return out


def round_trip(t, what):
    before = t.wait_stable()
    cursor = t.cursor()
    t.open_calculator()
    t.close_calculator()
    after = t.wait_stable()
    if after != before:
        raise tmuxterm.differs("%s: the pane's cells changed" % what, before, after)
    if t.cursor() != cursor:
        raise tmuxterm.Failure("%s: the cursor was at %s, is at %s" % (what, cursor, t.cursor()))


def program(t):
    t.write("rows.txt", rows_text())
    return t.write("app.sh", SCRIPT)


def over_tmux(quorvel, term, colorterm):
    env = {"TERM": term}
    if colorterm:
        env["COLORTERM"] = "truecolor"
    t = tmuxterm.Terminal(quorvel, env=env)
    try:
        t.start_quorvel()
        t.run("sh %s" % program(t))
        t.wait_text("plain ascii line")
        round_trip(t, "TERM=%s%s" % (term, " COLORTERM=truecolor" if colorterm else ""))
        t.keys("Enter")
        t.wait_gone("plain ascii line")
    finally:
        t.close()


def over_screen(quorvel):
    """GNU screen in the pane, quorvel in screen's window: the outer pane's cells compared."""
    t = tmuxterm.Terminal(quorvel, files={".screenrc": "altscreen on\nstartup_message off\n"
                                           "defbce on\nterm screen-256color\n"})
    try:
        t.run(t.gnu_screen())
        t.wait_for(lambda s: "$" in s and "screen -S" not in s.split("\n")[0], "screen's prompt")
        t.start_quorvel()
        t.run("sh %s" % program(t))
        t.wait_text("plain ascii line")
        round_trip(t, "GNU screen")
        t.keys("Enter")
        t.wait_gone("plain ascii line")
    finally:
        t.close()


def test(quorvel):
    for term in ("xterm-256color", "tmux-256color", "screen-256color"):
        for colorterm in (False, True):
            over_tmux(quorvel, term, colorterm)
    over_screen(quorvel)


sys.exit(tmuxterm.main_with_path(test))
