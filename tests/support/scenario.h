// Scenarios: activations of the calculator on the headless machine, written as plain-text
// fixtures, with checks of the screen, the registers and the BIOS keyboard buffer.
//
//   std::string failures = scenario::RunFile(path);   // "" when every check holds
//   EXPECT_EQ(failures, "");
//
// A fixture has one directive a line; "#" starts a comment line, blank lines are skipped.
// Set-up, before the first activation:
//   screen              the application's screen: the lines that follow, each "|" and then
//   |Total: 1,234.50    the row's text (UTF-8, drawn in code page 437), up to 25, then "end"
//   end
//   attr 07             attribute (hex) of the screen's cells; before "screen"; default 07
//   cursor 16 1         the application's cursor, column and row from 1; default 1 1
//   set Memory 5        a persistent register: Memory N Rate PV FV PMT Constant (a number),
//                       ConstantOp (a code), ConstantLabel (a text), Mode (A or B)
//   option S            F1 and F10 exchanged, as the command-line option does
//   option mono         a monochrome display (its video segment and attributes)
// Activations:
//   popup               starts an activation: the hot key, with the keys lines that follow
//   popup 16 1          the same with the application's cursor moved there first
//                       (the application has read the keyboard buffer in between)
//   keys 12 + 3 Enter   keys by name as headless::QueueKeys takes them (F7 S-F9 M-F4 C-F1
//                       Enter Esc Backspace Del Left M-c ...; "&" typed ahead, "~" at a poll)
// Checks: those after a keys line (or right after "popup") look at the calculator when it next
// waits in number entry after reading those keys; once the activation has ended, at its end.
// Keys read by the error display or the help viewer pass unseen: the check sees the screen at
// the following entry wait.
//   row 10 "text"       row 10 from column 1 holds text (as many characters as it has)
//   row 10 63 "text"    the same from column 63
//   field X 20          a panel field, spaces around it ignored: X Memory N Rate Mode Constant
//                       ConstantLabel PV FV PMT
//   tape 10 20 "="      the tape line on row 10: its value and, if given, its label
//   entry 10 20 "="     the stored tape entry 10: the display text of its value, its label
//   register X 20       a register's display text (X Y Memory N Rate PV FV PMT Constant), or
//                       PendingOp / ConstantOp (codes), ConstantLabel (3 characters), Mode
//   attr 64 12 17       the attribute byte (hex) of a cell
//   cursor 16 1         the cursor
//   buffer "-12.5"      the BIOS keyboard buffer holds exactly these keys, scan code 0 each
//   head start          the buffer's head word equals its start word
//   screen unchanged    every byte of video memory is as before the activation
//   bells 1             bells rung in this activation
//   releases 1          removal requests made so far, each naming popup::TsrIdNumber
// Every activation must read all its keys and must never wait for a key the fixture lacks.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace scenario {

// The state a test needs before a first activation: the machine reset, the registers at their
// installation values, the key table, the screen set-up and the frame characters.
void PrepareMachine();

// A moment of a run, for tools that show one: the calculator is waiting in number entry, or
// (ended) the activation has returned and the application's screen is back.
struct Moment {
  int activation;    // from 1
  std::string keys;  // names of the keys read since the previous moment, blank-separated
  bool ended;
};
using Observer = std::function<void(const Moment&)>;

// Runs a fixture from the start; the failures, one a line ("line 12: ..."), or "".
std::string Run(std::string_view fixture, const Observer& observe = {});
std::string RunFile(const std::string& path, const Observer& observe = {});

// The fixture files (*.txt) in a directory whose names start with prefix, sorted.
std::vector<std::string> FixtureFiles(const std::string& directory, const std::string& prefix = "");

}  // namespace scenario
