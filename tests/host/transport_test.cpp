// The playlist and transport through the command table, against the test
// input driver loaded from a test deck by the real discovery code.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gdk/gdk.h>

#include "host/commands.h"
#include "host/dsp_chain.h"
#include "host/main_window.h"
#include "host/plugins.h"
#include "host/settings.h"
#include "host/transport.h"
#include "host/wave_out.h"
#include "platform/linux/keys_gtk.h"
#include "platform/virtual_keys.h"
#include "tests/common/test_support.h"
#include "tests/host/fake_audio_device.h"

namespace {

// A log that does not exist gives an empty vector, because the stream fails to open and the first
// getline fails with it. Tests that delete the log and then expect no driver calls depend on that.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What the test driver was asked to do, without its own bookkeeping lines.
std::vector<std::string> DriverCalls(const std::string& log) {
  std::vector<std::string> calls;
  for (const std::string& line : ReadLines(log)) {
    // An exact "Stop" is a request to the driver and is kept. A longer line with the same start is
    // the driver's own note and is dropped.
    if (line.rfind("Stop", 0) == 0 && line != "Stop") continue;  // "Stopped ..."
    if (line == "QuorbelPluginInterface") continue;
    // The path after AddToPlaylist holds the temporary folder, so it is cut and tables can compare
    // against a fixed word.
    calls.push_back(line.rfind("AddToPlaylist", 0) == 0 ? "AddToPlaylist" : line);
  }
  return calls;
}

// Builds deck text of n lines, with an optional line in front for settings such as "current=1".
// Songs(2, 3) gives "Song 1|3|440" and "Song 2|3|440"; the second field is the length in seconds.
std::string Songs(int n, int length = 100, const std::string& first = "") {
  std::string text = first.empty() ? "" : first + "\n";
  for (int i = 0; i < n; ++i) text += "Song " + std::to_string(i + 1) + "|" + std::to_string(length) + "|440\n";
  return text;
}

// The drivers are loaded once for the whole suite, while playlist, log path and fake device are
// set up anew for each test. A test usually calls Open, runs commands, then compares the driver's
// log with the transport's state.
class TransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Exactly one driver must load: the driver choice test expects it at index 0, with
    // DriverCount() meaning that none matched.
    ASSERT_EQ(LoadInputDrivers(TUNELARK_TESTDECK), 1);
  }
  static void TearDownTestSuite() { UnloadInputDrivers(); }

  void SetUp() override {
    dir = testsupport::TempDir();
    log = dir + "/driver.log";
    setenv("TUNELARK_TESTDRIVER_LOG", log.c_str(), 1);
    // The fake has to be in place before a file is opened, since opening also starts playback and
    // would otherwise go to the sound card.
    WaveUseDevice(&device);
    ResetPlaylist();
    AppSettings().volume = 50;
  }
  void TearDown() override {
    // Stop the driver first, then close the engine, and detach the device last. The fake is a
    // member of the fixture, so the engine must not keep its address once the test is over.
    TransportStop(nullptr);
    CloseAudio();
    WaveUseDevice(nullptr);
  }

  // Opens a .tst file holding text and forgets the calls that took.
  void Open(const std::string& text, const std::string& name = "songs.tst") {
    const std::string path = dir + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before OpenFile reads it.
    std::ofstream(path) << text;
    // A failed ASSERT in a helper returns from the helper alone; the test body goes on.
    ASSERT_TRUE(SetFileName(path.c_str()));
    OpenFile(nullptr, false);
    // Opening logs AddToPlaylist and Play lines itself. With the log deleted here, later checks
    // see just what the test's own commands caused. The driver has to open the log by name again
    // for this to work.
    std::remove(log.c_str());
  }

  void WaitUntilStarted() {
    // Output starts only after enough audio is buffered, and that happens while this thread
    // sleeps. The loop gives up after 400 waits of 5 ms, about two seconds, so a silent driver
    // fails the test and does not hang it.
    for (int i = 0; i < 400 && !WaveIsStarted(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(WaveIsStarted());
  }

  FakeAudioDevice device;
  std::string dir, log;
};

// The first deck is still playing when the second is opened, which is where the leading "Stop"
// comes from. A count of 3, not 6, shows that the new file replaces the old list.
TEST_F(TransportTest, OpeningAFileStopsAddsAndPlaysFromTheDriversCurrent) {
  Open(Songs(3));
  const std::string path = dir + "/second.tst";
  // "current=1" makes the driver name its second entry, so playback begins at index 1 and not at
  // 0.
  std::ofstream(path) << Songs(3, 100, "current=1");
  ASSERT_TRUE(SetFileName(path.c_str()));
  OpenFile(nullptr, false);
  EXPECT_EQ(DriverCalls(log), (std::vector<std::string>{"Stop", "AddToPlaylist", "Play 1"}));
  EXPECT_EQ(Playlist()->count, 3);
  EXPECT_EQ(Playlist()->current, 1);
  // Volume 50 of 100 gives 65535 * 50 / 100 = 32767, placed in the low and the high 16 bits for
  // the two channels.
  EXPECT_EQ(device.volumes.back(), (32767u << 16) | 32767u);  // the Volume setting
}

// An empty call list means that no driver was asked at all. A lone AddToPlaylist means that the
// driver was asked but gave nothing to play.
TEST_F(TransportTest, FilesNoDriverTakesOrThatItRefusesPlayNothing) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> calls;
  } cases[] = {
      {"song.gbs", "x|1|1\n", {}},
      {"broken.tst", "no fields here\n", {"AddToPlaylist"}},
      {"UPPER.TST", "x|1|440\n", {"AddToPlaylist", "Play 0"}},
      {"four.xtst", "x|1|440\n", {"AddToPlaylist", "Play 0"}},  // last three letters count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the reset, entries of the previous case could still be there to play when a file is
    // refused.
    ResetPlaylist();
    const std::string path = dir + "/" + c.name;
    std::ofstream(path) << c.text;
    ASSERT_TRUE(SetFileName(path.c_str()));
    ::testing::internal::CaptureStderr();
    OpenFile(nullptr, false);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(DriverCalls(log), c.calls);
    // The stop may log a line of its own, so it comes after the comparison and before the log is
    // deleted. In the other order that line would show up in the next case.
    TransportStop(nullptr);
    std::remove(log.c_str());
  }
}

