// fmchip through the real contract: loaded with dlopen, driven through its
// record with recording audio services, on GYM logs and RAR archives made
// here. Most logs drive only the YM2612's DAC, whose level is exact: byte b
// comes out as (b - 128) x 128 in the 8-bit mix, so a block shows which DAC
// byte covered which samples.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/driver_harness.h"
#include "tests/common/test_support.h"

namespace {

using testsupport::Audio;
using testsupport::Silent;
using Bytes = std::vector<uint8_t>;

constexpr int kBlockSamples = 1470;
constexpr int kBlockBytes = 5880;

const Bytes kWait = {0x00};
const Bytes kDacOn = {0x01, 0x2B, 0x80};
Bytes Dac(uint8_t b) { return {0x01, 0x2A, b}; }
// The mix's level of a DAC byte with everything else silent.
int Level(uint8_t b) { return (int(b) - 128) * 128; }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A GYMX header (texts cut or padded to their 32-byte fields) before stream.
Bytes Tagged(const std::string& song, const std::string& game, const std::string& publisher,
             uint32_t loopStart, const Bytes& stream) {
  Bytes f(428, 0);
  std::memcpy(f.data(), "GYMX", 4);
  std::memcpy(&f[4], song.data(), std::min<size_t>(32, song.size()));
  std::memcpy(&f[36], game.data(), std::min<size_t>(32, game.size()));
  std::memcpy(&f[68], publisher.data(), std::min<size_t>(32, publisher.size()));
  for (int i = 0; i < 4; ++i) f[420 + size_t(i)] = uint8_t(loopStart >> (8 * i));
  f.insert(f.end(), stream.begin(), stream.end());
  return f;
}

// Left samples of the recorded PCM.
std::vector<int> Left(const Bytes& pcm) {
  std::vector<int> out;
  for (size_t at = 0; at + 4 <= pcm.size(); at += 4) out.push_back(int16_t(pcm[at] | pcm[at + 1] << 8));
  return out;
}

// The samples of block k cut into `parts` equal spans, each reported by its
// one level, or -1 where a span is not flat.
std::vector<int> Spans(const std::vector<int>& left, int block, int parts) {
  std::vector<int> out;
  if (left.size() < size_t(block + 1) * kBlockSamples) return out;
  const int len = kBlockSamples / parts;
  for (int p = 0; p < parts; ++p) {
    const int from = block * kBlockSamples + p * len;
    int v = left[size_t(from)];
    for (int i = from; i < from + len; ++i)
      if (left[size_t(i)] != v) v = -1;
    out.push_back(v);
  }
  return out;
}

void SetToggles(int32_t value) {
  testsupport::SaveSetting("Software\\Tunelark Deck\\Input\\GYM", "Toggles", value);
}

class FmchipTest : public testsupport::DriverTest {
 protected:
  FmchipTest() : DriverTest(FMCHIP_SO) {}
  void SetUp() override {
    // The player runs in the program folder, where the RAR library lies.
    ASSERT_EQ(chdir(TUNELARK_DECK_DIR), 0);
    DriverTest::SetUp();
  }
  // Lists path, plays entry `entry` for `blocks` blocks and stops.
  Bytes PlayBlocks(const std::string& path, int blocks, int entry = 0) {
    testsupport::ResetAudio();
    return Record(path, size_t(blocks) * kBlockBytes, entry);
  }
};

TEST_F(FmchipTest, RecordNamesItsFiles) { ExpectRecord("Genesis Files", "*.gym;*.rgm;"); }

TEST_F(FmchipTest, PlainLogsGiveOneEntryTitledByTagOrFileName) {
  const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // 32 characters, no NUL
  Bytes shortTagged = Tagged("Too Short", "", "", 0, {});
  shortTagged.resize(100);
  struct Case {
    std::string name;
    Bytes bytes;
    std::string title, song, game, publisher;
  } cases[] = {
      {"tagged.gym", Tagged("Song", "Game", "Publisher", 0, kWait), "Song", "Song", "Game", "Publisher"},
      {"full.gym", Tagged(full, full, full, 0, kWait), full, full, full, full},
      {"CAPITALS.GYM", Cat({kWait, kWait}), "CAPITALS.GYM", "UNKNOWN SONG", "UNKNOWN GAME",
       "UNKNOWN PUBLISHER"},
      {"header-only.gym", Tagged("Header Only", "", "", 0, {}), "Header Only", "Header Only", "", ""},
      // Fewer than 428 bytes: no tag, however it begins.
      {"short.gym", shortTagged, "short.gym", "UNKNOWN SONG", "UNKNOWN GAME", "UNKNOWN PUBLISHER"},
      {"empty.gym", {}, "empty.gym", "UNKNOWN SONG", "UNKNOWN GAME", "UNKNOWN PUBLISHER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.bytes);
    ASSERT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), block.get()), 1);
    EXPECT_EQ(block->count, 1);
    EXPECT_EQ(block->current, 0);
    EXPECT_STREQ(block->entries[0].path, path.c_str());
    EXPECT_EQ(block->entries[0].title, c.title);
    EXPECT_EQ(block->entries[0].track, 0);
    EXPECT_EQ(block->entries[0].lengthSeconds, 0);
    EXPECT_EQ(driver->GetInfoText(nullptr, 0), c.song);
    EXPECT_EQ(driver->GetInfoText(nullptr, 1), c.game);
    EXPECT_EQ(driver->GetInfoText(nullptr, 2), c.publisher);
    EXPECT_STREQ(driver->GetInfoText(nullptr, 3), "");
    EXPECT_STREQ(driver->GetInfoText(nullptr, -1), "");
  }
}

