// What the host asks of a terminal at its start beyond where its cursor is and its class (the
// primary device attributes, DA1), and the probe of its alternate screen. A terminal's name
// often lies (konsole, qterminal and terminology say xterm-256color), so what the host must
// know it asks, and asks only what the terminal's class answers: a question a terminal does not
// know may leave a mark (zutty and qterminal print the final `p` of a mode request; st and
// terminology take kitty's `CSI ? u` as "restore the cursor").
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::host {

// A DA1 of this class or later is a VT220's or later's, which knows the mode request (DECRQM);
// below it (VT100 `?1;2c`, VT102 `?6c`, GNU screen's `?1;2c`) the modes are not asked.
inline constexpr unsigned Vt220Class = 62;

// The probe of the alternate screen, asked of a terminal whose cursor's place is known and that
// has not said it has no 1049: the cursor put at Q (2;2) on the normal screen, a switch to the
// alternate screen, the cursor put at P (3;3) there, a switch back, a switch again and where the
// cursor is (the first report), then home, a switch back and where the cursor is (the second).
// Nothing is written on either screen, the alternate screen is left with its cursor home as a
// terminal starts it, and the caller puts the cursor back where it was.
//   first report: Q, the alternate screen takes the normal screen's cursor (xterm); 1;1, it homes
//     the cursor (kitty, GNU screen with `altscreen on`); P, it keeps a cursor of its own (urxvt,
//     konsole, qterminal).
//   second report: Q, the switch back gave the normal screen's cursor back, so there is an
//     alternate screen; 1;1, the home move stayed, so the switches did nothing (mosh, GNU screen
//     with its default `altscreen off`).
inline constexpr char AltScreenProbe[] =
    "\x1b[2;2H\x1b[?1049h\x1b[3;3H\x1b[?1049l\x1b[?1049h\x1b[6n\x1b[H\x1b[?1049l\x1b[6n";
inline constexpr int AltScreenProbeReports = 2;
inline constexpr int AltScreenProbeRows = 3, AltScreenProbeCols = 3;  // the least screen it moves in

enum class AltScreenKind : uint8_t { Unknown, None, SharedCursor, Homes, OwnCursor };

// What the probe's two reports (1-based rows and columns) say.
AltScreenKind ReadAltScreenProbe(unsigned row1, unsigned col1, unsigned row2, unsigned col2);

}  // namespace platform::host