// Each row opens a deck, runs its commands and compares the driver calls and three transport
// fields. Typed numbers count from 1, so 12 and enter play index 11. Rows and driver indexes count
// from 0, so row 3 at offset 2 plays index 5.
TEST_F(TransportTest, CommandTableCases) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<int> commands;  // negative: -1 scroll down, -2 scroll up, -(10 + r) play row r
    // Calls made after Open; an empty list means the commands were handled without the driver.
    std::vector<std::string> calls;
    int current, entered, offset;
  };
  const int N = CMD_NEXT, V = CMD_PREVIOUS, P = CMD_PLAY, A = CMD_PAUSE, ENTER = CMD_PLAY_NUMBER;
  const int DOT = CMD_REMOVE_DIGIT;
  // Relies on the ten digit commands having consecutive values.
  auto digit = [](int d) { return CMD_DIGIT_0 + d; };
  // Thirty steps are far more than the list allows. With 20 entries the offset stops at 12, which
  // leaves the last eight in view.
  std::vector<int> down30(30, -1);
  const Case cases[] = {
      {"next wraps to 0", Songs(3, 100, "current=2"), {N}, {"Stop", "Play 0"}, 0, 0, 0},
      {"previous wraps to the last", Songs(3), {V}, {"Stop", "Play 2"}, 2, 0, 0},
      {"next with one entry replays", Songs(1), {N}, {"Stop", "Play 0"}, 0, 0, 0},
      {"play while paused resumes", Songs(3), {A, P}, {}, 0, 0, 0},
      {"play while playing restarts", Songs(3), {P}, {"Stop", "Play 0"}, 0, 0, 0},
      {"stop", Songs(3), {CMD_STOP}, {"Stop"}, 0, 0, 0},
      {"1 2 3 4 gives 123", Songs(3), {digit(1), digit(2), digit(3), digit(4)}, {}, 0, 123, 0},
      {"decimal removes a digit", Songs(3), {digit(1), digit(2), digit(3), DOT}, {}, 0, 12, 0},
      {"enter plays entry 12", Songs(20), {digit(1), digit(2), ENTER}, {"Stop", "Play 11"}, 11, 0, 0},
      {"enter discards a number past count", Songs(3), {digit(5), ENTER}, {}, 0, 0, 0},
      {"enter with nothing typed", Songs(3), {ENTER}, {}, 0, 0, 0},
      {"scroll down with 7 entries", Songs(7), {-1, -1}, {}, 0, 0, 0},
      {"scroll down with 20 stops at 12", Songs(20), down30, {}, 0, 0, 12},
      {"scroll up stops at 0", Songs(20), {-1, -2, -2}, {}, 0, 0, 0},
      {"row under the last entry", Songs(3), {-(10 + 5)}, {}, 0, 0, 0},
      {"row plays offset + r", Songs(20), {-1, -1, -(10 + 3)}, {"Stop", "Play 5"}, 5, 0, 2},
      {"row keeps the entered number", Songs(20), {digit(7), -(10 + 1)}, {"Stop", "Play 1"}, 1, 7, 0},
      {"unknown command", Songs(3), {40002, 40099}, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A typed number or scroll offset must not outlive the opening of a new file. One case ends at
    // offset 12, and the next expects 0 after one step down and two up.
    Open(c.file);
    for (int command : c.commands) {
      // Real command numbers are positive, so negative ones are free for actions outside the
      // command table. Row 3 is written as -(10 + 3) = -13 and comes back as 13 - 10 = 3.
      if (command == -1) ScrollDown();
      else if (command == -2) ScrollUp();
      else if (command <= -10) TransportPlayRow(nullptr, -command - 10);
      else RunCommand(nullptr, command);
    }
    EXPECT_EQ(DriverCalls(log), c.calls);
    EXPECT_EQ(Playlist()->current, c.current);
    EXPECT_EQ(Transport().enteredNumber, c.entered);
    EXPECT_EQ(Transport().scrollOffset, c.offset);
    TransportStop(nullptr);
    // The call is a toggle, so it is made only when a pause is really on.
    if (Transport().paused) TransportPauseResume(nullptr);
  }
}

