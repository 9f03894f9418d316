// One running copy per user: the first copy serves hand-offs on a GLib main
// loop run by the test; the later copy runs on a thread of its own, the way
// a second process would connect.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/single_instance.h"
#include "tests/common/test_support.h"

namespace {

using platform::InstanceRole;

// Plays both copies of the program inside one process. The first claim takes the socket in a
// private folder, and ListenForHandOffs then serves it from the default GLib main loop. A later
// claim runs on a second thread, passes its text over the socket and comes back as HandedOff,
// while the text lands in received_ on the test's own thread. The order is claim, listen, then run
// the loop while the later claim is under way. The claim is process-wide state, so it is released
// after each test.
constexpr const char* kName = "TunelarkPlayerWnd";

class SingleInstance : public ::testing::Test {
 protected:
  // A new runtime folder for each test keeps its socket apart from those of other tests and of a
  // copy the user has running.
  void SetUp() override {
    root_ = testsupport::TempDir();
    ASSERT_FALSE(root_.empty());
    setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  }
  // The claim and the uid override outlast the fixture object, so both are undone here; uid_t(-1)
  // ends the override. The listener was also given a pointer to received_, which is about to go.
  void TearDown() override {
    platform::ReleaseSingleInstance();
    platform::SetHandOffSelfUidForTests(uid_t(-1));
  }

  void BecomeFirst() {
    ASSERT_EQ(platform::ClaimSingleInstance(kName, ""), InstanceRole::First);
    platform::ListenForHandOffs(Record, &received_);
  }

  // Runs a later copy handing over text while this thread serves the main
  // loop; returns the later copy's role.
  InstanceRole SecondCopy(const std::string& text) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    InstanceRole role = InstanceRole::First;
    // The claim needs its own thread because this one must serve the loop that answers it. role
    // needs no lock: it is read only after join.
    std::thread second([&] {
      role = platform::ClaimSingleInstance(kName, text.c_str());
      // Quits through an idle source because the claim may finish before the loop starts running,
      // and a direct g_main_loop_quit would then be lost. g_idle_add may be called from any
      // thread.
      g_idle_add(Quit, loop);
    });
    // Ends the loop after five seconds if the later copy never gets to quit it.
    guint guard = g_timeout_add_seconds(5, Quit, loop);
    g_main_loop_run(loop);
    second.join();
    g_source_remove(guard);
    // Serve what is still pending (a hand-off whose answer came first).
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_main_loop_unref(loop);
    return role;
  }

  static gboolean Quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }
  // Runs on the thread that serves the loop, so the vector needs no lock. push_back copies the
  // text, which need only live for this call.
  static void Record(const char* text, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(text);
  }

  std::string Folder() const { return root_ + "/tunelark-deck"; }
  std::string root_;
  std::vector<std::string> received_;
};

TEST_F(SingleInstance, LaterCopiesHandTheirTextToTheFirst) {
  BecomeFirst();
  const std::vector<std::string> texts = {
      "/home/me/Music/Zelda \"DX\".gbs",
      "",  // no path: the first copy only comes to the front
      std::string(platform::kHandOffMaxBytes, 'a'),
      "caf\xc3\xa9 \xff raw bytes",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    received_.clear();
    EXPECT_EQ(SecondCopy(text), InstanceRole::HandedOff);
    // Comparing the whole vector demands exactly one delivery; an empty text must arrive as one
    // empty entry, not as none.
    EXPECT_EQ(received_, std::vector<std::string>{text});
  }
}

TEST_F(SingleInstance, OversizedTextIsRefusedNotCut) {
  BecomeFirst();
  // One byte over the limit tests the boundary. The larger length would become 4464 if it were
  // kept in 16 bits.
  for (size_t length : {platform::kHandOffMaxBytes + 1, size_t(70000)}) {
    testing::internal::CaptureStderr();
    // The role is still HandedOff: a refused text must not make the later copy start as a second
    // player.
    EXPECT_EQ(SecondCopy(std::string(length, 'b')), InstanceRole::HandedOff);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
    EXPECT_TRUE(received_.empty()) << length;
  }
  EXPECT_EQ(SecondCopy("/after.gbs"), InstanceRole::HandedOff) << "still serving";
  EXPECT_EQ(received_, std::vector<std::string>{"/after.gbs"});
}

TEST_F(SingleInstance, TextFromAnotherUserIsDropped) {
  BecomeFirst();
  // Both ends run as the same user here, so the first copy is told its own uid is one higher,
  // which makes the connection look foreign.
  platform::SetHandOffSelfUidForTests(geteuid() + 1);
  EXPECT_EQ(SecondCopy("/somebody/else.gbs"), InstanceRole::HandedOff);
  EXPECT_TRUE(received_.empty());
}

