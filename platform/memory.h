// The memory both machines share: the BIOS data area with its keyboard ring, and the text
// video buffer. The machines fill the ring (as the keyboard interrupt does) and read the video
// buffer to draw it; the calculator sees only machine.h.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace platform::memory {

extern uint8_t BiosData[BiosDataBytes];
extern uint8_t Video[VideoBytes];

// Which cells of video memory (a cell is a character and its attribute: byte offset / 2) the
// calculator has written since ForgetVideoWrites. PokeByte and CopyToMemory mark them; a copy
// of video memory taken with CopyFromMemory takes the marks along, and putting that copy back
// with CopyToMemory puts its marks back, so that a screen restored is again the application's
// where it was the application's when it was saved.
extern uint8_t VideoWritten[VideoBytes / 2];
// Every cell of video memory is the application's (the pop-up has just filled it).
void ForgetVideoWrites();

// Power-on contents: all zero, the cursor at (0,0), the keyboard ring set up as the BIOS does.
void ResetMemory();

// The ring of the BIOS data area, bounded by its start and end words (which the calculator may
// rewrite: offsets that make no ring are read as the standard one).
bool RingEmpty();
bool RingPush(uint16_t keyWord);  // false when full: the BIOS drops the key and beeps
uint16_t RingPop();               // 0 when empty
// The waiting key words in order, without taking them; returns the count written (at most max).
int RingContents(uint16_t* words, int max);
void RingClear();

// The whole-screen copies of video memory the calculator holds now (CopyFromMemory of the
// whole screen makes one, CopyToMemory of it from the same place ends it): 1 while the pop-up
// runs, 2 while the help viewer runs over it. ScreenSave(level) is the copy's place (0 the
// outermost), nullptr past the depth.
int ScreenSaveDepth();
const uint8_t* ScreenSave(int level);
void ForgetScreenSaves();

}  // namespace platform::memory
