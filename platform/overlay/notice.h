// What a terminal too small for the calculator is told: the size it needs and the size it has,
// on one row of the screen.
#pragma once

#include <cstddef>

#include "platform/overlay/window.h"

namespace platform::overlay {

// "Quorvel needs 80x16; this window is 60x12"; returns its length.
size_t SizeNotice(int rows, int cols, char* text, size_t capacity);
// The same for a size given as text ("60x12", or a format that a multiplexer makes it of).
size_t SizeNotice(const char* size, char* text, size_t capacity);

// The notice in reverse video on the middle row of a frame of rows x cols cells, centred, cut
// at the right where the row is shorter; returns the row.
int PutNotice(const char* text, Cell* frame, int rows, int cols);

}  // namespace platform::overlay
