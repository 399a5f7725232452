// The machine the calculator runs on: the few DOS, BIOS and resident-kit services it uses,
// and the memory it reads and writes directly (the BIOS data area and the text video buffer).
//
// Two machines implement this header: platform/headless (scripted keys and a screen fixture,
// for tests) and platform/posix (the real one, which at start chooses its kit: the terminal
// host of platform/host, or the kit inside a tmux server of platform/tmux, where the copy is a
// key binding and each pop-up a process of its own). Exactly one of them is linked into a
// program. Everything above this line of the system is written against these calls alone;
// nothing here knows a register, a field or a panel. The words the machine's rooms use
// (shadow, window, view, frame, kit, give-back, copy, ...) are in doc/glossary.md.
#pragma once

#include <cstdint>

namespace platform {

// ---- Memory -------------------------------------------------------------------------------
// Real-mode memory as the calculator addresses it: a segment and an offset. Only two areas
// exist; a read anywhere else gives 0 and a write anywhere else is dropped, as is a write past
// the end of an area.
inline constexpr uint16_t BiosDataSegment = 0x0040;
inline constexpr uint16_t MonoVideoSegment = 0xB000;
inline constexpr uint16_t ColourVideoSegment = 0xB800;  // same memory as B000h here
inline constexpr uint16_t BiosDataBytes = 256;
inline constexpr int VideoColumns = 80;  // the text screen's cells, each a character and an attribute
inline constexpr int VideoRows = 25;
inline constexpr uint16_t VideoBytes = 4096;  // 80 x 25 cells of two bytes, and 96 bytes more

// BIOS data area offsets the calculator and the machine share.
inline constexpr uint16_t KbdHead = 0x1A;      // word: offset of the next key word to read
inline constexpr uint16_t KbdTail = 0x1C;      // word: offset where the next key goes
inline constexpr uint16_t KbdRing = 0x1E;      // 16 key words
inline constexpr uint16_t CursorPage0 = 0x50;  // word: low byte column, high byte row (0-based)
inline constexpr uint16_t KbdStart = 0x80;     // word: offset of the ring's first word
inline constexpr uint16_t KbdEnd = 0x82;       // word: offset just past the ring's last word

uint8_t PeekByte(uint16_t segment, uint16_t offset);
void PokeByte(uint16_t segment, uint16_t offset, uint8_t value);
uint16_t PeekWord(uint16_t segment, uint16_t offset);  // little-endian, as the PC stores it
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);
// Block moves (the screen copy): bytes outside the area read as 0 or are dropped.
void CopyFromMemory(uint16_t segment, uint16_t offset, uint8_t* dst, uint16_t count);
void CopyToMemory(uint16_t segment, uint16_t offset, const uint8_t* src, uint16_t count);

// ---- BIOS ---------------------------------------------------------------------------------
// Interrupt 11h. Bits 4-5 are 11b for a monochrome display, 10b for colour.
uint16_t EquipmentWord();

// Interrupt 16h. A key word is the character byte (low) and the scan code (high).
bool KeyAvailable();     // function 01h: never blocks
uint16_t ReadKeyWord();  // function 00h: blocks until a key is there (without spinning)
// Blocks until a key is available, reading nothing; the same wait as ReadKeyWord's.
void WaitForKey();

// Interrupt 10h on display page 0, positions 0-based as the BIOS takes them.
void SetCursor(uint8_t column, uint8_t row);    // function 02h
void GetCursor(uint8_t& column, uint8_t& row);  // function 03h
void TeletypeOut(uint8_t ch);                   // function 0Eh; the calculator sends only the bell, 07h

void DelayMs(uint16_t milliseconds);

// ---- DOS ----------------------------------------------------------------------------------
// One line of code page 437 text on the console (the line end is the console's business).
void ConsoleWriteLine(const uint8_t* text, uint16_t length);

// The current directory as an absolute path ending in "/", NUL-terminated; false if it does
// not fit in capacity bytes.
bool CurrentDirectory(char* path, uint16_t capacity);
// The directory of the help files shipped with the program (installed, or the build tree's),
// ending in "/"; false if there is none or it does not fit.
bool DataDirectory(char* path, uint16_t capacity);

// Files are opened for reading only. A handle is 0 or more; -1 is a failed open.
int16_t FileOpenRead(const char* path);
int32_t FileRead(int16_t handle, uint8_t* buffer, int32_t count);  // bytes read, or -1
bool FileSeek(int16_t handle, uint32_t position);                  // from the start of the file
void FileClose(int16_t handle);

// ---- The resident-program kit -------------------------------------------------------------
using PlainHook = void (*)();
using FlagHook = void (*)(bool);

inline constexpr uint16_t PopupSlot = 2;
inline constexpr uint16_t ResidencySlot = 5;

void KitInit();                                    // every hook slot gets the kit's no-op
bool SetHook(PlainHook procedure, uint16_t slot);  // false for a slot above 5
bool SetHook(FlagHook procedure, uint16_t slot);
void SetStacks(const void* popupStack, const void* auxiliaryStack);
// The hot key GoResident's keys stand for, as the banner names it: "Alt C", unless the start
// chose another key (then such as "F12", "Shift F5", "Ctrl Alt C"); at most HotKeyNameLength
// characters of text, its count returned.
inline constexpr uint8_t HotKeyNameLength = 11;
uint8_t HotKeyName(uint8_t* text, uint8_t capacity);
// -1 when a copy with this 8-byte identity is resident, else 0; number gets the query's CX.
int16_t FindResident(const uint8_t identity[8], uint16_t& number);
// Returns only when nothing new goes resident: FFFFh on failure; ReArmed when the copy over
// this terminal, removed with End while its relay goes on, took this start as its own and is
// armed again; AlreadyResident when that copy turned out to be resident as it is.
inline constexpr uint16_t ReArmed = 1, AlreadyResident = 2;
uint16_t GoResident(uint8_t hotKeyScan, uint8_t shiftMask, uint16_t options, uint16_t paragraphs);
uint16_t RequestRelease(uint16_t number);  // 0 when the copy accepted the request

// What the copy keeps from one activation to the next. A resident program keeps its registers
// in its own memory, and there nothing needs doing: the terminal host is that program, and
// there ReadKept finds nothing and WriteKept does nothing. Inside tmux nothing of the copy runs
// between pop-ups, each a process of its own, so the machine keeps a few small parts of the
// calculator's state where the copy lives (the server) and gives them to the next activation,
// exactly as written. Parts are numbered 0 to KeptParts - 1, each at most KeptPartBytes.
inline constexpr uint8_t KeptParts = 16;
inline constexpr uint8_t KeptPartBytes = 32;
// At an activation's start: true when part holds exactly count bytes kept by an earlier
// activation of this copy (bytes then has them); false when nothing is kept there, or what is
// kept is not a part of that size (damaged, or written by something else), bytes untouched.
bool ReadKept(uint8_t part, uint8_t* bytes, uint8_t count);
// At an activation's end: the part's bytes for the activations to come. Part or count out of
// range are dropped. What End removes, the kit forgets with it.
void WriteKept(uint8_t part, const uint8_t* bytes, uint8_t count);

// The program's size in 16-byte paragraphs, as the kit keeps it resident.
uint16_t ProgramParagraphs();

// Ends the program with an exit code (a start that does not go resident).
[[noreturn]] void ExitProgram(int code);

// ---- The program's entry --------------------------------------------------------------------
// Before the start: the machine takes the arguments that are its own out of argv (and so
// decides what kind of copy this start makes), and returns the new argc.
int StartMachine(int argc, char** argv);

}  // namespace platform
