// GNU screen as the real terminal. STY says it is there, or a terminal started inside it (tmux
// keeps STY); screen alone answers the secondary device attributes with 83 ("S"). It has an
// alternate screen only with `altscreen on`, answers no question that says so, and where it
// has one it homes the cursor on each switch to it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::host {

// The secondary device attributes asked (then the primary ones, whose answer every terminal
// gives and so ends the answers), and what GNU screen answers first to them.
inline constexpr char WhichTerminal[] = "\x1b[>c\x1b[c";
inline constexpr int GnuScreenAttributes = 83;

// The first parameter of an answer to the secondary device attributes (ESC [ > n ; ... c) among
// the bytes, taken out of them (length shrinks); -1 where none is there whole.
int TakeSecondaryAttributes(uint8_t* bytes, size_t& length);

// The probe of screen's alternate screen: a switch to it and back with the cursor moved in
// between, then where the cursor is (and the primary attributes). With an alternate screen the
// switch back puts the cursor where it was; without one the move stays. It cannot tell where
// the cursor was at the place it moves to (row 1, column 1, 0-based).
inline constexpr char AltScreenProbe[] = "\x1b[?1047h\x1b[2;2H\x1b[?1047l\x1b[6n\x1b[c";
inline constexpr int AltScreenProbeRow = 1, AltScreenProbeCol = 1;

}  // namespace platform::host
