// tmux run as a client of the server in TMUX, from an argument vector: no shell between, so
// nothing in an argument is ever read as a command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::tmux {

// The longest a tmux command is waited for: a server that does not answer ends the wait, and
// the client is killed, rather than leave the pop-up or the start hanging.
inline constexpr int CommandTimeoutMs = 3000;

struct Output {
  int status = -1;  // tmux's exit status; -1 when it could not run or was killed
  std::string out, err;
};

// Runs tmux with args (commands may be chained with ";" words; any other word is taken as it
// is, a ";" at its end included). Standard input is /dev/null.
Output Run(const std::vector<std::string>& args, int timeoutMs = CommandTimeoutMs);

// The words tmux's client is given for args: it reads a ";" at the end of an argument as the
// end of its command, so a lone ";" is the caller's separator and any other is written in
// tmux's escaped form, "\;".
std::vector<std::string> CommandWords(const std::vector<std::string>& args);

// The same in two halves, for work of the caller's own while tmux answers: Finish collects
// what Start began (once), within the time given to Start.
struct Started {
  int pid = -1;
  int out = -1, err = -1;  // the ends of tmux's standard output and error
  int64_t until = 0;       // when it is killed
};
Started Start(const std::vector<std::string>& args, int timeoutMs = CommandTimeoutMs);
Output Finish(Started& started);

}  // namespace platform::tmux
