// The start's side of the kit over tmux: choosing it, finding a copy, going resident.
#include "platform/tmux/kit.h"

#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/tmux/binding.h"
#include "platform/tmux/kept.h"
#include "platform/tmux/popup.h"
#include "platform/tmux/quote.h"
#include "platform/tmux/run.h"

namespace platform::tmux {
namespace {

struct TmuxKit {
  Mode mode = Mode::Off;
  std::vector<std::string> options;  // the start's parameters, for every pop-up
  std::vector<std::string> held;     // a quiet start's console lines
  std::string reason;                // why the start failed, as first said
  PopupArgs popup;
};

TmuxKit Kit;

// How long a refusal stays on a status line, and the index of the hook that tells a client
// attaching later (one of tmux's hook arrays; any index a user is unlikely to take).
constexpr const char* ReasonMs = "10000";
constexpr const char* ReasonHook = "9317";

void Say(const std::string& text) {
  if (Kit.reason.empty()) Kit.reason = text;
  std::fflush(stdout);
  std::fprintf(stderr, "quorvel: %s\n", text.c_str());
}

std::string FirstLine(const std::string& text) {
  const size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

// The server behind TMUX can show pop-ups: it knows display-popup (tmux 3.2 and later).
bool ServerHasPopups() { return Run({"list-commands", "display-popup"}).status == 0; }

bool HasControl(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// Text for the terminal with its control characters shown as '?', never sent raw.
std::string Printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

std::string ProgramPath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string WorkingDirectory() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

// The binding M-c has in the root table: empty when none; false when tmux cannot say.
bool RootBinding(std::string& line, std::string& why) {
  const Output r = Run({"list-keys", "-T", "root", kit::ChosenHotKey().name});
  if (r.status == 0) {
    line = FirstLine(r.out);
    return true;
  }
  line.clear();
  if (r.err.find("unknown key") != std::string::npos) return true;  // nothing bound
  why = r.err.empty() ? "tmux did not answer" : FirstLine(r.err);
  return false;
}

// A quiet start's refusal on the clients' status lines: run from tmux.conf, tmux itself shows
// only the status it ended with. Before any client is attached (the server still starting),
// the first one to attach is told, by a hook that then removes itself.
void TellClients(const std::string& text) {
  const std::string message = "Quorvel: " + Printable(text);
  const Output clients = Run({"list-clients", "-F", "#{client_name}"});
  std::vector<std::string> tell;
  for (size_t at = 0; clients.status == 0 && at < clients.out.size();) {
    size_t end = clients.out.find('\n', at);
    if (end == std::string::npos) end = clients.out.size();
    if (end > at) {
      if (!tell.empty()) tell.push_back(";");
      for (const std::string& word : {std::string("display-message"), std::string("-d"), std::string(ReasonMs),
                                      std::string("-c"), clients.out.substr(at, end - at), LiteralFormat(message)})
        tell.push_back(word);
    }
    at = end + 1;
  }
  if (tell.empty()) {
    const std::string hook = std::string("client-attached[") + ReasonHook + "]";
    tell = {"set-hook", "-g", hook,
            "display-message -d " + std::string(ReasonMs) + " " + ExpandedWord(message) + " ; set-hook -gu " + hook};
  }
  Run(tell);
}

}  // namespace

Mode CurrentMode() { return Kit.mode; }

int ChooseMachine(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], PopupArgument) == 0) {
    std::string why;
    if (!ParsePopupArgs(argv + 2, argc - 2, Kit.popup, why)) {
      Say(why);
      std::exit(2);
    }
    // The start's parameters follow the values and "--"; they were checked at the start.
    int out = 1;
    for (int i = 2 + PopupValues + 1; i < argc; ++i) argv[out++] = argv[i];
    argv[out] = nullptr;
    Kit.mode = Mode::Popup;
    AskForPane(Kit.popup);
    return out;
  }
  bool host = false, quiet = false;
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "--version") == 0) return argc;
    if (std::strcmp(argv[i], "--host") == 0)
      host = true;
    else if (std::strcmp(argv[i], "--tmux") == 0)
      quiet = true;
    else
      argv[out++] = argv[i];
  }
  argv[out] = nullptr;
  for (int i = 1; i < out; ++i) Kit.options.emplace_back(argv[i]);
  if (host) return out;
  // Inside a session the terminal host runs, its own copy answers a start.
  const char* hosted = std::getenv("QUORVEL");
  if (!quiet && hosted && *hosted) return out;
  const char* server = std::getenv("TMUX");
  if (!server || !*server) {
    if (!quiet) return out;
    Say("--tmux: not inside tmux (TMUX is not set)");
    std::exit(2);
  }
  if (!ServerHasPopups()) {
    if (!quiet) return out;
    Say("--tmux: this tmux server cannot show pop-ups (tmux 3.2 or later is needed)");
    std::exit(2);
  }
  Kit.mode = quiet ? Mode::QuietStart : Mode::Start;
  return out;
}

