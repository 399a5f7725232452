// The pseudo-terminal and the user's shell in it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>

namespace platform::host {

struct Shell {
  int master = -1;           // non-blocking, close-on-exec
  pid_t pid = -1;            // the shell: leader of its own session, the pty its controlling terminal
  char slavePath[128] = "";  // the pty as the shell and its programs know it (/dev/pts/N)
  char path[256] = "";       // the program it runs
};

// The shell to run, as tmux and GNU screen choose it: $SHELL where that is an absolute path to
// an executable file, else the account's shell from the password database where it names one,
// else /bin/sh. (An account whose shell is nologin can still have a session of its own shell.)
const char* ChooseShell(const char* shellVariable);

// What the resident copy is called inside the session it hosts: given the pty as its programs
// name it, writes the copy's name (its socket) into name, or an empty string for none.
using NameCopy = void (*)(const char* hostedTerminal, char* name, size_t capacity);

// Opens a pseudo-terminal of rows x cols with the given line modes (those of the real
// terminal, so the shell finds the erase character and the rest as the user set them) and
// starts the login shell in it with the user's environment unchanged, but for QUORVEL naming
// the copy (nameCopy may be null). False, with the reason and the system's error text in why,
// when any of it fails; nothing is left open then.
bool StartShell(Shell& shell, const termios& modes, int rows, int cols, NameCopy nameCopy, char* why,
                size_t whyCapacity);

// Tells the pseudo-terminal its new size; the kernel signals the application.
void SetPtySize(int master, int rows, int cols);

}  // namespace platform::host