TEST_F(TransportTest, PauseFlipsTheEngineWithTheTransport) {
  Open(Songs(2));
  RunCommand(nullptr, CMD_PAUSE);
  EXPECT_EQ(Transport().paused, 1);
  // A paused engine reports no room, which is what keeps the driver from writing more.
  EXPECT_EQ(GetWritableBytes(), 0);
  RunCommand(nullptr, CMD_PLAY);  // resumes
  EXPECT_EQ(Transport().paused, 0);
  // Exact counts show that the play command resumed once and did not toggle the device twice.
  EXPECT_EQ(device.pauses, 1);
  EXPECT_EQ(device.restarts, 1);
}

// The timer function is called by hand, so no real seconds pass. A song of length 3 survives three
// ticks, and the fourth moves on to the next entry.
TEST_F(TransportTest, SecondTimerAdvancesAtLengthPlusOne) {
  Open(Songs(2, 3));
  // Output must be running before the ticks are given, so the result does not depend on how fast
  // the driver fills the ring.
  WaitUntilStarted();
  for (int tick = 1; tick <= 3; ++tick) MainWindowSecondTimer();
  EXPECT_TRUE(DriverCalls(log).empty());
  EXPECT_EQ(Transport().elapsedSeconds, 3u);
  MainWindowSecondTimer();  // counter 4 = length + 1
  EXPECT_EQ(DriverCalls(log), (std::vector<std::string>{"Stop", "Play 1"}));
  EXPECT_EQ(Transport().elapsedSeconds, 0u);
}

// Length 0 stands for an unknown length, so elapsed time alone gives no reason to advance.
TEST_F(TransportTest, SecondTimerNeverAdvancesASongWithoutLength) {
  Open(Songs(2, 0));
  WaitUntilStarted();
  for (int tick = 0; tick < 50; ++tick) MainWindowSecondTimer();
  EXPECT_TRUE(DriverCalls(log).empty());
  EXPECT_EQ(Transport().elapsedSeconds, 50u);
  RunCommand(nullptr, CMD_PAUSE);  // paused: no counting
  MainWindowSecondTimer();
  EXPECT_EQ(Transport().elapsedSeconds, 50u);
}

TEST_F(TransportTest, RowTexts) {
  // 185 seconds are 3 * 60 + 5, shown as 03:05, and length 0 is shown as dashes. The "current=1"
  // line makes the second row the highlighted one.
  Open("current=1\nFirst|185|440\nSecond|0|440\n" + std::string("A title far longer than twenty-eight characters|59|440\n"));
  RowText row;
  ASSERT_TRUE(GetRowText(0, &row));
  EXPECT_STREQ(row.left, " 1. First");
  EXPECT_STREQ(row.right, "03:05");
  EXPECT_FALSE(row.highlighted);
  ASSERT_TRUE(GetRowText(1, &row));
  EXPECT_STREQ(row.right, "--:--");
  EXPECT_TRUE(row.highlighted);
  ASSERT_TRUE(GetRowText(2, &row));
  EXPECT_STREQ(row.left, " 3. A title far longer than twenty-eight characters");  // cut by the painter
  // A row past the last entry returns false.
  EXPECT_FALSE(GetRowText(3, &row));
}

