"""GNU screen as the terminal, with its alternate screen off (its default) and on. Off, the
application's switches to an alternate screen change nothing there, nor in the host's shadow:
after vim and `:q`, a pop-up leaves the screen as vim left it. On, screen homes the cursor
when it switches, which the shadow follows: a program that writes right after `\\e[?1049h`
has its text and cursor where they were after a pop-up. At the prompt, a pop-up leaves the
screen and cursor as they were either way."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402


def state(t):
    return t.screen(escapes=True), t.cursor()


def round_trip(t, what):
    t.wait_stable()
    before = state(t)
    t.open_calculator()
    t.close_calculator()
    t.wait_stable()
    after = state(t)
    if not tmuxterm.same_screen(before[0], after[0]):
        raise tmuxterm.differs("in GNU screen, the pop-up over %s left the screen changed" % what, before[0], after[0])
    if after[1] != before[1]:
        raise tmuxterm.Failure("in GNU screen, over %s: the cursor was %s, is %s:\n%s"
                               % (what, before[1], after[1], t.screen()))


def vim_then_popup(t):
    for i in range(30):
        t.run("echo before-vim-%d" % i)
    t.wait_text("before-vim-29")
    vi = shutil.which("vim.tiny") or shutil.which("vi")
    t.run("%s -u NONE -N -i NONE" % vi)
    t.wait_text("~")
    t.type(":q")
    t.keys("Enter")
    t.marker("AFTERVIM")
    round_trip(t, "what vim left")


def written_after_switch(t):
    t.write("alt.sh", "printf '\\033[?1049hwritten right after'; read -s x; printf '\\033[?1049l'\n")
    t.run("bash $HOME/alt.sh")
    t.wait_text("written right after")
    round_trip(t, "a program that wrote right after switching")
    t.keys("Enter")
    t.marker("BACK")


def saved_cursor(t):
    tmuxterm.saved_cursor_kept(t, "GNU screen")


def in_gnu_screen(altscreen, height=25):
    """A terminal of its own with GNU screen in place of the pane's shell, the host inside."""
    t = tmuxterm.Terminal(sys.argv[1], height=height,
                          files={"screenrc": "altscreen %s\nstartup_message off\n" % altscreen})
    try:
        t.run("exec " + t.gnu_screen("-c", "$HOME/screenrc", "bash", "--norc", "--noprofile"))
        t.wait_for(lambda s: s.strip() == "$", "screen's shell")
        t.start_quorvel()
    except BaseException:
        t.close()
        raise
    return t


def grown(t, popup):
    t.run("seq 1 40")
    t.wait_for(lambda s: s.rstrip().endswith("40\n$"), "the numbers")
    t.wait_stable()
    if popup:
        t.open_calculator()
    t.resize(100, 30)
    t.wait_pane("#{pane_height}", "30")
    t.wait_stable()
    if popup:
        t.close_calculator()
        t.wait_stable()
    return state(t)


def grown_under_popup(t):
    """Growing the window takes lines back out of screen's history: after the pop-up, the rows
    are screen's own, as after the same growth without it."""
    after = grown(t, True)
    control = in_gnu_screen("off", height=24)
    try:
        want = grown(control, False)
    finally:
        control.close()
    if not tmuxterm.same_screen(want[0], after[0]):
        raise tmuxterm.differs("in GNU screen, grown under the pop-up", want[0], after[0])
    if after[1] != want[1]:
        raise tmuxterm.Failure("grown under the pop-up, the cursor is %s, without it %s" % (after[1], want[1]))


CASES = [("off", vim_then_popup), ("off", saved_cursor), ("off", grown_under_popup), ("on", written_after_switch),
         ("on", saved_cursor)]


def test(t):
    t.close()  # each case has a terminal of its own
    for altscreen, case in CASES:
        t = in_gnu_screen(altscreen, height=24 if case is grown_under_popup else 25)
        try:
            round_trip(t, "the prompt (altscreen %s)" % altscreen)
            case(t)
        except tmuxterm.Failure as failure:
            raise tmuxterm.Failure("altscreen %s: %s" % (altscreen, failure))
        finally:
            t.close()


sys.exit(tmuxterm.main(test))