TEST_F(FmchipTest, PathsItCannotUseAreRefused) {
  const std::string missing = dir + "/missing.gym";
  const std::string missingArchive = dir + "/missing.rgm";
  const std::string folder = dir + "/folder.gym";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string notRar = Write("text.rgm", Text("this is no archive"));
  const std::string other = Write("song.vgm", Cat({kWait, kWait}));
  const std::string plainMessage = "GYM Error: Could not open GYM module for playlist insertion.\n";
  const std::string archiveMessage = "GYM Error: Could not open GYM Module for playlist insertion.\n";
  struct Case {
    std::string path, message;
  } cases[] = {
      {missing, plainMessage},
      {folder, plainMessage},
      {missingArchive, archiveMessage},
      {notRar, archiveMessage},
      {other, ""},  // not a GYM path: no word from this driver
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(driver->AddToPlaylist(nullptr, c.path.c_str(), block.get()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(block->entries[0].path[0], 0);
    PlaylistEntry entry{};
    std::snprintf(entry.path, sizeof entry.path, "%s", c.path.c_str());
    entry.track = 1;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(driver->Play(nullptr, &entry, 1), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
  }
  EXPECT_EQ(Audio().opens, 0);
}

TEST_F(FmchipTest, ArchiveListsAndPlaysItsGymMembers) {
  const Bytes a = Tagged("A song", "A game", "A publisher", 0, Cat({kDacOn, Dac(0xC0), kWait, kWait}));
  const Bytes b = Cat({kDacOn, Dac(0x60), kWait, kWait});  // untagged
  const std::string path = Archive("songs.rgm", {{"a.gym", a, {}},
                                                  {"notes.txt", Text("not a song"), {}},
                                                  {"xgym", Cat({kDacOn, Dac(0xFF), kWait}), {}},
                                                  {"B.GYM", b, {}}});
  ASSERT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), block.get()), 1);
  ASSERT_EQ(block->count, 2);
  EXPECT_EQ(block->current, 0);
  EXPECT_STREQ(block->entries[0].path, path.c_str());
  EXPECT_STREQ(block->entries[1].path, path.c_str());
  EXPECT_STREQ(block->entries[0].title, "A song");
  EXPECT_STREQ(block->entries[1].title, "B.GYM");  // the member's name
  EXPECT_EQ(block->entries[0].track, 1);
  EXPECT_EQ(block->entries[1].track, 2);
  EXPECT_EQ(block->entries[1].lengthSeconds, 0);
  EXPECT_STREQ(driver->GetInfoText(nullptr, 0), "UNKNOWN SONG");  // the last member read

  struct Case {
    int entry;
    int level;
    const char* song;
  } cases[] = {{1, Level(0x60), "UNKNOWN SONG"}, {0, Level(0xC0), "A song"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const std::vector<int> left = Left(PlayBlocks(path, 3, c.entry));
    EXPECT_EQ(Spans(left, 2, 1), std::vector<int>{c.level});
    EXPECT_STREQ(driver->GetInfoText(nullptr, 0), c.song);
  }
}

TEST_F(FmchipTest, ArchiveOddities) {
  const Bytes song = Cat({kDacOn, Dac(0xA0), kWait, kWait});
  std::vector<rarwriter::Member> many;
  for (int i = 0; i < 300; ++i) many.push_back({"s" + std::to_string(i) + ".gym", song, {}});
  // 256 characters: the title holds 255 of them.
  const std::string longName = std::string(252, 'n') + ".gym";
  struct Case {
    const char* name;
    std::vector<rarwriter::Member> members;
    int count;
    std::string lastTitle;
  } cases[] = {
      {"no logs", {{"notes.txt", Text("text"), {}}, {"gym", song, {}}}, 0, ""},
      {"more logs than entries", many, 256, "s255.gym"},
      {"a name longer than a title", {{longName, song, {}}}, 1, longName.substr(0, 255)},
      {"an empty member", {{"zero.gym", {}, {}}}, 1, "zero.gym"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Archive("odd.rgm", c.members);
    std::memset(block.get(), 0, sizeof *block);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), block.get()), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(block->count, c.count);
    EXPECT_EQ(block->current, 0);
    if (c.count > 0) {
      EXPECT_EQ(block->entries[c.count - 1].title, c.lastTitle);
      EXPECT_EQ(block->entries[c.count - 1].track, c.count);
    }
  }
}

