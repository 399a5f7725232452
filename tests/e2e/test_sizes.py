"""The sizes a terminal opens with: on 24 rows (every default terminal, and split panes) the
calculator shows its header and panel, and the help screen whole; on 16 rows the panel still;
below 80x16 the hot key says what size is needed on the alternate screen for two seconds or
until a key (which it takes), and the screen comes back exactly. After each, the screen is as before."""

import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402

PANEL_BOTTOM = "╚═════╩"
NOTICE = "Quorvel needs 80x16; this window is 60x12"
SWITCH_ON = re.compile(rb"\x1b\[\?(1049|1047|47)h")
NOTICE_SECONDS = 2.0
HELP_TITLE = "OMRA Help screen"


def state(t):
    return t.screen(escapes=True), t.cursor(), t.pane("#{history_size}")


def same_as(t, before, what, alternate="0"):
    """The screen, cursor and history as before, once the pane is on the screen it was on."""
    t.wait_pane("#{alternate_on}", alternate)
    t.wait_stable()
    after = state(t)
    if not tmuxterm.same_screen(before[0], after[0]):
        raise tmuxterm.differs("%s left the screen changed" % what, before[0], after[0])
    if after[1:] != before[1:]:
        raise tmuxterm.Failure("%s: cursor and history were %s, are %s" % (what, before[1:], after[1:]))


def row_starts(t, row, text, what):
    t.wait_for(lambda s: len(s.split("\n")) > row and s.split("\n")[row].startswith(text),
               "%s (%r on row %d)" % (what, text, row + 1))


def notice(t):
    """The hot key on a window too small; once the host has written the notice, what it wrote
    from the key on."""
    mark = len(t.host_wrote())
    t.hot_key()
    return tmuxterm.poll(lambda: t.host_wrote()[mark:], lambda w: NOTICE in tmuxterm.words(w), "the notice")


def test(t):
    t.start_quorvel()
    for i in range(30):
        t.run("echo line-%d" % i)
    t.wait_text("line-29")

    # 24 rows: the calculator's rows 2-25, so the header (its row 10) on row 9.
    t.resize(80, 24)
    t.wait_size(80, 24)
    t.wait_stable()
    before = state(t)
    t.open_calculator()
    row_starts(t, 8, tmuxterm.PANEL_HEADER, "the header on 24 rows")
    row_starts(t, 23, PANEL_BOTTOM, "the panel's last row on 24 rows")
    # The help screen covers the calculator's rows 1-24: all of them in view, over the
    # application's own cells where the help screen does not reach.
    t.keys("F10")
    t.wait_for(lambda s: s.split("\n")[0][8:12] == "╔═══", "the help screen's top row on row 1")
    screen = t.wait_text(HELP_TITLE)
    if HELP_TITLE not in screen.split("\n")[0] or tmuxterm.PANEL_HEADER in screen:
        raise tmuxterm.Failure("the help screen is not shown from its top:\n" + screen)
    t.escape()
    row_starts(t, 8, tmuxterm.PANEL_HEADER, "the panel back after help")
    t.close_calculator()
    same_as(t, before, "the pop-up on 24 rows")

    # Over vim on its alternate screen, drawn over and drawn back.
    t.write("text.txt", "".join("%02d some text to edit in vim\n" % i for i in range(60)))
    vi = shutil.which("vim.tiny") or shutil.which("vi")
    t.run("%s -u NONE -N -i NONE $HOME/text.txt" % vi)
    t.wait_text("00 some text")
    t.type("12G14|")
    t.wait_stable()
    before = state(t)
    t.open_calculator()
    row_starts(t, 8, tmuxterm.PANEL_HEADER, "the header over vim on 24 rows")
    t.close_calculator()
    same_as(t, before, "the pop-up over vim on 24 rows", alternate="1")
    t.type(":q!")
    t.keys("Enter")
    t.wait_gone("00 some text")

    # 16 rows: the header on the first row, the panel whole below it.
    t.resize(80, 16)
    t.wait_size(80, 16)
    t.wait_stable()
    before = state(t)
    t.open_calculator()
    row_starts(t, 0, tmuxterm.PANEL_HEADER, "the header on 16 rows")
    row_starts(t, 15, PANEL_BOTTOM, "the panel's last row on 16 rows")
    t.close_calculator()
    same_as(t, before, "the pop-up on 16 rows")
    # The pick-up and Trans as on 25 rows: the X display is the calculator's row 12.
    t.type("1200")
    t.open_calculator()
    t.wait_for(lambda s: tmuxterm.x_field(s) == "1200", "1200 picked up on 16 rows")
    t.close_calculator()
    t.result_into_shell("2*3", "6")

    # 60x12: the notice, on the alternate screen, gone by itself; then a key ending it early.
    t.resize(60, 12)
    t.wait_size(60, 12)
    t.wait_stable()
    before = state(t)
    # The notice may come and go before a busy machine lets the screen be read: it is looked
    # for in what the host wrote, after the switch to the alternate screen.
    wrote = notice(t)
    switch = SWITCH_ON.search(wrote)
    if not switch or NOTICE not in tmuxterm.words(wrote[switch.end():]):
        raise tmuxterm.Failure("the notice is not on the alternate screen: %r" % wrote)
    t.wait_gone("Quorvel needs")
    same_as(t, before, "the notice")
    # Esc ends it at once and is taken: the shell's next key is no meta key. At once: gone
    # before its two seconds from the hot key could be out, which a busy machine can hide
    # (the screen read late), so a few tries, one of which must show it.
    for _ in range(3):
        pressed = time.monotonic()
        notice(t)
        t.escape()
        t.wait_gone("Quorvel needs")
        if time.monotonic() - pressed < NOTICE_SECONDS:
            break
        t.keys("C-g", "C-u")  # an Esc that came too late reached the shell: its line cleared
        t.wait_stable()
    else:
        raise tmuxterm.Failure("the notice never went at Esc before its own time was out")
    same_as(t, before, "the notice ended by Esc")
    t.run("echo after-notice")
    t.wait_text("\nafter-notice")


sys.exit(tmuxterm.main(test, lambda quorvel: tmuxterm.Terminal(quorvel, tty_log=True)))
