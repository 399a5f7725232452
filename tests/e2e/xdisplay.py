"""Real terminal emulators on a virtual X server, for end-to-end tests that must see what a user
sees: an Xvfb of the test's own (a display it picks itself through -displayfd, reached only with
a cookie of its own), one emulator window at a time on it, keys typed through the X server as a
user's would be (xdotool), and the window read back as pixels (ImageMagick's import). A Wayland
emulator (foot) is run the same way in sway's headless compositor instead (WaylandSession).

Every emulator is started with the same font (DejaVu Sans Mono) at a fixed size, no padding,
no scrollbar, a steady cursor and a silent bell, so that two screenshots of the same screen are
the same pixels. The shell in the window reads a start-up file of the harness's own: a plain
"$ " prompt, and a title that counts the prompts drawn (see PROMPT_TITLE), which is how the
test knows a command has finished without reading the screen.
"""

import os
import grp
import json
import pwd
import re
import secrets
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cleanup  # noqa: E402
import tmuxterm  # noqa: E402

Failure = tmuxterm.Failure
FONT = "DejaVu Sans Mono"
FONT_PIXELS = 14
FONT_POINTS = 10.5  # FONT_PIXELS at the 96 dots per inch of the virtual screen
# Each prompt sets the window's title to "qv-prompt-" and the number of prompts drawn in the
# session so far (counted in a file, so that a shell started inside another one goes on
# counting): the test waits for the count to grow.
PROMPT_TITLE = "qv-prompt-"
BASHRC = r"""PS1='$ '
unset PROMPT_COMMAND HISTFILE
tty > "$HOME/.tty"
PROMPT_COMMAND='__qv=$(( $(cat "$HOME/.prompts" 2>/dev/null || echo 0) + 1 )); echo $__qv > "$HOME/.prompts"; printf "\033]2;%s%s\007" "qv-prompt-" $__qv'
"""


class NotStarted(Exception):
    """The X server or an emulator could not start here; the message says why."""