TEST_F(FmchipTest, TrackBeyondTheArchiveFailsQuietly) {
  const std::string path =
      Archive("one.rgm", {{"a.gym", Cat({kWait, kWait}), {}}, {"b.txt", Text("text"), {}}});
  ASSERT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), block.get()), 1);
  for (int track : {2, 0, -1}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(driver->Play(nullptr, &block->entries[0], track), 0) << track;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  EXPECT_EQ(Audio().opens, 0);
  // The layer is left with no archive open: the song itself still plays.
  EXPECT_EQ(Spans(Left(PlayBlocks(path, 2)), 1, 1), std::vector<int>{0});
}

TEST_F(FmchipTest, MemberThatDisagreesWithItsHeaderIsRefused) {
  // The block holds the declared size; the layer stores no more and calls
  // the member bad (AddressSanitizer watches the block).
  const Bytes stream = Cat({kDacOn, Dac(0xC0), kWait, kWait, kWait, Dac(0x60), kWait, kWait});
  for (uint32_t declared : {9u, 4000u}) {
    SCOPED_TRACE(declared);
    const std::string path = Archive("lies.rgm", {{"a.gym", stream, declared}});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), block.get()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "GYM Error: Could not open GYM Module.\n");
    PlaylistEntry entry{};
    std::snprintf(entry.path, sizeof entry.path, "%s", path.c_str());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(driver->Play(nullptr, &entry, 1), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  EXPECT_EQ(Audio().opens, 0);
}

