// The terminal machine's keys: terminal bytes into BIOS key words while the calculator is up,
// the hot key out of the application's input, and key words back into bytes afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/overlay/keys.h"

namespace {

using namespace platform::overlay;

std::vector<uint16_t> DecodeAll(KeyDecoder& d, const std::string& bytes, int64_t now) {
  d.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now);
  std::vector<uint16_t> words;
  uint16_t w;
  while (d.Next(w, now)) words.push_back(w);
  return words;
}

// Every form a terminal sends for each key, with the BIOS word it must give.
TEST(KeyDecoder, SequencesTerminalsSend) {
  // clang-format off
  const struct {
    const char* bytes;
    uint16_t word;
  } cases[] = {
      // F1-F4: SS3, vt220 numbers, the Linux console, xterm modifiers.
      {"\x1bOP", 0x3B00}, {"\x1bOS", 0x3E00}, {"\x1b[11~", 0x3B00}, {"\x1b[14~", 0x3E00},
      {"\x1b[[A", 0x3B00}, {"\x1b[[E", 0x3F00}, {"\x1b[1;2P", 0x5400}, {"\x1b[1;3Q", 0x6900},
      {"\x1b[1;5S", 0x6100}, {"\x1bO2P", 0x5400},
      // terminology's modified F1-F4, an SS3 after the CSI: Alt-F1 .. Alt-F4, Shift-F2.
      {"\x1b[O3P", 0x6800}, {"\x1b[O3Q", 0x6900}, {"\x1b[O3R", 0x6A00}, {"\x1b[O3S", 0x6B00},
      {"\x1b[O2Q", 0x5500},
      // F5-F10 with Shift, Alt and Ctrl.
      {"\x1b[15~", 0x3F00}, {"\x1b[17~", 0x4000}, {"\x1b[21~", 0x4400}, {"\x1b[15;2~", 0x5800},
      {"\x1b[21;2~", 0x5D00}, {"\x1b[21;3~", 0x7100}, {"\x1b[18;5~", 0x6400},
      // Alt wins over Ctrl, Ctrl over Shift, as on the PC; Meta counts as Alt.
      {"\x1b[17;7~", 0x6D00}, {"\x1b[17;6~", 0x6300}, {"\x1b[17;9~", 0x6D00},
      // Cursor keys in both modes, Home and End in every form.
      {"\x1b[A", 0x4800}, {"\x1bOB", 0x5000}, {"\x1b[C", 0x4D00}, {"\x1bOD", 0x4B00},
      {"\x1b[H", 0x4700}, {"\x1bOH", 0x4700}, {"\x1b[1~", 0x4700}, {"\x1b[7~", 0x4700},
      {"\x1b[F", 0x4F00}, {"\x1bOF", 0x4F00}, {"\x1b[4~", 0x4F00}, {"\x1b[8~", 0x4F00},
      {"\x1b[1;5D", 0x7300}, {"\x1b[1;2A", 0x4800},
      // Editing keys.
      {"\x1b[2~", 0x5200}, {"\x1b[3~", 0x5300}, {"\x1b[5~", 0x4900}, {"\x1b[6~", 0x5100},
      {"\x1b[Z", 0x0F00},
      // Plain keys: Enter (and tmux's keypad Enter), both Backspaces, Tab, space, characters.
      {"\r", 0x1C0D}, {"\n", 0x1C0D}, {"\x7f", 0x0E08}, {"\x08", 0x0E08}, {"\t", 0x0F09},
      {" ", 0x3920}, {"7", '7'}, {"+", '+'}, {"\x03", 0x0003},
      // The keypad in application mode types its characters.
      {"\x1bOp", '0'}, {"\x1bOy", '9'}, {"\x1bOk", '+'}, {"\x1bOM", 0x1C0D}, {"\x1bOn", '.'},
      // Alt and a letter or digit, as meta-sends-escape gives them; Alt-C is the hot key's word.
      {"\x1b" "c", 0x2E00}, {"\x1b" "C", 0x2E00}, {"\x1b" "a", 0x1E00}, {"\x1b" "1", 0x7800},
      // UTF-8 characters of code page 437.
      {"\xc3\xa9", 0x82}, {"\xc2\xbd", 0xAB},
  };
  // clang-format on
  for (const auto& c : cases) {
    KeyDecoder d;
    const std::vector<uint16_t> words = DecodeAll(d, c.bytes, 0);
    ASSERT_EQ(words.size(), 1u) << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(words[0], c.word) << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(d.Held(), 0u);
  }
}