TEST_F(TransportTest, LongPathsNeverOverrunAField) {
  // 300 bytes of path reach the driver whole; the entry holds what fits (and
  // so names no file the driver could play).
  std::string folder = dir + "/" + std::string(200, 'd');
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  // The pieces add up to 300: folder, one slash, the f's and four bytes of ".tst". A folder of 220
  // bytes gets 75 f's. The subtraction is unsigned, so the folder must not exceed 295 bytes or the
  // count would wrap to a huge value.
  const std::string path = folder + "/" + std::string(300 - folder.size() - 5, 'f') + ".tst";
  std::ofstream(path) << Songs(2);
  ASSERT_TRUE(SetFileName(path.c_str()));
  OpenFile(nullptr, false);
  // The raw lines are read here because DriverCalls would cut off the path. at() throws on an
  // empty log where plain indexing would read out of bounds.
  EXPECT_EQ(ReadLines(log).at(0), "AddToPlaylist " + path);
  // A result of 255 with a limit of 256 means the terminator sits in the last byte of the field;
  // 256 would mean there is none.
  EXPECT_EQ(strnlen(Playlist()->entries[0].path, 256), 255u);
  // The file-name buffer takes 999 bytes and refuses more.
  EXPECT_TRUE(SetFileName(std::string(999, 'x').c_str()));
  // 1000 characters would need 1001 bytes with the terminator.
  EXPECT_FALSE(SetFileName(std::string(1000, 'x').c_str()));
}

TEST_F(TransportTest, ChooseDriverAndTheOpenFilter) {
  EXPECT_EQ(ChooseDriver("/a/b.tst"), 0);
  EXPECT_EQ(ChooseDriver("/a/b.TsT"), 0);
  EXPECT_EQ(ChooseDriver(""), 0);  // "*." is in every pattern list
  // DriverCount(), one past the last valid index, is the answer for no match, so callers have to
  // compare before they index.
  EXPECT_EQ(ChooseDriver("/a/b.gbs"), DriverCount());
  // Two characters are too few for an extension, even though they end the one the driver supports.
  EXPECT_EQ(ChooseDriver("st"), DriverCount());
  BuildOpenFilter();
  EXPECT_STREQ(OpenFilter(), "All Supported File Types");
  EXPECT_STREQ(OpenFilterPatterns(), "*.tst;;");
}

// SetUp leaves the playlist empty. Even a digit is ignored then, and pause does not set its flag.
TEST_F(TransportTest, NothingHappensWithAnEmptyPlaylist) {
  // The loop needs one element type for the whole braced list, hence the casts to int next to the
  // sum.
  for (int command : {int(CMD_PLAY), int(CMD_NEXT), int(CMD_PREVIOUS), int(CMD_STOP), int(CMD_PAUSE),
                      CMD_DIGIT_0 + 1})
    RunCommand(nullptr, command);
  TransportPlayRow(nullptr, 0);
  EXPECT_TRUE(DriverCalls(log).empty());
  EXPECT_EQ(Transport().enteredNumber, 0);
  EXPECT_EQ(Transport().paused, 0);
}