TEST_F(FmchipTest, DacBytesSpreadOverTheBlock) {
  // Three bytes cover 0-489, 490-979 and 980-1469.
  std::vector<int> left = Left(PlayBlocks(
      Write("three.gym", Cat({kDacOn, Dac(0xC0), Dac(0x60), Dac(0xA0), kWait, kWait})), 4));
  // The first block may hold the previous module's half-finished frame.
  for (int b = 1; b < 4; ++b)
    EXPECT_EQ(Spans(left, b, 3), (std::vector<int>{Level(0xC0), Level(0x60), Level(0xA0)})) << b;

  // Of 1,500 bytes between two blocks the first 1,470 each get one sample.
  Bytes many = kDacOn;
  for (int i = 0; i < 1470; ++i) many = Cat({many, Dac(i % 2 ? 0x60 : 0xC0)});
  for (int i = 0; i < 30; ++i) many = Cat({many, Dac(0xFF)});
  left = Left(PlayBlocks(Write("many.gym", Cat({many, kWait, kWait})), 3));
  for (int b = 1; b < 3; ++b)
    for (int i = 0; i < kBlockSamples; ++i)
      ASSERT_EQ(left[size_t(b * kBlockSamples + i)], Level(i % 2 ? 0x60 : 0xC0)) << b << " " << i;
}

TEST_F(FmchipTest, OddNumberOfWaitsShiftsBlockBoundariesEveryPass) {
  // Three frames a pass: blocks take frames (1,2), (3,1), (2,3), ...
  const int x = Level(0xC0), y = Level(0x60), z = Level(0xA0);
  const std::vector<int> left = Left(PlayBlocks(
      Write("odd.gym", Cat({kDacOn, Dac(0xC0), kWait, Dac(0x60), kWait, Dac(0xA0), kWait})), 8));
  std::vector<int> halves;
  for (int b = 1; b < 8; ++b) {
    const std::vector<int> s = Spans(left, b, 2);
    halves.insert(halves.end(), s.begin(), s.end());
  }
  auto next = [&](int v) { return v == x ? y : v == y ? z : x; };
  ASSERT_TRUE(halves[0] == x || halves[0] == y || halves[0] == z) << halves[0];
  for (size_t i = 1; i < halves.size(); ++i) EXPECT_EQ(halves[i], next(halves[i - 1])) << i;
}