// Sequences no key of the PC gives, and reports a terminal may send, vanish whole: not one of
// their bytes reaches the calculator as a key.
TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
  // clang-format off
  const char* cases[] = {
      "\x1b[23~",          // F11
      "\x1b[99~",          // no such key
      "\x1b[1;3A",         // Alt-Up: not in the BIOS's table
      "\x1b[<0;12;5M",     // an SGR mouse report
      "\x1b[M !!",         // an old-style mouse report, with its three bytes
      "\x1b[I",            // focus in
      "\x1b[200~",         // a paste marker
      "\x1b[2;4:3~",       // sub-parameters
      "\x1b[ q",           // an intermediate byte
      "\x1bOz",            // SS3 with an unknown final
      "\x1b]",             // Alt and a character that names no key
      "\xe2\x82\xac",      // the euro sign: not in code page 437
      "\xff",              // not UTF-8
      "\xf0\x80\x80\xa0",  // a space in four bytes: overlong, not UTF-8
      "\xed\xa0\x80",      // a surrogate
      "\xe2\x99\xaa",      // a note: code page 437 has it, as the picture of 0Dh, which is Enter
  };
  // clang-format on
  for (const char* c : cases) {
    KeyDecoder d;
    const std::vector<uint16_t> words = DecodeAll(d, std::string(c) + "5", 0);
    ASSERT_EQ(words.size(), 1u) << testing::PrintToString(std::string(c));
    EXPECT_EQ(words[0], '5') << testing::PrintToString(std::string(c));
  }
}

TEST(KeyDecoder, LoneEscIsKnownByTheGapAfterIt) {
  KeyDecoder d;
  EXPECT_TRUE(DecodeAll(d, "\x1b", 1000).empty());
  EXPECT_EQ(d.WaitMs(1000), LoneEscMs);
  EXPECT_EQ(d.WaitMs(1000 + LoneEscMs - 10), 10);
  uint16_t w = 0;
  EXPECT_FALSE(d.Next(w, 1000 + LoneEscMs - 1));
  EXPECT_TRUE(d.Next(w, 1000 + LoneEscMs));
  EXPECT_EQ(w, 0x011B);
  EXPECT_EQ(d.Held(), 0u);
  EXPECT_EQ(d.WaitMs(5000), -1);
}

// From tmux, which has waited for the quiet itself, a lone Esc is the key at once; the start
// of any other sequence still waits for its rest.
TEST(KeyDecoder, LoneEscAtOnceWhereTheQuietIsWaitedForAlready) {
  KeyDecoder d(LoneEsc::AtOnce);
  EXPECT_EQ(DecodeAll(d, "\x1b", 1000), std::vector<uint16_t>{0x011B});
  EXPECT_EQ(d.WaitMs(1000), -1);
  EXPECT_EQ(DecodeAll(d, "\x1b\x1b", 1000), (std::vector<uint16_t>{0x011B, 0x011B}));
  EXPECT_TRUE(DecodeAll(d, "\x1b[1", 2000).empty());
  EXPECT_EQ(d.WaitMs(2000), LoneEscMs);
  EXPECT_EQ(DecodeAll(d, ";2A", 2010), std::vector<uint16_t>{0x4800});
  EXPECT_TRUE(DecodeAll(d, "\xc3", 3000).empty());
  EXPECT_EQ(DecodeAll(d, "\xa9", 3010), std::vector<uint16_t>{0x82});
}

// A sequence split between reads is put together when its rest arrives in time.
TEST(KeyDecoder, SplitReadsJoin) {
  KeyDecoder d;
  EXPECT_TRUE(DecodeAll(d, "\x1b", 0).empty());
  EXPECT_TRUE(DecodeAll(d, "[1", 20).empty());
  EXPECT_TRUE(DecodeAll(d, "5;2", 40).empty());  // the wait runs from the last byte
  EXPECT_EQ(DecodeAll(d, "~", 80), std::vector<uint16_t>{0x5800});
  EXPECT_TRUE(DecodeAll(d, "\xc3", 100).empty());
  EXPECT_EQ(DecodeAll(d, "\xa9", 120), std::vector<uint16_t>{0x82});
}

