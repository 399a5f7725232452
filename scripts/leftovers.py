"""What a run of the test suite left behind: the processes whose environment carries the run's
identity (QV_E2E_RUN), and the entries named for it in the temporary directory, in tmux's
socket directory and in GNU screen's. Prints what it finds; fails if anything is there.

usage: leftovers.py [RUN]   (RUN defaults to $QV_E2E_RUN)

Processes a test ended a moment ago may still be on their way out: they are given a few seconds.
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import cleanup  # noqa: E402


def places():
    """The directories a run's files could be left in."""
    uid = os.getuid()
    found = [tempfile.gettempdir(), "/tmp", os.path.join(tempfile.gettempdir(), "tmux-%d" % uid),
             "/tmp/tmux-%d" % uid, "/run/screen/S-%s" % os.environ.get("USER", "root"), "/run/screen/S-root",
             os.path.expanduser("~/.screen")]
    return [p for i, p in enumerate(found) if p not in found[:i] and os.path.isdir(p)]


def entries(run):
    return sorted(os.path.join(place, name) for place in places() for name in os.listdir(place) if "-%s." % run in name)


def main():
    run = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("QV_E2E_RUN", "")
    if not run:
        print("leftovers: no run named (QV_E2E_RUN)", file=sys.stderr)
        return 2
    deadline = time.monotonic() + 10
    while True:
        left = cleanup.processes("QV_E2E_RUN", run)
        if not left or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    files = entries(run)
    if not left and not files:
        print("leftovers of run %s: none" % run)
        return 0
    print("leftovers of run %s:" % run, file=sys.stderr)
    for pid in left:
        print("  process %s" % cleanup.describe(pid), file=sys.stderr)
    for path in files:
        print("  file %s" % path, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
