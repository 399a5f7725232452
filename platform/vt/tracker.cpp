// The application's output followed byte by byte as libvterm's parser does (OutputTracker,
// shadow.h), for what the host needs beside the cells: the input modes, the real terminal's
// state (termstate.h), and what the shadow must handle around libvterm.
#include <cstdint>
#include <cstring>

#include "platform/vt/shadow.h"

namespace platform::vt {

// ---- Output tracker ---------------------------------------------------------------------------
// The states and transitions are libvterm's (0.1): C0 controls act inside sequences without
// ending them, CAN and SUB end any sequence, ESC starts one anew (inside a string it may be
// the string's terminator), and a byte that cannot continue a control sequence ends it.
namespace {

constexpr uint8_t Esc = 0x1B;

void SetPrivateMode(InputModes& m, unsigned mode, bool on) {
  const auto bit = [on](uint8_t& bits, uint8_t b) { bits = static_cast<uint8_t>(on ? bits | b : bits & ~b); };
  switch (mode) {
    case 1: m.applicationCursor = on; break;
    case 9: bit(m.mouse, 1); break;
    case 1000: bit(m.mouse, 2); break;
    case 1002: bit(m.mouse, 4); break;
    case 1003: bit(m.mouse, 8); break;
    case 1004: m.focusEvents = on; break;
    case 1005: bit(m.mouseEncoding, 1); break;
    case 1006: bit(m.mouseEncoding, 2); break;
    case 1015: bit(m.mouseEncoding, 4); break;
    case 2004: m.bracketedPaste = on; break;
    default: break;
  }
}

}  // namespace

void OutputTracker::Step(uint8_t b, InputModes& modes) {
  if (b == 0x00 || b == 0x7F) return;
  if (b == 0x18 || b == 0x1A) {
    state_ = State::Ground;
    return;
  }
  if (b == Esc) {
    state_ = state_ == State::String ? State::StringEscape : State::Escape;
    seqLength_ = 0;
    overflow_ = false;
    return;
  }
  if (b < 0x20) {
    if (state_ == State::String && b == 0x07) {
      state_ = State::Ground;
      return;
    }
    if (b == 0x0E) shift_ = 1;  // SO
    if (b == 0x0F) shift_ = 0;  // SI
    if (b == 0x0E || b == 0x0F) term_.Shift(b == 0x0E ? 1 : 0);
    return;
  }
  const auto keep = [&](uint8_t c) {
    if (seqLength_ < sizeof seq_)
      seq_[seqLength_++] = c;
    else
      overflow_ = true;
  };
  switch (state_) {
    case State::Ground:
    case State::String: return;
    case State::Discard:
      swallowed_ = events_ = true;
      if (b >= 0x40 && b <= 0x7E) state_ = State::Ground;  // its final byte ends it
      return;
    case State::StringEscape:
      if (b == '\\') {
        state_ = State::Ground;
        return;
      }
      state_ = State::Escape;
      [[fallthrough]];
    case State::Escape:
      if (b == 'P' || b == ']') {
        state_ = State::String;
      } else if (b == '[') {
        state_ = State::Csi;
        part_ = CsiPart::Leader;
        seqLength_ = 0;
        overflow_ = false;
        separators_ = 0;
      } else if (b >= 0x20 && b <= 0x2F) {
        keep(b);
      } else if (b >= 0x30 && b <= 0x7E) {
        EscapeDone(b, modes);
        state_ = State::Ground;
      }
      return;  // anything else leaves libvterm waiting in the escape
    case State::Csi:
      if (part_ == CsiPart::Leader) {
        if (b >= 0x3C && b <= 0x3F) {
          keep(b);
          return;
        }
        part_ = CsiPart::Params;
      }
      if (part_ == CsiPart::Params) {
        if ((b == ':' || b == ';') && ++separators_ > MaxSeparators) {
          // A terminal ignores what it has no room for; this sequence is dropped whole.
          state_ = State::Discard;
          swallowed_ = cancel_ = events_ = true;
          return;
        }
        if ((b >= '0' && b <= '9') || b == ':' || b == ';') {
          keep(b);
          return;
        }
        part_ = CsiPart::Intermediates;
      }
      if (b >= 0x20 && b <= 0x2F) {
        keep(b);
        return;
      }
      if (b >= 0x40 && b <= 0x7E) CsiDone(b, modes);
      state_ = State::Ground;  // the final byte, or one that broke the sequence
      return;
  }
}

size_t OutputTracker::Unfinished(uint8_t* out, size_t capacity) const {
  size_t n = 0;
  const auto put = [&](uint8_t b) {
    if (n < capacity) out[n++] = b;
  };
  switch (state_) {
    case State::Ground:
    case State::Discard:  // libvterm was given a CAN already
      return 0;
    case State::Escape:
    case State::Csi:
      put(Esc);
      if (state_ == State::Csi) put('[');
      for (uint8_t k = 0; k < seqLength_; ++k) put(seq_[k]);
      return n;
    case State::String:
    case State::StringEscape:
      put(Esc);
      put(']');
      if (state_ == State::StringEscape) put(Esc);
      return n;
  }
  return n;
}

void OutputTracker::EscapeDone(uint8_t final, InputModes& modes) {
  if (overflow_) return;
  const Pen before = term_.pen;
  term_.Escape(seq_, seqLength_, final);
  if (!(term_.pen == before)) penChanged_ = events_ = true;
  if (term_.justSaved >= 0 || term_.justRestored >= 0) events_ = true;
  if (seqLength_ == 0) {
    switch (final) {
      case '=': modes.applicationKeypad = true; break;
      case '>': modes.applicationKeypad = false; break;
      case 'n': shift_ = 2; break;  // LS2
      case 'o': shift_ = 3; break;  // LS3
      case 'N':
      case 'O': singleShift_ = true; break;  // SS2, SS3
      case 'c': {                            // a full reset, of the terminal's state and not of what the terminal is
        const bool hasAlt = term_.hasAlt;
        *this = OutputTracker{};
        term_.hasAlt = hasAlt;
        modes = InputModes{};
        reset_ = penChanged_ = events_ = true;
        break;
      }
      default: break;
    }
    return;
  }
  if (seqLength_ == 1 && seq_[0] == '#' && (final == '3' || final == '4' || final == '6'))
    lineAttribute_ = events_ = true;
  if (seqLength_ == 1 && seq_[0] >= '(' && seq_[0] <= '+') {
    ascii_[seq_[0] - '('] = final == 'B';
    if (seq_[0] == '(') g0Utf8_ = false;  // whatever it is now, it is no longer libvterm's UTF-8 default
  }
}

void OutputTracker::CsiDone(uint8_t final, InputModes& modes) {
  const uint8_t leader = seqLength_ > 0 && seq_[0] >= 0x3C ? seq_[0] : 0;
  size_t at = leader ? 1 : 0;
  // The intermediates, if any, end the sequence.
  size_t paramsEnd = at;
  while (paramsEnd < seqLength_ && seq_[paramsEnd] >= 0x30) ++paramsEnd;
  const bool intermediates = paramsEnd < seqLength_;
  if (final == 'b' && !leader && !intermediates) repeat_ = events_ = true;
  if (overflow_) return;
  if (final == 'm' && !leader && !intermediates) sgr_ = events_ = true;
  const Pen before = term_.pen;
  const bool wasAlt = term_.alt;
  term_.Csi(leader, seq_ + at, paramsEnd - at, seq_ + paramsEnd, seqLength_ - paramsEnd, final);
  if (!(term_.pen == before)) penChanged_ = events_ = true;
  if (term_.alt && !wasAlt) altEntered_ = events_ = true;
  if (term_.justSaved >= 0 || term_.justRestored >= 0 || term_.justSwitched != 0 || term_.switchIgnored) events_ = true;
  if (intermediates) {
    if (!leader && paramsEnd + 1 == seqLength_ && seq_[paramsEnd] == '"' && final == 'q') {
      protected_ = paramsEnd > at && seq_[at] == '1' && paramsEnd == at + 1;  // DECSCA
    } else if (!leader && paramsEnd == at && seq_[paramsEnd] == '!' && final == 'p') {
      modes.applicationCursor = false;  // DECSTR, as libvterm takes it
      modes.applicationKeypad = false;
    }
    return;
  }
  if (final != 'h' && final != 'l') return;
  if (leader && leader != '?') return;
  for (size_t k = at; k < paramsEnd; ++k)
    if (seq_[k] != ';' && (seq_[k] < '0' || seq_[k] > '9')) {
      // Parts of a parameter make no mode change here; libvterm would set the mode all the same.
      unshared_ = events_ = true;
      return;
    }
  const bool on = final == 'h';
  unsigned value = 0;
  bool digits = false;
  for (size_t i = at; i <= paramsEnd; ++i) {
    if (i < paramsEnd && seq_[i] >= '0' && seq_[i] <= '9') {
      if (value < 100000) value = value * 10 + (seq_[i] - '0');
      digits = true;
      continue;
    }
    if (i < paramsEnd && seq_[i] != ';') return;  // sub-parameters: not a mode change
    if (digits) {
      if (leader) {
        SetPrivateMode(modes, value, on);
        if (value == 69) margins_ = margins_ || on;  // once margins may be set, never plain again
      } else if (value == 4) {
        insert_ = on;
      }
    }
    value = 0;
    digits = false;
  }
}

}  // namespace platform::vt
