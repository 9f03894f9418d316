// apubridge through the real contract: a copy of the driver loaded with
// dlopen from a program folder of its own, where it finds a recording APU
// library by its needed name, with the recording audio services. Snapshots
// and archives are made here.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/driver_harness.h"
#include "tests/common/test_support.h"
#include "tests/apubridge/spc_fixtures.h"

namespace {

using namespace spctest;
using testsupport::Audio;

// Holds just the beginning of the message. The last test matches it at position 0 of what was
// printed and looks for a later phrase separately, so the text between the two can change without
// breaking the test.
constexpr char LIBRARY_MESSAGE_START[] =
    "SPC Error: Unable to load SNESAPU.DLL\nDownload the latest version from\n";

// The calls of a Play that loads the snapshot of `seed` and sets `length`.
std::string LoadCalls(uint8_t seed, const std::string& length = "") {
  // The formatted text is 43 characters and a NUL, so 80 bytes leave room for longer fields.
  char fix[80];
  // The seed becomes the high byte of pc, so seed 7 gives pc=0734. Snapshots made with different
  // seeds can thus be told apart in the call log, while the other registers are the same for all
  // of them.
  std::snprintf(fix, sizeof fix, "FixAPU pc=%02X34 a=A0 y=C2 x=B1 psw=D3 sp=E4;", seed);
  // The order is part of the check: the data pointers are fetched, the library is reset, the
  // registers are fixed, and the limit comes last. Calls are compared as one string, so an extra
  // or swapped call fails the test.
  return std::string("GetAPUData pp--p---;ResetAPU 35;") + fix + length;
}

class ApubridgeTest : public SpcDriverTest {
 protected:
  // Saves first and reinterfaces second: in the other order the driver would go on with the old
  // value.
  void SetTimerSetting(int32_t value) {
    testsupport::SaveSetting(SETTINGS_KEY, "Timer", value);
    driver.Reinterface();  // the export reads the settings
  }
};

TEST_F(ApubridgeTest, RecordNamesItsFilesAndEntries) {
  ExpectRecord("Super Nintendo Files", "*.rsn;*.spc;");
  ::testing::internal::CaptureStderr();
  // Asking again has to give the same record, not a second one, so pointers a host already holds
  // stay good.
  EXPECT_EQ(driver.Reinterface(), driver.record());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // the library is there
}

// Each tag as the playlist lists it and as Play hands it to the library.
TEST_F(ApubridgeTest, TagsMakeTitlesLengthsAndTheTimeLimit) {
  // Starts from the default tag (180 s, 10000 ms, Song/Game/Artist) and changes what the row is
  // about. The result is returned by value, so rows do not affect each other.
  auto tag = [](auto change) {
    Tag t;
    change(t);
    return t;
  };
  const std::string t32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // fills the field: no NUL
  // Length is the song plus its fade in whole seconds, with the fade's milliseconds rounded down:
  // " 12" and "3999z" give 12 + 3 = 15. The limit has the two apart, at 64000 units a second: 12 *
  // 64000 = 768000 and 3 * 64000 = 192000. With zero seconds no limit is expected, even where the
  // fade alone gives a length.
  struct Case {
    const char* name;
    Tag tag;
    std::string title;
    int length, fade;
    std::string limit;  // the SetAPULength call, if any
    std::vector<std::string> info;
  } cases[] = {
      {"no tag", tag([](Tag& t) { t.flag = 27; }), "UNKNOWN SONG", 0, 0, "",
       {"UNKNOWN SONG", "UNKNOWN GAME", "UNKNOWN ARTIST"}},
      {"180 s and 10000 ms", Tag{}, "Song", 190, 10, "SetAPULength 11520000 640000;",
       {"Song", "Game", "Artist"}},
      {"fade 01500 is 1 s", tag([](Tag& t) { t.seconds = Text("030"), t.fade = Text("01500"); }),
       "Song", 31, 1, "SetAPULength 1920000 64000;", {"Song", "Game", "Artist"}},
      {"seconds 000: fade only, no limit",
       tag([](Tag& t) { t.seconds = Text("000"), t.fade = Text("05000"); }), "Song", 5, 5, "",
       {"Song", "Game", "Artist"}},
      {"blank seconds", tag([](Tag& t) { t.seconds = Text("   "), t.fade = Text("02000"); }),
       "Song", 2, 2, "", {"Song", "Game", "Artist"}},
      {"binary numbers read as text",
       tag([](Tag& t) { t.seconds = {0xB4, 0, 0}, t.fade = {0x10, 0x27, 0, 0, 0}; }), "Song", 0,
       0, "", {"Song", "Game", "Artist"}},
      {"digits up to the first other character",
       tag([](Tag& t) { t.seconds = Text(" 12"), t.fade = Text("3999z"); }), "Song", 15, 3,
       "SetAPULength 768000 192000;", {"Song", "Game", "Artist"}},
      {"negative numbers count as 0",
       tag([](Tag& t) { t.seconds = Text("-20"), t.fade = Text("-5000"); }), "Song", 0, 0, "",
       {"Song", "Game", "Artist"}},
      {"empty texts", tag([](Tag& t) { t.title = t.game = t.artist = ""; }), "UNKNOWN SONG", 190,
       10, "SetAPULength 11520000 640000;", {"UNKNOWN SONG", "UNKNOWN GAME", "UNKNOWN ARTIST"}},
      {"32-character texts", tag([&](Tag& t) { t.title = t.game = t.artist = t32; }), t32, 190, 10,
       "SetAPULength 11520000 640000;", {t32, t32, t32}},
  };
  // Each row gets a seed of its own. All rows write the same file name, so a Play that reused the
  // previous row's snapshot would show the wrong pc.
  uint8_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Apu().clear();
    const std::string path = Write("song.spc", Snapshot(c.tag, seed));
    ASSERT_EQ(Add(path), 1);
    EXPECT_EQ(block->count, 1);
    EXPECT_EQ(block->current, 0);
    const PlaylistEntry& e = block->entries[0];
    EXPECT_STREQ(e.path, path.c_str());
    EXPECT_EQ(e.title, c.title);
    // Track 0 marks a plain file; the snapshots of an archive count from 1.
    EXPECT_EQ(e.track, 0);
    EXPECT_EQ(e.lengthSeconds, c.length);
    EXPECT_EQ(e.driverData, c.fade);
    ASSERT_EQ(Play(0), 1);
    EXPECT_EQ(Calls(), LoadCalls(seed, c.limit));
    EXPECT_EQ(Info(), c.info);
    driver->Stop(nullptr);
    ++seed;
  }
  // 3 and -1 lie just outside the three texts and must give an empty string, not a null pointer.
  EXPECT_STREQ(driver->GetInfoText(nullptr, 3), "");
  EXPECT_STREQ(driver->GetInfoText(nullptr, -1), "");
}

