// Terminal key sequences and BIOS key words, both ways. The tables follow what xterm, tmux,
// rxvt and the Linux console send; modifiers arrive as xterm's parameter m (1 + Shift 1,
// Alt 2, Ctrl 4, Meta 8) and are resolved as the BIOS resolves them: Alt wins over Ctrl, Ctrl
// over Shift.
#include "platform/overlay/keys.h"

#include <cstdint>
#include <cstring>

#include "platform/cp437.h"

namespace platform::overlay {
namespace {

constexpr uint8_t Esc = 0x1B;
constexpr size_t LongestSequence = 32;  // a key sequence longer than this is garbage

// Keys of the cursor and editing block: the plain scan code and the Ctrl one (0: none).
struct EditKey {
  uint8_t plain, ctrl;
};
constexpr EditKey EditHome{0x47, 0x77}, EditUp{0x48, 0}, EditPgUp{0x49, 0x84}, EditLeft{0x4B, 0x73};
constexpr EditKey EditRight{0x4D, 0x74}, EditEnd{0x4F, 0x75}, EditDown{0x50, 0}, EditPgDn{0x51, 0x76};
constexpr EditKey EditIns{0x52, 0}, EditDel{0x53, 0};

// What a final byte (and for "~", its number) names: an F-key 1-12 or an editing key.
struct Named {
  uint8_t fkey;  // 1-12, or 0
  EditKey edit;  // when fkey is 0
};

// The tables below are read both ways: a sequence to its key word while the calculator is up,
// and a key word back to the first sequence that names it afterwards, so that what is typed
// for a key left over is what the decoder would take for that key.

// CSI <n> ~ : the key numbers of the vt220 function and editing keys.
struct TildeKey {
  uint8_t number;
  Named key;
};
// clang-format off
constexpr TildeKey TildeKeys[] = {
    {1, {0, EditHome}},  {2, {0, EditIns}},   {3, {0, EditDel}},   {4, {0, EditEnd}},
    {5, {0, EditPgUp}},  {6, {0, EditPgDn}},  {7, {0, EditHome}},  {8, {0, EditEnd}},
    {11, {1, {}}},       {12, {2, {}}},       {13, {3, {}}},       {14, {4, {}}},
    {15, {5, {}}},       {17, {6, {}}},       {18, {7, {}}},       {19, {8, {}}},
    {20, {9, {}}},       {21, {10, {}}},      {23, {11, {}}},      {24, {12, {}}},
};
// clang-format on

// CSI [1;m] <final> and SS3 <final>: cursor keys, Home, End, and F1-F4. Typed back, these
// come first: the short forms xterm sends.
struct FinalKey {
  uint8_t final;
  Named key;
};
// clang-format off
constexpr FinalKey FinalKeys[] = {
    {'A', {0, EditUp}},   {'B', {0, EditDown}}, {'C', {0, EditRight}}, {'D', {0, EditLeft}},
    {'H', {0, EditHome}}, {'F', {0, EditEnd}},  {'P', {1, {}}},        {'Q', {2, {}}},
    {'R', {3, {}}},       {'S', {4, {}}},
};
// clang-format on
constexpr uint8_t BackTabFinal = 'Z';  // CSI Z: Shift-Tab

// The banks of F1-F10 as the BIOS numbers them, each with xterm's modifier parameter that
// selects it (the editing keys have the plain and the Ctrl bank only).
struct Bank {
  uint8_t firstFkey;  // F1's scan code in the bank
  uint8_t modifier;   // 1: none
};
enum : uint8_t { PlainBank, ShiftBank, CtrlBank, AltBank };
constexpr Bank Banks[] = {{0x3B, 1}, {0x54, 2}, {0x5E, 5}, {0x68, 3}};

// SS3 keys of the keypad in application mode: the character each key types.
constexpr char KeypadFinals[] = "jklmnopqrstuvwxyX";
constexpr char KeypadChars[] = "*+,-./0123456789=";

// Single bytes that are keys with a scan code of their own; typed back, a key's first byte
// here is the one sent for it (Backspace as the application's erase character).
struct ControlByte {
  uint8_t byte;
  uint16_t word;
};
// clang-format off
constexpr ControlByte ControlBytes[] = {
    {0x0D, key::Enter}, {0x0A, key::Enter},  // 0Ah: the keypad's Enter under tmux
    {0x7F, key::Backspace}, {0x08, key::Backspace}, {0x09, key::Tab}, {0x20, key::Space},
    {0x00, 0x0300},  // Ctrl-2, as the PC gives Ctrl-@
};
// clang-format on

// The keys Alt combines with, and the scan code of each as the PC keyboard numbers it (Alt-C
// is 2Eh). ESC and the key is what a terminal sends with meta-sends-escape.
constexpr char AltChars[] = "abcdefghijklmnopqrstuvwxyz1234567890-=";
// clang-format off
constexpr uint8_t AltScans[sizeof AltChars - 1] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a-m
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n-z
    0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83,        // 1-9 0 - =
};
// clang-format on

constexpr Decoded Key(uint16_t word, size_t used) { return {Decoded::Key, word, used}; }
constexpr Decoded Drop(size_t used) { return {Decoded::Drop, 0, used}; }
constexpr Decoded Incomplete() { return {Decoded::Incomplete, 0, 0}; }

// The key word of a named key under xterm's modifier parameter, or 0 where the BIOS has none.
uint16_t Resolve(Named key, unsigned modifier) {
  const unsigned bits = modifier > 1 ? modifier - 1 : 0;
  const bool shift = bits & 1, alt = bits & (2 | 8), ctrl = bits & 4;
  // F11 and F12 came with the enhanced keyboard, whose keys only its own BIOS function reads:
  // the key function 00h waits for never gives them. They are named for the hot key alone.
  if (key.fkey > 10) return 0;
  if (key.fkey) {
    const Bank& bank = Banks[alt ? AltBank : ctrl ? CtrlBank : shift ? ShiftBank : PlainBank];
    return static_cast<uint16_t>((bank.firstFkey + key.fkey - 1) << 8);
  }
  if (alt) return 0;
  const uint8_t scan = ctrl ? key.edit.ctrl : key.edit.plain;
  return static_cast<uint16_t>(scan << 8);
}

uint16_t ControlKey(uint8_t b) {
  for (const ControlByte& c : ControlBytes)
    if (c.byte == b) return c.word;
  return b;  // other control characters and printable ones: no scan code can be told
}

// Kitty's keyboard protocol, CSI code[:alternates] [; modifiers[:event] [; text]] u, as the
// terminal sends keys while its disambiguation is on: Esc, and keys with Alt or Ctrl.
Decoded DecodeKitty(const uint8_t* p, size_t paramsEnd, size_t used) {
  unsigned code = 0, modifier = 1, event = 1;
  int field = 0, part = 0;
  for (size_t k = 2; k < paramsEnd; ++k) {
    const uint8_t c = p[k];
    if (c == ';') {
      ++field, part = 0;
      continue;
    }
    if (c == ':') {
      ++part;
      continue;
    }
    if (c < '0' || c > '9') return Drop(used);
    unsigned* target = field == 0 && part == 0   ? &code
                       : field == 1 && part == 0 ? &modifier
                       : field == 1 && part == 1 ? &event
                                                 : nullptr;
    if (target == &modifier && k > 2 && p[k - 1] == ';') modifier = 0;
    if (target == &event && p[k - 1] == ':') event = 0;
    if (target && *target < 2000000) *target = *target * 10 + (c - '0');
  }
  if (event == 3) return Drop(used);                                        // a key going up
  const unsigned bits = modifier > 1 ? (modifier - 1) & ~(64u | 128u) : 0;  // lock keys aside
  const bool shift = bits & 1, alt = bits & (2 | 8), ctrl = bits & 4;
  switch (code) {
    case 27: return Key(key::Esc, used);
    case 13: return Key(key::Enter, used);
    case 9: return Key(shift ? key::ShiftTab : key::Tab, used);
    case 127: return Key(key::Backspace, used);
    default: break;
  }
  // The keypad's keys, which the protocol numbers apart.
  static constexpr char KeypadCodes[] = "0123456789./*-+\r=";
  if (code >= 57399 && code < 57399 + sizeof KeypadCodes - 1) {
    const char ch = KeypadCodes[code - 57399];
    return Key(ch == '\r' ? key::Enter : static_cast<uint8_t>(ch), used);
  }
  if (code > 0x7E || code < 0x20) return Drop(used);
  if (alt) {
    const uint8_t scan = AltScan(static_cast<uint8_t>(code));
    return scan ? Key(static_cast<uint16_t>(scan << 8), used) : Drop(used);
  }
  // Ctrl and a letter as the control character a terminal without the protocol sends for it
  // (Ctrl-I is Tab, Ctrl-M Enter), so that both give the same key.
  if (ctrl) return code >= 'a' && code <= 'z' ? Key(ControlKey(static_cast<uint8_t>(code & 0x1F)), used) : Drop(used);
  return Key(ControlKey(static_cast<uint8_t>(code)), used);
}

Decoded DecodeSs3(const uint8_t* p, size_t n);

// CSI: ESC [ parameters intermediates final.
Decoded DecodeCsi(const uint8_t* p, size_t n) {
  if (n < 3) return Incomplete();
  if (p[2] == 'O') {  // terminology's F1-F4 with modifiers: ESC [ O modifier P..S, an SS3 after the [
    const Decoded d = DecodeSs3(p + 1, n - 1);
    return d.kind == Decoded::Incomplete ? d : Decoded{d.kind, d.word, d.used + 1};
  }
  if (p[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
    if (n < 4) return Incomplete();
    return p[3] >= 'A' && p[3] <= 'E' ? Key(static_cast<uint16_t>((0x3B + p[3] - 'A') << 8), 4) : Drop(4);
  }
  if (p[2] == 'M') return n < 6 ? Incomplete() : Drop(6);  // a mouse report in the old form
  size_t i = 2;
  while (i < n && p[i] >= 0x30 && p[i] <= 0x3F) ++i;
  const size_t paramsEnd = i;
  while (i < n && p[i] >= 0x20 && p[i] <= 0x2F) ++i;
  if (i >= LongestSequence) return Drop(i);
  if (i == n) return Incomplete();
  if (p[i] < 0x40 || p[i] > 0x7E) return Drop(i);  // broken off: drop what came of it
  const uint8_t final = p[i];
  const size_t used = i + 1;
  if (paramsEnd != i) return Drop(used);  // intermediates: no key has them
  if (final == 'u') return DecodeKitty(p, paramsEnd, used);
  // Up to two numeric parameters; a private marker or sub-parameters name no key here.
  unsigned params[2] = {0, 0};
  int count = 0;
  bool present[2] = {false, false};
  for (size_t k = 2; k < paramsEnd; ++k) {
    const uint8_t c = p[k];
    if (c == ';') {
      if (++count >= 2) return Drop(used);
      continue;
    }
    if (c < '0' || c > '9') return Drop(used);
    present[count] = true;
    if (params[count] < 1000) params[count] = params[count] * 10 + (c - '0');
  }
  const unsigned modifier = present[1] ? params[1] : 1;
  if (final == '~') {
    if (!present[0]) return Drop(used);
    for (const TildeKey& t : TildeKeys)
      if (t.number == params[0]) {
        const uint16_t w = Resolve(t.key, modifier);
        return w ? Key(w, used) : Drop(used);
      }
    return Drop(used);
  }
  if (final == BackTabFinal && paramsEnd == 2) return Key(key::ShiftTab, used);
  if (present[0] && params[0] != 1) return Drop(used);
  for (const FinalKey& f : FinalKeys)
    if (f.final == final) {
      const uint16_t w = Resolve(f.key, modifier);
      return w ? Key(w, used) : Drop(used);
    }
  return Drop(used);
}

// SS3: ESC O [modifier digits] final.
Decoded DecodeSs3(const uint8_t* p, size_t n) {
  size_t i = 2;
  unsigned modifier = 0;
  while (i < n && i < 4 && p[i] >= '0' && p[i] <= '9') modifier = modifier * 10 + (p[i++] - '0');
  if (i == n) return Incomplete();
  const uint8_t final = p[i];
  if (final < 0x40 || final > 0x7E) return Drop(i);
  const size_t used = i + 1;
  if (final == 'M') return Key(key::Enter, used);
  for (const FinalKey& f : FinalKeys)
    if (f.final == final) {
      const uint16_t w = Resolve(f.key, modifier ? modifier : 1);
      return w ? Key(w, used) : Drop(used);
    }
  for (size_t k = 0; KeypadFinals[k]; ++k)
    if (KeypadFinals[k] == final) return Key(static_cast<uint8_t>(KeypadChars[k]), used);
  return Drop(used);
}

// The length of the UTF-8 sequence a byte starts, or 0 for a byte that starts none.
size_t Utf8Length(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

}  // namespace

uint8_t AltScan(uint8_t ch) {
  const uint8_t lower = ch >= 'A' && ch <= 'Z' ? static_cast<uint8_t>(ch - 'A' + 'a') : ch;
  for (size_t i = 0; i < sizeof AltScans; ++i)
    if (static_cast<uint8_t>(AltChars[i]) == lower) return AltScans[i];
  return 0;
}

Decoded DecodeKey(const uint8_t* p, size_t n) {
  const uint8_t b = p[0];
  if (b == Esc) {
    if (n == 1) return Incomplete();
    const uint8_t c = p[1];
    if (c == '[') return DecodeCsi(p, n);
    if (c == 'O') return DecodeSs3(p, n);
    if (c >= 0x20 && c < 0x7F) {  // Alt and a key: what the terminal sends with meta-sends-escape
      const uint8_t scan = AltScan(c);
      return scan ? Key(static_cast<uint16_t>(scan << 8), 2) : Drop(2);
    }
    // Ctrl-Alt and a letter, ESC and the letter's control byte: the PC gives Alt and the letter
    // (Alt wins over Ctrl). A control byte that is a key of its own (Tab, Enter, Backspace)
    // stays that key, after an Esc.
    if (c >= 0x01 && c <= 0x1A && ControlKey(c) == c) return Key(static_cast<uint16_t>(AltScan('a' + c - 1) << 8), 2);
    return Key(key::Esc, 1);  // Esc, then the next byte on its own
  }
  if (b < 0x80) return Key(ControlKey(b), 1);
  const size_t length = Utf8Length(b);
  if (length == 0) return Drop(1);
  for (size_t k = 1; k < length; ++k) {
    if (k >= n) return Incomplete();
    if ((p[k] & 0xC0) != 0x80) return Drop(k);
  }
  size_t at = 0;
  const char32_t cp = DecodeUtf8(p, length, at);
  // Overlong forms (a space in four bytes), surrogates and what lies past Unicode are no
  // characters at all.
  const size_t shortest = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  if (shortest != length || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return Drop(length);
  const uint8_t ch = UnicodeToCp437(cp);
  if (ch == '?' && cp != U'?') return Drop(length);  // not a character of the screen's set
  // The pictures code page 437 shows for control codes (♪ is 0Dh) are no keys: typed, they
  // would act as the control (Enter).
  if (ch < 0x20 || ch == 0x7F) return Drop(length);
  return Key(ch, length);
}

size_t KeyDecoder::Feed(const uint8_t* bytes, size_t count, int64_t nowMs) {
  const size_t n = count < Room() ? count : Room();
  if (n == 0) return 0;
  std::memcpy(bytes_ + length_, bytes, n);
  length_ += n;
  lastArrival_ = nowMs;
  return n;
}

bool KeyDecoder::Next(uint16_t& word, int64_t nowMs) {
  while (length_ > 0) {
    Decoded d = DecodeKey(bytes_, length_);
    if (d.kind == Decoded::Incomplete) {
      const bool loneEsc = bytes_[0] == Esc && length_ == 1;
      if (!(loneEsc && loneEsc_ == LoneEsc::AtOnce) && nowMs - lastArrival_ < LoneEscMs && length_ < Capacity)
        return false;
      // Nothing more came: a lone Esc is the Esc key, anything else that stops short is noise.
      d = loneEsc ? Key(key::Esc, 1) : Drop(length_);
    }
    const size_t used = d.used ? d.used : 1;
    std::memmove(bytes_, bytes_ + used, length_ - used);
    length_ -= used;
    if (d.kind == Decoded::Key) {
      word = d.word;
      return true;
    }
  }
  return false;
}

int KeyDecoder::WaitMs(int64_t nowMs) const {
  if (length_ == 0) return -1;
  // Whole keys ahead of an incomplete tail are taken at once; only a tail that is all that is
  // left makes the caller wait.
  size_t at = 0;
  while (at < length_) {
    const Decoded d = DecodeKey(bytes_ + at, length_ - at);
    if (d.kind == Decoded::Incomplete) break;
    at += d.used ? d.used : 1;
  }
  if (at == length_ || at > 0) return -1;
  if (loneEsc_ == LoneEsc::AtOnce && length_ == 1 && bytes_[0] == Esc) return 0;
  const int64_t left = lastArrival_ + LoneEscMs - nowMs;
  return left > 0 ? static_cast<int>(left) : 0;
}

size_t KeyDecoder::TakeRaw(uint8_t* out, size_t capacity) {
  const size_t n = length_ < capacity ? length_ : capacity;
  std::memcpy(out, bytes_, n);
  std::memmove(bytes_, bytes_ + n, length_ - n);
  length_ -= n;
  return n;
}

size_t HotKeyScanner::Find(const uint8_t* bytes, size_t count, const kit::HotKey& hot, bool pasteMarked) {
  static constexpr uint8_t Marker[] = {Esc, '[', '2', '0', '0', '~'};  // '1' in place of the last '0' ends
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    if (!pasteMarked) {
      inPaste_ = false;
      matched_ = 0;
    } else {
      // Follow ESC [ 2 0 0 ~ (start) and ESC [ 2 0 1 ~ (end) across reads.
      const uint8_t want = matched_ == 4 ? (inPaste_ ? '1' : '0') : Marker[matched_];
      if (b == want) {
        if (++matched_ == sizeof Marker) {
          inPaste_ = !inPaste_;
          matched_ = 0;
        }
      } else {
        matched_ = b == Esc ? 1 : 0;
      }
    }
    if (inPaste_ || b != Esc || i + 1 >= count) continue;
    bool press = true;
    if (const size_t n = HotKeyAt(bytes + i, count - i, hot, press)) {
      length_ = n;
      press_ = press;
      return i;
    }
    // ESC and a key's sequence is that key with Alt (rxvt's form): its own ESC is no key.
    if (bytes[i + 1] == Esc && i + 2 < count && (bytes[i + 2] == '[' || bytes[i + 2] == 'O')) ++i;
  }
  return count;
}

namespace {

// xterm's modifier parameter (1 + the bits; kitty adds Caps Lock 64 and Num Lock 128, which
// change no key) as the hot key's bits, or 0xFF for one with more than Shift, Alt and Ctrl.
uint8_t HotModifiers(unsigned parameter) {
  if (parameter < 1) return 0xFF;
  const unsigned bits = (parameter - 1) & ~(64u | 128u);
  return bits & ~7u ? 0xFF : static_cast<uint8_t>(bits);
}

bool IsHotFkey(uint8_t fkey, unsigned modifier, const kit::HotKey& hot) {
  return fkey != 0 && fkey == hot.fkey && HotModifiers(modifier) == hot.mods;
}

// The F-key an SS3 sequence (ESC O [modifier] final) names, with its length, or 0.
size_t HotSs3(const uint8_t* p, size_t n, const kit::HotKey& hot) {
  size_t i = 2;
  unsigned modifier = 0;
  while (i < n && i < 4 && p[i] >= '0' && p[i] <= '9') modifier = modifier * 10 + (p[i++] - '0');
  if (i >= n) return 0;
  for (const FinalKey& f : FinalKeys)
    if (f.final == p[i]) return IsHotFkey(f.key.fkey, modifier ? modifier : 1, hot) ? i + 1 : 0;
  return 0;
}

}  // namespace

size_t HotKeyAt(const uint8_t* p, size_t n, const kit::HotKey& hot, bool& press) {
  press = true;
  if (n < 2 || p[0] != Esc) return 0;
  if (hot.ch != 0) {
    const uint8_t legacy = hot.mods & kit::HotKey::Ctrl ? static_cast<uint8_t>(hot.ch & 0x1F) : hot.ch;
    if (p[1] == legacy) return 2;
  }
  if (p[1] == Esc && (hot.mods & kit::HotKey::Alt) && hot.fkey != 0) {
    kit::HotKey plain = hot;
    plain.mods = static_cast<uint8_t>(hot.mods & ~kit::HotKey::Alt);
    const size_t inner = HotKeyAt(p + 1, n - 1, plain, press);
    return inner ? inner + 1 : 0;
  }
  if (p[1] == 'O') return HotSs3(p, n, hot);
  if (p[1] != '[' || n < 3) return 0;
  if (p[2] == 'O') {  // terminology's F1-F4 with modifiers: an SS3 after the [
    const size_t inner = HotSs3(p + 1, n - 1, hot);
    return inner ? inner + 1 : 0;
  }
  if (p[2] == '[')  // the Linux console's F1-F5
    return n >= 4 && p[3] >= 'A' && p[3] <= 'E' && IsHotFkey(static_cast<uint8_t>(p[3] - 'A' + 1), 1, hot) ? 4 : 0;
  // ESC [ then numbers split by ';' (fields) and ':' (parts), then the final byte.
  constexpr int Fields = 3, Parts = 3;
  unsigned v[Fields][Parts] = {};
  int parts[Fields] = {1, 0, 0};
  int field = 0, part = 0;
  size_t i = 2;
  for (; i < n && i < LongestSequence; ++i) {
    const uint8_t c = p[i];
    if (c >= '0' && c <= '9') {
      if (v[field][part] < 100000) v[field][part] = v[field][part] * 10 + (c - '0');
    } else if (c == ':') {
      if (++part >= Parts) return 0;
      parts[field] = part + 1;
    } else if (c == ';') {
      if (++field >= Fields) return 0;
      part = 0;
      parts[field] = 1;
    } else {
      break;
    }
  }
  if (i >= n || i >= LongestSequence) return 0;
  const uint8_t final = p[i];
  const unsigned modifier = field >= 1 ? v[1][0] : 1;
  // kitty's event type after the modifiers: 1 press, 2 repeat, 3 release; kitty defines no
  // other, so any other is not the hot key (nor a field of modifiers with more after it).
  const auto event = [&]() -> bool {
    if (parts[1] > 2) return false;
    const unsigned e = parts[1] > 1 ? v[1][1] : 1;
    press = e == 1;
    return e >= 1 && e <= 3;
  };
  if (final == 'u')  // kitty's CSI code[:alternates];modifiers[:event]u
    return hot.ch != 0 && field >= 1 && field <= 2 && v[0][0] == hot.ch && HotModifiers(modifier) == hot.mods && event()
               ? i + 1
               : 0;
  if (final == '~' && field == 2 && v[0][0] == 27)  // xterm's modifyOtherKeys CSI 27;modifiers;code~
    return hot.ch != 0 && parts[0] == 1 && parts[1] == 1 && parts[2] == 1 && v[2][0] == hot.ch &&
                   HotModifiers(modifier) == hot.mods
               ? i + 1
               : 0;
  if (field > 1 || parts[0] > 1 || !event()) return 0;
  if (final == '~') {
    for (const TildeKey& t : TildeKeys)
      if (t.number == v[0][0]) return IsHotFkey(t.key.fkey, modifier, hot) ? i + 1 : 0;
    return 0;
  }
  // CSI [1;modifiers] P..S, the F1-F4 of xterm with modifiers (and of kitty)
  if (i != 2 && v[0][0] != 1) return 0;
  for (const FinalKey& f : FinalKeys)
    if (f.final == final) return IsHotFkey(f.key.fkey, modifier, hot) ? i + 1 : 0;
  return 0;
}

void BurstMeter::Read(size_t count, int64_t nowMs, bool drained) {
  if (drained_ && nowMs - lastMs_ >= BurstQuietMs) total_ = 0;  // a quiet before it: a new burst
  total_ = count < SIZE_MAX - total_ ? total_ + count : SIZE_MAX;
  lastMs_ = nowMs;
  drained_ = drained;
}

size_t FindPressedHotKey(HotKeyScanner& scanner, const uint8_t* bytes, size_t count, const kit::HotKey& hot,
                         bool pasteMarked, size_t earlier, size_t waiting) {
  size_t from = 0;
  while (from < count) {
    const size_t at = from + scanner.Find(bytes + from, count - from, hot, pasteMarked);
    if (at == count) return count;
    const size_t end = at + scanner.Length();
    // The bytes around it; a sum that cannot overflow, as each part is held in memory or a
    // count the kernel gave.
    if (earlier + at + (count - end) + waiting <= KeyBurstBytes) return at;
    from = end;  // inside a burst: the application's bytes
  }
  return count;
}

namespace {

// Puts the bytes of a sequence together: ESC, an introducer, a number, a modifier, a final.
struct Sequence {
  uint8_t* out;
  size_t n = 0;
  void Put(uint8_t b) { out[n++] = b; }
  void Put(const char* s) {
    while (*s) Put(static_cast<uint8_t>(*s++));
  }
  void Number(unsigned v) {
    if (v >= 10) Number(v / 10);
    Put(static_cast<uint8_t>('0' + v % 10));
  }
};

// The sequence of a named key for word, under the first bank's modifier that gives it; 0 when
// no bank does.
size_t PutFinalKey(const FinalKey& f, uint16_t word, bool applicationCursor, Sequence& seq) {
  for (const Bank& bank : Banks) {
    if (Resolve(f.key, bank.modifier) != word) continue;
    if (bank.modifier != 1) {
      seq.Put("\x1b[1;");
      seq.Number(bank.modifier);
    } else {
      // F1-F4 are SS3 keys; the cursor keys are in the application's cursor-key mode.
      seq.Put(f.key.fkey || applicationCursor ? "\x1bO" : "\x1b[");
    }
    seq.Put(f.final);
    return seq.n;
  }
  return 0;
}

size_t PutTildeKey(const TildeKey& t, uint16_t word, Sequence& seq) {
  for (const Bank& bank : Banks) {
    if (Resolve(t.key, bank.modifier) != word) continue;
    seq.Put("\x1b[");
    seq.Number(t.number);
    if (bank.modifier != 1) {
      seq.Put(';');
      seq.Number(bank.modifier);
    }
    seq.Put('~');
    return seq.n;
  }
  return 0;
}

}  // namespace

size_t EncodeKeyWord(uint16_t word, bool applicationCursor, uint8_t eraseChar, uint8_t* out) {
  const uint8_t ch = static_cast<uint8_t>(word), scan = static_cast<uint8_t>(word >> 8);
  if (word == 0) return 0;  // (the banks a named key lacks resolve to 0)
  if (word == key::Backspace) {
    out[0] = eraseChar;
    return 1;
  }
  for (const ControlByte& c : ControlBytes)
    if (c.word == word) {
      out[0] = c.byte;
      return 1;
    }
  if (ch != 0) {
    if (ch < 0x80) {
      out[0] = ch;
      return 1;
    }
    return static_cast<size_t>(EncodeUtf8(Cp437ToUnicode[ch], reinterpret_cast<char*>(out)));
  }
  Sequence seq{out};
  if (word == key::ShiftTab) {
    seq.Put("\x1b[");
    seq.Put(BackTabFinal);
    return seq.n;
  }
  for (const FinalKey& f : FinalKeys)
    if (const size_t n = PutFinalKey(f, word, applicationCursor, seq)) return n;
  for (const TildeKey& t : TildeKeys)
    if (const size_t n = PutTildeKey(t, word, seq)) return n;
  for (size_t i = 0; i < sizeof AltScans; ++i)
    if (AltScans[i] == scan) {
      out[0] = Esc;
      out[1] = static_cast<uint8_t>(AltChars[i]);
      return 2;
    }
  return 0;
}

size_t TableKeyWords(uint16_t* words, size_t capacity) {
  size_t n = 0;
  const auto add = [&](uint16_t w) {
    if (w != 0 && n < capacity) words[n++] = w;
  };
  for (const Bank& bank : Banks) {
    for (const FinalKey& f : FinalKeys) add(Resolve(f.key, bank.modifier));
    for (const TildeKey& t : TildeKeys) add(Resolve(t.key, bank.modifier));
  }
  for (const ControlByte& c : ControlBytes) add(c.word);
  for (uint8_t scan : AltScans) add(static_cast<uint16_t>(scan << 8));
  add(key::ShiftTab);
  return n;
}

}  // namespace platform::overlay
