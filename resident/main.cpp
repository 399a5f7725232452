// The program's entry: the machine is chosen (the terminal host, or the kit over tmux), then
// the start-up of the resident program does everything.
#include "platform/tmux/kit.h"
#include "resident/resident.h"

int main(int argc, char** argv) {
  argc = platform::tmux::ChooseMachine(argc, argv);
  resident::Startup(argc, argv);
}
