"""The hot key chosen with --key, in tmux's key names: inside tmux the copy binds that key (and
leaves M-c to the pane), the banner names it, End takes that binding away; the terminal host
takes the same key, a function key and Ctrl-Alt with a letter among them; a key neither can
take is refused at start, saying why, with status 2."""

import os
import re
import shlex
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxnest  # noqa: E402
import tmuxterm  # noqa: E402
from tmuxnest import Failure, PANEL_HEADER  # noqa: E402

# Each key, the banner's name for it, and tmux's spellings of it when it lists its keys.
KEYS = (("M-k", "Alt K", ("M-k",)), ("F12", "F12", ("F12",)), ("C-M-c", "Ctrl Alt C", ("C-M-c", "M-C-c")))
REFUSED = "the hot key is one of"


def in_tmux(n):
    for key, label, spellings in KEYS:
        n.run("clear")
        if n.run_status(n.quorvel + " --key " + key, "START") != 0:
            raise Failure("the start with --key %s failed:\n%s" % (key, n.screen()))
        if "To activate press - " + label not in n.screen():
            raise Failure("the banner does not name %s:\n%s" % (label, n.screen()))
        keys = n.inner("list-keys", "-T", "root")
        bound = [line for line in keys.splitlines() if "--tmux-popup" in line]
        if len(bound) != 1 or bound[0].split()[3] not in spellings:
            raise Failure("%s is not the key bound: %r" % (key, keys))
        n.hot_key(key)
        n.wait_text(PANEL_HEADER)
        n.keys("End")
        n.wait_gone(PANEL_HEADER)
        n.no_popup_process()
        tmuxterm.poll(lambda: n.inner("list-keys", "-T", "root"), lambda k: "--tmux-popup" not in k, "the binding gone")
        if n.identity():
            raise Failure("End left the identity: %r" % n.identity())
    for bad in ("M-C", "C-S-F12", "C-c"):
        n.run("clear")
        status = n.run_status("%s --key %s 2>&1" % (shlex.quote(n.quorvel), bad), "BAD")
        if status != 2 or REFUSED not in n.screen() or n.identity():
            raise Failure("--key %s was not refused plainly (%d):\n%s" % (bad, status, n.screen()))


def in_host(quorvel):
    for key, label, _ in KEYS:
        t = tmuxterm.Terminal(quorvel)
        try:
            t.run("%s --key %s" % (shlex.quote(t.quorvel), key))
            t.wait_text("To activate press - " + label)
            t.hot_key(key)
            t.wait_text(PANEL_HEADER)
            t.close_calculator()
            if key == "F12":
                t.run("clear")
                t.run("%s --key C-S-F12; echo status=$?" % shlex.quote(t.quorvel))
                t.wait_for(lambda s: re.search(r"^status=\d", s, re.M), "the refused start's status")
                if "status=2" not in t.screen() or REFUSED not in t.screen():
                    raise Failure("the host did not refuse --key C-S-F12 plainly:\n" + t.screen())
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
