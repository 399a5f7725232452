"""A tmux inside a tmux, for end-to-end tests of the copy resident in a tmux server.

The inner server (a private socket, no configuration file) is the user's tmux: its panes run
plain shells and the copy binds its hot key there. The outer server runs one client of the
inner one in an 80x25 (or larger) pane, and plays the user's terminal: keys are sent to it as a
terminal would send them, and its pane shows what the user sees, pop-up included.
Everything waits for a condition with a deadline, as in tmuxterm. Both servers' sockets, the
HOME and everything the servers run belong to the nest's cleanup.Scope.
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cleanup  # noqa: E402
import tmuxterm  # noqa: E402
from tmuxterm import Failure, PANEL_HEADER, BANNER_LINE, cells, panel_at, x_field  # noqa: E402,F401

LONE_ESC_PAUSE = tmuxterm.LONE_ESC_PAUSE


class Nest(tmuxterm.KeyInput):
    # The outer session whose client of the inner server the user looks at and types into.
    target = "0"

    def __init__(self, quorvel, width=100, height=30, conf=None, env=None, setup=(), ready="$"):
        """setup: commands for the inner server before the client attaches; ready: what the
        client shows once the server is up (the inner shell's prompt unless given)."""
        self.quorvel = os.path.abspath(quorvel)
        self.scope = cleanup.Scope("nest")
        self.inner_socket, self.outer_socket = self.scope.path("inner"), self.scope.path("outer")
        self.home = self.scope.path("home")
        os.mkdir(self.home)
        self.conf = conf or "/dev/null"
        self.env = {
            "HOME": self.home,
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "PS1": "$ ",
            "USER": os.environ.get("USER", "user"),
            "TERM": "xterm-256color",
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        self.env.update(self.scope.env())
        self.env.update(env or {})
        self.scope.on_close(lambda: self.inner("kill-server", check=False))
        self.scope.on_close(lambda: self.outer("kill-server", check=False))
        shell = subprocess.list2cmdline(["env", "PS1=$ ", "bash", "--norc", "--noprofile"])
        self.inner("new-session", "-d", "-s", "main", "-x", str(width), "-y", str(height), "-c", "/", shell)
        self.inner("set-option", "-g", "status", "off")
        self.inner("set-option", "-g", "default-command", shell)
        # Messages stay on the status line long enough to be read from a capture.
        self.inner("set-option", "-g", "display-time", "4000")
        for command in setup:
            self.inner(*command)
        self.attach = subprocess.list2cmdline(["env", "-i"] + ["%s=%s" % kv for kv in self.env.items()] + [
            "tmux", "-S", self.inner_socket, "-f", self.conf, "attach", "-t", "main"])
        self.outer("new-session", "-d", "-x", str(width), "-y", str(height), self.attach)
        self.outer("set-option", "-g", "status", "off")
        self.outer("set-option", "-s", "escape-time", "0")
        self.wait_for(lambda s: ready in s, repr(ready))

    # ---- the two servers ----------------------------------------------------------------------
    def inner(self, *args, check=True):
        result = subprocess.run(["tmux", "-S", self.inner_socket, "-f", self.conf] + list(args),
                                capture_output=True, text=True, env=self.env)
        if check and result.returncode != 0:
            raise Failure("inner tmux %s failed: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def outer(self, *args, check=True):
        result = subprocess.run(["tmux", "-S", self.outer_socket, "-f", "/dev/null"] + list(args),
                                capture_output=True, text=True, env=self.env)
        if check and result.returncode != 0:
            raise Failure("outer tmux %s failed: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def add_client(self, session, width, height):
        """A second client of the inner server, of its own size, in outer session session; the
        user switches to it by setting target."""
        self.outer("new-session", "-d", "-s", session, "-x", str(width), "-y", str(height), self.attach)
        tmuxterm.poll(lambda: self.inner("list-clients", "-F", "#{client_height}"),
                      lambda s: str(height) in s.split(), "the second client")

    def close(self):
        self.scope.close()

    # ---- what the user sees and does ------------------------------------------------------------
    def screen(self, escapes=False):
        """The outer pane: the user's terminal."""
        args = ["capture-pane", "-p", "-t", self.target]
        if escapes:
            args.insert(1, "-e")
        return self.outer(*args)

    def cursor(self):
        return self.outer("display-message", "-p", "-t", self.target, "#{cursor_x},#{cursor_y}").strip()

    def pane_screen(self, pane, escapes=False):
        """A pane of the inner server, as tmux holds it."""
        args = ["capture-pane", "-p", "-t", pane]
        if escapes:
            args.insert(1, "-e")
        return self.inner(*args)

    def send_keys(self, *args):
        self.outer("send-keys", "-t", self.target, *args)

    def wait_for(self, condition, what, timeout=15.0, escapes=False):
        return self.poll(condition, what, timeout, escapes)

    def wait_text(self, text, timeout=15.0):
        return self.wait_for(lambda s: text in s, repr(text), timeout)

    def wait_gone(self, text, timeout=15.0):
        return self.wait_for(lambda s: text not in s, "%r to go" % text, timeout)

    def wait_pane(self, pane, condition, what, timeout=15.0):
        return tmuxterm.poll(lambda: self.pane_screen(pane), condition, "%s in pane %s" % (what, pane), timeout)

    def marker(self, tag):
        self.run("echo %s-$((6*7))" % tag)
        self.wait_text("%s-42" % tag)

    def run_status(self, command, tag):
        """Runs command in the active pane and waits for its exit status; returns it."""
        self.run("%s; echo %s=$?" % (command, tag))
        # The status's line, not the command's own where it wraps at "TAG=$?".
        status = re.compile(r"^%s=(\d+)\s*$" % re.escape(tag), re.M)
        return int(status.findall(self.wait_for(status.search, tag + "'s status"))[-1])

    def write_file(self, name, text):
        """A file under HOME; returns its path."""
        path = os.path.join(self.home, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def binding(self):
        result = subprocess.run(["tmux", "-S", self.inner_socket, "-f", self.conf, "list-keys", "-T", "root", "M-c"],
                                capture_output=True, text=True, env=self.env)
        return result.stdout.strip() if result.returncode == 0 else ""

    def identity(self):
        return self.inner("show-options", "-s", "-v", "-q", "@quorvel").strip()

    def open_calculator(self):
        self.hot_key()
        return self.wait_text(PANEL_HEADER)

    def close_calculator(self):
        self.escape()
        return self.wait_gone(PANEL_HEADER)

    def no_popup_process(self, timeout=5.0):
        """Waits until no process of this program's pop-ups is left."""
        deadline = time.monotonic() + timeout
        mine = []
        while time.monotonic() < deadline:
            mine = []
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open("/proc/%s/cmdline" % pid, "rb") as f:
                        argv = f.read().decode("utf-8", "replace").split("\0")
                except OSError:
                    continue
                if len(argv) > 1 and argv[0] == self.quorvel and argv[1] == "--tmux-popup":
                    mine.append("%s: %s" % (pid, " ".join(argv)))
            if not mine:
                return
            time.sleep(0.05)
        raise Failure("a pop-up process was left running: %s" % mine)


def main(test, **kwargs):
    return tmuxterm.main(test, lambda quorvel: Nest(quorvel, **kwargs))
