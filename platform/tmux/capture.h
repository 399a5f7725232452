// What capture-pane -e writes, in the forms the screen model reads. tmux 3.3 writes overline
// (SGR 53) as "5:3", which no other writer uses and a terminal reads as blink or nothing:
// each such parameter of an SGR sequence becomes 53 again. Everything else passes unchanged.
#pragma once

#include <string>
#include <string_view>

namespace platform::tmux {

std::string StandardSgr(std::string_view capture);

}  // namespace platform::tmux
