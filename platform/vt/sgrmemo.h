// SGR sequences met before, each with what it does to a pen (PenMasks): colourful output
// repeats a handful of sequences (a few thousand for a gradient), and one found here is applied
// without being parsed again. Four ways to a set. The table is reserved whole at the start and
// its memory touched only as sequences arrive.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/vt/termstate.h"

namespace platform::vt {

class SgrMemo {
 public:
  // Parameter bytes a sequence may have to be kept; longer ones are parsed every time.
  static constexpr size_t MaxLength = 31;
  static constexpr uint32_t NoPen = 0xFFFFFFFFu;

  // A sequence found: what it does, and where the pen it gave last time is in the shadow's pen
  // table (or NoPen), a guess that its user checks before taking it and may change.
  struct Found {
    const PenMasks& masks;
    uint32_t& pen;
  };

  SgrMemo() = default;
  ~SgrMemo() {
    std::free(sets_);
    std::free(entries_);
  }
  SgrMemo(const SgrMemo&) = delete;
  SgrMemo& operator=(const SgrMemo&) = delete;

  // Without memory for it every sequence is parsed, as one too long to keep is. The tags are
  // calloc's fresh pages, the kernel's zero pages until written; an entry is read only where
  // its tag was written, so the entries are never cleared.
  void Open() {
    if (sets_) return;
    sets_ = static_cast<Set*>(std::calloc(Sets, sizeof(Set)));
    entries_ = static_cast<Entry*>(std::aligned_alloc(64, Sets * Ways * sizeof(Entry)));
    if (!sets_ || !entries_) {
      std::free(sets_);
      std::free(entries_);
      sets_ = nullptr;
      entries_ = nullptr;
    }
  }

  // The bytes reserved (touched only as sequences arrive).
  size_t Bytes() const { return sets_ ? Sets * sizeof(Set) + Sets * Ways * sizeof(Entry) : 0; }

  // The SGR sequence with these parameter bytes (of which available can be read), found or
  // worked out and kept. Good until the next call.
  Found Find(const uint8_t* params, size_t length, size_t available) {
    if (!sets_ || length > MaxLength) {
      scratch_.masks = SgrMasks(params, length);
      scratchPen_ = NoPen;
      return Found{scratch_.masks, scratchPen_};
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
    last[7] = static_cast<uint8_t>(length);
    std::memcpy(&key.w[3], last, 8);
    uint64_t h = key.w[0] * 0x9E3779B97F4A7C15u ^ key.w[1] * 0xC2B2AE3D27D4EB4Fu ^ key.w[2] * 0x165667B19E3779F9u ^
                 key.w[3] * 0xD6E8FEB86659FD93u;
    h = (h ^ (h >> 32)) * 0x9E3779B97F4A7C15u;
    const size_t set = static_cast<size_t>(h >> (64 - SetBits));
    const uint32_t tag = static_cast<uint32_t>(h) | 1;  // 0 is a way never used
    Set& ways = sets_[set];
    Entry* entries = &entries_[set * Ways];
#if defined(__SSE2__)
    unsigned hits = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(ways.tag)), _mm_set1_epi32(static_cast<int>(tag))))));
    for (; hits != 0; hits &= hits - 1) {
      const int w = std::countr_zero(hits);
      if (Same(entries[w].key, key)) return Found{entries[w].masks, ways.pen[w]};
    }
#else
    for (int w = 0; w < Ways; ++w)
      if (ways.tag[w] == tag && Same(entries[w].key, key)) return Found{entries[w].masks, ways.pen[w]};
#endif
    // A way taken at random: sequences that come round in turn, more of them than a set has
    // ways, then still find most of theirs.
    victim_ ^= victim_ << 13;
    victim_ ^= victim_ >> 17;
    victim_ ^= victim_ << 5;
    const int w = static_cast<int>(victim_ % Ways);
    entries[w] = Entry{key, SgrMasks(params, length)};
    ways.tag[w] = tag;
    ways.pen[w] = NoPen;
    return Found{entries[w].masks, ways.pen[w]};
  }

 private:
  struct Key {
    uint64_t w[4];  // the parameter bytes in order, then 0s, their length in the last byte
  };
  struct Entry {
    Key key;
    PenMasks masks;
  };
  static_assert(sizeof(Entry) == 64);
  static constexpr int SetBits = 10, Ways = 4;
  // The ways of a set side by side, so that a look-up reads their tags at once and then the
  // one entry a tag names.
  struct Set {
    uint32_t tag[Ways];  // bits of the key's hash
    uint32_t pen[Ways];
  };
  // Whole keys at once, without a branch for each word.
  static bool Same(const Key& a, const Key& b) {
    return ((a.w[0] ^ b.w[0]) | (a.w[1] ^ b.w[1]) | (a.w[2] ^ b.w[2]) | (a.w[3] ^ b.w[3])) == 0;
  }
  static constexpr size_t Sets = size_t{1} << SetBits;
  Set* sets_ = nullptr;
  Entry* entries_ = nullptr;
  Entry scratch_{};
  uint32_t scratchPen_ = NoPen;
  uint32_t victim_ = 0x2545F491u;
};

}  // namespace platform::vt
