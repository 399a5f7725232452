"""A pop-up leaves no trace: over the shell's prompt (where it uses the terminal's alternate
screen) and over vim (on its own alternate screen) the cells, the cursor and the scrollback are
as before; an application's saved cursor still restores where and in what pen it was saved; and
the pen, scroll region, origin, wrap and insert modes, character set and input modes the
application set are the terminal's again afterwards."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402

# The application on the normal screen, or on its own alternate screen: (enter, leave).
SCREENS = {"normal": ("", ""), "alternate": ("\\033[?1049h", "\\033[?1049l")}

MODES = ("#{cursor_flag} #{keypad_cursor_flag} #{keypad_flag} #{mouse_any_flag} "
         "#{scroll_region_upper},#{scroll_region_lower} #{origin_flag} #{insert_flag} #{wrap_flag}")
APPLICATION_MODES = "1 1 1 1 2,19 1 1 0"  # as the script below sets them


def state(t):
    return t.screen(escapes=True), t.cursor(), t.pane("#{history_size}")


def round_trip(t, what, alternate):
    t.wait_stable()
    before = state(t)
    t.open_calculator()
    if t.pane("#{alternate_on}") != "1":
        raise tmuxterm.Failure("the pop-up over %s is not on the alternate screen" % what)
    t.close_calculator()
    t.wait_pane("#{alternate_on}", alternate)
    t.wait_stable()
    after = state(t)
    if not tmuxterm.same_screen(before[0], after[0]):
        raise tmuxterm.differs("the pop-up over %s left the screen changed" % what, before[0], after[0])
    if after[1:] != before[1:]:
        raise tmuxterm.Failure("over %s: cursor and history were %s, are %s" % (what, before[1:], after[1:]))


def prompt_and_vim(t):
    for i in range(40):
        t.run("printf '\\033[1;3%dmline %d\\033[0m \\033[4:3;58:5:196mcurly\\033[0m\\n'" % (i % 8, i))
    t.wait_text("line 39")
    t.type("echo half typed")
    t.wait_text("half typed")
    round_trip(t, "the prompt", "0")
    t.keys("C-u")

    t.write("text.txt", "".join("%02d some text to edit in vim\n" % i for i in range(60)))
    vi = shutil.which("vim.tiny") or shutil.which("vi")
    t.run("%s -u NONE -N -i NONE $HOME/text.txt" % vi)
    t.wait_text("00 some text")
    t.type("12G14|")  # the cursor in the middle of the window and of a line
    t.wait_for(lambda s: t.cursor() == "13,11", "vim's cursor at line 12 column 14 (%s)" % t.cursor())
    round_trip(t, "vim", "1")
    t.type(":q!")
    t.keys("Enter")
    t.wait_gone("00 some text")


def modes(t, screen, popup):
    """The application's pen, scroll region, origin mode, insert mode, no wrap, the DEC line
    drawing set, cursor keys, keypad, mouse and bracketed paste; a sample printed after the
    pop-up (and a paste into the application) must come out as with no pop-up."""
    enter, leave = SCREENS[screen]
    t.write("modes.sh", "".join([
        "printf '%s\\033[2J\\033[H\\033[3;20r\\033[?6h\\033[5;1H\\033[4h\\033[?7l'\n" % enter,
        "printf '\\033[1;4:3;58:5:196;38;2;0;255;0m\\033(0\\033[?1h\\033=\\033[?1000h\\033[?2004h'\n",
        "printf 'lqqk'; read -s x\n",
        "[ \"$x\" = $'\\e[200~PASTE\\e[201~' ] && p=BRACKETED || p=PLAIN\n",
        "printf '\\033[3;1Hx\\033[4;76Hlqqqqqqk\\033[6;1H%s sample' $p; read -s x\n",
        "printf '\\033[0m\\033(B\\033[r\\033[?6l\\033[4l\\033[?7h\\033[?1l\\033>\\033[?1000l\\033[?2004l%s'\n" % leave,
    ]))
    t.run("bash $HOME/modes.sh")
    t.wait_pane(MODES, APPLICATION_MODES)
    t.wait_stable()
    if popup:
        t.open_calculator()
        t.close_calculator()
        t.wait_stable()
        if t.pane(MODES) != APPLICATION_MODES:
            raise tmuxterm.Failure("after a pop-up (%s screen) the modes are %s, the application set %s"
                                   % (screen, t.pane(MODES), APPLICATION_MODES))
    t.tmux("set-buffer", "PASTE")
    t.tmux("paste-buffer", "-p", "-t", "0")
    t.keys("Enter")
    t.wait_text("sample")
    result = t.wait_stable(), t.cursor()
    t.keys("Enter")
    t.wait_pane(MODES, "1 0 0 0 0,24 0 0 1")
    t.marker("MODES")
    return result


def wrap_pending(t):
    """A line that fills the last column leaves the terminal waiting to wrap; after a pop-up
    what is typed next still starts the next line, as it does with no pop-up."""
    for screen, (enter, leave) in SCREENS.items():
        t.run("clear; printf '%s%%080d' 0; cat; printf '%s'" % (enter, leave))
        t.wait_text("0" * 80)
        t.wait_pane("#{cursor_x}", "80")  # tmux's way of saying the wrap is pending
        t.open_calculator()
        t.close_calculator()
        t.wait_pane("#{cursor_x}", "80")
        t.type("after")
        screen_text = t.wait_text("after")
        if "0" * 80 + "\nafter" not in screen_text:
            raise tmuxterm.Failure("typing after the pop-up did not wrap (%s screen):\n%s" % (screen, screen_text))
        t.keys("C-c")


def test(t):
    t.start_quorvel()
    prompt_and_vim(t)
    wrap_pending(t)
    for screen in SCREENS:
        for pen in (False, True):
            enter, leave = SCREENS[screen]
            tmuxterm.saved_cursor_kept(t, "%s screen, pen %s" % (screen, pen), enter, leave, pen)
        plain, popped = modes(t, screen, False), modes(t, screen, True)
        if "BRACKETED" not in plain[0]:
            raise tmuxterm.Failure("the sample run shows no bracketed paste:\n" + plain[0])
        if not tmuxterm.same_screen(plain[0], popped[0]) or plain[1] != popped[1]:
            raise tmuxterm.differs("the application's output after a pop-up (%s screen, cursor %s then %s)"
                                   % (screen, plain[1], popped[1]), plain[0], popped[0])


sys.exit(tmuxterm.main(test))
