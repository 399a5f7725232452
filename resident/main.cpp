// The program's entry: the machine takes its own arguments (and with them its kind), then the
// start-up of the resident program does everything.
#include "platform/machine.h"
#include "resident/resident.h"

int main(int argc, char** argv) {
  argc = platform::StartMachine(argc, argv);
  resident::Startup(argc, argv);
}
