"""The hot key chosen with --key, in tmux's key names: inside tmux the copy binds that key (and
leaves M-c to the pane), End takes that binding away; the terminal host takes the same key;
a key neither can take is refused at start, saying why, with status 2."""

import os
import shlex
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxnest  # noqa: E402
import tmuxterm  # noqa: E402
from tmuxnest import Failure, PANEL_HEADER  # noqa: E402


def in_tmux(n):
    if n.run_status(n.quorvel + " --key M-k", "START") != 0:
        raise Failure("the start with --key M-k failed:\n" + n.screen())
    keys = n.inner("list-keys", "-T", "root")
    if "M-k" not in keys or "--tmux-popup" not in keys or " M-c " in keys:
        raise Failure("M-k is not the key bound: %r" % keys)
    n.hot_key("M-k")
    n.wait_text(PANEL_HEADER)
    n.keys("End")
    n.wait_gone(PANEL_HEADER)
    n.no_popup_process()
    tmuxterm.poll(lambda: n.inner("list-keys", "-T", "root"), lambda k: "--tmux-popup" not in k, "the binding gone")
    if n.identity():
        raise Failure("End left the identity: %r" % n.identity())
    for bad in ("F12", "M-C", "C-M-c"):
        n.run("clear")
        status = n.run_status("%s --key %s 2>&1" % (shlex.quote(n.quorvel), bad), "BAD")
        if status != 2 or "the hot key is Alt and a lower-case letter" not in n.screen() or n.identity():
            raise Failure("--key %s was not refused plainly (%d):\n%s" % (bad, status, n.screen()))


def in_host(quorvel):
    t = tmuxterm.Terminal(quorvel)
    try:
        t.run("%s --key M-k" % shlex.quote(t.quorvel))
        t.wait_text(tmuxterm.BANNER_LINE)
        t.hot_key("M-k")
        t.wait_text(PANEL_HEADER)
        t.close_calculator()
        t.run("clear")
        t.run("%s --key F12; echo status=$?" % shlex.quote(t.quorvel))
        t.wait_text("status=")
        if "status=2" not in t.screen() or "the hot key is Alt and a lower-case letter" not in t.screen():
            raise Failure("the host did not refuse --key F12 plainly:\n" + t.screen())
    finally:
        t.close()


def test(quorvel):
    n = tmuxnest.Nest(quorvel)
    try:
        in_tmux(n)
    finally:
        n.close()
    in_host(quorvel)


sys.exit(tmuxterm.main_with_path(test))
