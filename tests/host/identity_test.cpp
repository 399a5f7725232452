// The identity query between copies: found, not found, stale sockets, unsafe directories, the
// choice of the socket directory, serving without waiting on any peer, and peers of another
// user.
#include "platform/host/identity.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform::host::identity;

constexpr uint8_t Id[8] = {'Q', 'U', 'O', 'R', 'V', 'E', 'L', ' '};
constexpr uint8_t OtherId[8] = {'O', 'T', 'H', 'E', 'R', ' ', ' ', ' '};

int64_t NowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

Server MakeServer(int listenFd, uint16_t number = 3, bool removalPending = false) {
  Server server;
  server.listenFd = listenFd;
  std::memcpy(server.id, Id, sizeof server.id);
  server.number = number;
  server.removalPending = removalPending;
  return server;
}

// One turn of a host's loop: waits a little for the listening socket or a peer, then serves
// whatever is ready.
void ServeTurn(Server& server) {
  pollfd fds[1 + MaxPeers];
  int n = 0;
  fds[n++] = {server.listenFd, POLLIN, 0};
  for (const Peer& peer : server.peers)
    if (peer.fd >= 0) fds[n++] = {peer.fd, POLLIN, 0};
  if (::poll(fds, static_cast<nfds_t>(n), 2) <= 0) return;
  if (fds[0].revents) AcceptPeers(server, NowMs());
  for (int i = 1; i < n; ++i)
    if (fds[i].revents) ServePeer(server, fds[i].fd, NowMs());
}

std::vector<uint8_t> Request(const uint8_t* id, uint16_t cx = 0) {
  std::vector<uint8_t> r(RequestBytes, 0);
  r[0] = 'Q';
  r[1] = 'V';
  r[4] = static_cast<uint8_t>(cx);
  r[5] = static_cast<uint8_t>(cx >> 8);
  for (int i = 0; i < 8; ++i) r[6 + i] = id[i];
  return r;
}

class IdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
  }

  // Asks while a server thread answers every connection, as the host's loop does.
  Answer AskServed(int fd, const uint8_t* id, uint16_t& cx, bool removalPending = false) {
    std::atomic<bool> done{false};
    std::thread server([&] {
      Server s = MakeServer(fd, 3, removalPending);
      while (!done) ServeTurn(s);
      for (Peer& peer : s.peers)
        if (peer.fd >= 0) ::close(peer.fd);
    });
    const Answer answer = Query(socket.c_str(), id, cx);
    done = true;
    server.join();
    return answer;
  }

  std::string base, dir, socket;
};

TEST_F(IdentityTest, SocketIsNamedAfterTheTerminal) {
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
  EXPECT_EQ(cx, 0xFF03);
  EXPECT_EQ(AskServed(fd, OtherId, cx), Answer::NotResident);
  EXPECT_EQ(cx, 1);  // one copy passed the query on
  Server s = MakeServer(fd);
  Close(s, socket.c_str());
  EXPECT_EQ(Query(socket.c_str(), Id, cx), Answer::NotResident);  // gone after removal
}

int rearmed = 0;
void CountReArm() { ++rearmed; }

// A copy removed with End goes on relaying its terminal: no query finds it, and a start's arm
// request takes it back, once.
TEST_F(IdentityTest, ARemovedCopyIsFoundByNoQueryAndArmedByAStart) {
  const int fd = Listen(socket.c_str());
  ASSERT_GE(fd, 0);
  // clang-format off
  const struct {
    const char* what;
    bool pending, removed, arm;
    const uint8_t* id;
    Answer answer;
    uint16_t cx;
    bool removedAfter;
    int rearms;
  } cases[] = {
      {"a query of a live copy", false, false, false, Id, Answer::Resident, 3, false, 0},
      {"arming a live copy", false, false, true, Id, Answer::Resident, 3, false, 0},
      {"arming one whose removal is pending", true, false, true, Id, Answer::Resident, 3, false, 0},
      {"a query of a removed copy", false, true, false, Id, Answer::NotResident, 0, true, 0},
      {"arming another program's", false, true, true, OtherId, Answer::NotResident, 1, true, 0},
      {"arming a removed copy", false, true, true, Id, Answer::ReArmed, 3, false, 1},
  };
  // clang-format on
  for (const auto& c : cases) {
    Server s = MakeServer(fd, 3, c.pending);
    s.removed = c.removed;
    s.rearm = CountReArm;
    rearmed = 0;
    std::atomic<bool> done{false};
    std::thread server([&] {
      while (!done) ServeTurn(s);
    });
    uint16_t cx = 99;
    const Answer answer = c.arm ? Arm(socket.c_str(), c.id, cx) : Query(socket.c_str(), c.id, cx);
    done = true;
    server.join();
    for (Peer& peer : s.peers)
      if (peer.fd >= 0) ::close(peer.fd);
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_EQ(cx, c.cx) << c.what;
    EXPECT_EQ(s.removed, c.removedAfter) << c.what;
    EXPECT_EQ(rearmed, c.rearms) << c.what;
  }
  ::close(fd);
}

