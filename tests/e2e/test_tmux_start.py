"""Resident in a tmux server, its starts and its failures: a foreign Alt-C binding refuses the
start and stays; a path with an escape in it is refused; the tmux.conf line installs quietly and a second --tmux is no failure; a
program whose path holds spaces, quotes, $, ; and # works, help and Trans included; a pane
that dies under the pop-up, a pane that cannot be captured and a server killed under the
pop-up leave no process and type nothing; under a tmux without pop-ups the start hosts a
shell as outside tmux."""

import os
import shlex
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxnest  # noqa: E402
from tmuxnest import Failure, x_field  # noqa: E402


def foreign_binding(n):
    n.inner("bind-key", "-n", "M-c", "display-message", "mine")
    status = n.run_status(n.quorvel + " 2>&1", "REFUSED")
    screen = n.screen()
    if status != 2 or "display-message mine" not in screen or tmuxnest.BANNER_LINE in screen:
        raise Failure("a foreign binding did not refuse the start (%d):\n%s" % (status, screen))
    if "display-message mine" not in n.binding() or n.identity():
        raise Failure("the refused start changed tmux: %r %r" % (n.binding(), n.identity()))
    n.inner("unbind-key", "-n", "M-c")


def control_path(n):
    # A path with an escape in it cannot be carried through tmux's command lines: refused, said
    # with the escape shown as '?', and nothing bound.
    place = os.path.join(n.home, "a\x1b[31mb")
    os.makedirs(place)
    shutil.copy(n.quorvel, os.path.join(place, "quorvel"))
    # Named through printf: an escape typed into the shell's line would be a key of its own.
    status = n.run_status('"$(printf \'%s/a\\033[31mb/quorvel\' "$HOME")" 2>&1', "CONTROL")
    if status != 2 or "control characters in it: " not in n.screen() or "a?[31mb" not in n.screen() or n.binding():
        raise Failure("a path with an escape in it was not refused plainly (%d):\n%s" % (status, n.screen()))
    n.run("clear")


def hostile_path(n):
    # A copy of the program and its help files in a directory no command line takes plainly.
    place = os.path.join(n.home, "a b'c\"d$e;f#g ##{pane_id}")
    os.makedirs(place)
    program = os.path.join(place, "quorvel")
    shutil.copy(n.quorvel, program)
    shutil.copytree(os.path.join(os.path.dirname(n.quorvel), "help"), os.path.join(place, "help"))
    n.quorvel = program
    n.run("cd " + shlex.quote(place))
    if n.run_status("./quorvel /S", "HOSTILE") != 0 or "f#g ##{pane_id}/quorvel" not in n.identity():
        raise Failure("the start from the hostile path failed:\n%s\n%r" % (n.screen(), n.identity()))
    n.run("clear; cd /")
    n.type("echo TYPED=")
    n.open_calculator()
    n.keys("F1")  # help, with /S: the help files beside the program were found
    n.wait_text("Quorvel index")
    n.escape()
    n.wait_gone("Quorvel index")
    n.type("6*7")
    n.keys("Enter")
    n.wait_for(lambda s: x_field(s) == "42", "42 in X")
    n.keys("F10")  # Trans, with /S
    n.wait_gone(tmuxnest.PANEL_HEADER)
    n.wait_text("echo TYPED=42")
    n.keys("Enter")
    n.wait_text("\nTYPED=42")
    n.no_popup_process()


def pane_dies(n):
    # The pop-up over a pane of its own window; the pane is killed while it is up.
    n.inner("new-window", "-t", "main")
    doomed = n.inner("display-message", "-p", "#{pane_id}").strip()
    n.wait_pane(doomed, lambda s: "$" in s, "the doomed pane's prompt")
    n.open_calculator()
    n.inner("kill-pane", "-t", doomed)
    n.type("5")
    n.wait_for(lambda s: x_field(s) == "5", "5 in X")
    n.keys("F10")  # Trans: to a pane that is gone, so to no pane at all
    n.wait_gone(tmuxnest.PANEL_HEADER)
    n.no_popup_process()
    n.marker("SURVIVOR")
    if "SURVIVOR-42" not in n.screen() or "$ 5" in n.screen():
        raise Failure("keys meant for the dead pane went elsewhere:\n" + n.screen())


def capture_fails(n):
    # The pop-up's program over a pane that is not there: a notice on the status line, and an
    # end, with nothing typed anywhere.
    client = n.inner("list-clients", "-F", "#{client_name}").strip()
    values = ["%999", client, "100", "30", "0", "0", "", "", "0", "100", "30", "0", "0", "/", "--"]
    status = n.run_status(shlex.join([n.quorvel, "--tmux-popup"] + values), "NOPANE")
    # The notice went to the client's status line (tmux's log of messages says so: whether it is
    # still on the screen when looked at depends on the moment).
    if "%s message: Quorvel cannot read the pane" % client not in n.inner("show-messages"):
        raise Failure("no notice on the client:\n" + n.inner("show-messages"))
    if status != 0:
        raise Failure("the pop-up over no pane ended with %d" % status)
    status = n.run_status(shlex.join([n.quorvel, "--tmux-popup", "%1", "x"]), "BADARGS")
    if status != 2 or "only for the tmux binding" not in n.screen():
        raise Failure("bad pop-up values were not refused:\n" + n.screen())