def wait(condition, what, timeout=15.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(interval)
    raise Failure("timed out waiting for %s" % what)


stop = cleanup.stop


class XSession:
    """An Xvfb on a display it picks itself, reached only with a cookie of this test's own; its
    files in the directory of scope (a cleanup.Scope), which ends it at the latest."""

    def __init__(self, scope, size="1600x1000x24"):
        self.scope = scope
        self.work = work = scope.dir
        self.wm = None
        self.auth = os.path.join(work, "Xauthority")
        cookie = secrets.token_hex(16)
        self.xauth("add", ":0", ".", cookie)  # the server takes every cookie in the file
        read_end, write_end = os.pipe()
        self.log = open(os.path.join(work, "xvfb.log"), "wb")
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-auth", self.auth, "-nolisten", "tcp", "-noreset",
             "-dpi", "96", "-screen", "0", size],
            pass_fds=[write_end], stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
            env=scope.environ())
        os.close(write_end)
        scope.on_close(self.close)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 0.2)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            self.close()
            raise NotStarted("Xvfb did not start: %s" % self.server_log())
        self.display = ":" + number.strip().decode()
        self.xauth("add", self.display, ".", cookie)
        try:
            wait(lambda: self.run("xdotool", "getdisplaygeometry", check=False).returncode == 0,
                 "the X server", timeout=10)
        except Failure:
            self.close()
            raise NotStarted("the X server on %s takes no clients: %s" % (self.display, self.server_log()))

    def xauth(self, *args):
        subprocess.run(["xauth", "-q", "-f", self.auth] + list(args), check=True, capture_output=True,
                       env=self.scope.environ())

    def server_log(self):
        with open(os.path.join(self.work, "xvfb.log"), "rb") as f:
            return f.read().decode(errors="replace").strip()[-500:]

    def env(self):
        return {"DISPLAY": self.display, "XAUTHORITY": self.auth}

    def run(self, *argv, check=True, text=True):
        result = subprocess.run(list(argv), env=self.scope.environ(**self.env()), capture_output=True, text=text)
        if check and result.returncode != 0:
            err = result.stderr if text else result.stderr.decode(errors="replace")
            raise Failure("%s failed (%d): %s" % (" ".join(argv), result.returncode, err.strip()))
        return result

    def window_manager(self):
        """Starts twm on the display, once, for an emulator that draws nothing without one
        (terminology): no title bars, no borders, windows placed where they ask to be. Debian's
        twm cannot open its default fontset ("variable") and exits: the "fixed" font instead."""
        if self.wm:
            return
        rc = os.path.join(self.work, "twmrc")
        with open(rc, "w") as f:
            f.write("".join('%s "fixed"\n' % font for font in ("TitleFont", "ResizeFont", "MenuFont", "IconFont",
                                                               "IconManagerFont"))
                    + "NoTitle\nBorderWidth 0\nRandomPlacement\nNoGrabServer\n")
        self.wm_log = open(os.path.join(self.work, "twm.log"), "wb")
        self.wm = subprocess.Popen(["twm", "-display", self.display, "-f", rc], stdout=self.wm_log,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=self.scope.environ(**self.env()))
        # twm marks the root window once it has set up the screen (and taken its redirects).
        wait(lambda: self.wm.poll() is not None or "_MIT_PRIORITY_COLORS" in self.run("xprop", "-root").stdout,
             "twm to manage the screen")
        if self.wm.poll() is not None:
            raise NotStarted("twm exited at once (status %d): %s" % (self.wm.returncode, self.wm_log_text()))

    def wm_log_text(self):
        with open(os.path.join(self.work, "twm.log"), "rb") as f:
            return f.read().decode(errors="replace").strip()[-500:]

    def as_user(self, argv):
        return list(argv)

    def own(self, top):
        pass  # everything runs as the test's user

    def window(self, window_id):
        return Window(self, window_id)

    def visible_windows(self):
        found = self.run("xdotool", "search", "--onlyvisible", "--class", ".", check=False)  # not the root
        return found.stdout.split() if found.returncode == 0 else []

    def close(self):
        if self.wm:
            stop(self.wm)
            self.wm_log.close()
        stop(self.server)
        self.log.close()


# The compositor and everything in it run as this user: sway will not run as root. nobody needs
# nothing made for it, so that a test killed outright leaves no account behind, only processes
# and directories the cleanup watcher ends and removes.
WAYLAND_USER, WAYLAND_GROUP = "nobody", "nogroup"


