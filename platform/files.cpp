// DOS file services on POSIX files, shared by both machines. Files are only ever read, and
// only regular files are files here: a FIFO would hold an open (or a read) until some writer
// came, a device such as /dev/zero never ends, and a directory or socket holds no text. Such a
// name opens as a file that is not there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/machine.h"

namespace platform {

int16_t FileOpenRead(const char* path) {
  // Looked at before the open, since opening a device may itself do something; and again
  // after it, on what was opened, since the name may have changed in between. The open does
  // not wait, whatever the name turned into.
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  int fd;
  do fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (fd > 0x7FFF || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  // A regular file's reads never wait, so the flag can stay.
  return static_cast<int16_t>(fd);
}

int32_t FileRead(int16_t handle, uint8_t* buffer, int32_t count) {
  if (handle < 0 || count < 0) return -1;
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(handle, buffer + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done ? done : -1;
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

bool FileSeek(int16_t handle, uint32_t position) {
  return handle >= 0 && ::lseek(handle, static_cast<off_t>(position), SEEK_SET) >= 0;
}

void FileClose(int16_t handle) {
  if (handle >= 0) ::close(handle);
}

}  // namespace platform