TEST(KeyDecoder, SequenceThatStopsShortIsDroppedAfterTheWait) {
  KeyDecoder d;
  EXPECT_TRUE(DecodeAll(d, "\x1b[1;", 0).empty());
  uint16_t w;
  EXPECT_FALSE(d.Next(w, LoneEscMs));  // dropped, and nothing typed
  EXPECT_EQ(d.Held(), 0u);
  EXPECT_EQ(DecodeAll(d, "8", LoneEscMs + 1), std::vector<uint16_t>{'8'});
}

// Keys typed quickly after each other arrive in one read; each is its own key, and an Esc in
// front of an Esc is a key of its own.
TEST(KeyDecoder, KeysTypedTogether) {
  KeyDecoder d;
  const std::vector<uint16_t> expected = {'1', '2', 0x3B00, 0x011B, 0x4800, 0x1C0D};
  EXPECT_EQ(DecodeAll(d, "12\x1bOP\x1b\x1b[A\r", 0), expected);
}

TEST(KeyDecoder, FeedTakesOnlyWhatFitsAndGivesRawBytesBack) {
  KeyDecoder d;
  const std::string big(KeyDecoder::Capacity + 10, 'x');
  EXPECT_EQ(d.Feed(reinterpret_cast<const uint8_t*>(big.data()), big.size(), 0), KeyDecoder::Capacity);
  uint16_t w;
  ASSERT_TRUE(d.Next(w, 0));
  EXPECT_EQ(w, 'x');
  uint8_t raw[KeyDecoder::Capacity];
  EXPECT_EQ(d.TakeRaw(raw, sizeof raw), KeyDecoder::Capacity - 1);
  EXPECT_EQ(d.Held(), 0u);
}

TEST(HotKey, FoundOnlyAsEscAndItsLetterTogether) {
  const auto find = [](HotKeyScanner& s, const std::string& bytes, bool paste = false) {
    return s.Find(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), platform::kit::HotKey{}, paste);
  };
  HotKeyScanner s;
  EXPECT_EQ(find(s,
                 "ls\x1b"
                 "c12"),
            2u);
  EXPECT_EQ(find(s, "\x1b"), 1u);  // an Esc of the application's own: not held back
  EXPECT_EQ(find(s, "c"), 1u);     // and its letter in the next read is a plain c
  EXPECT_EQ(find(s,
                 "\x1b"
                 "C"),
            2u);                       // Alt-Shift-C is not the hot key
  EXPECT_EQ(find(s, "\x1b[?6c"), 5u);  // a c ending a sequence
  EXPECT_EQ(find(s,
                 "\x1b\x1b"
                 "c"),
            1u);
}

// The hot key in the forms of the keyboard protocols an application may turn on; every other
// key of those protocols is the application's.
TEST(HotKey, RicherKeyboardProtocols) {
  constexpr bool Found = true, Missed = false;
  // clang-format off
  const struct {
    const char* before;  // bytes ahead of it
    const char* bytes;
    bool found;
    bool press;
  } cases[] = {
      {"", "\x1b[99;3u", Found, true},       // kitty
      {"ab", "\x1b[99;3:1u", Found, true},   // with event types: going down
      {"", "\x1b[99;3:2u", Found, false},    // repeat
      {"", "\x1b[99;3:3u", Found, false},    // release
      {"", "\x1b[99;67u", Found, true},      // Caps Lock on
      {"", "\x1b[99;131u", Found, true},     // Num Lock on
      {"", "\x1b[99:67;3u", Found, true},    // with the shifted key
      {"", "\x1b[99;3;99u", Found, true},    // with the text
      {"x", "\x1b[27;3;99~", Found, true},   // xterm's modifyOtherKeys
      {"", "\x1b[99;5u", Missed, true},      // Ctrl-C
      {"", "\x1b[99;4u", Missed, true},      // Alt-Shift-C
      {"", "\x1b[99u", Missed, true},        // plain c
      {"", "\x1b[98;3u", Missed, true},      // Alt-B
      {"", "\x1b[27;5;99~", Missed, true},   // Ctrl-C
      {"", "\x1b[27;3;98~", Missed, true},   // Alt-B
      {"", "\x1b[1;3u", Missed, true},
      {"", "\x1b[99;3", Missed, true},       // cut short
      {"", "\x1b[99;3:9u", Missed, true},    // event types kitty does not define
      {"", "\x1b[99;3:4u", Missed, true},
      {"", "\x1b[99;3:0u", Missed, true},
      {"", "\x1b[99;3:u", Missed, true},
      {"", "\x1b[99;3:1:1u", Missed, true},  // a third part to the modifiers
      {"", "\x1b[99;3:99999999999u", Missed, true},
  };
  // clang-format on
  for (const auto& c : cases) {
    HotKeyScanner s;
    const std::string before = c.before, bytes = before + c.bytes;
    const size_t at =
        s.Find(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), platform::kit::HotKey{}, false);
    EXPECT_EQ(at, c.found ? before.size() : bytes.size()) << testing::PrintToString(bytes);
    if (c.found && at == before.size()) {
      EXPECT_EQ(s.Length(), bytes.size() - at) << testing::PrintToString(bytes);
      EXPECT_EQ(s.Press(), c.press) << testing::PrintToString(bytes);
    }
  }
}