class WaylandSession:
    """sway's headless compositor (drawn in memory by pixman, no input devices of its own) as
    WAYLAND_USER, in a runtime directory of its own in the directory of scope (a cleanup.Scope),
    which ends it at the latest. Windows float at the size they ask for, with no border; grim
    reads the screen, wtype types (a virtual keyboard of its own for each call), and swaymsg
    tells a window's title and size."""

    def __init__(self, scope, size="1600x1000"):
        self.scope = scope
        self.work = scope.dir
        self.uid, self.gid = pwd.getpwnam(WAYLAND_USER).pw_uid, grp.getgrnam(WAYLAND_GROUP).gr_gid
        self.runtime = scope.path("runtime")
        os.mkdir(self.runtime, 0o700)
        home = scope.path("home")
        os.mkdir(home)
        config = scope.path("sway.conf")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution %s position 0 0\n"
                    "default_border none\ndefault_floating_border none\nfor_window [app_id=.*] floating enable\n"
                    "focus_follows_mouse no\nseat * hide_cursor 1\n" % size)
        self.own(self.work)
        self.base = dict(HOME=home, XDG_RUNTIME_DIR=self.runtime, USER=WAYLAND_USER, LOGNAME=WAYLAND_USER)
        self.log = open(scope.path("sway.log"), "wb")
        env = scope.environ(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman", **self.base)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        try:
            self.server = subprocess.Popen(self.as_user(["sway", "-c", config]), env=env, stdout=self.log,
                                           stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        except OSError as error:
            raise NotStarted("sway cannot be run: %s" % error)
        scope.on_close(self.close)

        def sockets():
            if self.server.poll() is not None:
                raise NotStarted("sway exited at once (status %d): %s" % (self.server.returncode, self.server_log()))
            names = os.listdir(self.runtime)
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            display = [n for n in names if n.startswith("wayland-") and n + ".lock" in names]
            return ipc and display and (ipc[0], display[0])
        try:
            ipc, display = wait(sockets, "sway's sockets", timeout=10)
        except Failure:
            self.close()
            raise NotStarted("sway made no sockets: %s" % self.server_log())
        # An absolute WAYLAND_DISPLAY: a client needs no XDG_RUNTIME_DIR of the compositor's.
        self.sockets = {"SWAYSOCK": os.path.join(self.runtime, ipc), "WAYLAND_DISPLAY": os.path.join(self.runtime, display)}
        try:
            wait(lambda: self.run("swaymsg", "-t", "get_version", check=False).returncode == 0, "sway's answer")
        except Failure:
            self.close()
            raise NotStarted("sway answers nothing: %s" % self.server_log())

    def as_user(self, argv):
        return ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid, "--clear-groups", "--"] + list(argv)

    def own(self, top):
        """Gives what is under top (top included) to the session's user."""
        for root, dirs, files in os.walk(top):
            for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                os.lchown(name, self.uid, self.gid)

    def server_log(self):
        self.log.flush()
        with open(self.scope.path("sway.log"), "rb") as f:
            return f.read().decode(errors="replace").strip()[-800:]

    def env(self):
        return dict(self.sockets, USER=WAYLAND_USER, LOGNAME=WAYLAND_USER)

    def run(self, *argv, check=True, text=True, stdin=None):
        result = subprocess.run(self.as_user(argv), env=self.scope.environ(**dict(self.base, **self.env())),
                                capture_output=True, text=text, input=stdin)
        if check and result.returncode != 0:
            err = result.stderr if text else result.stderr.decode(errors="replace")
            raise Failure("%s failed (%d): %s" % (" ".join(argv), result.returncode, err.strip()))
        return result

    def views(self):
        """The windows in sway's tree: {id: node}."""
        found = self.run("swaymsg", "-r", "-t", "get_tree", check=False)
        if found.returncode != 0:
            return {}
        views, nodes = {}, [json.loads(found.stdout)]
        while nodes:
            node = nodes.pop()
            if node.get("pid"):
                views[str(node["id"])] = node
            nodes += node.get("nodes", []) + node.get("floating_nodes", [])
        return views

    def visible_windows(self):
        return list(self.views())

    def window(self, window_id):
        return WaylandWindow(self, window_id)

    def window_manager(self):
        pass  # sway is one

    def close(self):
        stop(self.server)
        self.log.close()


class Screenshot:
    """A window's pixels: width, height and rows of RGB bytes."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @staticmethod
    def from_ppm(raw):
        # P6 <width> <height> <maxval> and one whitespace byte, then the pixels.
        fields, pos = [], 0
        while len(fields) < 4:
            while raw[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not raw[pos:pos + 1].isspace():
                pos += 1
            fields.append(raw[start:pos])
        if fields[0] != b"P6" or fields[3] != b"255":
            raise Failure("unexpected screenshot format %r" % fields)
        width, height = int(fields[1]), int(fields[2])
        return Screenshot(width, height, raw[pos + 1:pos + 1 + width * height * 3])

    def __eq__(self, other):
        return (self.width, self.height, self.data) == (other.width, other.height, other.data)

    def region(self, x, y, w, h):
        """The bytes of a rectangle, row after row (clipped to the picture)."""
        x2, y2 = min(self.width, x + w), min(self.height, y + h)
        return b"".join(self.data[(row * self.width + x) * 3:(row * self.width + x2) * 3] for row in range(y, y2))

    def pixels(self, x, y, w, h):
        data = self.region(x, y, w, h)
        return [tuple(data[i:i + 3]) for i in range(0, len(data), 3)]

    def differing(self, other):
        """How many pixels differ (a picture of another size differs everywhere)."""
        if (self.width, self.height) != (other.width, other.height):
            return max(self.width * self.height, other.width * other.height)
        a, b = self.data, other.data
        return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])

    def save(self, path):
        """As a PNG, through ImageMagick."""
        header = b"P6 %d %d 255\n" % (self.width, self.height)
        subprocess.run(["convert", "ppm:-", path], input=header + self.data, check=True, capture_output=True)


class Window:
    """One top-level window on the X server: keys to it, its title, its size and its pixels."""

    def __init__(self, x, window_id):
        self.x, self.id = x, window_id

    def focus(self):
        self.x.run("xdotool", "windowfocus", "--sync", self.id)

    def key(self, *keys):
        """xdotool key names (alt+c, Return, Escape, shift+Prior), typed to the focused window."""
        self.x.run("xdotool", "key", "--delay", "30", *keys)

    def type(self, text):
        self.x.run("xdotool", "type", "--delay", "10", text)

    def title(self):
        return self.x.run("xdotool", "getwindowname", self.id, check=False).stdout.rstrip("\n")

    def geometry(self):
        """(width, height) in pixels."""
        out = self.x.run("xdotool", "getwindowgeometry", "--shell", self.id).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def resize(self, width, height):
        self.x.run("xdotool", "windowsize", "--sync", self.id, str(width), str(height), check=False)

    def screenshot(self):
        shot = self.x.run("import", "-window", self.id, "-depth", "8", "ppm:-", text=False)
        return Screenshot.from_ppm(shot.stdout)

    def stable_screenshot(self, quiet=0.4, timeout=15.0, what="the window to settle"):
        """A screenshot once the window has not changed for quiet seconds."""
        deadline = time.monotonic() + timeout
        last, since = self.screenshot(), time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.05)
            shot = self.screenshot()
            if shot != last:
                last, since = shot, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return shot
        raise Failure("timed out waiting for %s" % what)


# wtype's names for xdotool's modifiers.
WTYPE_MODIFIERS = {"alt": "alt", "ctrl": "ctrl", "shift": "shift", "super": "logo"}
# Each wtype is a new virtual keyboard, and sway drops what one sends in its first moments (a
# Return typed straight after a command was lost in one call of five): wtype holds its first
# key back this long, as xdotool is given a pace between keys.
WTYPE_LEAD = ["-s", "50"]


class WaylandWindow(Window):
    """One window of a WaylandSession, with the X window's interface."""

    def node(self):
        node = self.x.views().get(self.id)
        if not node:
            raise Failure("window %s is gone from sway's tree" % self.id)
        return node

    def focus(self):
        self.x.run("swaymsg", "[con_id=%s]" % self.id, "focus")

    def key(self, *keys):
        argv = ["wtype"] + WTYPE_LEAD
        for i, key in enumerate(keys):
            *modifiers, name = key.split("+")
            modifiers = [WTYPE_MODIFIERS[m] for m in modifiers]
            argv += (["-s", "30"] if i else []) + [a for m in modifiers for a in ("-M", m)] + ["-k", name]
            argv += [a for m in reversed(modifiers) for a in ("-m", m)]
        self.x.run(*argv)

    def type(self, text):
        self.x.run("wtype", *WTYPE_LEAD, "-d", "10", "-", stdin=text)

    def title(self):
        try:
            return self.node().get("name") or ""
        except Failure:
            return ""

    def geometry(self):
        rect = self.node()["rect"]
        return rect["width"], rect["height"]

    def resize(self, width, height):
        self.x.run("swaymsg", "[con_id=%s]" % self.id, "resize", "set", "width", "%d px" % width, "height",
                   "%d px" % height, check=False)

    def screenshot(self):
        rect = self.node()["rect"]
        shot = self.x.run("grim", "-g", "%d,%d %dx%d" % (rect["x"], rect["y"], rect["width"], rect["height"]),
                          "-t", "ppm", "-", text=False)
        return Screenshot.from_ppm(shot.stdout)


def _xterm(cols, rows, command, work):
    return ["xterm", "-geometry", "%dx%d" % (cols, rows), "-fa", "%s:pixelsize=%d" % (FONT, FONT_PIXELS),
            "-b", "0", "-bw", "0", "+sb", "+bc", "-xrm", "*visualBell: false", "-e"] + command


def _urxvt(cols, rows, command, work):
    return ["urxvt", "-geometry", "%dx%d" % (cols, rows), "-fn", "xft:%s:pixelsize=%d" % (FONT, FONT_PIXELS),
            "-b", "0", "-bw", "0", "+sb", "+bc", "+vb", "-e"] + command


def _st(cols, rows, command, work):
    # st's cursor is steady unless an application asks for a blinking one; it has no visual bell.
    return ["st", "-g", "%dx%d" % (cols, rows), "-f", "%s:pixelsize=%d" % (FONT, FONT_PIXELS), "-e"] + command


def _kitty(cols, rows, command, work):
    options = {"font_family": FONT, "font_size": FONT_POINTS, "initial_window_width": "%dc" % cols,
               "initial_window_height": "%dc" % rows, "remember_window_size": "no", "window_padding_width": 0,
               "cursor_blink_interval": 0, "enable_audio_bell": "no", "visual_bell_duration": 0,
               "shell_integration": "disabled", "update_check_interval": 0, "linux_display_server": "x11",
               "confirm_os_window_close": 0}
    argv = ["kitty", "--config", "NONE"]
    for key, value in options.items():
        argv += ["-o", "%s=%s" % (key, value)]
    return argv + command


def _alacritty(cols, rows, command, work):
    config = os.path.join(work, "alacritty.yml")
    with open(config, "w") as f:
        f.write("font:\n  normal:\n    family: %s\n  size: %s\n"
                "window:\n  dimensions:\n    columns: %d\n    lines: %d\n  padding:\n    x: 0\n    y: 0\n"
                "cursor:\n  style:\n    blinking: Never\n"
                "bell:\n  duration: 0\n" % (FONT, FONT_POINTS, cols, rows))
    return ["alacritty", "--config-file", config, "-e"] + command


def _xfce4_terminal(cols, rows, command, work):
    # VTE's terminal; its settings are read from $XDG_CONFIG_HOME, the window's own HOME.
    config = os.path.join(work, "home", ".config", "xfce4", "terminal")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "terminalrc"), "w") as f:
        f.write("[Configuration]\nMiscCursorBlinks=FALSE\nMiscBell=FALSE\nMiscBellUrgent=FALSE\n"
                "MiscMenubarDefault=FALSE\nMiscToolbarDefault=FALSE\nMiscBordersDefault=FALSE\n"
                "ScrollingBar=TERMINAL_SCROLLBAR_NONE\nMiscConfirmClose=FALSE\nMiscShowUnsafePasteDialog=FALSE\n")
    return ["xfce4-terminal", "--disable-server", "--geometry=%dx%d" % (cols, rows),
            "--font=%s %s" % (FONT, FONT_POINTS), "--hide-menubar", "--hide-toolbar", "--hide-scrollbar",
            "--hide-borders", "-x"] + command


