// The two help files as helpc writes them and the viewer reads them: everything here is what
// both sides must agree on, so it is written once. helpc is a plain host program, so this
// header stays free of the calculator's own types.
//
// Quorvel.HFX, the index: code page 437 text of IndexSize entries of three lines each: the
// topic's name (its first NameLength characters count), the 1-based byte position of its text
// in the topic file, and the number of related names heading that text. A line ends at CR,
// and one LF straight after it belongs to the line end; CtrlZ ends the file. An entry whose
// name is the single byte VacantMark is vacant.
//
// Quorvel.HFT, the text: read in records of RecordSize bytes. A topic's text runs from its
// position to the next TopicEnd; LineEnd ends each of its lines. Its first lines are the
// related names (at most MaxRelated count), then come the body lines, each of up to LineLength
// characters with colour codes counted, at most MaxLines of them. A colour code is Caret, an
// attribute number 0-255 and Caret again; a code that is no such number, two carets with
// nothing between for one, goes back to the line's starting colour. Whatever follows the last
// topic's end byte is filler up to a whole record. LineEnd and TopicEnd are therefore never
// characters of the text.
#pragma once

#include <cstdint>

namespace help {

inline constexpr int IndexSize = 200;
inline constexpr int NameLength = 19;
inline constexpr int LineLength = 60;
inline constexpr int MaxLines = 200;
inline constexpr int MaxRelated = 6;
inline constexpr int RecordSize = 1000;

inline constexpr uint8_t VacantMark = 255;
inline constexpr uint8_t LineEnd = 150;
inline constexpr uint8_t TopicEnd = 255;
inline constexpr uint8_t Caret = '^';
inline constexpr uint8_t CR = 13, LF = 10, CtrlZ = 26;

}  // namespace help
