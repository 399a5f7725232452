// GNU screen as the real terminal. STY says it is there, or a terminal started inside it (tmux
// keeps STY); screen alone answers the secondary device attributes with 83 ("S"). It has an
// alternate screen only with `altscreen on` and answers no mode request; the probe of the
// alternate screen (probe.h) tells whether it has one, and that it homes the cursor on a switch,
// which screen does on each switch back too, with 47 and 1047 as with 1049.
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

}  // namespace platform::host
