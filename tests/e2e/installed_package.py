"""The Debian package as a user gets it: what it holds, and what `dpkg -i` of it gives: a
quorvel on the PATH whose help opens when started from any directory, and whose man page
shows. Run by make test after the package is built, with the .deb as its argument.

The install is real: as root, when no quorvel is installed already, the package is installed
with dpkg, checked, and purged again whatever happens. Where that cannot be done without
touching a quorvel that was there before (or without root), only the contents are checked, and
the skip says why.
"""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cleanup  # noqa: E402
import tmuxterm  # noqa: E402

PROGRAM = "/usr/bin/quorvel"
DATADIR = "/usr/share/quorvel"
CONTENTS = ["./usr/bin/quorvel", "./usr/share/quorvel/Quorvel.HFT", "./usr/share/quorvel/Quorvel.HFX",
            "./usr/share/man/man1/quorvel.1.gz", "./usr/share/doc/quorvel/copyright"]


def run(*command, **kwargs):
    return subprocess.run(list(command), capture_output=True, text=True, **kwargs)


def check_contents(deb):
    listing = run("dpkg-deb", "-c", deb)
    if listing.returncode != 0:
        raise tmuxterm.Failure("dpkg-deb -c %s: %s" % (deb, listing.stderr.strip()))
    paths = {line.split()[-1] for line in listing.stdout.splitlines() if line.split()}
    missing = [p for p in CONTENTS if p not in paths]
    if missing:
        raise tmuxterm.Failure("the package lacks %s; it holds:\n%s" % (", ".join(missing), listing.stdout))


def installed():
    status = run("dpkg-query", "-W", "-f=${Status}", "quorvel")
    return status.returncode == 0 and "installed" in status.stdout.split()


def check_man_page():
    page = run("man", "-P", "cat", "quorvel", env=dict(os.environ, MANWIDTH="80", LANG="C.UTF-8"))
    text = page.stdout
    if page.returncode != 0 or "QUORVEL(1)" not in text or "pop-up financial calculator" not in text:
        raise tmuxterm.Failure("man quorvel (status %d) did not show the page:\n%s%s"
                               % (page.returncode, text[:2000], page.stderr))


def check_help_from_anywhere():
    # Started by its name from an empty directory, so the help can only come from the data
    # directory the package put it in.
    t = tmuxterm.Terminal(PROGRAM)
    try:
        elsewhere = t.scope.path("elsewhere")
        os.mkdir(elsewhere)
        t.run("cd %s && echo FOUND-$(command -v quorvel)" % elsewhere)
        t.wait_text("FOUND-" + PROGRAM)
        t.run("quorvel")
        t.wait_text(tmuxterm.BANNER_LINE)
        t.marker("INSIDE")
        if "not found" in t.screen():
            raise tmuxterm.Failure("the installed program did not find its help:\n%s" % t.screen())
        t.open_calculator()
        t.keys("E")  # with 0 in the entry the help opens on its index
        t.keys("F10")
        t.wait_text("Quorvel index")
        t.escape()
        t.wait_gone("Quorvel index")
    finally:
        t.close()


def check_installed(deb):
    result = run("dpkg", "-i", deb)
    if result.returncode != 0:
        raise tmuxterm.Failure("dpkg -i %s failed:\n%s%s" % (deb, result.stdout, result.stderr))
    try:
        listed = run("dpkg", "-L", "quorvel").stdout.split()
        for path in (PROGRAM, DATADIR + "/Quorvel.HFT", DATADIR + "/Quorvel.HFX"):
            if path not in listed or not os.path.isfile(path):
                raise tmuxterm.Failure("%s is not installed; dpkg -L lists:\n%s" % (path, "\n".join(listed)))
        if shutil.which("quorvel") != PROGRAM:
            raise tmuxterm.Failure("quorvel on the PATH is %r, not %s" % (shutil.which("quorvel"), PROGRAM))
        check_man_page()
        check_help_from_anywhere()
    finally:
        purge = run("dpkg", "--purge", "quorvel")
        if purge.returncode != 0 or os.path.exists(PROGRAM) or os.path.exists(DATADIR):
            raise tmuxterm.Failure("dpkg --purge quorvel did not remove it:\n%s%s" % (purge.stdout, purge.stderr))


def main():
    if len(sys.argv) != 2:
        print("usage: %s path/to/quorvel_<version>_<arch>.deb" % sys.argv[0], file=sys.stderr)
        return 2
    deb = os.path.abspath(sys.argv[1])
    try:
        check_contents(deb)
        if os.geteuid() != 0:
            print("installed package: contents ok; install skipped: dpkg -i needs root")
            return 0
        if installed() or os.path.exists(PROGRAM) or os.path.exists(DATADIR):
            print("installed package: contents ok; install skipped: a quorvel is already installed "
                  "here, and this test would replace it")
            return 0
        check_installed(deb)
    except tmuxterm.Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        return 1
    print("installed package: ok (dpkg -i, quorvel on the PATH, help from another directory, "
          "man page; purged again)")
    return 0


if __name__ == "__main__":
    sys.exit(cleanup.run(main))