def _konsole(cols, rows, command, work):
    profile = {"TerminalColumns": cols, "TerminalRows": rows, "Font": "%s,%s" % (FONT, FONT_POINTS),
               "ScrollBarPosition": 2, "BlinkingCursorEnabled": "false", "TerminalMargin": 0,
               "TerminalCenter": "false", "BellMode": 3, "ShowTerminalSizeHint": "false",
               "LocalTabTitleFormat": "%w", "RemoteTabTitleFormat": "%w", "HighlightScrolledLines": "false"}
    # Its toolbars are in its own settings, read from $XDG_CONFIG_HOME, the window's own HOME.
    config = os.path.join(work, "home", ".config")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "konsolerc"), "w") as f:
        f.write("[MainWindow]\nMenuBar=Disabled\nStatusBar=Disabled\n\n[MainWindow][Toolbar mainToolBar]\nHidden=true\n\n"
                "[MainWindow][Toolbar sessionToolbar]\nHidden=true\n\n[KonsoleWindow]\nShowWindowTitleOnTitleBar=true\n"
                "RememberWindowSize=false\n\n[Notification Messages]\nCloseAllTabs=true\n")
    argv = ["konsole", "--separate", "--builtin-profile", "--hide-menubar", "--hide-tabbar", "--notransparency"]
    for key, value in profile.items():
        argv += ["-p", "%s=%s" % (key, value)]
    return argv + ["-e"] + command


