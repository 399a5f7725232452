// The help viewer: the two help files, the index held in memory, the index screen and the
// topic pages.
#pragma once

#include <cstdint>

namespace help {

// Reads the index file once, at installation, and writes its messages to the console.
void LoadHelpIndex();
// The help command: the viewer over the calculator's screen, or a beep when there is no help.
void OpenHelp();

}  // namespace help
