// The pseudo-terminal and the user's shell in it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>

namespace platform::terminal {

struct Shell {
  int master = -1;  // non-blocking, close-on-exec
  pid_t pid = -1;   // the shell: leader of its own session, the pty its controlling terminal
  char slavePath[128] = "";  // the pty as the shell and its programs know it (/dev/pts/N)
};

// The user's login shell from the password database, or /bin/sh when it names none.
const char* LoginShell();

// Opens a pseudo-terminal of rows x cols with the given line modes (those of the real
// terminal, so the shell finds the erase character and the rest as the user set them) and
// starts the login shell in it, with TERM naming the emulator's type. False, with the reason
// and the system's error text in why, when any of it fails; nothing is left open then.
bool StartShell(Shell& shell, const termios& modes, int rows, int cols, char* why, size_t whyCapacity);

// Tells the pseudo-terminal its new size; the kernel signals the application.
void SetPtySize(int master, int rows, int cols);

}  // namespace platform::terminal
