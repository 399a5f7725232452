"""The line the user was on is drawn again where something came between: under the removal
message after End, and after the host was stopped and continued (the outer shell's job
messages and fg below it). The shell goes on editing it as before: a key typed lands at the
cursor. For the hosted bash, a zsh and a fish run inside it: none of them draws its line again
on SIGWINCH without a change of size, so the host draws it."""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402

REMOVED = "Quorvel terminated and removed from memory"
FISH_PROMPT = "function fish_prompt; echo -n 'F> '; end; set -g fish_greeting"
SHELLS = [  # the shell run inside the hosted one (None: the hosted bash itself), its prompt
    (None, "$ "),
    ("PS1='Z> ' zsh -f", "Z> "),
    ("fish --no-config -C \"%s\"" % FISH_PROMPT, "F> "),
]
EVENTS = ["End", signal.SIGTSTP, signal.SIGSTOP]


def row_of(screen, text):
    rows = screen.split("\n")
    found = [i for i, row in enumerate(rows) if row.rstrip() == text]
    return found[-1] if found else None


def check(t, pid, prompt, event, tag):
    line = "echo %s abc def" % tag
    t.type(line)
    t.keys("C-b", "C-b")
    t.wait_text(prompt + line)
    before = t.wait_stable(escapes=False)
    x, y = map(int, t.cursor().split(","))
    if before.split("\n")[y].rstrip() != prompt + line:
        raise tmuxterm.Failure("the cursor is not on the line typed:\n" + before)
    if event == "End":
        t.open_calculator()
        t.keys("End")
        t.wait_text(REMOVED)
    else:
        os.kill(pid, event)
        t.wait_for(lambda s: "Stopped" in s, "the outer shell to see the host stopped")
        if event == signal.SIGSTOP:
            os.kill(pid, signal.SIGCONT)
        t.run("fg")
    screen = t.wait_for(lambda s: (row_of(s, prompt + line) or 0) > y, "the line drawn again below")
    at = row_of(screen, prompt + line)
    screen = t.wait_stable(escapes=False)
    if t.cursor() != "%d,%d" % (x, at):
        raise tmuxterm.Failure("the cursor is at %s, wanted %d,%d; the screen:\n%s" % (t.cursor(), x, at, screen))
    drawn = [row.rstrip() for row in screen.split("\n")].count(prompt + line)
    if drawn != 2:
        raise tmuxterm.Failure("the line shows %d times, wanted twice (before and again below):\n%s" % (drawn, screen))
    above = screen.split("\n")[at - 1].rstrip()
    if event == "End" and above != REMOVED:
        raise tmuxterm.Failure("the removal message is not on the row of its own above the line:\n" + screen)
    if event != "End" and "quorvel" not in above:
        raise tmuxterm.Failure("the line is not drawn below the outer shell's fg:\n" + screen)
    # The shell edits the line it has, where it is: X goes in at the cursor.
    t.type("X")
    t.keys("Enter")
    t.wait_text("\n%s abc dXef\n" % tag)
    if event == "End":
        t.run(t.quorvel)
        t.wait_text("Quorvel re-armed")
        t.wait_for(lambda s: s.rstrip().endswith("\n" + prompt.rstrip()), "the prompt after the start")


def test(t):
    t.start_quorvel()
    t.run("PS1='$ '")
    t.marker("PROMPT")
    pid = t.host_pid()
    for command, prompt in SHELLS:
        if command:
            t.run(command)
            t.wait_for(lambda s: s.rstrip().endswith("\n" + prompt.rstrip()), "the prompt of " + command)
        for k, event in enumerate(EVENTS):
            what = "%s, %s" % (command or "bash", event if event == "End" else signal.Signals(event).name)
            try:
                t.run("clear")
                t.wait_for(lambda s: s.strip() == prompt.strip(), "a cleared screen")
                check(t, pid, prompt, event, "L%d" % k)
            except tmuxterm.Failure as failure:
                raise tmuxterm.Failure("%s: %s" % (what, failure))
        if command:
            t.run("exit")
            t.wait_for(lambda s: s.rstrip().endswith("\n$"), "the hosted bash again")


sys.exit(tmuxterm.main(test))