def _mlterm(cols, rows, command, work):
    # mlterm reads ~/.mlterm: the window's own HOME.
    config = os.path.join(work, "home", ".mlterm")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "aafont"), "w") as f:
        f.write("DEFAULT=%s\nISO10646_UCS4_1=%s\nISO10646_UCS4_1_BIWIDTH=%s\n" % (FONT, FONT, FONT))
    return ["mlterm", "-g", "%dx%d" % (cols, rows), "-w", str(FONT_PIXELS), "--aa=true", "--sb=false",
            "--bel=none", "--blink=false", "--exitbs=true", "-e"] + command


def _zutty(cols, rows, command, work):
    # zutty finds its font by file name under -fontpath.
    return ["zutty", "-geometry", "%dx%d" % (cols, rows), "-font", "DejaVuSansMono", "-dwfont", "DejaVuSansMono",
            "-fontsize", str(FONT_PIXELS), "-border", "0", "-quiet", "-e"] + command


def _terminology(cols, rows, command, work):
    # Its font size is in pixels. A HOME with no settings of its own gets a first-run dialog
    # (the scale to draw at), which takes the keyboard: --no-wizard skips it, and --scale gives
    # the scale it would ask for.
    return ["terminology", "--no-wizard=true", "--scale=1", "-g", "%dx%d" % (cols, rows),
            "-f", "%s/%d" % (FONT, FONT_PIXELS), "--cursor-blink=false", "--visual-bell=false",
            "--active-links=false", "-e"] + command


