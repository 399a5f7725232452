"""Job control: the host stopped from outside (SIGSTOP, SIGTSTP) gives the terminal back to the
outer shell, and after fg works as before: keys reach the hosted shell raw, Alt-C opens the
pop-up, Ctrl-C stays inside; a pop-up open when the host stopped is on screen again."""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402


def stop(t, pid, how, round):
    os.kill(pid, how)
    t.wait_for(lambda s: "Stopped" in s and s.rstrip().endswith("\n$"), "the outer shell to see the host stopped")
    if how == signal.SIGSTOP:
        # From outside: the host goes on as a background job (and may stop again at once
        # as one, when it touches the terminal).
        os.kill(pid, signal.SIGCONT)
    t.run("fg")
    t.marker("BACK%d" % round)


def check_raw(t, round):
    # Half a line then Alt-C: a cooked terminal would echo the line itself and hold Alt-C
    # until Enter.
    command = "echo R%d-${QUORVEL:+inside}" % round
    t.type(command)
    t.wait_text(command)
    before = t.wait_stable(), t.cursor()
    t.open_calculator()
    t.close_calculator()
    after = t.wait_stable(), t.cursor()
    if not tmuxterm.same_screen(before[0], after[0]):
        raise tmuxterm.differs("the pop-up did not give back the screen", before[0], after[0])
    if before[1] != after[1]:
        raise tmuxterm.Failure("the pop-up moved the cursor from %s to %s (x,y); the screen:\n%s"
                               % (before[1], after[1], before[0]))
    t.keys("Enter")
    screen = t.wait_text("\nR%d-inside" % round)
    if screen.count(command) != 1:
        raise tmuxterm.Failure("the command line shows %d times (echoed outside too?):\n%s"
                               % (screen.count(command), screen))
    t.run("sleep 60")
    t.wait_text("sleep 60")
    t.keys("C-c")
    t.run("echo C%d-${QUORVEL:+inside}" % round)
    t.wait_text("\nC%d-inside" % round)


CASES = [(signal.SIGSTOP, "SIGSTOP and SIGCONT from outside"), (signal.SIGTSTP, "SIGTSTP")]


def test(t):
    t.start_quorvel()
    pid = t.host_pid()
    for round, (how, what) in enumerate(CASES):
        try:
            stop(t, pid, how, round)
            check_raw(t, round)
        except tmuxterm.Failure as failure:
            raise tmuxterm.Failure("after %s and fg: %s" % (what, failure))

    # Stopped with the pop-up open: the outer shell gets the session's screen with its cursor,
    # and fg shows the pop-up again, which still takes keys.
    t.run("clear")
    t.marker("POPUP")
    session = t.wait_stable(escapes=False)
    t.open_calculator()
    os.kill(pid, signal.SIGTSTP)
    stopped = t.wait_for(lambda s: "Stopped" in s, "the host stopped with the pop-up open")
    t.wait_pane("#{alternate_on}", "0")
    if not stopped.startswith(session.rstrip() + "\n[1]+  Stopped"):
        raise tmuxterm.differs("stopped with the pop-up open, the session's screen and cursor were not "
                               "given back to the outer shell", session, stopped)
    t.run("fg")
    t.wait_text(tmuxterm.PANEL_HEADER)
    t.close_calculator()
    t.marker("AFTER")

    # Stopped over an application on its alternate screen, which the host leaves for the outer
    # shell as vim itself would; after fg the application's screen is back as it was, and a
    # pop-up over it too.
    for how, what in CASES:
        t.run("clear; vi -u NONE -N -i NONE +'call setline(1, \"TEXT-\".(6*7))'")
        t.wait_text("TEXT-42")
        t.wait_pane("#{alternate_on}", "1")
        before = t.wait_stable(), t.cursor()
        os.kill(pid, how)
        t.wait_for(lambda s: "Stopped" in s, "the host stopped over vim")
        if how == signal.SIGTSTP:
            t.wait_pane("#{alternate_on}", "0")
        else:
            # SIGSTOP leaves no chance to give anything back: the outer shell writes over vim.
            os.kill(pid, signal.SIGCONT)
        t.run("fg")
        t.wait_pane("#{alternate_on}", "1")
        after = t.wait_for(lambda s: "TEXT-42" in s and "Stopped" not in s, "vim's screen again (%s)" % what,
                           escapes=True)
        after = t.wait_stable(), t.cursor()
        if not tmuxterm.same_screen(before[0], after[0]) or before[1] != after[1]:
            raise tmuxterm.differs("vim's screen after %s and fg (cursor %s, then %s)" % (what, before[1], after[1]),
                                   before[0], after[0])
        t.open_calculator()
        t.close_calculator()
        t.type(":q!")
        t.keys("Enter")
        t.wait_pane("#{alternate_on}", "0")
        t.marker("VIM%d" % int(how))


sys.exit(tmuxterm.main(test))