// The rule is plain equality: uid 0 gets no exception on either side.
TEST(HandOffPeer, OnlyOurOwnUserIsAllowed) {
  EXPECT_TRUE(platform::HandOffPeerAllowed(1000, 1000));
  EXPECT_FALSE(platform::HandOffPeerAllowed(1001, 1000));
  EXPECT_FALSE(platform::HandOffPeerAllowed(0, 1000));
  EXPECT_FALSE(platform::HandOffPeerAllowed(1000, 0));
}

TEST_F(SingleInstance, StaleSocketOfADeadCopyDoesNotBlockANewFirstCopy) {
  // The mode must be 0700, or the claim would refuse the folder before it ever met the stale
  // socket.
  ASSERT_EQ(mkdir(Folder().c_str(), 0700), 0);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::string path = Folder() + "/" + kName;
  std::strcpy(addr.sun_path, path.c_str());
  // bind creates the socket file, and close does not remove it. Connecting to it is then refused,
  // as after a crash.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);  // the file stays, nobody listens

  BecomeFirst();
  EXPECT_EQ(SecondCopy("/x.gbs"), InstanceRole::HandedOff);
  EXPECT_EQ(received_, std::vector<std::string>{"/x.gbs"});
}

TEST_F(SingleInstance, ReleaseRemovesTheSocketSoTheNextStartIsFirst) {
  BecomeFirst();
  platform::ReleaseSingleInstance();
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/" + kName));
  EXPECT_EQ(platform::ClaimSingleInstance(kName, "/x.gbs"), InstanceRole::First);
}

// A folder another user could reach is not used: the copy runs as the first,
// says why, and listens nowhere.
TEST_F(SingleInstance, UnsafeFolderIsRefused) {
  // The link's target is itself private, so the link case can fail only because the folder is a
  // link.
  const std::string privateElsewhere = root_ + "/elsewhere";
  ASSERT_EQ(mkdir(privateElsewhere.c_str(), 0700), 0);
  struct Case {
    const char* label;
    void (*make)(const std::string& folder, const std::string& target);
  };
  const Case cases[] = {
      {"group and others may enter",
       [](const std::string& f, const std::string&) {
         mkdir(f.c_str(), 0700);
         // The umask can trim the mode given to mkdir, so chmod sets exactly 0755.
         chmod(f.c_str(), 0755);
       }},
      {"symbolic link", [](const std::string& f, const std::string& t) { symlink(t.c_str(), f.c_str()); }},
      {"plain file", [](const std::string& f, const std::string&) { std::ofstream(f) << "x"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears what the previous case made. For the symbolic link this removes the link and not its
    // target.
    std::filesystem::remove_all(Folder());
    c.make(Folder(), privateElsewhere);
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::ClaimSingleInstance(kName, ""), InstanceRole::First);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not a private folder"), std::string::npos);
    // Nothing may have been created through the link.
    EXPECT_TRUE(std::filesystem::is_empty(privateElsewhere));
    testing::internal::CaptureStderr();
    // Had the claim above left a listener, this one would return HandedOff.
    EXPECT_EQ(platform::ClaimSingleInstance(kName, "/x.gbs"), InstanceRole::First)
        << "nobody listens there";
    testing::internal::GetCapturedStderr();
  }
  struct stat st;
  // The plain file is the last case, so it is what remains to be checked here.
  ASSERT_EQ(stat(Folder().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "left as it was";
}

TEST_F(SingleInstance, SocketPathThatDoesNotFitIsRefused) {
  // Without the root, the path already takes 133 bytes: 101 for this folder, 14 for the program's
  // folder and 18 for the socket name. A Unix socket address on Linux holds 108.
  std::string deep = root_ + "/" + std::string(100, 'd');
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(platform::ClaimSingleInstance(kName, ""), InstanceRole::First);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("too long"), std::string::npos);
}

TEST_F(SingleInstance, WithoutXdgRuntimeDirAPrivateFolderUnderTmpdirIsUsed) {
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", root_.c_str(), 1);
  BecomeFirst();
  // The folder name carries the uid, since a temporary folder may be shared between users. lstat
  // below does not follow links, so a link in its place would not pass as the folder.
  std::string folder = root_ + "/tunelark-deck-" + std::to_string(geteuid());
  struct stat st;
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat((folder + "/" + kName).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(SecondCopy("/y.gbs"), InstanceRole::HandedOff);
  EXPECT_EQ(received_, std::vector<std::string>{"/y.gbs"});
}

}  // namespace