TEST_F(ApubridgeTest, PlayCopiesTheSnapshotInAfterTheReset) {
  const Bytes spc = Snapshot(Tag{}, 7);
  ASSERT_EQ(Add(Write("a.SPC", spc)), 1);  // the extension in any case
  ASSERT_EQ(Play(0), 1);
  // The three areas come from separate places in the file: 65536 bytes from 0x100 to 0x100FF, 128
  // bytes from 0x10100, and 64 bytes from 0x101C0. The 64 bytes between the last two are not
  // compared here.
  EXPECT_EQ(0, std::memcmp(Apu().area(0), &spc[0x100], 65536));
  EXPECT_EQ(0, std::memcmp(Apu().area(1), &spc[0x101C0], 64));
  EXPECT_EQ(0, std::memcmp(Apu().area(2), &spc[0x10100], 128));
}

TEST_F(ApubridgeTest, PlaysTheLibrarysBlocksAndNothingAfterStop) {
  ASSERT_EQ(Add(Write("a.spc", Snapshot(Tag{}))), 1);
  // One block is 735 stereo frames of 4 bytes, 2940 bytes, so the host reports room for exactly
  // two.
  Audio().writableAnswer = 2940 * 2;  // a host that is often nearly full
  Audio().pcmLimit = 40 * 2940;
  ASSERT_EQ(Play(0), 1);
  // Stop has to wait until the 40 blocks have arrived, or the checks below would have little or
  // nothing to look at.
  ASSERT_TRUE(testsupport::DriverLibrary::WaitForBytes(Audio().pcmLimit));
  driver->Stop(nullptr);
  ExpectWholeBlocksAndNothingAfterStop(2940);
  int allAsExpected = 0;
  // One EmuAPU call for each write: no block is made and then dropped, or sent twice.
  EXPECT_EQ(Apu().emuCalls(&allAsExpected), Audio().writes);
  EXPECT_TRUE(allAsExpected);  // EmuAPU(buffer, 735, 1) every time
  // Every frame the library made reached the host, in order.
  const auto* frames = reinterpret_cast<const uint16_t*>(Audio().pcm.data());
  for (size_t n = 0; n < Audio().pcm.size() / 4; ++n) {
    // The recording library numbers its frames: the left sample is the low 16 bits of n and the
    // right one its complement, so frame 1 is 1 and 65534. A lost, repeated or swapped frame shows
    // at once, and ASSERT stops at the first instead of reporting thousands.
    ASSERT_EQ(frames[2 * n], uint16_t(n)) << n;
    ASSERT_EQ(frames[2 * n + 1], uint16_t(~n)) << n;
  }
  EXPECT_EQ(Audio().closes, 1);
}

