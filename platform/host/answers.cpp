// The answers to the host's questions, counted and taken out of the terminal's input.
#include "platform/host/answers.h"

#include <algorithm>
#include <cstring>

namespace platform::host {
namespace {

constexpr uint8_t Esc = 0x1B;
constexpr size_t Incomplete = ~size_t{0};
constexpr size_t LongestAnswer = 64;

bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }

// An answer's form at the front of p: ESC [ [?] parameters [$] final. Its length (the kind and
// numbers in a), 0 when it is none of the forms, Incomplete when its end has not come.
size_t Parse(const uint8_t* p, size_t n, Answer& a) {
  if (n < 2) return Incomplete;
  if (p[1] != '[') return 0;
  if (n < 3) return Incomplete;
  const bool mark = p[2] == '?';
  size_t j = mark ? 3 : 2;
  while (j < n && j < LongestAnswer && (Digit(p[j]) || p[j] == ';' || p[j] == '$')) ++j;
  if (j == n) return j < LongestAnswer ? Incomplete : 0;
  const uint8_t final = p[j];
  unsigned first = 0, second = 0;
  size_t k = mark ? 3 : 2;
  for (; k < j && Digit(p[k]); ++k) first = std::min(first * 10 + (p[k] - '0'), 100000u);
  const bool two = k < j && p[k] == ';';
  if (two)
    for (++k; k < j && Digit(p[k]); ++k) second = std::min(second * 10 + (p[k] - '0'), 100000u);
  a.first = first;
  a.second = second;
  const bool dollar = j > 0 && p[j - 1] == '$';
  if (!mark && final == 'R' && two && !dollar) {
    a.kind = Answer::Cursor;
  } else if (mark && final == 'u' && !dollar) {
    a.kind = Answer::KittyFlags;
  } else if (mark && final == 'y' && dollar && two) {
    a.kind = Answer::Mode;
  } else if (mark && final == 'c' && !dollar) {
    a.kind = Answer::Attributes;
  } else {
    return 0;
  }
  return j + 1;
}

}  // namespace

void Answers::Asked(const Questions& questions, int64_t nowMs) {
  Expire(nowMs);
  if (count_ == MaxBatches) Close();  // asked faster than answered: the oldest is given up
  batches_[count_++] = Batch{questions, nowMs};
}

void Answers::Expire(int64_t nowMs) {
  while (count_ > 0 && nowMs - batches_[0].askedMs > OutstandingMs) Close();
}

void Answers::Close() {
  std::memmove(batches_, batches_ + 1, sizeof(Batch) * static_cast<size_t>(count_ - 1));
  --count_;
}

bool Answers::Outstanding(int64_t nowMs) {
  Expire(nowMs);
  return count_ > 0;
}

size_t Answers::Take(uint8_t* p, size_t& count, int64_t nowMs, Handler take, void* user) {
  Expire(nowMs);
  size_t i = 0;
  bool took = false;
  while (count_ > 0 && i < count) {
    if (p[i] != Esc) {
      ++i;
      continue;
    }
    Answer a{};
    const size_t n = Parse(p + i, count - i, a);
    if (n == Incomplete) {
      // Bytes came since it was last seen where it grew, or follows an answer taken now.
      if (heldSince_ < 0 || took || count - i != heldLength_) {
        heldSince_ = nowMs;
        heldLength_ = count - i;
      }
      if (nowMs - heldSince_ < PartialMs) return i;
      heldSince_ = -1;  // it was not one: the user's, as it is
      return count;
    }
    if (n == 0) {
      ++i;
      continue;
    }
    // The oldest batch with a question of this kind left is the one answered; a device
    // attributes answer closes the oldest batch.
    int b = 0;
    for (; b < count_; ++b) {
      Questions& q = batches_[b].left;
      if (a.kind == Answer::Cursor && q.cursor > 0) {
        --q.cursor;
        break;
      }
      if (a.kind == Answer::KittyFlags && q.kitty > 0) {
        --q.kitty;
        break;
      }
      if (a.kind == Answer::Mode) {
        unsigned* m = std::find(q.modes, q.modes + 4, a.first);
        if (a.first != 0 && m != q.modes + 4) {
          *m = 0;
          break;
        }
      }
      if (a.kind == Answer::Attributes) break;
    }
    if (b == count_) {
      i += n;  // the application's own
      continue;
    }
    // Asked after the DA1 of every batch before it, answered before their answers: those
    // answers are not coming.
    for (; b > 0; --b) Close();
    a.tag = batches_[0].left.tag;
    if (a.kind == Answer::Attributes) Close();
    std::memmove(p + i, p + i + n, count - i - n);
    count -= n;
    took = true;
    take(a, user);
  }
  heldSince_ = -1;
  return count;
}

int Answers::WaitMs(int64_t nowMs) const {
  if (heldSince_ < 0) return -1;
  const int64_t left = heldSince_ + PartialMs - nowMs;
  return left > 0 ? static_cast<int>(left) + 1 : 0;
}

bool MaySpeakKitty(unsigned da1Class, const char* term) {
  if (da1Class >= 62) return true;
  // Terminals that speak it, by the TERM they set (alacritty answers as a VT102).
  static constexpr const char* Names[] = {"kitty", "foot", "wezterm", "ghostty", "alacritty", "contour", "rio"};
  if (!term) return false;
  for (const char* name : Names)
    if (std::strstr(term, name)) return true;
  return false;
}

}  // namespace platform::host
