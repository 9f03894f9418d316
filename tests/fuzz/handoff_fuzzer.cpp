// The text a second start of the program hands to the running one. This
// process is the first copy: it claims the single-instance socket and
// listens on the GLib main loop, as the program does; the input is sent by
// a second copy of our own over the socket, in pieces whose size the input
// picks, and the handed text goes on to the program's hand-off command.
// A text of at most 999 bytes without a NUL must arrive exactly, once;
// anything else must be refused.
#include <errno.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/commands.h"
#include "platform/single_instance.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr char kName[] = "TunelarkPlayerWnd";

struct Received {
  int calls = 0;
  std::string text;
};

Received g_received;
std::string g_socketPath;

void OnHandOff(const char* text, void*) {
  ++g_received.calls;
  g_received.text = text;
  // What the program does with it: no driver is loaded, so nothing opens.
  if (*text) RunCommand(nullptr, CMD_HAND_OFF, text);
}

void Spin() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

int Connect() {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  FUZZ_CHECK(fd >= 0, "no socket");
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, g_socketPath.c_str(), g_socketPath.size() + 1);
  FUZZ_CHECK(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0,
             "cannot reach the first copy: %s", std::strerror(errno));
  return fd;
}

// Sends the text in pieces, letting the first copy read in between. False
// when the first copy has closed the connection (it refused the text).
bool Send(int fd, const uint8_t* data, size_t size) {
  const size_t piece = size ? 1 + data[0] % 97 : 1;
  size_t sent = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sent < size) {
    const size_t n = size - sent < piece ? size - sent : piece;
    const ssize_t r = send(fd, data + sent, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r > 0) {
      sent += size_t(r);
    } else if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
      FUZZ_CHECK(std::chrono::steady_clock::now() < deadline, "the first copy stopped reading");
    } else {
      return false;
    }
    Spin();
  }
  shutdown(fd, SHUT_WR);
  return true;
}

// The one-byte answer, or 0 when the connection ended without one.
char Answer(int fd) {
  char reply = 0;
  for (int turn = 0; turn < 2000; ++turn) {
    Spin();
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 1) > 0) {
      const ssize_t n = recv(fd, &reply, 1, MSG_DONTWAIT);
      if (n == 1) return reply;
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return 0;
    }
  }
  fuzz::Fail("the first copy neither answered nor closed within two seconds");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string& runtime = fuzz::ScratchDir();
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  g_socketPath = runtime + "/tunelark-deck/" + kName;
  FUZZ_CHECK(platform::ClaimSingleInstance(kName, "") == platform::InstanceRole::First,
             "another copy holds %s", g_socketPath.c_str());
  platform::ListenForHandOffs(OnHandOff, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_received = Received{};
  const int fd = Connect();
  const bool allSent = Send(fd, data, size);
  const char reply = Answer(fd);
  close(fd);
  Spin();

  const bool acceptable = size <= platform::kHandOffMaxBytes && !std::memchr(data, 0, size);
  if (acceptable) {
    FUZZ_CHECK(allSent && reply == '1', "a text of %zu bytes was not taken (answer %d)", size, reply);
    FUZZ_CHECK(g_received.calls == 1 && g_received.text.size() == size &&
                   std::memcmp(g_received.text.data(), data, size) == 0,
               "a text of %zu bytes arrived %d times, as %zu bytes", size, g_received.calls,
               g_received.text.size());
  } else {
    FUZZ_CHECK(reply == '0' || reply == 0, "a text of %zu bytes got answer %d", size, reply);
    FUZZ_CHECK(g_received.calls == 0, "a refused text of %zu bytes reached the program", size);
  }
  return 0;
}