TEST_F(FmchipTest, StreamEndResumesAtTheLoopStartAfterAnFmReset) {
  const int x = Level(0xC0), y = Level(0x60);
  // Two blocks: X, then Y; the second begins at byte 8.
  const Bytes twoParts = Cat({kDacOn, Dac(0xC0), kWait, kWait, kDacOn, Dac(0x60), kWait, kWait});
  // The loop leaves out the DAC's enable, which the reset at the end turned off.
  const Bytes noEnable = Cat({kDacOn, Dac(0xC0), kWait, kWait, Dac(0xC0), kWait, kWait});
  struct Case {
    const char* name;
    Bytes file;
    std::vector<int> blocks;  // levels of blocks 1 to 5
  } cases[] = {
      {"loop start 8", Tagged("", "", "", 8, twoParts), {y, y, y, y, y}},
      {"loop start 0", Tagged("", "", "", 0, twoParts), {y, x, y, x, y}},
      {"untagged", twoParts, {y, x, y, x, y}},
      {"loop start at the end", Tagged("", "", "", uint32_t(twoParts.size()), twoParts), {y, x, y, x, y}},
      {"loop start past the end", Tagged("", "", "", 100000, twoParts), {y, x, y, x, y}},
      {"reset at the end", Tagged("", "", "", 3, noEnable), {x, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> left = Left(PlayBlocks(Write("loop.gym", c.file), 6));
    std::vector<int> got;
    for (int b = 1; b < 6; ++b) got.push_back(Spans(left, b, 1)[0]);
    EXPECT_EQ(got, c.blocks);
  }
}

TEST_F(FmchipTest, StreamsThatEndBadlyStillMakeBlocks) {
  // Every case must keep producing blocks without reading past the stream
  // (AddressSanitizer watches the reads).
  struct Case {
    const char* name;
    Bytes file;
    int level;  // of the later blocks
  } cases[] = {
      {"empty file", {}, 0},
      {"header only", Tagged("", "", "", 0, {}), 0},
      {"cut YM write", Cat({kWait, kWait, {0x01, 0x30}}), 0},
      {"cut port-1 write", Cat({kWait, kWait, {0x02}}), 0},
      {"cut PSG write", Cat({kWait, kWait, {0x03}}), 0},
      {"cut DAC write", Cat({kDacOn, Dac(0xC0), kWait, kWait, {0x01, 0x2A}}), Level(0xC0)},
      // Each pass ends a frame of its own: two passes a block.
      {"no waits", Cat({kDacOn, Dac(0xA0)}), Level(0xA0)},
      {"unknown commands only", {0x04, 0xFF, 0x7E}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> left = Left(PlayBlocks(Write("bad.gym", c.file), 4));
    for (int b = 1; b < 4; ++b) EXPECT_EQ(Spans(left, b, 1), std::vector<int>{c.level}) << b;
  }
}

TEST_F(FmchipTest, TogglesChooseTheChipsHeard) {
  // DAC byte 0xC0 on the FM side, PSG tone 1 at full level.
  const std::string path = Write("both.gym", Cat({kDacOn, Dac(0xC0), {0x03, 0x80, 0x03, 0x10, 0x03, 0x90},
                                                  kWait, kWait}));
  const int fm = 2 * 4096, psg = 10922 & ~0xFF, both = (2 * 4096 + 10922) & ~0xFF;
  struct Case {
    int32_t toggles;
    int low, high;  // over blocks 1 to 5
  } cases[] = {
      {0x3, fm, both}, {0x1, fm, fm}, {0x2, 0, psg}, {0x0, 0, 0}, {int32_t(0xFFFFFFFC), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toggles);
    SetToggles(c.toggles);
    driver.Reinterface();  // the export reads the setting
    const Bytes pcm = PlayBlocks(path, 6);
    if (c.high == 0) {
      EXPECT_TRUE(Silent(pcm));  // digital silence, from the first block
    }
    const std::vector<int> left = Left(pcm);
    int low = 1 << 20, high = -(1 << 20);
    for (size_t i = kBlockSamples; i < left.size(); ++i) {
      low = std::min(low, left[i]);
      high = std::max(high, left[i]);
      ASSERT_EQ(left[i] & 0xFF, 0) << i;  // 8-bit resolution
    }
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
  }
}

TEST_F(FmchipTest, WritesWholeBlocksOnlyWhenTheHostHasRoom) {
  const std::string path = Write("tone.gym", Cat({{0x03, 0x80, 0x03, 0x10, 0x03, 0x90}, kWait}));
  testsupport::ResetAudio();
  ASSERT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), block.get()), 1);
  Audio().writableAnswer = kBlockBytes * 2;  // a host that is often nearly full
  Audio().pcmLimit = size_t(20) * kBlockBytes;
  ASSERT_EQ(driver->Play(nullptr, &block->entries[0], 0), 1);
  EXPECT_TRUE(testsupport::DriverLibrary::WaitForBytes(Audio().pcmLimit));
  Audio().writableAnswer = kBlockBytes - 1;  // no room: the thread waits
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int writes = Audio().writes;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Audio().writes, writes);
  driver->Stop(nullptr);
  ExpectWholeBlocksAndNothingAfterStop(kBlockBytes);
  EXPECT_FALSE(Silent(Audio().pcm));
  EXPECT_EQ(Audio().closes, 1);
  driver->Stop(nullptr);  // twice: only CloseAudio again
  EXPECT_EQ(Audio().closes, 2);
}

TEST_F(FmchipTest, RefusedOutputStartsNoThread) {
  const std::string path = Write("tone.gym", Cat({kWait, kWait}));
  ASSERT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), block.get()), 1);
  Audio().openResult = 22050;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(driver->Play(nullptr, &block->entries[0], 0), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // the host has said why
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Audio().writes, 0);
  driver->Stop(nullptr);  // frees the stream Play left
  EXPECT_EQ(Audio().closes, 1);
}

}  // namespace