TEST_F(IdentityTest, NoSocketMeansNotResident) {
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
  EXPECT_EQ(Query(socket.c_str(), Id, cx), Answer::NotResident);
  EXPECT_NE(::lstat(socket.c_str(), &st), 0) << "the stale socket should be gone";

  ASSERT_GE(::close(Listen(socket.c_str())), 0);  // again stale ...
  const int fd = Listen(socket.c_str());          // ... and a new copy takes the name over
  ASSERT_GE(fd, 0);
  EXPECT_EQ(AskServed(fd, Id, cx), Answer::Resident);
  Server s = MakeServer(fd);
  Close(s, socket.c_str());
}

TEST_F(IdentityTest, ALiveCopyKeepsItsSocket) {
  const int fd = Listen(socket.c_str());
  ASSERT_GE(fd, 0);
  std::atomic<bool> done{false};
  std::thread server([&] {
    Server s = MakeServer(fd);
    while (!done) ServeTurn(s);
  });
  EXPECT_EQ(Listen(socket.c_str()), -1);
  done = true;
  server.join();
  Server s = MakeServer(fd);
  Close(s, socket.c_str());
}

TEST_F(IdentityTest, UnsafeDirectoriesAreRefused) {
  char why[256];
  const std::string open = base + "/open";
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
  EXPECT_FALSE(PrepareDirectory(open.c_str(), why, sizeof why));
  EXPECT_NE(std::string(why).find("open to other users"), std::string::npos);

  const std::string link = base + "/link";
  ASSERT_EQ(::symlink(dir.c_str(), link.c_str()), 0);
  EXPECT_FALSE(PrepareDirectory(link.c_str(), why, sizeof why)) << "a planted link is not followed";

  const std::string file = base + "/file";
  std::ofstream(file).put('x');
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
  ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
  const std::string path = shared + "/pts-9";
  const int fd = Listen(path.c_str());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(3);
    uint16_t cx = 0;
    const Answer a = Query(path.c_str(), Id, cx);
    ::_exit(a == Answer::Resident ? 1 : 0);
  }
  int status = 0;
  Server s = MakeServer(fd);
  for (int i = 0; i < 2000; ++i) {
    ServeTurn(s);
    if (::waitpid(child, &status, WNOHANG) == child) break;
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another user's process was answered";
  Close(s, path.c_str());
}

