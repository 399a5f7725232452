// machine.h on a real POSIX terminal: the BIOS and DOS services, and the resident kit of the
// machine chosen once at start, the terminal host or the kit inside a tmux server, through the
// table of the calls it supplies. Before the copy goes resident the console is standard output
// and nothing reads keys.
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/host/host.h"
#include "platform/kit.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/overlay/display.h"
#include "platform/overlay/keys.h"
#include "platform/tmux/kit.h"

#ifndef QUORVEL_DATADIR
#define QUORVEL_DATADIR "/usr/local/share/quorvel"
#endif

// The program's extent, from the linker.
extern "C" char __executable_start;
extern "C" char end;

namespace platform {
namespace {

constexpr const char* HelpTopicFile = "Quorvel.HFT";

// The kit of the machine chosen at start; the terminal host's until StartMachine says otherwise.
const kit::Calls* Kit = &host::Calls;

bool CopyOut(const char* src, size_t n, char* path, uint16_t capacity) {
  if (n == 0 || n + 1 > capacity) return false;
  std::memcpy(path, src, n);
  path[n] = 0;
  return true;
}

}  // namespace

int StartMachine(int argc, char** argv) {
  argc = tmux::ChooseMachine(argc, argv);
  char why[128];
  argc = kit::TakeHotKeyOption(argc, argv, why, sizeof why);
  if (argc < 0) {
    std::fprintf(stderr, "quorvel: %s\n", why);
    std::exit(2);
  }
  Kit = tmux::CurrentMode() == tmux::Mode::Off ? &host::Calls : &tmux::Calls;
  return argc;
}

// ---- BIOS ---------------------------------------------------------------------------------
uint16_t EquipmentWord() { return overlay::TerminalCaps().colours < 8 ? 0x0030 : 0x0020; }

// The keyboard is the calculator's only while its pop-up is open; the rest of the time the
// user's keys belong to the application.
bool KeyAvailable() {
  if (Kit->popupOpen()) Kit->pumpKeys(false);
  return !memory::RingEmpty();
}

void WaitForKey() {
  if (Kit->popupOpen()) {
    Kit->pumpKeys(true);
    return;
  }
  // Nothing of the calculator waits for a key outside its pop-up; were it to, Esc lets it
  // unwind rather than take keys from the application.
  if (memory::RingEmpty()) memory::RingPush(overlay::key::Esc);
}

uint16_t ReadKeyWord() {
  WaitForKey();
  return memory::RingPop();
}

void TeletypeOut(uint8_t ch) {
  if (ch == 7) Kit->bell();
}

void DelayMs(uint16_t milliseconds) {
  timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// ---- DOS ----------------------------------------------------------------------------------
void ConsoleWriteLine(const uint8_t* text, uint16_t length) {
  if (Kit->consoleLine(text, length)) return;
  char line[4 * 256 + 2];
  size_t n = 0;
  for (uint16_t i = 0; i < length && n + 5 < sizeof line; ++i)
    n += static_cast<size_t>(EncodeUtf8(text[i] == 0 ? U' ' : Cp437ToUnicode[text[i]], line + n));
  line[n++] = '\n';
  std::fwrite(line, 1, n, stdout);
  std::fflush(stdout);
}

bool CurrentDirectory(char* path, uint16_t capacity) {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return false;
  size_t n = std::strlen(buf);
  if (n == 0 || buf[n - 1] != '/') {
    if (n + 1 >= sizeof buf) return false;
    buf[n++] = '/';
  }
  return CopyOut(buf, n, path, capacity);
}

bool DataDirectory(char* path, uint16_t capacity) {
  // The build tree's help files beside the program, else the installed ones.
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = 0;
    if (char* slash = std::strrchr(buf, '/')) {
      slash[1] = 0;
      const size_t dir = std::strlen(buf);
      if (dir + std::strlen("help/") + std::strlen(HelpTopicFile) + 1 < sizeof buf) {
        std::strcat(buf, "help/");
        const size_t helpDir = std::strlen(buf);
        std::strcat(buf, HelpTopicFile);
        if (::access(buf, R_OK) == 0) return CopyOut(buf, helpDir, path, capacity);
      }
    }
  }
  const char* installed = QUORVEL_DATADIR "/";
  return CopyOut(installed, std::strlen(installed), path, capacity);
}

// ---- The kit --------------------------------------------------------------------------------
int16_t FindResident(const uint8_t identity[8], uint16_t& number) { return Kit->findResident(identity, number); }

uint16_t GoResident(uint8_t hotKeyScan, uint8_t shiftMask, uint16_t, uint16_t) {
  return Kit->goResident(hotKeyScan, shiftMask);
}

uint16_t RequestRelease(uint16_t number) { return Kit->requestRelease(number); }

bool ReadKept(uint8_t part, uint8_t* bytes, uint8_t count) {
  return part < KeptParts && count <= KeptPartBytes && Kit->readKept(part, bytes, count);
}

void WriteKept(uint8_t part, const uint8_t* bytes, uint8_t count) {
  if (part < KeptParts && count <= KeptPartBytes) Kit->writeKept(part, bytes, count);
}

uint16_t ProgramParagraphs() {
  const uintptr_t bytes = reinterpret_cast<uintptr_t>(&end) - reinterpret_cast<uintptr_t>(&__executable_start);
  const uintptr_t paragraphs = (bytes + 15) / 16;
  return static_cast<uint16_t>(paragraphs > 0xFFFF ? 0xFFFF : paragraphs);
}

void ExitProgram(int code) {
  Kit->exit(code);
  std::_Exit(code);  // a kit's exit does not return
}

}  // namespace platform
