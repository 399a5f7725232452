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


CASES = [("off", vim_then_popup), ("off", saved_cursor), ("on", written_after_switch), ("on", saved_cursor)]


def test(t):
    t.close()  # each case has a terminal of its own
    for altscreen, case in CASES:
        t = tmuxterm.Terminal(sys.argv[1], files={"screenrc": "altscreen %s\nstartup_message off\n" % altscreen})
        try:
            # GNU screen in place of the pane's shell, a session of the terminal's own.
            t.run("exec " + t.gnu_screen("-c", "$HOME/screenrc", "bash", "--norc", "--noprofile"))
            t.wait_for(lambda s: s.strip() == "$", "screen's shell")
            t.start_quorvel()
            round_trip(t, "the prompt (altscreen %s)" % altscreen)
            case(t)
        except tmuxterm.Failure as failure:
            raise tmuxterm.Failure("altscreen %s: %s" % (altscreen, failure))
        finally:
            t.close()


sys.exit(tmuxterm.main(test))
