// The kit's identity query between copies of the program, over Unix-domain sockets. Each
// resident copy listens on a socket named after the terminal it hosts, in a directory only
// its user can enter; a start asks the socket of its own terminal, so a start inside a hosted
// session finds the copy that hosts it and a start in another terminal finds none.
//
// Wire format, little-endian: request  'Q' 'V' function(2) cx(2) identity(8)
//                             reply    ax(2) cx(2)
// Function 0 is the identity query: ax FFFFh and the copy's number in cx (FF00h added while its
// removal is pending) when the identity matches; otherwise ax 0 and cx + 1. A copy removed with
// End goes on relaying its terminal until its shell exits, and answers the query as one not
// there: ax 0 and cx as it came.
// Function 1 arms such a copy again, so that a start in its terminal takes it back rather than
// hosting a second shell inside the first: ax FFFFh ("re-armed") and its number when it did;
// FFFEh when it was not removed (resident as it is, or its removal still pending); otherwise
// ax 0 and cx + 1.
//
// The resident copy serves from the host's loop, so serving never waits: connections are
// taken as they come, each peer's bytes are read as they arrive, and the answer goes out when
// the request is whole. A peer that is slow, sends more than a request, or belongs to another
// user is dropped without an answer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::host::identity {

// Makes sure dir exists as a directory owned by this user that no one else may enter (creating
// it with mode 0700); refuses a link, a non-directory, another owner's or an open one, with
// the reason in why.
bool PrepareDirectory(const char* dir, char* why, size_t whyCapacity);

// The directory of this user's sockets, prepared: <runtime>/quorvel when runtime (the value of
// XDG_RUNTIME_DIR, or null) is an absolute directory of this user's that no one else may enter;
// else <tmp>/quorvel-<uid> for an absolute tmp (TMPDIR, or null), or /tmp/quorvel-<uid>, when
// that is (or can be made) this user's private directory; else, since another user can take
// that name first, <stateHome>/quorvel (XDG_STATE_HOME) or <home>/.local/state/quorvel, made
// 0700 with the directories above it. A start and the copy it looks for choose alike, since the
// shell inherits the environment. When no place will do, why names each place tried, its
// reason and what the user can do.
bool ChooseDirectory(const char* runtime, const char* tmp, const char* stateHome, const char* home, char* out,
                     size_t capacity, char* why, size_t whyCapacity);

// The socket named (the value of QUORVEL, or null) when it is the socket of the terminal at
// ttyPath in a directory of this user's that no one else may enter: a start inside a hosted
// session finds its copy there, wherever the directories chosen now would be.
bool SocketOfCopy(const char* named, const char* ttyPath, char* out, size_t capacity);

// The socket of the terminal at ttyPath ("/dev/pts/5" gives <dir>/pts-5).
bool SocketPath(const char* dir, const char* ttyPath, char* out, size_t capacity);

inline constexpr uint16_t QueryFunction = 0, ArmFunction = 1;

enum class Answer { NotResident, Resident, Failed, ReArmed };
// Asks the copy listening at path; a socket no copy answers on any more is removed.
Answer Query(const char* path, const uint8_t id[8], uint16_t& cx);
// Asks the copy listening at path to arm itself again: ReArmed when it did, Resident when it
// needed not, NotResident when none is there or it is another program's.
Answer Arm(const char* path, const uint8_t id[8], uint16_t& cx);

// Listens at path, replacing a stale socket; -1 when another live copy listens there or the
// socket cannot be made. The socket does not block.
int Listen(const char* path);

inline constexpr int RequestBytes = 14;
inline constexpr int ReplyBytes = 4;
inline constexpr int MaxPeers = 8;             // connections being read at one time
inline constexpr int64_t PeerTimeoutMs = 500;  // a request takes no longer to arrive whole

struct Peer {
  int fd = -1;                        // -1: the slot is free
  int64_t since = 0;                  // when it was accepted
  int got = 0;                        // bytes of the request read so far
  uint8_t request[RequestBytes + 1];  // one byte more, to see a peer that sends too much
};

// What a resident copy answers, and the connections it is reading. watch and unwatch (when
// given) put a peer's descriptor into the caller's wait loop and take it out again.
struct Server {
  int listenFd = -1;
  uint8_t id[8] = {};
  uint16_t number = 0;
  bool removalPending = false;
  bool removed = false;  // removed with End: it answers only an arm request
  Peer peers[MaxPeers];
  bool (*watch)(int fd) = nullptr;  // false: no room, the peer is dropped
  void (*unwatch)(int fd) = nullptr;
  void (*rearm)() = nullptr;  // an arm request took a removed copy back
};

// The listening socket is readable: takes every waiting connection. Peers of another user are
// dropped at once; when every slot is busy the peer waiting longest makes room.
void AcceptPeers(Server& server, int64_t nowMs);
// A peer's socket is readable: reads what it sent, and answers once the request is whole.
void ServePeer(Server& server, int fd, int64_t nowMs);
// Drops the peers that have had longer than PeerTimeoutMs; AcceptPeers and ServePeer do it too.
void DropSlowPeers(Server& server, int64_t nowMs);
int PendingPeers(const Server& server);
// Stops answering: the peers are dropped and the socket file at path is removed.
void Close(Server& server, const char* path);

// Whether the process at the other end of a connected socket runs as this user.
bool PeerIsSameUser(int fd);

}  // namespace platform::host::identity