TEST_F(ApubridgeTest, AFullHostGetsNoBlock) {
  ASSERT_EQ(Add(Write("a.spc", Snapshot(Tag{}))), 1);
  // One byte less than a block: the driver must wait for room rather than write a part.
  Audio().writableAnswer = 2939;
  ASSERT_EQ(Play(0), 1);
  // Gives the playing thread time to do the wrong thing; checking straight after Play could pass
  // before it had run.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(Audio().writes, 0);
  EXPECT_EQ(Apu().emuCalls(nullptr), 0);
}

TEST_F(ApubridgeTest, StopWithNothingPlayedOnlyClosesTheOutput) {
  driver->Stop(nullptr);
  driver->Stop(nullptr);
  EXPECT_EQ(Audio().closes, 2);
  EXPECT_EQ(Audio().opens, 0);
  EXPECT_EQ(Calls(), "");
}

TEST_F(ApubridgeTest, RefusedOutputStartsNoThread) {
  ASSERT_EQ(Add(Write("a.spc", Snapshot(Tag{}))), 1);
  // The output answers with a rate that Play does not accept, which counts as a refusal.
  Audio().openResult = 22050;
  // Room for 60 blocks, so a thread started by mistake would write and be noticed.
  Audio().writableAnswer = 176400;
  EXPECT_EQ(Play(0), 0);  // no message: the host has said why
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Audio().writes, 0);
}

TEST_F(ApubridgeTest, TimerOffClearsEveryLengthAndSetsNoLimit) {
  SetTimerSetting(0);
  for (PlaylistEntry& e : block->entries) e.lengthSeconds = 77;  // stale rows too
  ASSERT_EQ(Add(Write("a.spc", Snapshot(Tag{}))), 1);
  for (const PlaylistEntry& e : block->entries) ASSERT_EQ(e.lengthSeconds, 0);
  // The fade is kept even though the length is cleared.
  EXPECT_EQ(block->entries[0].driverData, 10);
  ASSERT_EQ(Play(0), 1);
  EXPECT_EQ(Calls(), LoadCalls(1));

  SetTimerSetting(1);
  // With the timer on, Add fills the rows it lists and leaves the rest alone, so this stale value
  // must survive. With the timer off it was cleared above.
  block->entries[1].lengthSeconds = 77;
  ASSERT_EQ(Add(Write("a.spc", Snapshot(Tag{}))), 1);
  EXPECT_EQ(block->entries[0].lengthSeconds, 190);
  EXPECT_EQ(block->entries[1].lengthSeconds, 77);
}

TEST_F(ApubridgeTest, ArchivesListTheirSnapshotsInOrder) {
  Tag untitled;
  untitled.title = "";
  Tag none;
  none.flag = 0;
  // 45 characters: the playlist title keeps them all, while the info text is cut after 31, at "a
  // member name well past thirty-".
  const std::string longName = "a member name well past thirty-one characters";
  const std::string path =
      Archive("set.Rsn", {{"a.spc", Snapshot(Tag{}, 1), {}},
                          {"notes.txt", Text("not a song"), {}},
                          {"songs/B.SPC", Snapshot(untitled, 2), {}},
                          {"spc", Snapshot(Tag{}, 9), {}},  // no dot: no snapshot
                          {longName + ".spc", Snapshot(none, 3), {}}});
  ASSERT_EQ(Add(path), 1);
  // Five members, three snapshots: the text file and the name without a dot are passed over.
  ASSERT_EQ(block->count, 3);
  EXPECT_EQ(block->current, 0);
  // The two kinds of title fall back differently. With a tag but no title, the playlist shows the
  // member's name without its extension and the info text says UNKNOWN SONG. Without a tag, both
  // use the member's name.
  struct Row {
    std::string title;
    int length, fade;
    uint8_t seed;
    std::vector<std::string> info;
  } rows[] = {
      {"Song", 190, 10, 1, {"Song", "Game", "Artist"}},
      {"songs/B", 190, 10, 2, {"UNKNOWN SONG", "Game", "Artist"}},
      {longName, 0, 0, 3, {longName.substr(0, 31), "UNKNOWN GAME", "UNKNOWN ARTIST"}},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const PlaylistEntry& e = block->entries[i];
    EXPECT_STREQ(e.path, path.c_str());
    EXPECT_EQ(e.title, rows[i].title);
    // Tracks count snapshots, not members: songs/B.SPC is the third member but track 2.
    EXPECT_EQ(e.track, i + 1);
    EXPECT_EQ(e.lengthSeconds, rows[i].length);
    EXPECT_EQ(e.driverData, rows[i].fade);
  }
  for (int i : {1, 0, 2}) {  // each track finds its own member
    SCOPED_TRACE(i);
    Apu().clear();
    ASSERT_EQ(Play(i), 1);
    EXPECT_EQ(Calls(), LoadCalls(rows[i].seed, rows[i].length ? "SetAPULength 11520000 640000;" : ""));
    EXPECT_EQ(Info(), rows[i].info);
    driver->Stop(nullptr);
  }
}

