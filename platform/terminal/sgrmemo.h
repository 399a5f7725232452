// SGR sequences met before, each with what it does to a pen (PenMasks): colourful output
// repeats a handful of sequences (a few thousand for a gradient), and one found here is applied
// without being parsed again. Four ways to a set. The table is reserved whole at the start and
// its memory touched only as sequences arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/terminal/termstate.h"

namespace platform::terminal {

class SgrMemo {
 public:
  // Parameter bytes a sequence may have to be kept; longer ones are parsed every time.
  static constexpr size_t MaxLength = 31;
  static constexpr uint32_t NoPen = 0xFFFFFFFFu;

  struct Key {
    uint64_t w[4];  // the parameter bytes in order, then 0s, their length + 1 in the last byte
    bool operator==(const Key&) const = default;
  };
  struct Entry {
    Key key;
    PenMasks masks;
    // Where the pen this sequence gave last time is in the shadow's pen table (or NoPen): a
    // guess, which its user checks before taking it.
    uint32_t pen;
    uint32_t unused;
  };
  static_assert(sizeof(Entry) == 72);

  SgrMemo() = default;
  ~SgrMemo() { std::free(entries_); }
  SgrMemo(const SgrMemo&) = delete;
  SgrMemo& operator=(const SgrMemo&) = delete;

  // Without memory for it every sequence is parsed, as one too long to keep is.
  void Open() {
    // calloc's fresh pages are the kernel's zero pages until written.
    if (!entries_) entries_ = static_cast<Entry*>(std::calloc(Sets * Ways, sizeof(Entry)));
  }

  // The SGR sequence with these parameter bytes (of which available can be read), found or
  // worked out and kept. The entry is good until the next call.
  Entry& Find(const uint8_t* params, size_t length, size_t available) {
    if (!entries_ || length > MaxLength) {
      scratch_ = Entry{{}, SgrMasks(params, length), NoPen, 0};
      return scratch_;
    }
    Key key;
#if defined(__SSE2__)
    if (available >= sizeof key.w) {
      // Both halves whole, what lies past the parameters masked away.
      const __m128i n = _mm_set1_epi8(static_cast<char>(length));
      const __m128i low = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      const __m128i high = _mm_add_epi8(low, _mm_set1_epi8(16));
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(params));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(params + 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&key.w[0]), _mm_and_si128(a, _mm_cmpgt_epi8(n, low)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&key.w[2]), _mm_and_si128(b, _mm_cmpgt_epi8(n, high)));
    } else
#endif
    {
      uint8_t bytes[sizeof key.w] = {};
      for (size_t k = 0; k < length; ++k) bytes[k] = params[k];
      std::memcpy(key.w, bytes, sizeof bytes);
    }
    (void)available;
    uint8_t last[8];
    std::memcpy(last, &key.w[3], 8);
    last[7] = static_cast<uint8_t>(length + 1);  // an entry never written has 0 there
    std::memcpy(&key.w[3], last, 8);
    uint64_t h = key.w[0] * 0x9E3779B97F4A7C15u ^ key.w[1] * 0xC2B2AE3D27D4EB4Fu ^ key.w[2] * 0x165667B19E3779F9u ^
                 key.w[3] * 0xD6E8FEB86659FD93u;
    h ^= h >> 32;
    Entry* set = &entries_[((h * 0x9E3779B97F4A7C15u) >> (64 - SetBits)) * Ways];
    for (int w = 0; w < Ways; ++w)
      if (set[w].key == key) return set[w];
    // A way taken at random: sequences that come round in turn, more of them than a set has
    // ways, then still find most of theirs.
    victim_ ^= victim_ << 13;
    victim_ ^= victim_ >> 17;
    victim_ ^= victim_ << 5;
    Entry& e = set[victim_ % Ways];
    e = Entry{key, SgrMasks(params, length), NoPen, 0};
    return e;
  }

 private:
  static constexpr int SetBits = 10, Ways = 4;
  static constexpr size_t Sets = size_t{1} << SetBits;
  Entry* entries_ = nullptr;
  Entry scratch_{};
  uint32_t victim_ = 0x2545F491u;
};

}  // namespace platform::terminal