// While the calculator is up over a terminal with kitty's protocol, its disambiguation is on:
// Esc, and keys with Alt or Ctrl, arrive as CSI u.
TEST(KeyDecoder, KittyDisambiguatedKeys) {
  // clang-format off
  const struct {
    const char* bytes;
    int word;  // -1: dropped
  } cases[] = {
      {"\x1b[27u", key::Esc},       {"\x1b[27;1u", key::Esc},      {"\x1b[13u", key::Enter},
      {"\x1b[9;2u", key::ShiftTab}, {"\x1b[127u", key::Backspace}, {"\x1b[99;3u", key::AltC},
      {"\x1b[99;67u", key::AltC},   {"\x1b[120;3u", 0x2D00},       {"\x1b[97;5u", 0x01},
      {"\x1b[105;5u", key::Tab},    {"\x1b[109;5u", key::Enter},
      {"\x1b[57400u", '1'},         {"\x1b[57409u", '.'},          {"\x1b[57414u", key::Enter},
      {"\x1b[99;3:3u", -1},         {"\x1b[59;5u", -1},            {"\x1b[1000000u", -1},
  };
  // clang-format on
  for (const auto& c : cases) {
    KeyDecoder d;
    const std::vector<uint16_t> words = DecodeAll(d, c.bytes, 0);
    if (c.word < 0) {
      EXPECT_TRUE(words.empty()) << testing::PrintToString(std::string(c.bytes));
    } else {
      ASSERT_EQ(words.size(), 1u) << testing::PrintToString(std::string(c.bytes));
      EXPECT_EQ(words[0], c.word) << testing::PrintToString(std::string(c.bytes));
    }
  }
}

