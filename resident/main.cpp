// The program's entry: the start-up of the resident program does everything.
#include "resident/resident.h"

int main(int argc, char** argv) { resident::Startup(argc, argv); }