def old_tmux(n):
    # A tmux without pop-ups (older than 3.2) answers list-commands display-popup with an error:
    # the start hosts a shell in the pane, as outside tmux, and binds nothing.
    old = os.path.join(n.home, "old-tmux")
    os.makedirs(old)
    fake = os.path.join(old, "tmux")
    with open(fake, "w") as f:
        f.write('#!/bin/sh\n[ "$1" = list-commands ] && { echo "unknown command: $2" >&2; exit 1; }\n'
                'exec %s "$@"\n' % shlex.quote(shutil.which("tmux")))
    os.chmod(fake, 0o755)
    n.run("clear")
    n.run("PATH=%s:$PATH %s" % (shlex.quote(old), shlex.quote(n.quorvel)))
    n.wait_text(tmuxnest.BANNER_LINE)
    n.run("echo HOSTED=${QUORVEL:+yes}")
    n.wait_text("HOSTED=yes")
    if n.binding():
        raise Failure("a start under a tmux without pop-ups bound Alt-C: %r" % n.binding())
    n.run("exit")
    n.wait_for(lambda s: s.rstrip().endswith("$") and "HOSTED=yes" in s, "the pane's own shell again")


def server_killed(n):
    n.open_calculator()
    n.inner("kill-server")
    n.no_popup_process()


def test(n):
    built = n.quorvel
    foreign_binding(n)
    control_path(n)
    hostile_path(n)
    pane_dies(n)
    capture_fails(n)
    n.inner("unbind-key", "-n", "M-c")
    n.inner("set-option", "-s", "-u", "@quorvel")
    old_tmux(n)
    if n.run_status(shlex.quote(n.quorvel) + " /S", "AGAIN") != 0:
        raise Failure("the start did not bind again:\n" + n.screen())
    server_killed(n)

    # From tmux.conf: the server starts with the binding, and no banner anywhere.
    conf = n.write_file("tmux.conf", "run-shell -b %s\n" % shlex.quote(shlex.quote(built) + " --tmux"))
    m = tmuxnest.Nest(built, conf=conf)
    try:
        deadline = 100
        while not m.binding() and deadline:
            m.wait_for(lambda s: True, "", timeout=0.05)
            deadline -= 1
        if not m.binding() or tmuxnest.BANNER_LINE in m.screen():
            raise Failure("the tmux.conf line did not install quietly: %r\n%s" % (m.binding(), m.screen()))
        if m.run_status(shlex.quote(m.quorvel) + " --tmux", "QUIET") != 0 or "already" in m.screen():
            raise Failure("a second --tmux was not quiet and 0:\n" + m.screen())
        if m.run_status(shlex.quote(m.quorvel), "LOUD") != 1:
            raise Failure("a plain start beside the tmux.conf copy was not refused:\n" + m.screen())
        # The binding taken away by hand, the option left: a start installs anew.
        m.inner("unbind-key", "-n", "M-c")
        if m.run_status(shlex.quote(m.quorvel) + " --tmux", "ANEW") != 0 or not m.binding():
            raise Failure("a start did not bind again over a lone option:\n" + m.screen())
        # Quiet, but not about a refusal.
        m.run("clear")
        m.inner("unbind-key", "-n", "M-c")
        if m.run_status(shlex.quote(m.quorvel) + " --tmux /X", "BAD") != 2 or "Invalid entry" not in m.screen():
            raise Failure("a quiet start with a bad parameter did not say why:\n" + m.screen())
    finally:
        m.close()

    # From tmux.conf, meeting the user's own M-c: the reason on the status line, since tmux
    # shows only the status the line returned; the user's binding stays.
    conf = n.write_file("mine.conf", "bind-key -n M-c display-message mine\nrun-shell -b %s\n"
                        % shlex.quote(shlex.quote(built) + " --tmux"))
    m = tmuxnest.Nest(built, conf=conf, ready="returned 2")
    try:
        tmuxnest.tmuxterm.poll(lambda: m.inner("show-messages"), lambda s: "Quorvel: M-c is already bound" in s,
                               "the refusal's reason among the client's messages")
        if "display-message mine" not in m.binding() or m.identity():
            raise Failure("the refused tmux.conf start changed tmux: %r %r" % (m.binding(), m.identity()))
    finally:
        m.close()


sys.exit(tmuxnest.main(test))
