// The terminal host: the resident copy's life between the real terminal and the shell.
//
//   shell output -> pty -> relay ring -> real terminal, unchanged (the main thread)
//                                    \-> shadow (vt::AppScreen, on the relay's own thread)
//   user's bytes -> answers to the host's questions taken out -> hot key?
//                     no:  -> pty, unchanged
//                     yes: shadow's window -> video memory -> Popup, on the terminal's
//                          alternate screen (or over the application's); bytes -> key
//                          decoder -> BIOS ring; video memory drawn over the shadow's cells
//   Popup returns: the terminal's own screen back (or the window drawn again from the shadow);
//                  the ring's leftovers -> pty
//
// The main thread's loop waits in poll() on the real terminal, the pty, a signal pipe and the
// watched descriptors (the identity socket); while the pop-up runs, the calculator's key
// calls pump the host, and the pty is not read, so the application waits. The shadow is the
// relay thread's while bytes wait for it: the main thread reads it only after a Sync.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host/pty.h"
#include "platform/kit.h"
#include "platform/overlay/display.h"

namespace platform::host {

// Everything going resident needs that can fail: a terminal on standard input and output,
// the pty and the shell in it, the raw mode. False, with the reason in why, leaves the
// terminal as it was.
// nameCopy names the copy to the shell (QUORVEL in its environment).
bool Start(uint8_t hotKeyScan, uint8_t shiftMask, NameCopy nameCopy, char* why, size_t whyCapacity);
// Runs until the shell exits, then gives the terminal back and ends the process with 0.
[[noreturn]] void Run();
bool Running();

// ---- For the machine's calls ----------------------------------------------------------------
bool PopupOpen();
// Reads the keys that have arrived into the BIOS ring and draws video memory if it changed;
// with wait, blocks (in poll) until the ring holds a key.
void PumpKeys(bool wait);
void Bell();
// A console line (code page 437) written into the application's screen at its cursor.
void WriteConsole(const uint8_t* text, uint16_t length);
// The hot key goes to the application from now on; the residency hook hears of the removal
// once the pop-up has returned.
void RequestRemoval();
// After a removal, the hot key is taken again (a start in the terminal armed the copy anew).
void ReArm();
// Gives the terminal back (if the host has it) and ends the process.
[[noreturn]] void Exit(int code);

// The pty the host serves, as the programs in it name their terminal ("/dev/pts/5"); empty
// before the copy is resident.
const char* HostedTerminal();

// A descriptor the loop also waits on, and what to do when it is readable (the seam for
// services of the resident copy, such as answering a second start). At most MaxWatches.
inline constexpr int MaxWatches = 16;
bool Watch(int fd, void (*ready)(int fd, void* user), void* user);
void Unwatch(int fd);

// Called once however the copy ends: the shell's exit, Exit, a terminating signal, a fatal
// error or a crash, after the terminal was given back. It may run in a signal handler, so it
// must be async-signal-safe (unlink(2), not the heap).
void SetEndHook(void (*hook)());

// The kit of the terminal host (kit.cpp), for the machine to choose.
extern const kit::Calls Calls;
// The residency hook, with the copy's identity told of a removal first.
void CallResidencyHook(bool removed);

}  // namespace platform::host
