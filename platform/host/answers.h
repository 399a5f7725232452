// The host's own questions to the terminal, and their answers taken out of what the terminal
// sends. The terminal answers in the order it was asked, and whoever asks first is answered
// first; the answers may come late (a slow link), after the shell has started and while the
// application asks questions of its own. So each question of the host's is counted as it is
// asked, and only as many answers of each kind are taken as the host has outstanding: the
// application's own cursor reports, device attributes and mode reports always reach it.
//
// A batch of questions ends with the primary device attributes (DA1), which every terminal
// answers: its answer closes the batch, however late it comes, and whatever of the batch was not
// answered by then never will be. Until then the batch's questions are outstanding: a slow link
// (ssh over a congested network, a link that drops out a while) brings the answers seconds or
// minutes late, and taken late they are still not typed into the application.
//
// A terminal that never answers DA1 would leave its batch outstanding for good, and the batch
// would take the application's own answers of its kinds. The terminal answers in order, so an
// answer to a later batch shows that an earlier batch's DA1 answer will not come: the earlier
// batch is given up then. A batch nothing closes (a terminal that answers nothing, or none was
// attached when it was asked) is given up after OutstandingMs, longer than a TCP link keeps
// trying to deliver before it drops the connection: no answer comes later over a link still
// up, and only a terminal changed under the session could answer it. Until then such a
// terminal's answers are none to take, and an Esc typed alone waits PartialMs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::host {

struct Answer {
  enum Kind : uint8_t { Cursor, KittyFlags, Mode, Attributes } kind;
  unsigned first;   // Cursor: the row (1-based); KittyFlags: the flags; Mode: its number;
                    // Attributes: the first parameter (the terminal's class, 62 and up for VT220s)
  unsigned second;  // Cursor: the column; Mode: its state (0 not recognised, 1 set, 2 reset,
                    // 3 permanently set, 4 permanently reset)
  uint8_t tag;      // the tag of the batch it answers
};

struct Questions {
  uint8_t cursor = 0;      // cursor position reports (CSI 6 n) asked
  uint8_t kitty = 0;       // kitty keyboard flag queries (CSI ? u) asked
  unsigned modes[4] = {};  // DECRQM of these private modes asked (0: none)
  uint8_t tag = 0;         // the caller's name for the batch, given back with each answer
};

class Answers {
 public:
  static constexpr int64_t OutstandingMs = 15 * 60 * 1000;
  // The start of an answer whose rest has not come is held back this long after its latest
  // byte (a slow link brings an answer a byte at a time), then is the user's (an Esc typed
  // alone looks the same).
  static constexpr int64_t PartialMs = 150;
  // Outstanding at once: the start's and kitty's, then one for each hot key, resize or continue
  // asked over a link that has not answered yet.
  static constexpr int MaxBatches = 8;

  // A batch was written to the terminal (after its questions, a DA1).
  void Asked(const Questions& questions, int64_t nowMs);
  bool Outstanding(int64_t nowMs);
  // Takes the answers the host has outstanding out of bytes[0..count), count made smaller, each
  // given to take. Returns how many bytes at the front are the user's: the rest may be an
  // answer still arriving.
  using Handler = void (*)(const Answer&, void* user);
  size_t Take(uint8_t* bytes, size_t& count, int64_t nowMs, Handler take, void* user);
  // Milliseconds until bytes held back become the user's; -1 when none are held.
  int WaitMs(int64_t nowMs) const;

 private:
  struct Batch {
    Questions left;  // its questions not answered yet
    int64_t askedMs;
  };
  void Expire(int64_t nowMs);
  void Close();  // the oldest batch

  Batch batches_[MaxBatches];  // oldest first
  int count_ = 0;
  int64_t heldSince_ = -1;  // when the start of an answer held back last grew
  size_t heldLength_ = 0;   // its length then
};

// Whether a terminal whose DA1 answer began with da1Class, and whose TERM is term (may be
// null), may speak kitty's keyboard protocol, and so may be asked for its flags (CSI ? u): one
// of a VT220 class or later, or one known by name. Not st, which answers as a VT102 and takes
// CSI ? u as "restore the cursor".
bool MaySpeakKitty(unsigned da1Class, const char* term);

}  // namespace platform::host