namespace {

// A copy is resident when the server names one and its binding is there: an option left after
// the binding was taken away by hand installs anew.
int16_t FindResident(const uint8_t*, uint16_t& number) {
  number = 0;
  if (Kit.mode == Mode::Popup) return 0;  // the pop-up is the copy itself
  const Output r =
      Run({"show-options", "-s", "-v", "-q", IdentityOption, ";", "list-keys", "-T", "root", kit::ChosenHotKey().name});
  return r.status == 0 && !FirstLine(r.out).empty() && r.out.find(PopupArgument) != std::string::npos ? -1 : 0;
}

uint16_t GoResident(uint8_t, uint8_t) {
  kit::InitKeyboardRing();
  if (Kit.mode == Mode::Popup) RunPopup(Kit.popup);
  const std::string program = ProgramPath(), directory = WorkingDirectory();
  if (program.empty()) {
    Say("cannot find this program's own path (/proc/self/exe)");
    return 0xFFFF;
  }
  for (const std::string* text : {&program, &directory})
    if (HasControl(*text)) {
      Say("cannot bind the hot key to a path with control characters in it: " + Printable(*text));
      return 0xFFFF;
    }
  for (const std::string& option : Kit.options)
    if (HasControl(option)) {
      Say("cannot bind the hot key with control characters in a parameter");
      return 0xFFFF;
    }
  std::string existing, why;
  if (!RootBinding(existing, why)) {
    Say("cannot read tmux's key bindings: " + why);
    return 0xFFFF;
  }
  // A binding of this program's pop-up without the option naming a copy is a copy's
  // leftover (its server option was unset by hand): it is replaced. Anything else is the
  // user's, and stays.
  if (!existing.empty() && existing.find(PopupArgument) == std::string::npos) {
    const std::string key = kit::ChosenHotKey().name;
    Say(key + " is already bound in tmux's root table, so Quorvel was not made resident:");
    std::fprintf(stderr, "  %s\n", Printable(existing).c_str());
    Say("remove that binding first (tmux unbind-key -n " + key + "), choose another key (--key), or start with --host");
    return 0xFFFF;
  }
  const Binding b = MakeBinding(program, directory, Kit.options);
  // A new copy begins from the installation values: what an earlier one kept goes.
  std::vector<std::string> install = KeptRemoval();
  for (const std::string& word :
       {std::string(";"), std::string("bind-key"), std::string("-n"), std::string(kit::ChosenHotKey().name),
        std::string("if-shell"), std::string("-F"), b.condition, b.popup, b.notice, std::string(";"),
        std::string("set-option"), std::string("-s"), std::string(IdentityOption),
        MakeIdentity(QUORVEL_RELEASE, program, directory, Kit.options)})
    install.push_back(word);
  const Output r = Run(install);
  if (r.status != 0) {
    Say("cannot bind the hot key in tmux: " + (r.err.empty() ? std::string("tmux did not answer") : FirstLine(r.err)));
    return 0xFFFF;
  }
  kit::CallResidencyHook(false);
  std::fflush(stdout);
  std::exit(0);
}

uint16_t RequestRelease(uint16_t) {
  if (Kit.mode == Mode::Popup) RequestPopupRemoval();
  return 0;
}

bool ConsoleWriteLine(const uint8_t* text, uint16_t length) {
  if (Kit.mode == Mode::Start || Kit.mode == Mode::Off) return false;
  std::string line;
  for (uint16_t i = 0; i < length; ++i) line += text[i] < 0x80 && text[i] >= 0x20 ? static_cast<char>(text[i]) : ' ';
  if (Kit.mode == Mode::Popup)
    PopupMessage(line.c_str());
  else
    Kit.held.push_back(line);  // a quiet start's, said only if it fails
  return true;
}

void ExitProgram(int code) {
  if (Kit.mode == Mode::Popup) ExitPopup(code);
  std::fflush(stdout);
  if (Kit.mode == Mode::QuietStart) {
    // From tmux.conf, a copy already there is what was asked for; a refusal still says why.
    if (code == 1) code = 0;
    if (code != 0) {
      for (const std::string& line : Kit.held) std::fprintf(stderr, "%s\n", line.c_str());
      TellClients(!Kit.reason.empty() || Kit.held.empty() ? Kit.reason : Kit.held.front());
    }
  }
  std::exit(code);
}

}  // namespace

const kit::Calls Calls = {FindResident, GoResident, RequestRelease, ConsoleWriteLine, ExitProgram,
                          PopupOpen,    PumpKeys,   Bell,           ReadKept,         WriteKept};

}  // namespace platform::tmux
