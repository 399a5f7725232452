#!/usr/bin/env python3
"""Checks that every include of the project's own headers runs the way its layers allow.

The calculator (core, popup, help, resident) sees the machine only through platform/machine.h
(and code page 437). Below it each room of platform/ includes only itself and the rooms beneath
it; the terminal host and the tmux kit never include each other. The libraries are linked in the
same order, but a header's inline code links anywhere: this catches that too.
Usage: check_layers.py SOURCE_DIR
"""
import pathlib
import re
import sys

CALCULATOR = {"core", "popup", "help", "resident"}
SHARED = "platform"  # platform/*.h: what every machine shares
# Each room of platform/ and the rooms (besides itself and the shared files) it may include.
ROOMS = {
    "headless": set(),
    "vt": set(),
    "overlay": {"vt"},
    "host": {"overlay", "vt"},
    "tmux": {"overlay", "vt"},
    "posix": {"host", "tmux", "overlay", "vt"},
}
CALCULATOR_MAY = {"platform/machine.h", "platform/cp437.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def room_of(path):
    parts = pathlib.PurePosixPath(path).parts
    if parts[0] == "platform":
        return parts[1] if len(parts) > 2 else SHARED
    return parts[0]


def allowed(src_room, target):
    target_room = room_of(target)
    if src_room in CALCULATOR:
        return target_room in CALCULATOR or target in CALCULATOR_MAY
    if target_room in CALCULATOR:
        return False
    if src_room == SHARED:
        return target_room == SHARED
    return target_room in (SHARED, src_room) or target_room in ROOMS.get(src_room, set())


def main():
    root = pathlib.Path(sys.argv[1])
    wrong = []
    for top in sorted(CALCULATOR | {"platform"}):
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            rel = path.relative_to(root).as_posix()
            src_room = room_of(rel)
            if src_room not in CALCULATOR and src_room not in ROOMS and src_room != SHARED:
                wrong.append(f"{rel}: a folder no layer names")
                continue
            for target in INCLUDE.findall(path.read_text(errors="replace")):
                if "/" in target and not allowed(src_room, target):
                    wrong.append(f"{rel}: includes {target}")
    for line in wrong:
        print(line)
    print(f"{len(wrong)} includes against the layers")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