# qterminal reads a whole number of points, and keeps no size in cells: at 10 points its cells
# are 8x17, and its margins 8 and 9 pixels.
QTERMINAL_POINTS = 10


def _qterminal_pixels(cols, rows):
    return cols * 8 + 8, rows * 17 + 9


def _qterminal(cols, rows, command, work):
    config = os.path.join(work, "home", ".config", "qterminal.org")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "qterminal.ini"), "w") as f:
        f.write("[General]\nfontFamily=%s\nfontSize=%s\nHideTabBarWithOneTab=true\nMenuVisible=false\n"
                "ScrollbarPosition=0\nBorderless=true\nAskOnExit=false\nSaveSizeOnExit=false\n"
                "SavePosOnExit=false\nKeyboardCursorShape=0\nTerminalMargin=0\nshowTerminalSizeHint=false\n"
                "TerminalTransparency=0\nApplicationTransparency=0\nUseFontBoxDrawingChars=false\n"
                % (FONT, QTERMINAL_POINTS))
    return ["qterminal", "-e", " ".join(command)]


def _foot(cols, rows, command, work):
    return ["foot", "--window-size-chars=%dx%d" % (cols, rows), "-f", "%s:pixelsize=%d" % (FONT, FONT_PIXELS),
            "-o", "pad=0x0", "-o", "cursor.blink=no", "-o", "bell.urgent=no", "-o", "bell.notify=no"] + command


def _mosh(cols, rows, command, work):
    """mosh-server and mosh-client over 127.0.0.1 in an xterm: the client is what the xterm runs,
    and the shell is mosh-server's."""
    script = os.path.join(work, "mosh.sh")
    with open(script, "w") as f:
        f.write('connect=$(mosh-server new -i 127.0.0.1 -- "$@" | grep "^MOSH CONNECT")\n'
                'set -- $connect\nMOSH_KEY=$4 exec mosh-client 127.0.0.1 $3\n')
    # mosh-client passes no mode of the host's on to the xterm, 1036 (Alt sends Escape) among
    # them, so the xterm is set up for it as a mosh user's is.
    return _xterm(cols, rows, [], work)[:-1] + ["-xrm", "*metaSendsEscape: true", "-e", "sh", script] + command


