// One running copy per user over a Unix-domain socket in a private folder.
// The first copy binds and listens; a later copy connects, sends its text,
// closes its writing side and waits briefly for a one-byte answer ('1' taken,
// '0' refused). The first copy reads every connection on the GLib main loop
// without blocking it and trusts only peers of its own uid.
#include "platform/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

constexpr int kReplyWaitMs = 2000;
constexpr guint kConnectionIdleSeconds = 5;
constexpr int kMaxConnections = 8;

struct Connection {
  int fd = -1;
  guint readSource = 0;
  guint idleSource = 0;
  size_t length = 0;
  char text[kHandOffMaxBytes + 1];  // one byte more than allowed shows "too long"
};

struct InstanceState {
  int listenFd = -1;
  char socketPath[sizeof(sockaddr_un::sun_path)] = {};
  guint listenSource = 0;
  HandOffFn onText = nullptr;
  void* context = nullptr;
  Connection connections[kMaxConnections];
};

InstanceState g_instance;

void Note(const char* what) {
  std::fprintf(stderr, "Tunelark Deck: %s; running without the single-instance check\n", what);
  std::fflush(stderr);
}

std::string InstanceFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/tunelark-deck";
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  return base + "/tunelark-deck-" + std::to_string(geteuid());
}

// The folder must be ours alone, or another user could plant or steal the
// socket.
bool PrivateFolderReady(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool FillAddress(const char* path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  size_t n = std::strlen(path);
  if (n >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path, n + 1);
  return true;
}

void SetTimeouts(int fd) {
  timeval tv = {kReplyWaitMs / 1000, (kReplyWaitMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Sends at most one byte more than the limit: enough for the first copy to
// see that a text is too long.
void HandOff(int fd, const char* text) {
  size_t length = strnlen(text, kHandOffMaxBytes + 1);
  size_t sent = 0;
  while (sent < length) {
    ssize_t n = send(fd, text + sent, length - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += size_t(n);
  }
  shutdown(fd, SHUT_WR);

  pollfd p = {fd, POLLIN, 0};
  char reply = 0;
  int ready;
  do ready = poll(&p, 1, kReplyWaitMs);
  while (ready < 0 && errno == EINTR);
  if (ready > 0 && recv(fd, &reply, 1, 0) == 1 && reply == '0') {
    std::fprintf(stderr, "Tunelark Deck: the running copy refused the path (longer than %zu bytes)\n",
                 kHandOffMaxBytes);
    std::fflush(stderr);
  }
}

void CloseConnection(Connection& c) {
  if (c.readSource) g_source_remove(c.readSource);
  if (c.idleSource) g_source_remove(c.idleSource);
  if (c.fd >= 0) close(c.fd);
  c.fd = -1;
  c.readSource = c.idleSource = 0;
  c.length = 0;
}

void Answer(Connection& c, char reply) { send(c.fd, &reply, 1, MSG_NOSIGNAL | MSG_DONTWAIT); }

gboolean OnConnectionIdle(gpointer data) {
  Connection& c = *static_cast<Connection*>(data);
  c.idleSource = 0;  // this source ends by returning FALSE
  CloseConnection(c);
  return G_SOURCE_REMOVE;
}

gboolean OnConnectionReadable(gint fd, GIOCondition, gpointer data) {
  Connection& c = *static_cast<Connection*>(data);
  for (;;) {
    ssize_t n = read(fd, c.text + c.length, sizeof c.text - c.length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    if (n < 0) break;  // a broken connection carries no text
    if (n > 0) {
      c.length += size_t(n);
      if (c.length > kHandOffMaxBytes) {
        // Refused, not cut: a shortened path would name some other file.
        Answer(c, '0');
        break;
      }
      continue;
    }
    // End of the text. A NUL inside it could not have come from a path.
    if (std::memchr(c.text, '\0', c.length)) {
      Answer(c, '0');
      break;
    }
    char text[kHandOffMaxBytes + 1];
    std::memcpy(text, c.text, c.length);
    text[c.length] = '\0';
    Answer(c, '1');
    c.readSource = 0;  // removed by returning FALSE below
    CloseConnection(c);
    if (g_instance.onText) g_instance.onText(text, g_instance.context);
    return G_SOURCE_REMOVE;
  }
  c.readSource = 0;
  CloseConnection(c);
  return G_SOURCE_REMOVE;
}

static_assert(sizeof(uid_t) == sizeof(UserId), "a user id fits UserId");
uid_t g_selfUidOverride = uid_t(-1);

uid_t SelfUid() { return g_selfUidOverride != uid_t(-1) ? g_selfUidOverride : geteuid(); }

void Accept(int fd) {
  ucred peer = {};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      !HandOffPeerAllowed(peer.uid, SelfUid())) {
    close(fd);  // another user's text is dropped unanswered
    return;
  }
  for (Connection& c : g_instance.connections) {
    if (c.fd >= 0) continue;
    c.fd = fd;
    c.length = 0;
    c.readSource = g_unix_fd_add(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                 OnConnectionReadable, &c);
    c.idleSource = g_timeout_add_seconds(kConnectionIdleSeconds, OnConnectionIdle, &c);
    return;
  }
  close(fd);  // more copies at once than we serve: the extra one is dropped
}

gboolean OnListenReadable(gint listenFd, GIOCondition, gpointer) {
  for (;;) {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      Accept(fd);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return G_SOURCE_CONTINUE;
  }
}

}  // namespace

bool HandOffPeerAllowed(UserId peer, UserId self) { return peer == self; }

void SetHandOffSelfUidForTests(UserId uid) { g_selfUidOverride = uid; }

InstanceRole ClaimSingleInstance(const char* name, const char* text) {
  std::string folder = InstanceFolder();
  if (!PrivateFolderReady(folder)) {
    std::string what = folder + " is not a private folder of this user";
    Note(what.c_str());
    return InstanceRole::First;
  }
  std::string path = folder + "/" + name;
  sockaddr_un addr;
  if (!FillAddress(path.c_str(), &addr)) {
    std::string what = "the socket path " + path + " is too long";
    Note(what.c_str());
    return InstanceRole::First;
  }

  // Two copies started at once must not both decide they are the first.
  std::string lockPath = path + ".lock";
  int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd >= 0) {
    while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  auto unlock = [&] {
    if (lockFd >= 0) close(lockFd);
    lockFd = -1;
  };

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    unlock();
    Note("no socket");
    return InstanceRole::First;
  }
  SetTimeouts(fd);
  int rc;
  do rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    unlock();
    HandOff(fd, text ? text : "");
    close(fd);
    return InstanceRole::HandedOff;
  }
  int connectError = errno;
  close(fd);
  if (connectError != ENOENT && connectError != ECONNREFUSED) {
    unlock();
    std::string what = std::string("cannot reach the running copy (") + std::strerror(connectError) + ")";
    Note(what.c_str());
    return InstanceRole::First;
  }

  // Nobody listens: what is left there is a dead copy's socket.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path.c_str());
  fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, 8) != 0) {
    std::string what = "cannot listen on " + path + " (" + std::strerror(errno) + ")";
    if (fd >= 0) close(fd);
    unlock();
    Note(what.c_str());
    return InstanceRole::First;
  }
  g_instance.listenFd = fd;
  std::memcpy(g_instance.socketPath, addr.sun_path, sizeof g_instance.socketPath);
  unlock();
  return InstanceRole::First;
}

void ListenForHandOffs(HandOffFn onText, void* context) {
  g_instance.onText = onText;
  g_instance.context = context;
  if (g_instance.listenFd < 0 || g_instance.listenSource) return;
  g_instance.listenSource =
      g_unix_fd_add(g_instance.listenFd, G_IO_IN, OnListenReadable, nullptr);
}

void ReleaseSingleInstance() {
  for (Connection& c : g_instance.connections) CloseConnection(c);
  if (g_instance.listenSource) g_source_remove(g_instance.listenSource);
  g_instance.listenSource = 0;
  if (g_instance.listenFd >= 0) {
    close(g_instance.listenFd);
    unlink(g_instance.socketPath);
  }
  g_instance.listenFd = -1;
  g_instance.socketPath[0] = '\0';
  g_instance.onText = nullptr;
  g_instance.context = nullptr;
}

}  // namespace platform
