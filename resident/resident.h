// Start-up and residency: the command line, the already-resident test, going resident, and
// the hook through which the kit reports installation and removal.
#pragma once

#include <cstdint>

namespace resident {

// The program's start: runs once, as an ordinary program. Returns only through
// platform::ExitProgram, or not at all when the copy goes resident.
[[noreturn]] void Startup(int argc, const char* const argv[]);

// The kit's slot 5: false just before the copy stays resident, true after it was removed.
void ResidencyHook(bool removed);

// The kit's slot 2: the pop-up, with the persistent registers taken up from what the machine
// kept for them before it and handed to it after (kept.cpp).
void Activation();
// The persistent registers from the machine's kept parts (those it has), and back to them.
void RestoreRegisters();
void KeepRegisters();

// Exit codes of a start that does not go resident.
inline constexpr int ExitAlreadyResident = 1;
inline constexpr int ExitRefused = 2;  // a bad parameter, or the copy cannot go resident

}  // namespace resident
