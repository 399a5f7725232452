"""What an end-to-end test starts and makes, ended and removed on every way out of the test:
success, a failure, a harness error, a signal (ctest's timeout, Ctrl-C), and even SIGKILL.

Every run of the suite has an identity, QV_E2E_RUN (the Makefile's test target sets it; a test
run alone makes one up), and every test process a name within it, RUN.PID. Each part of a test
that starts processes or makes files (a tmux server with its pane, a pseudo-terminal, an X
server) is a Scope: a temporary directory of its own, named qv-e2e-RUN.PID.N-KIND-..., and a tag,
QV_E2E_OWNER=RUN.PID.N, that goes into the environment of everything it starts. Closing a scope
runs its own steps (tmux kill-server, screen -X quit, ...), last first, then ends whatever still
carries its tag, then removes its directory.

A watcher process of the test's own, in a session of its own, holds a pipe from the test: when
the test ends by any means, SIGKILL included, the pipe closes and the watcher ends every process
tagged RUN.PID.* and removes every directory named for it. The same search, for the whole run,
is the check at the end of `make test` (scripts/leftovers.py).
"""

import glob
import itertools
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PREFIX = "qv-e2e-"
RUN = os.environ.get("QV_E2E_RUN") or "solo" + secrets.token_hex(3)
os.environ["QV_E2E_RUN"] = RUN
TEST = "%s.%d" % (RUN, os.getpid())

_count = itertools.count(1)
_open = []  # scopes not yet closed, oldest first
_watcher = None  # (process, write end of its pipe)


class Interrupted(BaseException):
    """A signal asked the test to end; the way out runs every cleanup on its way."""

    def __init__(self, signum):
        super().__init__("ended by %s" % signal.Signals(signum).name)
        self.signum = signum


# ---- finding what a run or a test left ---------------------------------------------------------
def _environ(pid):
    try:
        with open("/proc/%s/environ" % pid, "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def _alive(pid):
    """Running: a zombie has ended, and its parent's to reap."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def _ancestors():
    found, pid = set(), os.getpid()
    while pid > 1:
        found.add(pid)
        try:
            with open("/proc/%d/stat" % pid) as f:
                pid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            break
    return found


def processes(variable, value, prefix=False):
    """Pids of the running processes whose environment has variable=value (or a value that
    starts with value, with prefix), this process and its ancestors left out."""
    want = ("%s=%s" % (variable, value)).encode()
    mine = _ancestors()
    if _watcher:
        mine.add(_watcher[0].pid)
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        pid = int(entry)
        if pid in mine:
            continue
        if any(v.startswith(want) if prefix else v == want for v in _environ(pid)) and _alive(pid):
            found.append(pid)
    return found


def describe(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return "%d: %s" % (pid, f.read().replace(b"\0", b" ").decode(errors="replace").strip())
    except OSError:
        return "%d: (gone)" % pid


def end(find, timeout=5.0):
    """Ends the processes find() names: SIGTERM, then SIGKILL to those still there after timeout
    seconds; waits until find() names none (or gives up after as long again)."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        deadline = time.monotonic() + timeout
        while True:
            left = find()
            if not left:
                return
            for pid in left:
                try:
                    os.kill(pid, sig)
                except OSError:
                    pass
            if time.monotonic() > deadline:
                break
            time.sleep(0.05)


# ---- scopes --------------------------------------------------------------------------------------
class Scope:
    """A part of a test: its directory (dir, with tmp/ in it for TMPDIR), the tag for what it
    starts (env()), and what close() does before it ends the rest and removes the directory."""

    def __init__(self, kind):
        _watch()
        self.tag = "%s.%d" % (TEST, next(_count))
        self.dir = tempfile.mkdtemp(prefix="%s%s-%s-" % (PREFIX, self.tag, kind))
        self.tmp = self.path("tmp")
        os.mkdir(self.tmp, 0o700)
        self._steps = []
        self.closed = False
        _open.append(self)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def env(self):
        """For the environment of every process of the scope: the tags, and a TMPDIR of its own
        (so that what a program makes under TMPDIR, sockets included, is made in here)."""
        return {"QV_E2E_RUN": RUN, "QV_E2E_OWNER": self.tag, "TMPDIR": self.tmp}

    def environ(self, **more):
        """The test's own environment with the scope's tags: for the tools a test runs."""
        env = dict(os.environ)
        env.update(self.env())
        env.update(more)
        return env

    def on_close(self, step):
        """step() is run at close, before the steps given before it."""
        self._steps.append(step)

    def started(self, process):
        """A subprocess.Popen of the scope's, ended at close if it still runs."""
        self.on_close(lambda: stop(process))
        return process

    def close(self):
        if self.closed:
            return
        self.closed = True
        try:
            while self._steps:
                step = self._steps.pop()
                try:
                    step()
                except Exception as error:  # the rest of the cleanup still runs
                    print("cleanup: %s" % error, file=sys.stderr)
            end(lambda: processes("QV_E2E_OWNER", self.tag))
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)
            if self in _open:
                _open.remove(self)


def stop(process, timeout=5.0):
    """Ends a subprocess.Popen: asked first, killed after timeout seconds."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# ---- the watcher -------------------------------------------------------------------------------
def _watch():
    global _watcher
    if _watcher:
        return
    read_end, write_end = os.pipe()
    env = {k: v for k, v in os.environ.items() if k != "QV_E2E_OWNER"}
    process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--watch", TEST, tempfile.gettempdir()],
                               stdin=read_end, start_new_session=True, env=env)
    os.close(read_end)
    _watcher = (process, write_end)


def sweep(test, tmp):
    """Ends every process of test (RUN.PID) and removes its directories under tmp."""
    end(lambda: processes("QV_E2E_OWNER", test + ".", prefix=True))
    for path in glob.glob(os.path.join(glob.escape(tmp), "%s%s.*" % (PREFIX, glob.escape(test)))):
        shutil.rmtree(path, ignore_errors=True)


def _watcher_main(test, tmp):
    for sig in (signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, signal.SIG_IGN)
    while os.read(0, 4096):
        pass
    sweep(test, tmp)
    return 0


# ---- the way in and out of a test ----------------------------------------------------------------
def _interrupt(signum, frame):
    raise Interrupted(signum)


def close_all():
    """Closes every scope still open, newest first, then lets the watcher sweep and end."""
    global _watcher
    while _open:
        _open[-1].close()
    if _watcher:
        process, write_end = _watcher
        os.close(write_end)
        try:
            process.wait(30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        _watcher = None


def run(main):
    """Runs main() (which returns the exit code) so that whatever ends it, every scope is closed:
    SIGTERM, SIGINT and SIGHUP end it as an exception, the cleanup below runs with them
    ignored. Returns the exit code, 128 + the signal's number for a signal."""
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, _interrupt)
    try:
        return main()
    except Interrupted as interrupted:
        print("FAILED: %s" % interrupted, file=sys.stderr)
        return 128 + interrupted.signum
    finally:
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        close_all()


if __name__ == "__main__" and len(sys.argv) == 4 and sys.argv[1] == "--watch":
    sys.exit(_watcher_main(sys.argv[2], sys.argv[3]))
