"""Quorvel in every terminal from the shell's rc file, with the line the README and the man
page give: a new interactive bash goes resident; shells inside start nothing, since QUORVEL
names the copy, nor shells in a tmux pane, where the server holds the hot key; a start that
finds a copy, re-arms one removed with End or is refused leaves the user at their own prompt;
and the hosted shell's exit closes the terminal as a plain shell's exit would."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402

# As the README and the man page give them, each in its shell's own rc file after the prompt.
SH_LINE = ('case $- in *i*) [ -z "$QUORVEL" ] && [ -z "$TMUX" ] && [ -t 0 ] && [ -t 1 ] && '
           'command -v quorvel >/dev/null && quorvel && exit;; esac\n')
# fish's exit in config.fish only leaves the file, so the shell exits at its first prompt.
FISH_LINE = ("status is-interactive; and not set -q QUORVEL; and not set -q TMUX; and test -t 0; and test -t 1; "
             "and command -q quorvel; and quorvel; and function __quorvel_ended --on-event fish_prompt; exit; end\n")
SHELLS = [  # the shell, its rc file and what goes in it
    ("bash", ".bashrc", 'PS1="$ "\n' + SH_LINE),
    ("zsh", ".zshrc", 'PS1="$ "\n' + SH_LINE),
    ("fish", ".config/fish/config.fish", "set -g fish_greeting\nfunction fish_prompt; echo -n '$ '; end\n" + FISH_LINE),
]
# Without its completions directory a first fish leaves a job behind that reads every man page.
FISH_QUIET = {".local/share/fish/generated_completions/.keep": ""}
ALREADY = "Quorvel is already resident in memory."


def terminal(quorvel, shell, **env):
    # The host runs the user's login shell, bash here, so its rc file is always there too.
    files = dict({rc: text for _, rc, text in SHELLS}, **FISH_QUIET)
    path = os.path.dirname(os.path.abspath(quorvel)) + ":" + os.environ.get("PATH", "/usr/bin:/bin")
    return tmuxterm.Terminal(quorvel, shell=[shell], files=files, env=dict(PATH=path, **env))


def check_documented():
    """The lines tried here are the ones the README and the man page give."""
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    with open(os.path.join(top, "README.md")) as f:
        readme = f.read()
    with open(os.path.join(top, "doc", "quorvel.1")) as f:
        manual = f.read().replace("\\-", "-")
    for line in (SH_LINE, FISH_LINE):
        for name, text in (("README.md", readme), ("doc/quorvel.1", manual)):
            if line.strip() not in text.split("\n"):
                raise tmuxterm.Failure("%s does not give the line tried:\n%s" % (name, line))


def marker(t, tag):
    """A command whose output, and only its output, holds tag-42, in any of the shells."""
    t.run('echo %s-"4""2"' % tag)
    t.wait_text("%s-42" % tag)


def count(t, text):
    return t.screen().count(text)


def resident_then_closed(quorvel, shell):
    t = terminal(quorvel, shell)
    try:
        t.wait_text(tmuxterm.BANNER_LINE)
        t.run('echo "COPY-$QUORVEL"')
        t.wait_for(lambda s: "COPY-/" in s, "QUORVEL naming the copy in the hosted shell")
        t.open_calculator()
        t.close_calculator()

        # A shell inside: QUORVEL keeps it from starting anything.
        t.run(shell)
        marker(t, "NESTED")
        if count(t, tmuxterm.BANNER_LINE) != 1 or ALREADY in t.screen():
            raise tmuxterm.Failure("a shell inside started quorvel again:\n%s" % t.screen())

        # Without QUORVEL the start finds the copy over this terminal, says so, and the user
        # stays at the new shell's prompt.
        t.run("env -u QUORVEL " + shell)
        t.wait_text(ALREADY)
        marker(t, "STAYED")
        t.run("exit")
        marker(t, "BACK")

        # After End a start from the line re-arms the copy, and the user stays at the new shell.
        t.open_calculator()
        t.keys("End")
        t.wait_text("Quorvel terminated and removed from memory")
        t.run("env -u QUORVEL " + shell)
        t.wait_text("Quorvel re-armed")
        marker(t, "REARMED")
        t.run("exit")
        marker(t, "BACK2")
        t.open_calculator()
        t.close_calculator()
        t.run("exit")
        marker(t, "HOSTED")

        # The hosted shell's exit ends the host and with it the outer shell: the pane closes,
        # with no second prompt to exit from.
        t.run("exit")
        t.wait_ended("the terminal to close after the hosted shell's exit")
    finally:
        t.close()


def refused_keeps_shell(quorvel, shell):
    # A terminal the host cannot drive: the start is refused, the user keeps the shell.
    t = terminal(quorvel, shell, TERM="dumb")
    try:
        marker(t, "OWN")
        t.run('echo "COPY-[$QUORVEL]"')
        t.wait_text("COPY-[]")
        if count(t, tmuxterm.BANNER_LINE) != 0:
            raise tmuxterm.Failure("quorvel went resident on a dumb terminal:\n%s" % t.screen())
    finally:
        t.close()


def tmux_pane_skips(quorvel, shell):
    # In a tmux pane the server's binding is the calculator: the line starts nothing.
    t = terminal(quorvel, shell, TMUX="/nonexistent/tmux-socket,1,0")
    try:
        marker(t, "PANE")
        if count(t, tmuxterm.BANNER_LINE) != 0:
            raise tmuxterm.Failure("the line started quorvel in a tmux pane:\n%s" % t.screen())
    finally:
        t.close()


def main():
    if len(sys.argv) != 2:
        print("usage: %s path/to/quorvel" % sys.argv[0], file=sys.stderr)
        return 2
    try:
        check_documented()
    except tmuxterm.Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    tried = []
    for shell, _, _ in SHELLS:
        if not shutil.which(shell):
            print("%s: not installed, its line untried" % shell)
            continue
        try:
            resident_then_closed(sys.argv[1], shell)
            refused_keeps_shell(sys.argv[1], shell)
            tmux_pane_skips(sys.argv[1], shell)
        except tmuxterm.Failure as failure:
            print("FAILED (%s): %s" % (shell, failure), file=sys.stderr)
            return 1
        tried.append(shell)
    print("ok: %s" % ", ".join(tried))
    return 0


if __name__ == "__main__":
    sys.exit(tmuxterm.cleanup.run(main))