// --key's names, as tmux reads them, and what the program makes of them: tmux's own spelling
// back (the binding's name), the banner's, and the key the terminal is watched for.
TEST(HotKeyName, ReadAsTmuxReadsKeyNames) {
  using platform::kit::HotKey;
  // clang-format off
  const struct {
    const char* name;
    const char* canonical;  // nullptr: refused
    const char* label;
    uint8_t ch, fkey, mods;
  } cases[] = {
      {"M-c", "M-c", "Alt C", 'c', 0, HotKey::Alt},
      {"m-k", "M-k", "Alt K", 'k', 0, HotKey::Alt},
      {"A-z", "M-z", "Alt Z", 'z', 0, HotKey::Alt},
      {"C-M-c", "C-M-c", "Ctrl Alt C", 'c', 0, HotKey::Ctrl | HotKey::Alt},
      {"M-C-c", "C-M-c", "Ctrl Alt C", 'c', 0, HotKey::Ctrl | HotKey::Alt},
      {"M-1", "M-1", "Alt 1", '1', 0, HotKey::Alt},
      {"M-0", "M-0", "Alt 0", '0', 0, HotKey::Alt},
      {"F1", "F1", "F1", 0, 1, 0},
      {"F12", "F12", "F12", 0, 12, 0},
      {"f10", "F10", "F10", 0, 10, 0},
      {"S-F12", "S-F12", "Shift F12", 0, 12, HotKey::Shift},
      {"M-F5", "M-F5", "Alt F5", 0, 5, HotKey::Alt},
      {"C-F3", "C-F3", "Ctrl F3", 0, 3, HotKey::Ctrl},
      // Keys a terminal sends in forms that are an application's too, or not at all, and keys
      // the PC's key word cannot tell apart.
      {"c", nullptr, "", 0, 0, 0},        {"C-c", nullptr, "", 0, 0, 0},   {"M-C", nullptr, "", 0, 0, 0},
      {"S-M-c", nullptr, "", 0, 0, 0},    {"C-M-1", nullptr, "", 0, 0, 0}, {"C-S-F12", nullptr, "", 0, 0, 0},
      {"F13", nullptr, "", 0, 0, 0},      {"F0", nullptr, "", 0, 0, 0},    {"F", nullptr, "", 0, 0, 0},
      {"M-", nullptr, "", 0, 0, 0},       {"", nullptr, "", 0, 0, 0},      {"X-c", nullptr, "", 0, 0, 0},
      {"M-cc", nullptr, "", 0, 0, 0},     {"M-Enter", nullptr, "", 0, 0, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    HotKey key;
    const bool ok = platform::kit::ParseHotKey(c.name, key);
    EXPECT_EQ(ok, c.canonical != nullptr) << c.name;
    if (!ok) {
      EXPECT_STREQ(key.name, "M-c") << c.name;  // left as it was
      continue;
    }
    EXPECT_STREQ(key.name, c.canonical) << c.name;
    EXPECT_STREQ(key.label, c.label) << c.name;
    EXPECT_LE(std::strlen(key.label), 11u) << c.name;  // room on the banner's line
    EXPECT_EQ(key.ch, c.ch) << c.name;
    EXPECT_EQ(key.fkey, c.fkey) << c.name;
    EXPECT_EQ(key.mods, c.mods) << c.name;
  }
}

// A chosen hot key in every form a terminal may send it, and the near keys that are not it.
TEST(HotKey, EachFormOfTheChosenKey) {
  constexpr bool Found = true, Missed = false;
  // clang-format off
  const struct {
    const char* key;
    const char* bytes;
    bool found;
    bool press;
  } cases[] = {
      {"C-M-c", "\x1b\x03", Found, true},             // legacy: ESC and Ctrl-C's byte
      {"C-M-c", "\x1b[99;7u", Found, true},           // kitty
      {"C-M-c", "\x1b[99;7:3u", Found, false},        // its release
      {"C-M-c", "\x1b[27;7;99~", Found, true},        // modifyOtherKeys
      {"C-M-c", "\x1b" "c", Missed, true},            // Alt-C alone
      {"C-M-c", "\x1b[99;3u", Missed, true},
      {"C-M-c", "\x03", Missed, true},                // Ctrl-C alone
      {"M-c", "\x1b\x03", Missed, true},
      {"M-c", "\x1b[99;7u", Missed, true},
      {"M-c", "\x1b[27;7;99~", Missed, true},
      {"M-7", "\x1b" "7", Found, true},
      {"M-7", "\x1b[55;3u", Found, true},
      {"M-7", "\x1b[27;3;55~", Found, true},
      {"F12", "\x1b[24~", Found, true},               // xterm, and every vt220-like terminal
      {"F12", "\x1b[24;1:1~", Found, true},           // kitty's with event types
      {"F12", "\x1b[24;1:3~", Found, false},
      {"F12", "\x1b[24;2~", Missed, true},            // Shift-F12
      {"F12", "\x1b[24;5~", Missed, true},
      {"F12", "\x1b[23~", Missed, true},              // F11
      {"F12", "\x1b[24", Missed, true},               // cut short
      {"F12", "\x1b\x1b[24~", Missed, true},          // Alt-F12 as rxvt sends it
      {"F12", "\x1b[24;3;1~", Missed, true},
      {"S-F12", "\x1b[24;2~", Found, true},
      {"S-F12", "\x1b[24;66~", Found, true},          // Caps Lock on
      {"M-F12", "\x1b[24;3~", Found, true},
      {"M-F12", "\x1b\x1b[24~", Found, true},
      {"C-F12", "\x1b[24;5~", Found, true},
      {"M-F12", "\x1b[24;9~", Missed, true},          // Meta (or kitty's Super) is not Alt here
      {"F1", "\x1bOP", Found, true},                  // SS3
      {"F1", "\x1b[11~", Found, true},                // vt220's number
      {"F1", "\x1b[P", Found, true},                  // kitty's
      {"F1", "\x1b[[A", Found, true},                 // the Linux console
      {"F1", "\x1bOQ", Missed, true},                 // F2
      {"S-F1", "\x1b[1;2P", Found, true},             // xterm
      {"S-F1", "\x1bO2P", Found, true},               // older xterms
      {"S-F1", "\x1b[O2P", Found, true},              // terminology
      {"S-F1", "\x1bOP", Missed, true},
      {"C-F3", "\x1b[1;5R", Found, true},
      {"C-F3", "\x1b[13;5~", Found, true},
      {"C-F3", "\x1b[1;5R" "x", Found, true},
      {"C-F3", "\x1b[2;5R", Missed, true},            // a cursor report, not a key
      {"F5", "\x1b[15~", Found, true},
      {"F5", "\x1b[[E", Found, true},
      {"M-F5", "\x1b[15;3~", Found, true},
  };
  // clang-format on
  for (const auto& c : cases) {
    platform::kit::HotKey hot;
    ASSERT_TRUE(platform::kit::ParseHotKey(c.key, hot)) << c.key;
    HotKeyScanner s;
    const std::string bytes = std::string("ab") + c.bytes;
    const size_t at = s.Find(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), hot, false);
    const std::string what = std::string(c.key) + " " + testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(at, c.found ? 2u : bytes.size()) << what;
    if (c.found && at == 2) {
      EXPECT_EQ(s.Length(), std::strlen(c.bytes) - (c.bytes[std::strlen(c.bytes) - 1] == 'x')) << what;
      EXPECT_EQ(s.Press(), c.press) << what;
    }
  }
}

