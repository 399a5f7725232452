// The headless machine: the machine of platform/machine.h for tests and for the scenario tool.
// Keys come from a script, the screen from a text fixture; the bell, the delays, the console
// and the kit's calls are recorded. It allocates nothing while the calculator runs (its
// records are fixed arrays), so a test can count the calculator's own allocations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::headless {

// Power-on state: memory cleared with the BIOS keyboard ring set up, cursor at (0,0), colour
// display, no keys, every record empty, no directories, the kit's slots empty.
void Reset();

void SetEquipment(uint16_t word);

// ---- Screen -------------------------------------------------------------------------------
// Up to 25 lines of up to 80 characters, UTF-8, separated by '\n'; each becomes one row of
// video memory in code page 437 ('?' for a character it lacks), padded with spaces; every cell
// gets attr. Rows past the text are spaces.
void LoadScreen(std::string_view text, uint8_t attr = 0x07);
// Row r (1-25) of video memory as UTF-8, all 80 characters.
std::string ScreenRow(int row);
std::string ScreenText();  // the 25 rows joined with '\n'
uint8_t CellChar(int column, int row);
uint8_t CellAttr(int column, int row);
// Cursor as 1-based column and row.
void PlaceCursor1(int column, int row);
int CursorColumn();
int CursorRow();

// ---- Keys ---------------------------------------------------------------------------------
// When a scripted key reaches the BIOS keyboard buffer:
enum class Arrival : uint8_t {
  OnWait,        // when the calculator waits for a key with the buffer empty (a user typing)
  WithPrevious,  // together with the key before it (typed ahead)
  OnPoll,        // at the next key test, even without a wait (pressed while a search runs)
};
void QueueKey(uint16_t keyWord, Arrival when = Arrival::OnWait);
// A script of key names separated by blanks: F1..F10, S-F1.., M-F1.. (Alt), C-F1.. (Ctrl),
// Enter, Esc, Backspace, Tab, Space, Del, Ins, Home, End, PgUp, PgDn, Up, Down, Left, Right,
// M-c (Alt-C); any other token is typed character by character. A token prefixed with "&"
// arrives with the key before it, one prefixed with "~" at the next key test. False (and
// nothing queued) if a token is malformed, with the token in error.
bool QueueKeys(std::string_view script, std::string* error = nullptr);
// The key word of one key name, or 0xFFFF for an unknown name.
uint16_t KeyWordByName(std::string_view name);
int KeysPending();  // scripted keys not yet delivered
// Waits that found neither a buffered nor a scripted key; each was answered with Esc so
// that the calculator unwinds. A test expects 0.
int KeysStarved();
int KeyTests();  // calls of KeyAvailable
// The BIOS keyboard buffer from head to tail.
std::vector<uint16_t> KeyboardBuffer();

// ---- Records ------------------------------------------------------------------------------
int BellCount();
int DelayCount();
uint32_t DelayTotalMs();
std::vector<std::string> ConsoleLines();  // as UTF-8
void ClearConsole();

// ---- Directories --------------------------------------------------------------------------
void SetCurrentDirectory(std::string_view path);  // "/" appended when missing
void SetDataDirectory(std::string_view path);     // empty: no data directory

// ---- The kit ------------------------------------------------------------------------------
std::vector<uint16_t> ReleaseRequests();
// What FindResident answers: resident with that number, or not resident and the count of
// copies the query passed.
void SetResidentCopy(bool resident, uint16_t number);
// Whether GoResident fails (FFFFh) or succeeds (calls slot 5 with false, then exits with 0).
void SetGoResidentFails(bool fails);
// What GoResident returns instead of going resident (ReArmed, AlreadyResident); 0: it goes resident.
void SetGoResidentAnswer(uint16_t answer);
// Presses the hot key: calls the pop-up hook of slot 2 (the no-op until one is set).
void PressHotKey();
// Removes the resident copy: calls slot 5 with true.
void RemoveResident();

// Parts kept between activations (machine.h's ReadKept, WriteKept): off after Reset, as on a
// machine that keeps the program itself; on, the machine keeps them as the tmux kit does.
void KeepParts(bool keeps);
std::vector<uint8_t> KeptPart(uint8_t part);                        // empty when nothing is kept there
void SetKeptPart(uint8_t part, const std::vector<uint8_t>& bytes);  // what another writer left
void ForgetKeptParts();                                             // a new server: nothing kept

// ExitProgram on this machine throws this, so a test can run a program's start to its end.
struct ProgramExit {
  int code;
};
bool Resident();  // GoResident succeeded

}  // namespace platform::headless
