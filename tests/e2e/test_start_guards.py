"""What a start and a resident copy must withstand: help files that are no files (a FIFO, a
link to /dev/zero), the socket kept in the user's runtime directory, and under the home when
another user planted a directory in its place in a shared one, silent connections to the socket while the user types, the
socket file gone however the copy ends; and --help and --version without a terminal."""

import os
import pwd
import re
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cleanup  # noqa: E402
import tmuxterm  # noqa: E402

Failure = tmuxterm.Failure
ALREADY = "Quorvel is already resident in memory."

# Kept by the hosted shell in the background: as many silent connections to the copy's socket
# as it lets wait, opened again as fast as the copy drops them, for as long as the test types.
SILENT_PEERS = r"""
import os, socket, sys, time
path = os.environ["QUORVEL"]
held, ready = [], False
end = time.monotonic() + float(sys.argv[1])
while time.monotonic() < end:
    alive = []
    for s in held:
        try:
            if s.recv(1, socket.MSG_DONTWAIT | socket.MSG_PEEK) == b"":
                s.close()
                continue
        except BlockingIOError:
            pass
        except OSError:
            s.close()
            continue
        alive.append(s)
    held = alive
    while len(held) < 12:
        s = socket.socket(socket.AF_UNIX)
        s.setblocking(False)
        try:
            s.connect(path)
        except OSError:
            s.close()
            break
        held.append(s)
    if not ready and held:
        ready = True
        print("SILENT-" + "READY", flush=True)
    time.sleep(0.005)
"""


def socket_of_copy(t):
    """The copy's socket as the hosted shell knows it."""
    t.run("printf 'SOCK=<%s>\\n' \"$QUORVEL\"")
    found = r"SOCK=<(/[^>]+)>"
    screen = t.wait_for(lambda s: re.search(found, s.replace("\n", "")), "QUORVEL in the shell")
    return re.search(found, screen.replace("\n", "")).group(1)