TEST_F(ApubridgeTest, ArchiveWithoutSnapshotsListsNothing) {
  block->entries[0].path[5] = 'x';
  const std::string path = Archive("none.rsn", {{"readme.txt", Text("hello"), {}}});
  // An archive that can be read but holds no snapshot is a success with a count of 0; one that
  // cannot be read makes Add return 0.
  ASSERT_EQ(Add(path), 1);
  EXPECT_EQ(block->count, 0);
  EXPECT_STREQ(block->entries[0].path, "");
  EXPECT_EQ(Play(0), 0);  // the host still plays entry 0, whose path is empty
  EXPECT_EQ(Audio().opens, 0);
}

TEST_F(ApubridgeTest, TracksThatNameNoSnapshotPlayNothing) {
  const std::string path = Archive("two.rsn", {{"a.spc", Snapshot(Tag{}), {}},
                                               {"b.spc", Snapshot(Tag{}), {}}});
  ASSERT_EQ(Add(path), 1);
  // Valid tracks here are 1 and 2, so these lie past the end and before the start.
  for (int track : {3, 0, -1}) {
    SCOPED_TRACE(track);
    block->entries[0].track = track;
    EXPECT_EQ(Play(0), 0);
  }
  EXPECT_EQ(Audio().opens, 0);
  // The member is looked up before the library is touched, so a failed lookup leaves no reset
  // behind.
  EXPECT_EQ(Calls(), "");
}

TEST_F(ApubridgeTest, ShortMembersAreListedButNotPlayed) {
  Bytes cut = Snapshot(Tag{});
  cut.resize(0x1000);
  const std::string path = Archive("cut.rsn", {{"cut.spc", cut, {}}, {"empty.spc", {}, {}}});
  ASSERT_EQ(Add(path), 1);
  ASSERT_EQ(block->count, 2);
  EXPECT_STREQ(block->entries[0].title, "cut");  // too short to hold a tag
  EXPECT_EQ(block->entries[0].lengthSeconds, 0);
  for (int i : {0, 1}) {
    std::string printed;
    EXPECT_EQ(Play(i, &printed), 0);
    EXPECT_EQ(printed, "SPC Error: Could not open SPC module for playlist insertion.\n");
  }
  EXPECT_EQ(Calls(), "");
}

// A member whose header claims more than its data: listing stops there with
// a message and keeps what it wrote; playing it fails without one.
TEST_F(ApubridgeTest, AMemberThatCannotBeUnpacked) {
  const std::string path = Archive("bad.rsn", {{"good.spc", Snapshot(Tag{}), {}},
                                               {"bad.spc", Snapshot(Tag{}), 70000u}});
  // A stale count, to show that a failed Add leaves it as it was.
  block->count = 7;
  std::string printed;
  EXPECT_EQ(Add(path, &printed), 0);
  EXPECT_EQ(printed, "SPC Error: Could not open SPC Module.\n");
  EXPECT_EQ(block->count, 7);
  EXPECT_STREQ(block->entries[0].title, "Song");
  // Listing stopped before the bad member, so its row is made by hand from the good one: same
  // archive, track 2.
  block->entries[1] = block->entries[0];
  block->entries[1].track = 2;
  EXPECT_EQ(Play(1), 0);
  EXPECT_EQ(Audio().opens, 0);
}

