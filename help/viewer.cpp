// Placeholder until the help viewer is written.
#include "help/help.h"

namespace help {

void LoadHelpIndex() {}
void OpenHelp() {}

}  // namespace help