TEST(Shortcuts, KeysMapToTheirCommands) {
  struct Case {
    unsigned keyval, state;
    int command;
  } cases[] = {
      {GDK_KEY_a, 0, CMD_PAUSE},        {GDK_KEY_A, 0, CMD_PAUSE},  // caps lock
      {GDK_KEY_l, 0, CMD_OPEN},         {GDK_KEY_n, 0, CMD_NEXT},
      {GDK_KEY_p, 0, CMD_PLAY},         {GDK_KEY_r, 0, CMD_PREFERENCES},
      {GDK_KEY_s, 0, CMD_STOP},         {GDK_KEY_v, 0, CMD_PREVIOUS},
      {GDK_KEY_Escape, 0, CMD_EXIT},    {GDK_KEY_KP_0, 0, CMD_DIGIT_0},
      {GDK_KEY_KP_9, 0, CMD_DIGIT_0 + 9}, {GDK_KEY_KP_Decimal, 0, CMD_REMOVE_DIGIT},
      {GDK_KEY_Return, 0, CMD_PLAY_NUMBER}, {GDK_KEY_KP_Enter, 0, CMD_PLAY_NUMBER},
      {GDK_KEY_1, 0, 0},                // the main keyboard's digits do nothing
      {GDK_KEY_n, GDK_SHIFT_MASK, 0},   {GDK_KEY_s, GDK_CONTROL_MASK, 0},
      {GDK_KEY_x, 0, 0},
  };
  // The key event as the window gets it, through the accelerator table.
  for (const Case& c : cases) {
    unsigned modifiers = 0;
    // Keycode 0 and a null lookup leave the key value and state as the only input, so this table
    // covers keys that need no help from the layout.
    const int key = platform::VirtualKeyOfKey(c.keyval, 0, c.state, &modifiers, nullptr);
    // Command 0 means that the key has no shortcut, which is also the expected answer once Shift
    // or Control is held.
    EXPECT_EQ(CommandForKey(key, modifiers), c.command) << c.keyval;
  }
}

// Keys of a layout of another script give the command of the Latin key in
// the same place, as the first layout group has it.
unsigned UsFirstGroup(unsigned keycode) {
  // Keycodes name a place on the keyboard and stay the same whatever layout is active, so 38 is
  // the A key even when it types a Cyrillic letter.
  switch (keycode) {
    case 38: return GDK_KEY_a;
    case 57: return GDK_KEY_n;
    case 33: return GDK_KEY_p;
    case 27: return GDK_KEY_r;
    case 39: return GDK_KEY_s;
    case 55: return GDK_KEY_v;
    case 46: return GDK_KEY_l;
    case 10: return GDK_KEY_1;
    default: return 0;
  }
}

// Stands for a keyboard whose first layout is Cyrillic itself. The lookup succeeds but gives no
// Latin letter, so the key must end up with no command.
unsigned RussianFirstGroup(unsigned keycode) {
  return keycode == 38 ? GDK_KEY_Cyrillic_ef : 0;
}

TEST(Shortcuts, KeysOfAnotherScriptGoByTheirPosition) {
  struct Case {
    unsigned keyval, keycode, state;
    platform::FirstGroupKeyval firstGroup;
    int command;
  } cases[] = {
      {GDK_KEY_Cyrillic_ef, 38, 0, UsFirstGroup, CMD_PAUSE},        // ф on A
      {GDK_KEY_Cyrillic_EF, 38, 0, UsFirstGroup, CMD_PAUSE},        // caps lock
      {GDK_KEY_Cyrillic_te, 57, 0, UsFirstGroup, CMD_NEXT},         // т on N
      {GDK_KEY_Cyrillic_ze, 33, 0, UsFirstGroup, CMD_PLAY},         // з on P
      {GDK_KEY_Cyrillic_ka, 27, 0, UsFirstGroup, CMD_PREFERENCES},  // к on R
      {GDK_KEY_Cyrillic_yeru, 39, 0, UsFirstGroup, CMD_STOP},       // ы on S
      {GDK_KEY_Cyrillic_em, 55, 0, UsFirstGroup, CMD_PREVIOUS},     // м on V
      {GDK_KEY_Cyrillic_de, 46, 0, UsFirstGroup, CMD_OPEN},         // д on L
      {GDK_KEY_Greek_alpha, 38, 0, UsFirstGroup, CMD_PAUSE},
      {GDK_KEY_Cyrillic_te, 57, GDK_SHIFT_MASK, UsFirstGroup, 0},   // still plain keys only
      {GDK_KEY_exclam, 10, 0, UsFirstGroup, 0},       // a Latin key value stays what it is
      {GDK_KEY_Cyrillic_ef, 38, 0, RussianFirstGroup, 0},  // no Latin key in that place
  };
  for (const Case& c : cases) {
    unsigned modifiers = 0;
    // For the first case, the Cyrillic value has no shortcut of its own, the lookup of keycode 38
    // gives GDK_KEY_a, and that leads to CMD_PAUSE.
    const int key = platform::VirtualKeyOfKey(c.keyval, c.keycode, c.state, &modifiers, c.firstGroup);
    EXPECT_EQ(CommandForKey(key, modifiers), c.command) << std::hex << c.keyval;
  }
}

}  // namespace