// ---- Serving from a loop that must not wait ------------------------------------------------
int Connect(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void Send(int fd, const std::vector<uint8_t>& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// What the client end sees now, without waiting: the reply, "closed" when the copy hung up
// without one, or "waiting".
std::string Outcome(int fd) {
  uint8_t reply[8];
  const ssize_t n = ::recv(fd, reply, sizeof reply, MSG_DONTWAIT);
  if (n < 0) return errno == EAGAIN ? "waiting" : "error";
  if (n == 0) return "closed";
  char text[32];
  if (n != 4) return "short reply";
  std::snprintf(text, sizeof text, "%04X %04X", reply[0] | reply[1] << 8, reply[2] | reply[3] << 8);
  return text;
}

class ServingTest : public IdentityTest {
 protected:
  void SetUp() override {
    IdentityTest::SetUp();
    const int fd = Listen(socket.c_str());
    ASSERT_GE(fd, 0);
    server = MakeServer(fd, 3);
  }
  void TearDown() override {
    Close(server, socket.c_str());
    for (int fd : clients) ::close(fd);
    IdentityTest::TearDown();
  }
  // A client connected and taken by the copy at time now.
  int Client(int64_t now = 0) {
    const int fd = Connect(socket);
    EXPECT_GE(fd, 0);
    clients.push_back(fd);
    AcceptPeers(server, now);
    return fd;
  }
  // Serves every pending peer once, as the loop does when each is readable.
  void ServeAll(int64_t now = 0) {
    for (const Peer& peer : server.peers)
      if (peer.fd >= 0) ServePeer(server, peer.fd, now);
  }
  Server server;
  std::vector<int> clients;
};

TEST_F(ServingTest, EachPeerIsAnsweredWhenItsRequestIsWholeAndOnlyThen) {
  const std::vector<uint8_t> whole = Request(Id);
  std::vector<uint8_t> tooBig = whole;
  tooBig.push_back(0);
  std::vector<uint8_t> notOurs = Request(Id);
  notOurs[0] = 'X';
  std::vector<uint8_t> otherFunction = Request(Id);
  otherFunction[2] = 5;
  // clang-format off
  const struct {
    const char* what;
    std::vector<uint8_t> first, second;  // sent, served, sent, served
    std::string afterFirst, afterSecond;
  } cases[] = {
      {"whole at once", Request(Id), {}, "FFFF 0003", "FFFF 0003"},
      {"in two parts", {whole.begin(), whole.begin() + 7}, {whole.begin() + 7, whole.end()}, "waiting", "FFFF 0003"},
      {"another identity", Request(OtherId, 4), {}, "0000 0005", "0000 0005"},
      {"more than a request", tooBig, {}, "closed", "closed"},
      {"not a request", {notOurs.begin(), notOurs.begin() + 2}, {}, "closed", "closed"},
      {"another function", otherFunction, {}, "closed", "closed"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const int fd = Client();
    Send(fd, c.first);
    ServeAll();
    EXPECT_EQ(Outcome(fd), c.afterFirst) << c.what;
    if (!c.second.empty()) {
      Send(fd, c.second);
      ServeAll();
      EXPECT_EQ(Outcome(fd), c.afterSecond) << c.what;
    }
    EXPECT_EQ(PendingPeers(server), 0) << c.what;
  }
}

TEST_F(ServingTest, SilentPeersDoNotHoldUpOneThatAsks) {
  const int silent1 = Client(), silent2 = Client();
  const int partial = Client();
  const std::vector<uint8_t> whole = Request(Id);
  Send(partial, {whole.begin(), whole.begin() + 5});
  ServeAll();  // returns at once: nothing waits for the rest
  const int asking = Client();
  Send(asking, Request(Id));
  ServeAll();
  EXPECT_EQ(Outcome(asking), "FFFF 0003");
  EXPECT_EQ(Outcome(silent1), "waiting");
  EXPECT_EQ(Outcome(silent2), "waiting");
  EXPECT_EQ(PendingPeers(server), 3);
}

TEST_F(ServingTest, SlowPeerIsDroppedAtTheNextActivityAfterItsTime) {
  const int slow = Client(1000);
  DropSlowPeers(server, 1000 + PeerTimeoutMs);
  EXPECT_EQ(Outcome(slow), "waiting");
  const int asking = Client(1000 + PeerTimeoutMs + 1);  // the activity that finds it late
  EXPECT_EQ(Outcome(slow), "closed");
  Send(asking, Request(Id));
  ServeAll(1000 + PeerTimeoutMs + 2);
  EXPECT_EQ(Outcome(asking), "FFFF 0003");
  EXPECT_EQ(PendingPeers(server), 0);
}

TEST_F(ServingTest, FullTableDropsThePeerWaitingLongest) {
  std::vector<int> silent;
  for (int i = 0; i < MaxPeers; ++i) silent.push_back(Client(i));
  EXPECT_EQ(PendingPeers(server), MaxPeers);
  const int asking = Client(MaxPeers);
  EXPECT_EQ(Outcome(silent[0]), "closed");
  EXPECT_EQ(Outcome(silent[1]), "waiting");
  Send(asking, Request(Id));
  ServeAll(MaxPeers);
  EXPECT_EQ(Outcome(asking), "FFFF 0003");
}

// A start that asked at once is answered as it is taken, even with a flood of silent peers
// behind it that would push it out of the table before its turn to be read.
TEST_F(ServingTest, AskingPeerIsAnsweredAheadOfAFloodBehindIt) {
  for (int i = 0; i < MaxPeers; ++i) Client(i);
  const int asking = Connect(socket);
  ASSERT_GE(asking, 0);
  clients.push_back(asking);
  Send(asking, Request(Id));
  for (int i = 0; i < MaxPeers; ++i) {
    const int fd = Connect(socket);
    ASSERT_GE(fd, 0);
    clients.push_back(fd);
  }
  AcceptPeers(server, 100);  // all of them in one turn
  EXPECT_EQ(Outcome(asking), "FFFF 0003");
  EXPECT_EQ(PendingPeers(server), MaxPeers);
}

int watched = 0;
bool CountWatch(int) { return ++watched <= 2; }  // room for two
void CountUnwatch(int) { --watched; }

TEST_F(ServingTest, EveryWatchedPeerIsUnwatchedAndAPeerWithoutRoomIsDropped) {
  watched = 0;
  server.watch = CountWatch;
  server.unwatch = CountUnwatch;
  const int a = Client(), b = Client(), noRoom = Client();
  --watched;  // the refused watch took no room
  EXPECT_EQ(Outcome(noRoom), "closed");
  EXPECT_EQ(watched, 2);
  Send(a, Request(Id));
  ServeAll();
  EXPECT_EQ(watched, 1);
  Close(server, socket.c_str());
  EXPECT_EQ(watched, 0);
  EXPECT_EQ(Outcome(b), "closed");
  struct stat st;
  EXPECT_NE(::lstat(socket.c_str(), &st), 0) << "the socket file outlived Close";
}

// ---- Where the sockets live ----------------------------------------------------------------
class DirectoryChoice : public IdentityTest {
 protected:
  std::string Own(const std::string& name, mode_t mode) {
    const std::string path = base + "/" + name;
    EXPECT_EQ(::mkdir(path.c_str(), mode), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }
  bool Choose(const char* runtime, const char* tmp, const char* stateHome = nullptr, const char* home = nullptr) {
    return ChooseDirectory(runtime, tmp, stateHome, home, out, sizeof out, why, sizeof why);
  }
  std::string TmpFor(const std::string& tmp) { return tmp + "/quorvel-" + std::to_string(::geteuid()); }
  // The directory is there, a directory, and the user's alone.
  static void ExpectPrivate(const char* path, const std::string& label) {
    struct stat st;
    ASSERT_EQ(::lstat(path, &st), 0) << label;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << label;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << label;
  }
  char out[108] = {}, why[1024] = {};
};

TEST_F(DirectoryChoice, RuntimeDirectoryFirstThenTmpdirThenTmp) {
  const std::string runtime = Own("run", 0700), openRuntime = Own("open-run", 0755), tmp = Own("tmp", 01777);
  const std::string relative = "run", missing = base + "/missing";
  // clang-format off
  const struct {
    const char* runtime;
    const char* tmp;
    std::string expected;
  } cases[] = {
      {runtime.c_str(), tmp.c_str(), runtime + "/quorvel"},
      {openRuntime.c_str(), tmp.c_str(), TmpFor(tmp)},          // open to others: not the user's own
      {relative.c_str(), tmp.c_str(), TmpFor(tmp)},             // not absolute
      {missing.c_str(), tmp.c_str(), TmpFor(tmp)},  // not there
      {"", tmp.c_str(), TmpFor(tmp)},
      {nullptr, tmp.c_str(), TmpFor(tmp)},
      {nullptr, "tmp", TmpFor("/tmp")},  // a relative TMPDIR is not used
      {nullptr, nullptr, TmpFor("/tmp")},
  };
  // clang-format on
  for (const auto& c : cases) {
    const std::string label = std::string(c.runtime ? c.runtime : "(unset)") + " " + (c.tmp ? c.tmp : "(unset)");
    ASSERT_TRUE(Choose(c.runtime, c.tmp)) << label << ": " << why;
    EXPECT_EQ(std::string(out), c.expected) << label;
    ExpectPrivate(out, label);
  }
}

// A temporary directory's place that is not the user's private directory (a planted
// directory, file or link) sends the sockets to the state directory under the home, made with
// the directories above it; only when that fails too is the start refused, naming each place.
TEST_F(DirectoryChoice, PlantedTmpPlaceFallsBackToTheStateDirectory) {
  const std::string tmp = Own("tmp", 01777), home = Own("home", 0755), state = Own("state", 0700);
  const std::string fileHome = base + "/file-home";
  ASSERT_TRUE(std::ofstream(fileHome).good());
  // clang-format off
  const struct {
    const char* what;
    void (*plant)(const std::string& place);
  } plants[] = {
      {"an open directory", [](const std::string& p) { ::mkdir(p.c_str(), 0755), ::chmod(p.c_str(), 0755); }},
      {"a file", [](const std::string& p) { std::ofstream(p) << "x"; }},
      {"a link", [](const std::string& p) { ASSERT_EQ(::symlink("/tmp", p.c_str()), 0); }},
  };
  // clang-format on
  for (const auto& plant : plants) {
    const std::string place = TmpFor(tmp);
    std::filesystem::remove_all(home + "/.local");
    std::filesystem::remove(place);
    plant.plant(place);
    ASSERT_TRUE(Choose(nullptr, tmp.c_str(), nullptr, home.c_str())) << plant.what << ": " << why;
    EXPECT_EQ(std::string(out), home + "/.local/state/quorvel") << plant.what;
    ExpectPrivate(out, plant.what);
    ExpectPrivate((home + "/.local/state").c_str(), plant.what);
    ASSERT_TRUE(Choose(nullptr, tmp.c_str(), state.c_str(), home.c_str())) << plant.what << ": " << why;
    EXPECT_EQ(std::string(out), state + "/quorvel") << "XDG_STATE_HOME first; " << plant.what;

    // Nowhere to go: every place is named with its reason.
    EXPECT_FALSE(Choose(nullptr, tmp.c_str(), nullptr, fileHome.c_str())) << plant.what;
    const std::string text = why;
    EXPECT_NE(text.find(place), std::string::npos) << text;
    EXPECT_NE(text.find(fileHome + "/.local/state/quorvel"), std::string::npos) << text;
    EXPECT_FALSE(Choose(nullptr, tmp.c_str(), nullptr, nullptr)) << plant.what;
    EXPECT_NE(std::string(why).find("neither XDG_STATE_HOME nor HOME"), std::string::npos) << why;
    std::filesystem::remove(place);
  }
}

TEST_F(DirectoryChoice, ARefusalNamesTheDirectoryAndTheWayOut) {
  const std::string tmp = Own("tmp", 01777), state = Own("state", 0700);
  ASSERT_EQ(::mkdir(TmpFor(tmp).c_str(), 0755), 0);
  ASSERT_EQ(::chmod(TmpFor(tmp).c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((state + "/quorvel").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((state + "/quorvel").c_str(), 0755), 0);
  EXPECT_FALSE(Choose(nullptr, tmp.c_str(), state.c_str()));
  const std::string text = why;
  EXPECT_NE(text.find(TmpFor(tmp)), std::string::npos) << text;
  EXPECT_NE(text.find(state + "/quorvel"), std::string::npos) << text;
  EXPECT_NE(text.find("open to other users"), std::string::npos) << text;
  EXPECT_NE(text.find("chmod 700"), std::string::npos) << text;
}

// Another user's directory where this user's would be: the user is not locked out, whether
// with a runtime directory of their own or without.
TEST_F(DirectoryChoice, SquattedDirectoryInASharedPlace) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root to act as a second user";
  const std::string tmp = Own("tmp", 01777), runtime = Own("run", 0700), home = Own("home", 0700);
  ASSERT_EQ(::mkdir(TmpFor(tmp).c_str(), 0700), 0);
  ASSERT_EQ(::chown(TmpFor(tmp).c_str(), nobody->pw_uid, nobody->pw_gid), 0);

  ASSERT_TRUE(Choose(nullptr, tmp.c_str(), nullptr, home.c_str())) << why;
  EXPECT_EQ(std::string(out), home + "/.local/state/quorvel");
  ASSERT_TRUE(Choose(runtime.c_str(), tmp.c_str(), nullptr, home.c_str())) << why;
  EXPECT_EQ(std::string(out), runtime + "/quorvel");

  EXPECT_FALSE(Choose(nullptr, tmp.c_str()));
  const std::string text = why;
  EXPECT_NE(text.find(TmpFor(tmp)), std::string::npos) << text;
  EXPECT_NE(text.find("owned by another user"), std::string::npos) << text;
}

// QUORVEL is taken as the copy's socket only where it is this terminal's socket in a private
// directory of the user's.
TEST_F(DirectoryChoice, TheCopysSocketNamedInTheSession) {
  const std::string open = Own("open", 0755);
  char got[108];
  const std::string mine = dir + "/pts-7";
  // clang-format off
  const struct {
    std::string named;
    const char* tty;
    bool taken;
  } cases[] = {
      {mine, "/dev/pts/7", true},
      {mine, "/dev/pts/8", false},            // another terminal's
      {open + "/pts-7", "/dev/pts/7", false},  // a directory open to others
      {"pts-7", "/dev/pts/7", false},          // not absolute
      {"/pts-7", "/dev/pts/7", false},
      {"", "/dev/pts/7", false},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(SocketOfCopy(c.named.c_str(), c.tty, got, sizeof got), c.taken) << c.named << " " << c.tty;
  EXPECT_FALSE(SocketOfCopy(nullptr, "/dev/pts/7", got, sizeof got));
}

}  // namespace
