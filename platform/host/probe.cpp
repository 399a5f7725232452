/*
 * Turns the two cursor reports into a kind, judging the second first, because the first means
 * something only once the switch back is known to have restored Q.
 */
#include "platform/host/probe.h"

namespace platform::host {

AltScreenKind ReadAltScreenProbe(unsigned row1, unsigned col1, unsigned row2, unsigned col2) {
  const auto at = [](unsigned row, unsigned col, unsigned r, unsigned c) { return row == r && col == c; };
  if (at(row2, col2, 1, 1)) return AltScreenKind::None;
  if (!at(row2, col2, 2, 2)) return AltScreenKind::Unknown;
  if (at(row1, col1, 2, 2)) return AltScreenKind::SharedCursor;
  if (at(row1, col1, 1, 1)) return AltScreenKind::Homes;
  if (at(row1, col1, 3, 3)) return AltScreenKind::OwnCursor;
  return AltScreenKind::Unknown;
}

}  // namespace platform::host