class Kind:
    """An emulator: how it is started, the pixels around its cells, and its scrollback keys."""

    def __init__(self, argv, border=0, scroll=("shift+Prior", "shift+Next"), env=None, pixels=None, top=0,
                 window_manager=False, wayland=False):
        self.argv, self.border, self.scroll, self.env = argv, border, scroll, env or {}
        self.wayland = wayland  # a Wayland client, in a WaylandSession
        self.window_manager = window_manager  # draws nothing on a screen no window manager manages
        self.top = top  # pixels of a toolbar above the cells
        # For an emulator that cannot be asked for a size in cells: the window's pixels for
        # (cols, rows), given it once its window is open.
        self.pixels = pixels


# Kitty, alacritty and zutty draw with OpenGL: Mesa's software renderer on a virtual X server.
SOFTWARE_GL = {"LIBGL_ALWAYS_SOFTWARE": "1"}
EMULATORS = {
    "xterm": Kind(_xterm),
    "urxvt": Kind(_urxvt),
    "st": Kind(_st, border=2, scroll=None),  # st's borderpx; Debian's st keeps no scrollback
    "kitty": Kind(_kitty, scroll=("ctrl+shift+Prior", "ctrl+shift+Next"), env=SOFTWARE_GL),
    "alacritty": Kind(_alacritty, env=SOFTWARE_GL),
    "xfce4-terminal": Kind(_xfce4_terminal, env={"NO_AT_BRIDGE": "1"}),
    # konsole's toolbars are kept in a binary state of its own; they are left, and skipped.
    "konsole": Kind(_konsole, env={"QT_QPA_PLATFORM": "xcb"}, top=30),
    "mlterm": Kind(_mlterm),
    "zutty": Kind(_zutty, env=SOFTWARE_GL),
    "qterminal": Kind(_qterminal, border=2, env={"QT_QPA_PLATFORM": "xcb"}, pixels=_qterminal_pixels),  # its cells start 2 pixels in
    "mosh": Kind(_mosh, scroll=None),  # mosh keeps no scrollback of its own
    # EFL's logging would fill its output with backtraces of the D-Bus buses it cannot reach.
    "terminology": Kind(_terminology, border=1, window_manager=True,
                        env={"EINA_LOG_LEVEL": "0", "EINA_LOG_BACKTRACE": "-1"}),
    "foot": Kind(_foot, wayland=True),
}


def session(scope, emulator):
    """The display emulator's windows open on: an XSession, or a WaylandSession for a Wayland
    emulator."""
    return (WaylandSession if EMULATORS[emulator].wayland else XSession)(scope)


