// Fixed-capacity, length-prefixed texts of code page 437 bytes: the strings of the calculator.
// Assignment and appending cut at the capacity; nothing is ever allocated.
#pragma once

#include <cstdint>

#include "platform/cp437.h"

namespace core {

// A view of bytes somebody else owns.
struct Chars {
  const uint8_t* data = nullptr;
  int16_t length = 0;

  constexpr Chars() = default;
  constexpr Chars(const uint8_t* d, int16_t n) : data(d), length(n) {}
  template <size_t N>
  constexpr Chars(const platform::Cp437Literal<N>& lit) : data(lit.bytes), length(static_cast<int16_t>(lit.length)) {}
  // A plain ASCII literal.
  template <size_t N>
  constexpr Chars(const char (&ascii)[N])
      : data(reinterpret_cast<const uint8_t*>(ascii)), length(static_cast<int16_t>(N - 1)) {}
  constexpr Chars Prefix(int16_t n) const { return {data, n < length ? (n < 0 ? int16_t{0} : n) : length}; }
  constexpr uint8_t operator[](int16_t i) const { return data[i]; }
};

constexpr bool operator==(Chars a, Chars b) {
  if (a.length != b.length) return false;
  for (int16_t i = 0; i < a.length; ++i)
    if (a.data[i] != b.data[i]) return false;
  return true;
}

template <int Capacity>
class Text {
  static_assert(Capacity >= 1 && Capacity <= 255);

 public:
  constexpr Text() = default;
  constexpr Text(Chars c) { Assign(c); }

  constexpr int16_t Length() const { return length_; }
  static constexpr int16_t Capacity_ = Capacity;
  constexpr bool Empty() const { return length_ == 0; }
  constexpr const uint8_t* Data() const { return bytes_; }
  constexpr Chars View() const { return {bytes_, length_}; }
  constexpr operator Chars() const { return View(); }

  // 0-based access; an index outside the text reads 0 and a write there is dropped.
  constexpr uint8_t operator[](int i) const { return i >= 0 && i < length_ ? bytes_[i] : 0; }
  constexpr void Set(int i, uint8_t c) {
    if (i >= 0 && i < length_) bytes_[i] = c;
  }

  constexpr void Clear() { length_ = 0; }
  constexpr void Assign(Chars c) {
    // The source may be a part of this text; it never starts before bytes_, so copying
    // forwards is safe.
    const int16_t n = c.length < Capacity ? (c.length < 0 ? int16_t{0} : c.length) : int16_t{Capacity};
    for (int16_t i = 0; i < n; ++i) bytes_[i] = c.data[i];
    length_ = n;
  }
  constexpr void Append(uint8_t c) {
    if (length_ < Capacity) bytes_[length_++] = c;
  }
  constexpr void Append(Chars c) {
    for (int16_t i = 0; i < c.length && length_ < Capacity; ++i) bytes_[length_++] = c.data[i];
  }
  // Cuts to at most n characters.
  constexpr void Truncate(int n) {
    if (n < 0) n = 0;
    if (n < length_) length_ = static_cast<int16_t>(n);
  }
  // Pads with c (a space by default) up to n characters, within the capacity.
  constexpr void PadTo(int n, uint8_t c = ' ') {
    while (length_ < n && length_ < Capacity) bytes_[length_++] = c;
  }
  // Deletes count characters from 0-based position pos.
  constexpr void Delete(int pos, int count) {
    if (pos < 0 || pos >= length_ || count <= 0) return;
    if (count > length_ - pos) count = length_ - pos;
    for (int i = pos; i + count < length_; ++i) bytes_[i] = bytes_[i + count];
    length_ = static_cast<int16_t>(length_ - count);
  }
  // 0-based position of the first c, or -1.
  constexpr int Find(uint8_t c) const {
    for (int i = 0; i < length_; ++i)
      if (bytes_[i] == c) return i;
    return -1;
  }

 private:
  int16_t length_ = 0;
  uint8_t bytes_[Capacity] = {};
};

template <int A, int B>
constexpr bool operator==(const Text<A>& a, const Text<B>& b) {
  return a.View() == b.View();
}
template <int A>
constexpr bool operator==(const Text<A>& a, Chars b) {
  return a.View() == b;
}

// The texts of the system: screen and entry texts hold at most 80 characters.
using Line = Text<80>;
using Label = Text<3>;

}  // namespace core
