// A table of values that cells refer to by index, each value kept once: the shadow's pens and
// its runs of extra code points. Index 0 is always T{}. The table is filled until it is full;
// then its owner marks the indexes still in use and Keep drops the rest, growing the table
// when much of it is still in use, so that a screen of distinct pens (a gradient in direct
// colour) fits and a long session of changing pens does not grow it without end. Indexes
// kept never change.
//
// T is compared and hashed as bytes: every byte of it must be set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace platform::vt {

template <typename T>
class Interned {
 public:
  static constexpr uint32_t Full = 0xFFFFFFFFu;
  static_assert(sizeof(T) % 4 == 0);

  Interned() { Reset(InitialCapacity); }

  // Everything dropped but T{}; capacity as at the start.
  void Clear() { Reset(InitialCapacity); }

  // The index of value, added if it is new; Full when there is no room (or no memory) for it.
  uint32_t Add(const T& value) {
    const uint32_t mask = static_cast<uint32_t>(slots_.size() - 1);
    uint32_t s = Hash(value) & mask;
    for (; slots_[s] != 0; s = (s + 1) & mask)
      if (Same(values_[slots_[s] - 1], value)) return slots_[s] - 1;
    uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
      values_[index] = value;
    } else if (values_.size() < capacity_) {
      index = static_cast<uint32_t>(values_.size());
      values_.push_back(value);  // within the capacity reserved: never allocates
    } else {
      return Full;
    }
    slots_[s] = index + 1;
    return index;
  }

  // Whether value is at index (a place remembered from before, checked): a dropped entry,
  // which holds T{}, holds nothing.
  bool Holds(uint32_t index, const T& value) const {
    return index < values_.size() && Same(values_[index], value) && (index == 0 || !Same(value, T{}));
  }
  const T& operator[](uint32_t index) const { return index < values_.size() ? values_[index] : values_[0]; }
  // Entries in use or free: the size of the marks Keep takes.
  size_t Size() const { return values_.size(); }
  size_t Capacity() const { return capacity_; }
  size_t Bytes() const { return capacity_ * sizeof(T) + slots_.size() * sizeof(uint32_t); }

  // Drops every entry whose mark is 0 (T{} stays); grows when more than a quarter stays (half,
  // once it is large), so that a table in steady use is collected once in many additions.
  void Keep(const std::vector<uint8_t>& used) {
    size_t live = 1;
    free_.clear();
    for (uint32_t i = static_cast<uint32_t>(values_.size()); i-- > 1;) {
      if (i < used.size() && used[i]) {
        ++live;
      } else {
        values_[i] = T{};
        free_.push_back(i);
      }
    }
    if (live * (capacity_ < LargeCapacity ? 4 : 2) > capacity_ && capacity_ < MaxCapacity) {
      try {
        const size_t grown = capacity_ * 2;
        values_.reserve(grown);
        free_.reserve(grown);
        slots_.assign(grown * 2, 0);
        capacity_ = grown;
      } catch (const std::bad_alloc&) {
        // Stays the size it is; what does not fit is drawn with the default pen.
      }
    }
    std::fill(slots_.begin(), slots_.end(), 0);
    const uint32_t mask = static_cast<uint32_t>(slots_.size() - 1);
    for (uint32_t i = 0; i < values_.size(); ++i) {
      if (i > 0 && !(i < used.size() && used[i])) continue;
      uint32_t s = Hash(values_[i]) & mask;
      while (slots_[s] != 0) s = (s + 1) & mask;
      slots_[s] = i + 1;
    }
  }

 private:
  static constexpr size_t InitialCapacity = 256;
  static constexpr size_t LargeCapacity = size_t{1} << 14;
  // Room for a distinct value in every cell of both screens of 300x200.
  static constexpr size_t MaxCapacity = size_t{1} << 17;

  static bool Same(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }
  // Multiplicative: one multiply a word, the high half taken, where every bit has reached.
  static uint32_t Hash(const T& value) {
    uint32_t words[sizeof(T) / 4];
    std::memcpy(words, &value, sizeof(T));
    uint64_t h = 0x243F6A8885A308D3u;
    for (uint32_t w : words) h = (h ^ w) * 0x9E3779B97F4A7C15u;
    return static_cast<uint32_t>(h >> 32);
  }

  void Reset(size_t capacity) {
    capacity_ = capacity;
    values_.clear();
    values_.reserve(capacity);
    free_.clear();
    free_.reserve(capacity);
    slots_.assign(capacity * 2, 0);
    values_.push_back(T{});
    slots_[Hash(T{}) & (slots_.size() - 1)] = 1;
  }

  size_t capacity_ = 0;
  std::vector<T> values_;
  std::vector<uint32_t> free_;   // indexes dropped, to be used again
  std::vector<uint32_t> slots_;  // open addressing: index + 1, 0 empty; twice the capacity
};

}  // namespace platform::vt