TEST_F(ApubridgeTest, ArchivesOfMoreThan256SnapshotsFillThePlaylist) {
  std::vector<rarwriter::Member> members;
  // One byte is enough, since members too short to play are still listed.
  for (int i = 0; i < 300; ++i) members.push_back({"s" + std::to_string(i) + ".spc", Text("x"), {}});
  ASSERT_EQ(Add(Archive("many.rsn", members)), 1);
  // The last 44 snapshots are dropped and Add still reports success.
  EXPECT_EQ(block->count, 256);
  EXPECT_STREQ(block->entries[255].title, "s255");
  EXPECT_EQ(block->entries[255].track, 256);
}

TEST_F(ApubridgeTest, FilesItCannotUseAreRefusedWithItsMessages) {
  Bytes shortFile = Snapshot(Tag{});
  // One byte below the full size is already refused.
  shortFile.resize(SPC_SIZE - 1);
  const std::string folder = dir + "/folder.spc";
  // Linux lets a directory be opened for reading but not read, so a successful open alone does not
  // make a usable file.
  mkdir(folder.c_str(), 0700);
  // This message and the next differ in one letter, the capital in "Module", which tells plain
  // files from archives.
  const std::string plain = "SPC Error: Could not open SPC module for playlist insertion.\n";
  const std::string archive = "SPC Error: Could not open SPC Module for playlist insertion.\n";
  struct Case {
    std::string path, message;
  } cases[] = {
      {dir + "/missing.spc", plain},
      {Write("short.spc", shortFile), plain},
      {folder, plain},
      {dir + "/missing.rsn", archive},
      {Write("text.rsn", Text("this is no archive")), archive},
      {Write("song.gbs", Snapshot(Tag{})), ""},  // not ours: no word
      {Write("spc", Snapshot(Tag{})), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Plants an old path to show that a refused Add empties entry 0, so a host that plays it
    // anyway finds no file.
    std::memcpy(block->entries[0].path, "old!", 4);
    std::string printed;
    EXPECT_EQ(Add(c.path, &printed), 0);
    EXPECT_EQ(printed, c.message);
    EXPECT_EQ(block->entries[0].path[0], 0);
    // Add has just emptied the path; it is put back so that Play itself meets the unusable file.
    // Track 1 would be valid in an archive, so the file is to blame and not the track.
    std::snprintf(block->entries[0].path, sizeof block->entries[0].path, "%s", c.path.c_str());
    block->entries[0].track = 1;
    EXPECT_EQ(Play(0, &printed), 0);
    EXPECT_EQ(printed, c.message);
  }
  EXPECT_EQ(Audio().opens, 0);
}

TEST_F(ApubridgeTest, PathsLongerThanTheFieldAreCut) {
  // Two long parts, because Linux limits one name to 255 bytes; together they pass the entry's
  // path field.
  std::string folder = dir + "/" + std::string(200, 'd');
  mkdir(folder.c_str(), 0700);
  const std::string path = folder + "/" + std::string(80, 'f') + ".spc";
  // The temporary snapshot lives until the end of this statement, so its data pointer is good for
  // the whole write.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(Snapshot(Tag{}).data()), SPC_SIZE);
  ASSERT_EQ(Add(path), 1);
  // The file was opened by its full path; just the copy in the entry is cut, to 255 characters and
  // a NUL.
  EXPECT_EQ(std::string(block->entries[0].path), path.substr(0, 255));
}

// A build of the driver that looks for a library that is not there.
TEST(ApubridgeWithoutLibrary, SaysWhereToGetItAndPlaysNothing) {
  KeepGtkLoaded();
  // An empty settings folder, set before the driver is loaded, keeps the user's own saved settings
  // out of the test.
  setenv("XDG_CONFIG_HOME", testsupport::TempDir().c_str(), 1);
  testsupport::ResetAudio();
  ::testing::internal::CaptureStderr();
  testsupport::DriverLibrary driver(UNPROBED_SO);
  std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(driver.record(), nullptr);  // the record comes back all the same
  EXPECT_EQ(printed.rfind(LIBRARY_MESSAGE_START, 0), 0u) << printed;
  EXPECT_NE(printed.find("Tunelark Deck package"), std::string::npos) << printed;

  const std::string path = testsupport::TempDir() + "/a.spc";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(Snapshot(Tag{}).data()), SPC_SIZE);
  // No playlist is at hand here, so a single entry is filled in and passed to Play directly.
  PlaylistEntry entry{};
  std::snprintf(entry.path, sizeof entry.path, "%s", path.c_str());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(driver->Play(nullptr, &entry, 0), 0);
  // Play repeats the whole message from loading, not a shorter one.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), printed);
  EXPECT_EQ(testsupport::Audio().opens, 0);
  driver->Stop(nullptr);
}

}  // namespace
