/*
 * Cuts the first whole secondary device attributes answer out of a buffer of terminal input, in
 * place, and returns its first number.
 */
#include "platform/host/gnuscreen.h"

#include <algorithm>
#include <cstring>

namespace platform::host {

int TakeSecondaryAttributes(uint8_t* bytes, size_t& length) {
  constexpr size_t MaxAnswer = 64;
  for (size_t i = 0; i + 3 < length; ++i) {
    if (bytes[i] != 0x1B || bytes[i + 1] != '[' || bytes[i + 2] != '>') continue;
    size_t j = i + 3;
    int first = 0;
    bool firstDone = false;
    // Digits after the first ';' are skipped: ESC [ > 83 ; 40500 ; 0 c gives 83.
    for (; j < length && j < i + MaxAnswer && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';'); ++j) {
      if (bytes[j] == ';')
        firstDone = true;
      else if (!firstDone)
        first = std::min(first * 10 + (bytes[j] - '0'), 100000);
    }
    if (j >= length || bytes[j] != 'c') continue;
    std::memmove(bytes + i, bytes + j + 1, length - j - 1);
    length -= j + 1 - i;
    return first;
  }
  return -1;
}

}  // namespace platform::host