def wait_path(path, present, what, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.lexists(path) == present:
            return
        time.sleep(0.02)
    raise Failure("%s: %s %s" % (what, path, "never appeared" if present else "is still there"))


def help_files_that_are_no_files(t, work):
    """A FIFO topic file where the start runs would hold it in open() for ever, and /dev/zero as
    the index would never end: each is no help file. The deadline is what shows a hang."""
    fifo_dir = os.path.join(work, "fifo")
    os.mkdir(fifo_dir)
    os.mkfifo(os.path.join(fifo_dir, "Quorvel.HFT"))
    t.run("cd %s" % fifo_dir)
    t.run(t.quorvel)
    t.wait_text(tmuxterm.BANNER_LINE, timeout=5)
    t.marker("FIFO-STARTED")
    screen = t.screen()
    if "not found" in screen or "No help recorded" in screen:
        raise Failure("the shipped help files did not serve in place of the FIFO:\n" + screen)
    t.run("exit")
    t.wait_for(lambda s: s.rstrip().endswith("\n$"), "the outer shell's prompt")
    t.marker("FIFO-OUT")

    zero_dir = os.path.join(work, "zero")
    os.mkdir(zero_dir)
    with open(os.path.join(zero_dir, "Quorvel.HFT"), "wb") as f:
        f.write(b"\xff" * 1000)
    os.symlink("/dev/zero", os.path.join(zero_dir, "Quorvel.HFX"))
    t.run("clear; cd %s" % zero_dir)
    t.run(t.quorvel)
    t.wait_text(tmuxterm.BANNER_LINE, timeout=5)
    t.wait_text("Help file Quorvel not found", timeout=5)
    t.wait_text("No help recorded in file", timeout=5)
    t.marker("ZERO-STARTED")
    t.run("exit")
    t.wait_for(lambda s: s.rstrip().endswith("\n$"), "the outer shell's prompt")
    t.marker("ZERO-OUT")
    t.run("cd /")


def socket_in_the_runtime_directory(quorvel, runtime):
    t = tmuxterm.Terminal(quorvel, env={"XDG_RUNTIME_DIR": runtime})
    try:
        t.start_quorvel()
        path = socket_of_copy(t)
        if os.path.dirname(path) != os.path.join(runtime, "quorvel"):
            raise Failure("the socket %s is not in the runtime directory %s" % (path, runtime))
        if not stat.S_ISSOCK(os.lstat(path).st_mode):
            raise Failure("%s is no socket" % path)
        mode = stat.S_IMODE(os.lstat(os.path.dirname(path)).st_mode)
        if mode != 0o700:
            raise Failure("the socket directory has mode %o" % mode)
        # The start inside looks where the copy listens.
        t.run("%s; echo status=$?" % t.quorvel)
        t.wait_text("status=1")
        t.wait_text(ALREADY)
    finally:
        t.close()


def squatted_directory(quorvel, work):
    """Another user's directory where this user's sockets would go in a shared place."""
    try:
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        nobody = None
    if os.geteuid() != 0 or nobody is None:
        print("squatting: skipped, needs root to act as a second user")
        return
    shared = os.path.join(work, "shared")
    os.mkdir(shared)
    os.chmod(shared, 0o1777)
    squat = os.path.join(shared, "quorvel-%d" % os.geteuid())
    os.mkdir(squat, 0o700)
    os.chown(squat, nobody.pw_uid, nobody.pw_gid)
    t = tmuxterm.Terminal(quorvel, env={"TMPDIR": shared})
    try:
        # Not locked out: the sockets go to the state directory under the home instead.
        t.start_quorvel()
        path = socket_of_copy(t)
        if os.path.dirname(path) != os.path.join(t.home, ".local", "state", "quorvel"):
            raise Failure("with %s squatted the socket is %s" % (squat, path))
        t.run("%s; echo status=$?" % t.quorvel)
        t.wait_text("status=1")
        t.wait_text(ALREADY)
    finally:
        t.close()


def silent_peers_while_typing(quorvel, work):
    """Connections that never send a request must not hold the host: with a dozen of them kept
    open, every key typed is echoed while they wait, and a start inside is still answered. A
    host that waited on each peer would take a fifth of a second a key or more."""
    script = os.path.join(work, "silent.py")
    with open(script, "w") as f:
        f.write(SILENT_PEERS)
    t = tmuxterm.Terminal(quorvel)
    try:
        t.start_quorvel()
        t.run("python3 %s 30 & sleep 0.2" % script)
        t.wait_text("SILENT-READY")
        t.marker("QUIET")
        t.run("clear")
        t.wait_gone("QUIET")
        word = "abcdefghijklmnopqrstuvwxy"
        began = time.monotonic()
        for i in range(len(word)):
            t.type(word[i])
            t.wait_for(lambda s, typed=word[:i + 1]: typed in s, "the echo of %r" % word[:i + 1], timeout=5)
        spent = time.monotonic() - began
        if spent > 4.0:
            raise Failure("25 keys took %.1f s to echo past silent peers" % spent)
        t.keys("C-u")
        t.run("%s; echo status=$?" % t.quorvel)
        t.wait_text("status=1")
        t.wait_text(ALREADY)
        t.run("kill %1")
    finally:
        t.close()


def socket_gone_however_the_copy_ends(quorvel, runtime):
    for how in ("TERM", "HUP", "INT", "QUIT", "exit", "terminal closed"):
        t = tmuxterm.Terminal(quorvel, env={"XDG_RUNTIME_DIR": runtime})
        try:
            t.start_quorvel()
            path = socket_of_copy(t)
            wait_path(path, True, "the copy's socket")
            if how == "terminal closed":
                t.tmux("kill-server", check=False)
            else:
                # The hosted shell's parent is the copy. Keys typed before the copy has ended
                # would go to the shell it hosted, so the outer prompt is waited for first.
                t.run("exit" if how == "exit" else "kill -%s $PPID" % how)
                t.wait_for(lambda s: s.rstrip().endswith("\n$"), "the outer shell's prompt (%s)" % how)
                t.marker("OUTSIDE")
            wait_path(path, False, "after %s" % how)
        finally:
            t.close()


def information_without_a_terminal(quorvel):
    def run(*args):
        return subprocess.run([quorvel] + list(args), stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=10, start_new_session=True)

    version = run("--version")
    if version.returncode != 0 or version.stdout != "quorvel 1.0\n":
        raise Failure("--version: %d %r %r" % (version.returncode, version.stdout, version.stderr))
    usage = run("--help")
    if usage.returncode != 0 or not usage.stdout.startswith("Usage: quorvel") or "man quorvel" not in usage.stdout:
        raise Failure("--help: %d %r %r" % (usage.returncode, usage.stdout, usage.stderr))
    other = run("--HELP")
    if other.returncode != 2 or other.stdout != "Invalid entry in command line - --HELP\n":
        raise Failure("--HELP: %d %r" % (other.returncode, other.stdout))


def test(t):
    information_without_a_terminal(t.quorvel)
    scope = cleanup.Scope("guards")
    work = scope.path("work")
    runtime = scope.path("run")
    os.mkdir(work)
    os.mkdir(runtime, 0o700)  # as a runtime directory is
    try:
        help_files_that_are_no_files(t, work)
        socket_in_the_runtime_directory(t.quorvel, runtime)
        squatted_directory(t.quorvel, work)
        silent_peers_while_typing(t.quorvel, work)
        socket_gone_however_the_copy_ends(t.quorvel, runtime)
    finally:
        scope.close()


sys.exit(tmuxterm.main(test))
