"""Alt-C in a stock xterm: a real xterm on a virtual X server, with its own default settings
(its Alt sets the eighth bit rather than sending Esc), keys typed through the X server as a
user's would be. A shell in the xterm reads what Alt-C sends before quorvel starts, starts it,
and reads it again after the hosted shell has exited; meanwhile Alt-C must open the pop-up.
The host copies what it writes to the xterm into a log (QUORVEL_TTY_LOG), which is where the
pop-up is looked for, since an xterm cannot be read back.

Skips, saying why and with status 0, where no X server or xterm can run here.
"""

import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cleanup  # noqa: E402
import tmuxterm  # noqa: E402
import xdisplay  # noqa: E402
from xdisplay import wait  # noqa: E402

TOOLS = ["Xvfb", "xauth", "xterm", "xdotool"]
ESCAPES = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|[()*+][0-~]|[ -/]*[0-~])")
ALT_C_AS_ESC = "1b 63"  # what a terminal whose Alt sends Esc sends
ALT_C_AS_META = "c3 a3"  # c with the eighth bit set, as UTF-8: ã


class Skip(Exception):
    pass


class XTerm:
    def __init__(self, x, quorvel, scope):
        self.x, self.work = x, scope.dir
        work = self.work
        self.tty_log = os.path.join(work, "tty.log")
        self.title = "qv-xterm-%d" % os.getpid()
        home = os.path.join(work, "home")
        os.mkdir(home)
        # The shell in the xterm: what Alt-C gives before, quorvel, what it gives after.
        script = ('read -r k; printf %%s "$k" | od -An -tx1 > %(w)s/before; '
                  '%(q)s; echo $? > %(w)s/status; '
                  'read -r k; printf %%s "$k" | od -An -tx1 > %(w)s/after'
                  % {"w": work, "q": quorvel})
        env = dict(x.env(), HOME=home, PATH=os.environ.get("PATH", "/usr/bin:/bin"), LANG="C.UTF-8",
                   USER=os.environ.get("USER", "user"), QUORVEL_TTY_LOG=self.tty_log, **scope.env())
        if "ASAN_OPTIONS" in os.environ:
            env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"]
        self.log = open(os.path.join(work, "xterm.log"), "wb")
        # Nothing but the title and the size: the rest is xterm's own defaults.
        self.process = subprocess.Popen(
            ["xterm", "-T", self.title, "-geometry", "80x25", "-e", "bash", "--norc", "--noprofile", "-c", script],
            env=env, stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, cwd=self.work)
        scope.on_close(self.close)
        try:
            self.window = xdisplay.Window(x, wait(self.find_window, "the xterm window", timeout=15))
        except tmuxterm.Failure:
            raise Skip("xterm did not open a window: %s" % self.own_log())
        self.window.focus()

    def find_window(self):
        if self.process.poll() is not None:
            raise Skip("xterm exited at once (%d): %s" % (self.process.returncode, self.own_log()))
        found = self.x.run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % self.title, check=False)
        return found.stdout.split()[0] if found.returncode == 0 and found.stdout.split() else None

    def own_log(self):
        with open(os.path.join(self.work, "xterm.log"), "rb") as f:
            return f.read().decode(errors="replace").strip()[-500:]

    def key(self, *keys):
        self.window.key(*keys)  # to the focused window, through the X server as typed

    def type(self, text):
        self.window.type(text)

    def output(self):
        """What the host has written to the xterm so far, without its control sequences."""
        return ESCAPES.sub(b"", tmuxterm.host_log(self.tty_log)).decode("utf-8", errors="replace")

    def file(self, name):
        path = os.path.join(self.work, name)
        if not os.path.exists(path):
            return None
        with open(path) as f:
            text = f.read().strip()
        return text or None

    def close(self):
        xdisplay.stop(self.process)
        self.log.close()


def alt_c_read(term, name):
    term.key("alt+c", "Return")
    return wait(lambda: term.file(name), "the shell to read Alt-C into %s" % name)


def check(term):
    before = alt_c_read(term, "before")
    if before != ALT_C_AS_META:
        print("note: this xterm's Alt-C sends %s before quorvel starts, not %s as a stock one" % (before, ALT_C_AS_META))

    wait(lambda: tmuxterm.BANNER_LINE in term.output(), "the banner")
    term.type("echo READY-$((6*7))")
    term.key("Return")
    wait(lambda: "READY-42" in term.output(), "the typed command's output")

    time.sleep(tmuxterm.KEY_QUIET_PAUSE)  # the hot key on its own, after the command's keys
    term.key("alt+c")
    try:
        wait(lambda: tmuxterm.PANEL_HEADER in term.output(), "the pop-up", timeout=10)
    except tmuxterm.Failure:
        tail = term.output()[-300:]
        how = " (it reached the shell as 'ã': the xterm's Alt was not made to send Esc)" if "ã" in tail else ""
        raise tmuxterm.Failure("Alt-C did not open the pop-up%s; the end of the output was:\n%s" % (how, tail))
    term.key("Escape")
    time.sleep(tmuxterm.LONE_ESC_PAUSE)
    term.type("exit")
    term.key("Return")
    status = wait(lambda: term.file("status"), "quorvel to end with the hosted shell")
    if status != "0":
        raise tmuxterm.Failure("quorvel ended with status %s after its shell's exit" % status)

    # The xterm's own setting is back: Alt-C sends what it sent before.
    after = alt_c_read(term, "after")
    if after != before:
        raise tmuxterm.Failure("after quorvel, Alt-C sends %s; before it, %s" % (after, before))
    wait(lambda: term.process.poll() is not None, "the xterm to close")


def main():
    if len(sys.argv) != 2:
        print("usage: %s path/to/quorvel" % sys.argv[0], file=sys.stderr)
        return 2
    quorvel = os.path.abspath(sys.argv[1])
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    scope = cleanup.Scope("xterm")
    x = term = None
    try:
        if missing:
            raise Skip("%s not installed" % ", ".join(missing))
        try:
            x = xdisplay.XSession(scope)
        except xdisplay.NotStarted as error:
            raise Skip(str(error))
        term = XTerm(x, quorvel, scope)
        check(term)
    except Skip as skip:
        print("SKIPPED: %s" % skip)
        return 0
    except (tmuxterm.Failure, subprocess.CalledProcessError) as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    finally:
        if term:
            term.close()
        if x:
            x.close()
        scope.close()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(cleanup.run(main))
