// The identity query between copies: found, not found, stale sockets, unsafe directories, and
// peers of another user.
#include "platform/identity.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace platform::identity;

constexpr uint8_t Id[8] = {'Q', 'U', 'O', 'R', 'V', 'E', 'L', ' '};
constexpr uint8_t OtherId[8] = {'O', 'T', 'H', 'E', 'R', ' ', ' ', ' '};

// Each test gets its own temporary base directory with a sockets directory inside it. SetUp works
// out the socket's path but opens nothing, so a test has no listener until it calls Listen.
class IdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X's in place, so this has to be a writable array.
    char tmpl[] = "/tmp/qv-identity-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    base = tmpl;
    dir = base + "/sockets";
    char why[256];
    ASSERT_TRUE(PrepareDirectory(dir.c_str(), why, sizeof why)) << why;
    char path[200];
    ASSERT_TRUE(SocketPath(dir.c_str(), "/dev/pts/7", path, sizeof path));
    socket = path;
  }
  void TearDown() override { std::system(("rm -rf " + base).c_str()); }

  // Asks while a server thread answers every connection, as the host's loop does.
  Answer AskServed(int fd, const uint8_t* id, uint16_t& cx, bool removalPending = false) {
    // Atomic because the server thread reads it while this thread sets it.
    std::atomic<bool> done{false};
    std::thread server([&] {
      while (!done) {
        ServeOne(fd, Id, 3, removalPending);
        ::usleep(500);
      }
    });
    // Query runs here while the thread serves. The flag goes up only once Query has returned, and
    // the join comes before the return because the thread holds references to this call's locals
    // and uses fd, which the caller closes next.
    const Answer answer = Query(socket.c_str(), id, cx);
    done = true;
    server.join();
    return answer;
  }

  std::string base, dir, socket;
};

TEST_F(IdentityTest, SocketIsNamedAfterTheTerminal) {
  // The part after /dev/ becomes the file name with its slash turned into a dash: /dev/pts/7 gives
  // pts-7.
  EXPECT_EQ(socket, dir + "/pts-7");
  char path[200];
  EXPECT_FALSE(SocketPath(dir.c_str(), "/dev/../etc/passwd", path, sizeof path));
  EXPECT_FALSE(SocketPath(dir.c_str(), "", path, sizeof path));
}

TEST_F(IdentityTest, MatchingIdentityIsFoundWithItsNumber) {
  const int fd = Listen(socket.c_str());
  ASSERT_GE(fd, 0);
  uint16_t cx = 0;
  EXPECT_EQ(AskServed(fd, Id, cx), Answer::Resident);
  EXPECT_EQ(cx, 3);
  EXPECT_EQ(AskServed(fd, Id, cx, true), Answer::Resident);
  // With a removal pending the high byte is 0xFF and the low byte still carries the number: 3
  // becomes 0xFF03.
  EXPECT_EQ(cx, 0xFF03);
  EXPECT_EQ(AskServed(fd, OtherId, cx), Answer::NotResident);
  EXPECT_EQ(cx, 1);  // one copy passed the query on
  Close(fd, socket.c_str());
  EXPECT_EQ(Query(socket.c_str(), Id, cx), Answer::NotResident);  // gone after removal
}

TEST_F(IdentityTest, NoSocketMeansNotResident) {
  // Starts at a value no answer here gives, so the 0 below shows that Query wrote it.
  uint16_t cx = 99;
  EXPECT_EQ(Query(socket.c_str(), Id, cx), Answer::NotResident);
  EXPECT_EQ(cx, 0);
}

TEST_F(IdentityTest, StaleSocketOfADeadCopyIsRemovedAndReplaced) {
  // A copy that died leaves its socket file behind with nobody listening.
  const int dead = Listen(socket.c_str());
  ASSERT_GE(dead, 0);
  ::close(dead);
  struct stat st;
  ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
  uint16_t cx;
  // Query clears the dead file itself, as the failing lstat after it shows.
  EXPECT_EQ(Query(socket.c_str(), Id, cx), Answer::NotResident);
  EXPECT_NE(::lstat(socket.c_str(), &st), 0) << "the stale socket should be gone";

  // A failed Listen would hand -1 to close, which then returns -1 too, so this one check covers
  // both calls.
  ASSERT_GE(::close(Listen(socket.c_str())), 0);  // again stale ...
  const int fd = Listen(socket.c_str());       // ... and a new copy takes the name over
  ASSERT_GE(fd, 0);
  EXPECT_EQ(AskServed(fd, Id, cx), Answer::Resident);
  Close(fd, socket.c_str());
}

TEST_F(IdentityTest, ALiveCopyKeepsItsSocket) {
  const int fd = Listen(socket.c_str());
  ASSERT_GE(fd, 0);
  std::thread server([&] {
    // Fifty rounds with 2 ms pauses keep the first copy answering for at least 100 ms while the
    // second Listen tries the name.
    for (int i = 0; i < 50; ++i) {
      ServeOne(fd, Id, 3, false);
      ::usleep(2000);
    }
  });
  EXPECT_EQ(Listen(socket.c_str()), -1);
  server.join();
  Close(fd, socket.c_str());
}

TEST_F(IdentityTest, UnsafeDirectoriesAreRefused) {
  char why[256];
  const std::string open = base + "/open";
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  // The umask can take bits away from mkdir's mode; chmod sets exactly 0755.
  ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
  EXPECT_FALSE(PrepareDirectory(open.c_str(), why, sizeof why));
  EXPECT_NE(std::string(why).find("open to other users"), std::string::npos);

  const std::string link = base + "/link";
  // The link's target already passed PrepareDirectory in SetUp, so only the link itself can be the
  // reason for the refusal.
  ASSERT_EQ(::symlink(dir.c_str(), link.c_str()), 0);
  EXPECT_FALSE(PrepareDirectory(link.c_str(), why, sizeof why)) << "a planted link is not followed";

  const std::string file = base + "/file";
  std::system(("touch " + file).c_str());
  EXPECT_FALSE(PrepareDirectory(file.c_str(), why, sizeof why));
}

TEST_F(IdentityTest, PeerOfAnotherUserGetsNoAnswer) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr) {
    // Without a second user, check the credential test on a pair of our own sockets.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(PeerIsSameUser(pair[0]));
    ::close(pair[0]);
    ::close(pair[1]);
    GTEST_SKIP() << "needs root to act as a second user";
  }
  // A socket in a directory everyone may enter, so only the credential check stands between
  // the other user and the answer.
  const std::string shared = base + "/shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  // mkdtemp makes the base 0700, which would stop the other user before the socket was reached.
  ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
  const std::string path = shared + "/pts-9";
  const int fd = Listen(path.c_str());
  ASSERT_GE(fd, 0);
  // On Linux, connecting to a Unix socket needs write permission on its file.
  ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user is no longer root, setgid would be refused. Exit code 3
    // means the switch failed, 1 that an answer came, 0 that none did.
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(3);
    uint16_t cx = 0;
    const Answer a = Query(path.c_str(), Id, cx);
    ::_exit(a == Answer::Resident ? 1 : 0);
  }
  int status = 0;
  // Serves and polls in turn, since the child's query needs this process to run ServeOne; 400
  // rounds of 5 ms allow about two seconds.
  for (int i = 0; i < 400; ++i) {
    ServeOne(fd, Id, 3, false);
    if (::waitpid(child, &status, WNOHANG) == child) break;
    ::usleep(5000);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another user's process was answered";
  Close(fd, path.c_str());
}

}  // namespace
