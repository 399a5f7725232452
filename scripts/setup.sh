#!/usr/bin/env bash
# Makes sure the Debian packages the build and the tests need are installed. As root it
# installs what is missing (one apt-get update, then apt-get install -y); as anyone else it
# prints the one command that would do it and fails.
set -eu
# The build, the fuzzers, the end-to-end tests (tmux and GNU screen; zsh and fish for their rc-file lines; vim
# with truecolour, which vim-tiny lacks; real terminal emulators on a virtual X server, driven by
# xdotool and read back with ImageMagick), and the Debian package with lintian's check and its
# man page.
#
# The emulators' own dependencies leave out what they load at run time: kitty, alacritty and zutty
# draw through OpenGL (libgl1, and libegl1 for alacritty), which on a machine without a GPU is
# Mesa's software renderer (libgl1-mesa-dri), and open the X cursor, input and screen
# extensions (libxcursor1, libxi6, libxrandr2). Every emulator is given the same font,
# DejaVu Sans Mono. terminology draws only on a screen a window manager manages: twm, whose
# readiness is read off the root window with xprop (x11-utils). foot is a Wayland terminal: it
# runs in sway's headless compositor, read back with grim and typed to with wtype.
packages=(cmake make g++ ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libvterm-dev libncurses-dev clang libclang-rt-14-dev tmux python3 less vim-tiny vim
          screen zsh fish xvfb xauth xdotool imagemagick fonts-dejavu-core
          xterm kitty alacritty stterm rxvt-unicode xfce4-terminal konsole mlterm zutty qterminal mosh
          terminology twm x11-utils sway foot grim wtype
          libgl1 libegl1 libgl1-mesa-dri libxcursor1 libxi6 libxrandr2
          dpkg-dev debhelper fakeroot lintian man-db)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "Quorvel needs these Debian packages; install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