// The paste rule holds for every hot key: a function key inside a long burst is the
// application's.
TEST(HotKey, AFunctionKeyInsideALongBurstIsTheApplications) {
  platform::kit::HotKey hot;
  ASSERT_TRUE(platform::kit::ParseHotKey("F12", hot));
  const std::string alone = "\x1b[24~", burst = std::string(40, 'x') + "\x1b[24~";
  HotKeyScanner s;
  EXPECT_EQ(FindPressedHotKey(s, reinterpret_cast<const uint8_t*>(alone.data()), alone.size(), hot, false, 0, 0), 0u);
  EXPECT_EQ(FindPressedHotKey(s, reinterpret_cast<const uint8_t*>(burst.data()), burst.size(), hot, false, 0, 0),
            burst.size());
}

// While the calculator is up the hot key reaches it as the key it is: Ctrl-Alt-C as Alt-C (Alt
// wins over Ctrl, as on the PC); F11 and F12 not at all, as the PC's key function never gives
// them.
TEST(KeyDecoder, TheChosenHotKeysWhileTheCalculatorIsUp) {
  // clang-format off
  const struct {
    const char* bytes;
    std::vector<uint16_t> words;
  } cases[] = {
      {"\x1b\x03", {key::AltC}},
      {"\x1b\x0b", {0x2500}},                      // Ctrl-Alt-K
      {"\x1b\x09", {key::Esc, key::Tab}},          // Tab stays Tab
      {"\x1b\r", {key::Esc, key::Enter}},
      {"\x1b" "1", {0x7800}},
      {"\x1b[24~", {}}, {"\x1b[23;2~", {}}, {"\x1b[24;3~", {}},
      {"\x1b[24~" "5", {'5'}},
  };
  // clang-format on
  for (const auto& c : cases) {
    KeyDecoder d;
    EXPECT_EQ(DecodeAll(d, c.bytes, 0), c.words) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(HotKey, NotInsideABracketedPaste) {
  HotKeyScanner s;
  const auto find = [&](const std::string& bytes) {
    return s.Find(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), platform::kit::HotKey{}, true);
  };
  EXPECT_EQ(find("\x1b[200~pasted \x1b"
                 "c"),
            15u);
  EXPECT_TRUE(s.InPaste());
  EXPECT_EQ(find("more\x1b[20"), 8u);  // the end marker split between reads
  EXPECT_EQ(find("1~\x1b"
                 "c"),
            2u);
  EXPECT_FALSE(s.InPaste());
}

TEST(EncodeKeyWord, WordsBackIntoTerminalBytes) {
  // clang-format off
  const struct {
    uint16_t word;
    bool appCursor;
    const char* bytes;
  } cases[] = {
      {'3', false, "3"},           {0x1C0D, false, "\r"},         {0x0E08, false, "\x7f"},
      {0x011B, false, "\x1b"},     {0x0F09, false, "\t"},         {0x3920, false, " "},
      {0x0082, false, "\xc3\xa9"}, {0x4800, false, "\x1b[A"},     {0x4800, true, "\x1bOA"},
      {0x4700, true, "\x1bOH"},    {0x5300, false, "\x1b[3~"},    {0x3B00, false, "\x1bOP"},
      {0x5400, false, "\x1b[1;2P"}, {0x4400, false, "\x1b[21~"},  {0x7100, false, "\x1b[21;3~"},
      {0x6200, false, "\x1b[15;5~"}, {0x2E00, false, "\x1b" "c"}, {0x8500, false, ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    uint8_t out[8];
    const size_t n = EncodeKeyWord(c.word, c.appCursor, 0x7F, out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.bytes) << std::hex << c.word;
  }
  // Every word a decoded key gives goes back to the bytes that decode to it.
  for (uint16_t word : {0x3B00, 0x5D00, 0x6700, 0x7100, 0x4B00, 0x5100, 0x2E00, 0x1E00}) {
    uint8_t out[8];
    const size_t n = EncodeKeyWord(word, false, 0x7F, out);
    const Decoded d = DecodeKey(out, n);
    EXPECT_EQ(d.kind, Decoded::Key);
    EXPECT_EQ(d.word, word);
    EXPECT_EQ(d.used, n);
  }
}

// Every key the decoding tables name is typed back as bytes that decode to it, whole, in both
// cursor-key modes; and no word at all is typed back as bytes that decode to anything but one
// key, so a leftover never reaches the application as garbage.
TEST(EncodeKeyWord, RoundTripOverTheTables) {
  uint16_t words[512];
  const size_t count = TableKeyWords(words, 512);
  ASSERT_GT(count, 100u);
  ASSERT_LT(count, 512u);
  for (bool appCursor : {false, true})
    for (size_t i = 0; i < count; ++i) {
      uint8_t out[8];
      const size_t n = EncodeKeyWord(words[i], appCursor, 0x7F, out);
      ASSERT_GT(n, 0u) << std::hex << words[i];
      const Decoded d = DecodeKey(out, n);
      EXPECT_EQ(d.kind, Decoded::Key) << std::hex << words[i];
      EXPECT_EQ(d.word, words[i]) << std::hex << words[i] << " " << appCursor;
      EXPECT_EQ(d.used, n) << std::hex << words[i];
    }
  for (uint32_t word = 0; word <= 0xFFFF; ++word) {
    uint8_t out[8];
    const size_t n = EncodeKeyWord(static_cast<uint16_t>(word), false, 0x7F, out);
    if (n == 0) continue;
    KeyDecoder d;
    d.Feed(out, n, 0);
    int keys = 0;
    uint16_t w;
    while (d.Next(w, LoneEscMs)) ++keys;  // after the quiet that makes a lone Esc one
    EXPECT_EQ(keys, 1) << std::hex << word;
    EXPECT_EQ(d.Held(), 0u) << std::hex << word;
  }
}

// The burst rule, played over reads as the host makes them: what each read got, when, and how
// many bytes were already waiting behind it. The host passes every byte on to the application
// but the hot keys taken as typed; the bytes after a press go to the calculator.
TEST(HotKey, TakenOnlyAsTypedNotInsideABurst) {
  struct Read {
    int64_t ms;
    std::string bytes;
    size_t waiting;  // behind it, not yet read (the read got its room's worth)
  };
  const std::string Alt =
                        "\x1b"
                        "c",
                    Kitty = "\x1b[99;3u", Release = "\x1b[99;3:3u";
  const std::string chunk(KeyDecoder::Capacity - 2, 'x'), paste(3000, 'p');
  // clang-format off
  const struct {
    const char* what;
    std::vector<Read> reads;
    int presses;            // hot keys taken as presses
    std::string passed;     // what reaches the application
    std::string typedAhead; // what reaches the calculator
  } cases[] = {
      {"alone", {{0, Alt, 0}}, 1, "", ""},
      {"kitty's form alone", {{0, Kitty, 0}}, 1, "", ""},
      {"its release alone: taken, no press", {{0, Release, 0}}, 0, "", ""},
      {"after a laggy link's few keys", {{0, "ls -l" + Alt, 0}}, 1, "ls -l", ""},
      {"with keys typed ahead", {{0, Alt + "7*6\r", 0}}, 1, "", "7*6\r"},
      {"16 bytes around it", {{0, "abcdef" + Alt + "ghij", 6}}, 1, "abcdef", "ghij"},
      {"17 bytes around it", {{0, "abcdef" + Alt + "ghij", 7}, {1, "klmnopq", 0}}, 0,
       "abcdef" + Alt + "ghijklmnopq", ""},
      {"after keys typed apart", {{0, "l", 0}, {40, "s", 0}, {80, Alt, 0}}, 1, "ls", ""},
      {"after 20 keys a program typed 20 ms apart", [&] {
         std::vector<Read> reads;
         for (int i = 0; i < 20; ++i) reads.push_back({20 * i, "k", 0});
         reads.push_back({400, Alt, 0});
         return reads;
       }(), 1, std::string(20, 'k'), ""},
      {"after keys rolled over", {{0, "abcdefgh", 0}, {5, "ijklmnop", 0}, {9, Alt, 0}}, 1, "abcdefghijklmnop", ""},
      {"after 17 of them", {{0, "abcdefgh", 0}, {5, "ijklmnopq", 0}, {9, Alt, 0}}, 0, "abcdefghijklmnopq" + Alt, ""},
      {"ending a full read of a paste", {{0, chunk + Alt, 4}, {1, "rest", 0}}, 0, chunk + Alt + "rest", ""},
      {"starting a paste", {{0, Alt + chunk, 100}, {1, std::string(100, 'y'), 0}}, 0,
       Alt + chunk + std::string(100, 'y'), ""},
      {"ending a paste's last small read", {{0, chunk + "xx", 2}, {1, "ab" + Alt, 0}}, 0, chunk + "xxab" + Alt, ""},
      {"a paste's read after a gap, more having waited", {{0, chunk + "xx", 2}, {500, "ab" + Alt, 0}}, 0,
       chunk + "xxab" + Alt, ""},
      {"kitty's form inside a paste", {{0, paste + Kitty + "q", 0}}, 0, paste + Kitty + "q", ""},
      {"its release inside a paste", {{0, paste + Release, 0}}, 0, paste + Release, ""},
      {"typed too soon after a paste", {{0, paste, 0}, {9, Alt, 0}}, 0, paste + Alt, ""},
      {"typed after the quiet that ends a paste", {{0, paste, 0}, {10, Alt, 0}}, 1, paste, ""},
      {"a paste read a byte at a time, as a slow line gives it", [&] {
         std::vector<Read> reads;
         for (int i = 0; i < 40; ++i) reads.push_back({i, "p", 0});
         reads.push_back({40, Alt, 0});
         return reads;
       }(), 0, std::string(40, 'p') + Alt, ""},
      {"the Esc and its letter in two reads", {{0, "ab\x1b", 0}, {1, "c", 0}}, 0, "ab" + Alt, ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    HotKeyScanner scanner;
    BurstMeter bursts;
    int presses = 0;
    std::string passed, typedAhead;
    for (const Read& r : c.reads) {
      bursts.Read(r.bytes.size(), r.ms, r.waiting == 0);
      const auto* p = reinterpret_cast<const uint8_t*>(r.bytes.data());
      for (size_t at = 0; at < r.bytes.size();) {
        const size_t n = r.bytes.size() - at;
        const size_t k =
            FindPressedHotKey(scanner, p + at, n, platform::kit::HotKey{}, false, bursts.Before(n), r.waiting);
        passed.append(r.bytes, at, k);
        at += k == n ? n : k + scanner.Length();
        if (k < n && scanner.Press()) {
          ++presses;
          typedAhead.append(r.bytes, at);
          break;
        }
      }
    }
    EXPECT_EQ(presses, c.presses) << c.what;
    EXPECT_EQ(passed, c.passed) << c.what;
    EXPECT_EQ(typedAhead, c.typedAhead) << c.what;
  }
}

}  // namespace
