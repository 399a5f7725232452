// The kit's identity query between copies of the program, over Unix-domain sockets. Each
// resident copy listens on a socket named after the terminal it hosts, in a directory only
// its user can enter; a start asks the socket of its own terminal, so a start inside a hosted
// session finds the copy that hosts it and a start in another terminal finds none.
//
// Wire format, little-endian: request  'Q' 'V' function(2) cx(2) identity(8)
//                             reply    ax(2) cx(2)
// Function 0 is the identity query: ax FFFFh and the copy's number in cx (FF00h added while its
// removal is pending) when the identity matches; otherwise ax 0 and cx + 1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::identity {

// Makes sure dir exists as a directory owned by this user that no one else may enter (creating
// it with mode 0700); refuses a link, a non-directory, another owner's or an open one, with
// the reason in why.
bool PrepareDirectory(const char* dir, char* why, size_t whyCapacity);
// /tmp/quorvel-<uid>
bool DefaultDirectory(char* out, size_t capacity);
// The socket of the terminal at ttyPath ("/dev/pts/5" gives <dir>/pts-5).
bool SocketPath(const char* dir, const char* ttyPath, char* out, size_t capacity);

enum class Answer { NotResident, Resident, Failed };
// Asks the copy listening at path; a socket no copy answers on any more is removed.
Answer Query(const char* path, const uint8_t id[8], uint16_t& cx);

// Listens at path, replacing a stale socket; -1 when another live copy listens there or the
// socket cannot be made.
int Listen(const char* path);
// Answers one waiting connection, if any, never blocking for long; peers of another user get
// no answer.
void ServeOne(int listenFd, const uint8_t id[8], uint16_t number, bool removalPending);
// Stops answering: the identity is gone from then on.
void Close(int listenFd, const char* path);

// Whether the process at the other end of a connected socket runs as this user.
bool PeerIsSameUser(int fd);

}  // namespace platform::identity
