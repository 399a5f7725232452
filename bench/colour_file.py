"""Writes the escape-heavy file for the throughput benchmark and prints its path: text with a
colour change on every character (16, 256 and direct colour, colon and semicolon forms, with
attributes), the output a colourising filter or a gradient makes, where the shadow takes a pen
for every cell.

    python3 bench/colour_file.py [megabytes]
"""

import os
import sys
import tempfile


def main():
    megabytes = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    path = os.path.join(tempfile.gettempdir(), "quorvel-colour-v1-%dMB.txt" % megabytes)
    if os.path.exists(path) and os.path.getsize(path) >= megabytes * 10**6:
        print(path)
        return
    # (the SGR, how many values it takes)
    forms = [("\x1b[3%dm", 8), ("\x1b[38;5;%dm", 256), ("\x1b[38:5:%dm", 256), ("\x1b[1;9%dm", 8),
             ("\x1b[38;2;%d;100;200m", 256), ("\x1b[48:2::%d:20:30m", 256), ("\x1b[4:3;58;5;%dm", 256)]
    line_chars = "The quick brown fox jumps over the lazy dog, 0123456789 times; "
    lines = []
    n = 0
    for i in range(4000):
        out = []
        for k, ch in enumerate(line_chars):
            n += 1
            form, values = forms[n % len(forms)]
            out.append(form % (n % values) + ch)
        out.append("\x1b[m\n")
        lines.append("".join(out))
    block = "".join(lines).encode()
    with open(path + ".tmp", "wb") as f:
        written = 0
        while written < megabytes * 10**6:
            f.write(block)
            written += len(block)
    os.replace(path + ".tmp", path)
    print(path)


if __name__ == "__main__":
    main()