class Emulator:
    """One emulator's window running an interactive bash in a HOME of its own, whose start-up
    file is the harness's (BASHRC); extra_env is added to the environment it starts with. Its
    files are in the directory of scope (a cleanup.Scope), which ends it at the latest; on a
    Wayland display they are the compositor's user's, as the emulator is. The window's keys,
    title, size and pixels are the session's window's (Window, WaylandWindow)."""

    def __getattr__(self, name):
        if name == "window":
            raise AttributeError(name)
        return getattr(self.window, name)

    def __init__(self, x, name, scope, cols, rows, extra_env=None):
        work = scope.dir
        self.name, self.kind, self.work = name, EMULATORS[name], work
        self.home = os.path.join(work, "home")
        os.makedirs(self.home, exist_ok=True)
        with open(os.path.join(self.home, ".bashrc"), "w") as f:
            f.write(BASHRC)
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(HOME=self.home, PATH=os.environ.get("PATH", "/usr/bin:/bin"), LANG="C.UTF-8",
                   USER=os.environ.get("USER", "user"), SHELL="/bin/bash", XDG_RUNTIME_DIR=runtime)
        env.update(x.env())
        for passed in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if passed in os.environ:
                env[passed] = os.environ[passed]
        env.update(self.kind.env)
        env.update(scope.env())
        env.update(extra_env or {})
        # st and alacritty set HOME from the password file for the shell they start: set it again.
        command = ["env", "HOME=" + self.home, "bash"]
        self.log_path = os.path.join(work, "%s.log" % name)
        self.log = open(self.log_path, "wb")
        if self.kind.window_manager:
            x.window_manager()
        argv = self.kind.argv(cols, rows, command, work)
        x.own(work)
        argv = x.as_user(argv)
        try:
            self.process = subprocess.Popen(argv, env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                            stdin=subprocess.DEVNULL, cwd=self.home)
        except OSError as error:
            raise NotStarted("%s cannot be run: %s" % (argv[0], error))
        scope.on_close(self.close)
        self.x = x
        try:
            try:
                found = wait(self.find_window, "the %s window" % name, timeout=20)
            except Failure:
                raise NotStarted("%s opened no window: %s" % (name, self.own_log()))
            self.window = x.window(found)
            if self.kind.pixels:
                want = self.kind.pixels(cols, rows)
                self.resize(*want)
                wait(lambda: self.geometry() == want, "the %s window to be %dx%d pixels" % (name, *want))
            self.focus()
            try:
                self.wait_prompt(0)
            except Failure:
                raise NotStarted("the shell in %s drew no prompt (title %r): %s" % (name, self.title(),
                                                                                   self.own_log()))
            self.start_cells, self.start_size = (cols, rows), self.geometry()
        except BaseException:
            self.close()
            raise

    def find_window(self):
        if self.process.poll() is not None:
            raise NotStarted("%s exited at once (status %d): %s" % (self.name, self.process.returncode,
                                                                    self.own_log()))
        windows = self.x.visible_windows()
        return windows[0] if windows else None

    def own_log(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace").strip()[-1500:] or "(it printed nothing)"

    # ---- the shell ---------------------------------------------------------------------------
    def prompts(self):
        """How many prompts the session has drawn (0 before the first)."""
        # Some emulators put the title among words of their own (xfce4-terminal's "Terminal - ",
        # konsole's " — Konsole", mosh's "[mosh] ").
        found = re.search(PROMPT_TITLE + r"(\d+)", self.title())
        return int(found.group(1)) if found else 0

    def wait_prompt(self, after, timeout=15.0):
        """Waits for a prompt drawn after the after-th one; returns its number."""
        return wait(lambda: self.prompts() > after and self.prompts(), "a prompt after prompt %d" % after,
                    timeout=timeout)

    def run(self, command, timeout=15.0):
        """Types command and Enter, and waits for the prompt after it."""
        before = self.prompts()
        self.type(command)
        self.key("Return")
        return self.wait_prompt(before, timeout)

    def cell(self, cols, rows):
        """(width, height) of a character cell in pixels, for a window of cols x rows cells."""
        width, height = self.geometry()
        return (width - 2 * self.kind.border) // cols, (height - 2 * self.kind.border - self.kind.top) // rows

    def resize_cells(self, cols, rows, cell):
        """Resizes the window to cols x rows cells of the given size, keeping the pixels it had
        beyond its cells at the start (kitty's window is a pixel wider and taller than its
        cells); waits until it has that size."""
        want = (self.start_size[0] + (cols - self.start_cells[0]) * cell[0],
                self.start_size[1] + (rows - self.start_cells[1]) * cell[1])
        self.resize(*want)
        wait(lambda: self.geometry() == want, "the %s window to be %dx%d pixels" % (self.name, *want))

    def tty(self):
        """The shell's terminal device, as the start-up file noted it."""
        with open(os.path.join(self.home, ".tty")) as f:
            return f.read().strip()

    def close(self):
        stop(self.process)
        self.log.close()
