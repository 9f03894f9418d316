// pocketchip through the real contract: loaded with dlopen, driven through
// its record with recording audio services, on modules made here and on the
// real modules of the shared fixtures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/driver_harness.h"
#include "tests/common/test_support.h"

namespace {

using testsupport::Audio;
using testsupport::Silent;

// Recipe for a small GBS file, which Build turns into bytes. The defaults describe one song at
// 0x0400; a test changes just the fields it is about.
struct Module {
  uint8_t songs = 1, first = 1;
  uint16_t load = 0x0400;
  std::string title = "Test Module", author = "Author", copyright = "2026";
  std::vector<uint8_t> code;  // at the load address; init at offset 0
  // Counted from the start of code, not an address: with load 0x0400 and offset 21, play sits at
  // 0x0415.
  uint16_t playOffset = 0;
};

// Init starts a loud square note on channel 1 (f = 0x700); play returns.
Module ToneModule() {
  Module m;
  // Each register write is LD A,n and LDH (n),A, four bytes. NR52 comes first because the sound
  // unit ignores writes to the other registers while it is off. NR14 comes last because its bit 7
  // starts the note with the values set before it; its low three bits, 7, and NR13 = 0 make f =
  // 0x700.
  m.code = {0x3E, 0x80, 0xE0, 0x26,   // NR52 = 0x80
            0x3E, 0xF0, 0xE0, 0x12,   // NR12 = 0xF0: full volume
            0x3E, 0x80, 0xE0, 0x11,   // NR11: duty 50 %
            0x3E, 0x00, 0xE0, 0x13,   // NR13
            0x3E, 0x87, 0xE0, 0x14,   // NR14: trigger, f = 0x700
            0xC9,                     // RET
            0xC9};                    // play: RET
  // Five writes of four bytes fill offsets 0 to 19, init's RET is at 20, and play's RET is at 21.
  // Adding an instruction above means moving this offset too.
  m.playOffset = 21;
  return m;
}

// Serialises the header and puts the code straight behind it. The load address is only recorded in
// the header and adds no padding to the file.
std::vector<uint8_t> Build(const Module& m) {
  // 16 bytes of numbers and three text fields of 32 make 112. The zero fill ends short texts with
  // a NUL and leaves bytes 14 and 15, the timer settings, at 0.
  std::vector<uint8_t> f(112, 0);
  std::memcpy(f.data(), "GBS", 3);
  f[3] = 1;
  f[4] = m.songs;
  f[5] = m.first;
  // Stores a word low byte first, as the format and the Game Boy's CPU have it: 0x0400 becomes 00
  // 04.
  auto word = [&](size_t at, uint16_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
  };
  word(6, m.load);
  // Init gets the load address itself, because a Module's code begins with its init routine.
  word(8, m.load);
  // The sum is cut to 16 bits: load 0xFFF0 with offset 21 gives play address 0x0005. The
  // odd-module test reaches this case.
  word(10, uint16_t(m.load + m.playOffset));
  word(12, 0xFFFE);
  // The limit of 32 keeps a long text out of the next field. A text of exactly 32 characters fills
  // its field and leaves no NUL, which the title tests use.
  std::memcpy(&f[16], m.title.data(), std::min<size_t>(32, m.title.size()));
  std::memcpy(&f[48], m.author.data(), std::min<size_t>(32, m.author.size()));
  std::memcpy(&f[80], m.copyright.data(), std::min<size_t>(32, m.copyright.size()));
  f.insert(f.end(), m.code.begin(), m.code.end());
  return f;
}

class PocketchipTest : public testsupport::DriverTest {
 protected:
  PocketchipTest() : DriverTest(POCKETCHIP_SO) {}
  // Plays entry 0 as song `track` long enough for `frames` frames, then stops.
  std::vector<uint8_t> PlayFrames(const std::string& path, int track, int frames) {
    // One frame is 2940 bytes: 735 samples of two 16-bit channels, a sixtieth of a second at 44100
    // Hz.
    return Record(path, size_t(frames) * 2940, 0, track);
  }
};

TEST_F(PocketchipTest, RecordNamesItsFilesAndEntries) { ExpectRecord("Gameboy Files", "*.gbs;"); }

TEST_F(PocketchipTest, PlaylistFromTheHeader) {
  // The header counts songs from 1 and the playlist from 0, so first song 3 gives current 2.
  // Values outside the range are clamped: 0 gives 0, and 9 of 5 songs gives 4. A module without
  // songs is still accepted, with count 0.
  struct Case {
    const char* name;
    uint8_t songs, first;
    int count, current;
  } cases[] = {
      {"one song", 1, 1, 1, 0},         {"starts at song 3", 5, 3, 5, 2},
      {"first song 0", 5, 0, 5, 0},     {"first song past the end", 5, 9, 5, 4},
      {"no songs", 0, 1, 0, 0},         {"255 songs", 255, 255, 255, 254},
  };
  // The cases share one block, so count and current must be written anew by each call; a value
  // left from the case before would show as a mismatch.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Module m = ToneModule();
    m.songs = c.songs;
    m.first = c.first;
    // The author field follows directly in the file, so a driver that copied the title up to a NUL
    // would run on into "Author".
    m.title = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // 32 characters, no NUL
    const std::string path = Write("m.gbs", Build(m));
    ASSERT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), block.get()), 1);
    EXPECT_EQ(block->count, c.count);
    EXPECT_EQ(block->current, c.current);
    for (int i = 0; i < c.count; ++i) {
      // ASSERT stops at the first wrong entry; with 255 songs, EXPECT could report the same fault
      // hundreds of times.
      ASSERT_STREQ(block->entries[i].path, path.c_str());
      ASSERT_STREQ(block->entries[i].title, m.title.c_str());
      ASSERT_EQ(block->entries[i].track, i);
      ASSERT_EQ(block->entries[i].lengthSeconds, 0);
    }
  }
}

// A list beside the module orders, names and times the songs, and plays
// from its top; a list of nothing usable changes nothing.
TEST_F(PocketchipTest, TrackListBesideTheModuleGivesOrderTitlesAndLengths) {
  Module m = ToneModule();
  m.songs = 4;
  // A first song of 2 tells the two sources apart: current is 0 when the list is used and 1 when
  // the header is.
  m.first = 2;
  const std::string path = Write("game.gbs", Build(m));
  // Three lines survive. $03 is hexadecimal from 0, so track 3, lasting 120 + 10 = 130 seconds.
  // The decimal 2 counts from 1, so track 1, lasting 65 + 5 = 70. The last is track 0 with 30
  // seconds and no title, so it takes the header's. The comment, song 9 of 4 and the broken line
  // are passed over.
  const std::string list = "# rip notes\n"
                           "game.gbs::GBS,$03,Ending,2:00,,10\n"
                           "game.gbs::GBS,9,Not in the module,1:00,,\n"
                           "broken line\n"
                           "game.gbs::GBS,2,Overworld,1:05,,5\n"
                           "game.gbs::GBS,1,,0:30,,\n";
  Write("game.m3u", std::vector<uint8_t>(list.begin(), list.end()));
  ASSERT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), block.get()), 1);
  ASSERT_EQ(block->count, 3);
  EXPECT_EQ(block->current, 0);
  const struct {
    const char* title;
    int track, length;
  } want[] = {{"Ending", 3, 130}, {"Overworld", 1, 70}, {"Test Module", 0, 30}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(block->entries[i].path, path.c_str());
    EXPECT_STREQ(block->entries[i].title, want[i].title);
    EXPECT_EQ(block->entries[i].track, want[i].track);
    EXPECT_EQ(block->entries[i].lengthSeconds, want[i].length);
  }
  EXPECT_FALSE(Silent(Record(path, 10 * 2940, 1)));  // the listed song plays

  // Replaces the list with a lone comment. The driver must then fall back on the header: four
  // songs in their own order, current 1 from first song 2, and length 0 in place of a listed time.
  Write("game.m3u", {'#', '\n'});
  ASSERT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), block.get()), 1);
  EXPECT_EQ(block->count, 4);
  EXPECT_EQ(block->current, 1);
  EXPECT_EQ(block->entries[3].track, 3);
  EXPECT_EQ(block->entries[3].lengthSeconds, 0);
}

TEST_F(PocketchipTest, RealModulesListTheirSongs) {
  TL_REQUIRE_FIXTURE("gbs/nightmode.gbs");
  struct Case {
    const char* file;
    const char* title;
  } cases[] = {{"gbs/nightmode.gbs", "Nightmode"}, {"gbs/gyrus.gbs", ""}};
  for (const Case& c : cases) {
    const std::string path = testsupport::FixturePath(c.file);
    ASSERT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), block.get()), 1) << c.file;
    EXPECT_EQ(block->count, 1);
    EXPECT_EQ(block->current, 0);
    EXPECT_STREQ(block->entries[0].title, c.title);
  }
}

TEST_F(PocketchipTest, DemoModuleListsItsThreeSongs) {
  const std::string path = TUNELARK_SOURCE_DIR "/examples/demo.gbs";
  ASSERT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), block.get()), 1);
  EXPECT_EQ(block->count, 3);
  EXPECT_EQ(block->current, 0);
  EXPECT_STREQ(block->entries[2].title, "Tunelark Demo");
  EXPECT_STREQ(driver->GetInfoText(nullptr, 1), "Tunelark Deck");
  EXPECT_STREQ(driver->GetInfoText(nullptr, 2), "2026 Tunelark Deck");
}

TEST_F(PocketchipTest, DemoTuningNoteSoundsAtTheModelsFrequency) {
  // Song 3 opens with square B alone on NOTE_A4 = 1750 for four seconds.
  const std::string out = dir + "/tuning.wav";
  // Starts as a failure, so a command that sets no exit code is not taken for a success.
  int rc = -1;
  const std::string printed = testsupport::RunCommand(
      "'" TUNELARK_RENDER "' '" TUNELARK_SOURCE_DIR "/examples/demo.gbs' --track 3 --seconds 3 --out '" +
          out + "' 2>&1",
      &rc);
  ASSERT_EQ(rc, 0) << printed;
  // Gives about 434.7 Hz, the pitch of the driver's own sound model. The real console's 131072 /
  // (2048 - 1750) is about 439.8 Hz, which lies outside the tolerance of 0.5 %, roughly 2.2 Hz, so
  // the two cannot be confused.
  const double expected = 44100.0 * 47 / (16.0 * (2048 - 1750));
  EXPECT_NEAR(testsupport::PeakFrequency(testsupport::WavChannel(out, 0), 44100), expected,
              expected * 0.005);
}

TEST_F(PocketchipTest, InfoLinesComeFromTheLastHeader) {
  Module m = ToneModule();
  m.title = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  m.author = "Someone";
  m.copyright = "2026 Someone";
  const std::string path = Write("m.gbs", Build(m));
  // Adding the file is enough to fill the info lines; nothing has to be played first.
  ASSERT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), block.get()), 1);
  EXPECT_STREQ(driver->GetInfoText(nullptr, 0), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
  EXPECT_STREQ(driver->GetInfoText(nullptr, 1), "Someone");
  EXPECT_STREQ(driver->GetInfoText(nullptr, 2), "2026 Someone");
  // An index outside 0 to 2, on either side, gives an empty string and not a null pointer, which
  // EXPECT_STREQ would tell apart.
  EXPECT_STREQ(driver->GetInfoText(nullptr, 3), "");
  EXPECT_STREQ(driver->GetInfoText(nullptr, -1), "");
}

TEST_F(PocketchipTest, FilesItCannotUseAreRefusedWithItsMessages) {
  std::vector<uint8_t> notGbs(200, 'x');
  std::vector<uint8_t> shortGbs = Build(ToneModule());
  // Keeps the "GBS" mark but cuts the file inside its 112-byte header, so the mark alone must not
  // be enough to accept it.
  shortGbs.resize(50);
  const std::string missing = dir + "/missing.gbs";
  struct Case {
    std::string path;
    std::string add, play;
  } cases[] = {
      {missing,
       "GBS Error: Could not open GBS module.\nGBS Error: Could not open GBS module for playlist "
       "insertion.\n" + missing + "\n",
       "GBS Error: Could not open GBS module.\nGBS Error: Could not open GBS module for "
       "playing.\n" + missing + "\n"},
      {Write("text.gbs", notGbs), "GBS Error: File is not a GBS module.\n",
       "GBS Error: File is not a GBS module.\n"},
      {Write("short.gbs", shortGbs), "GBS Error: File is not a GBS module.\n",
       "GBS Error: File is not a GBS module.\n"},
  };
  // A file that cannot be opened gets two messages, one about the opening and one about what it
  // was wanted for, and then its path. A file that opens but is not a module gets a single
  // message, the same for both calls.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(driver->AddToPlaylist(nullptr, c.path.c_str(), block.get()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.add);
    // The refused add gives no entry to play, so one is made by hand to reach Play's own check of
    // the file.
    PlaylistEntry entry{};
    std::snprintf(entry.path, sizeof entry.path, "%s", c.path.c_str());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(driver->Play(nullptr, &entry, 0), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.play);
  }
  // Play must examine the file before it asks for the output; the other order would leave the
  // device open after a refusal.
  EXPECT_EQ(Audio().opens, 0);
}

TEST_F(PocketchipTest, PlaysInWholeFramesAndNothingAfterStop) {
  const std::string path = Write("tone.gbs", Build(ToneModule()));
  Audio().writableAnswer = 2940 * 3;  // a host that is often nearly full
  std::vector<uint8_t> pcm = PlayFrames(path, 0, 30);
  ExpectWholeBlocksAndNothingAfterStop(2940);
  EXPECT_FALSE(Silent(pcm));
  // The recording has already stopped the driver once, which accounts for this one close.
  EXPECT_EQ(Audio().closes, 1);
  driver->Stop(nullptr);  // twice: only CloseAudio again
  EXPECT_EQ(Audio().closes, 2);
  // The second Stop's CloseAudio is the one call counted here. A higher count would mean that the
  // playing thread outlived the first Stop.
  EXPECT_EQ(Audio().callsAfterStop, 1);
}

TEST_F(PocketchipTest, PlayWhilePlayingEndsTheOldSongFirst) {
  // The player stops before every Play; a caller that does not must still
  // get the new song alone, and the program must live on.
  const std::string tone = Write("tone.gbs", Build(ToneModule()));
  Module quiet;
  quiet.code = {0xC9, 0xC9};  // init and play: RET
  quiet.playOffset = 1;
  const std::string silent = Write("quiet.gbs", Build(quiet));
  ASSERT_EQ(driver->AddToPlaylist(nullptr, tone.c_str(), block.get()), 1);
  // Limits what the recorder keeps, not what it counts: bytesWritten goes on rising past ten
  // frames while pcm stays at that size.
  Audio().pcmLimit = 10 * 2940;
  ASSERT_EQ(driver->Play(nullptr, &block->entries[0], 0), 1);
  ASSERT_TRUE(testsupport::DriverLibrary::WaitForBytes(10 * 2940));
  EXPECT_FALSE(Silent(Audio().pcm));

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // The copy keeps the song number and the other fields of the listed entry, so only the file
    // differs from what is playing.
    PlaylistEntry next = block->entries[0];
    std::snprintf(next.path, sizeof next.path, "%s", silent.c_str());
    // Play must not return before the old thread has ended. If that thread were still writing, its
    // tone would land in the buffer cleared below and fail the silence check.
    ASSERT_EQ(driver->Play(nullptr, &next, 0), 1);
    size_t from;
    {
      // Whatever is written from here on comes from the new song's thread.
      std::lock_guard<std::mutex> lock(Audio().mutex);
      // Clearing the samples and reading the counter under one lock makes both refer to the same
      // moment. The block ends before the wait so that the lock is free while the new song is
      // recorded.
      Audio().pcm.clear();
      from = Audio().bytesWritten;
    }
    // Waits for 20 new frames although ten are kept, so the buffer is sure to be full when its
    // size is checked.
    ASSERT_TRUE(testsupport::DriverLibrary::WaitForBytes(from + 20 * 2940));
    std::lock_guard<std::mutex> lock(Audio().mutex);
    EXPECT_TRUE(Silent(Audio().pcm));
    EXPECT_EQ(Audio().pcm.size(), 10u * 2940);
  }
  driver->Stop(nullptr);
  // Stop was called directly here, so the test itself marks the point after which audio calls
  // count as late. The 20 ms are longer than one frame of about 16.7 ms, giving a surviving thread
  // time to show itself.
  Audio().afterStop = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Audio().callsAfterStop, 0);
  // One open for the tone and one for each of the three quiet rounds.
  EXPECT_EQ(Audio().opens, 4);
}

TEST_F(PocketchipTest, StopBeforePlayOnlyClosesTheOutput) {
  driver->Stop(nullptr);
  // Stop closes the output even when no song was started, and must cope with having no thread to
  // end.
  EXPECT_EQ(Audio().closes, 1);
  EXPECT_EQ(Audio().opens, 0);
}

TEST_F(PocketchipTest, RefusedOutputStartsNoThread) {
  const std::string path = Write("tone.gbs", Build(ToneModule()));
  ASSERT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), block.get()), 1);
  // Makes the host refuse to open the output. Play then has to return 0 and start nothing; the
  // pause below gives a wrongly started thread time to write.
  Audio().openResult = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(driver->Play(nullptr, &block->entries[0], 0), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // the host has said why
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Audio().writes, 0);
}

TEST_F(PocketchipTest, TogglesFromTheSettingsSilenceTheMix) {
  const std::string path = Write("tone.gbs", Build(ToneModule()));
  testsupport::SaveSetting("Software\\Tunelark Deck\\Input\\GBS", "Toggles", 0);
  driver.Reinterface();  // the export reads the setting
  EXPECT_TRUE(Silent(PlayFrames(path, 0, 10)));

  // Bit 0 is square channel A, the one ToneModule plays on, so this single bit brings the sound
  // back.
  testsupport::SaveSetting("Software\\Tunelark Deck\\Input\\GBS", "Toggles", 0x01);
  driver.Reinterface();
  // Forgets the silent run, so that its samples and its stop do not count in the second one.
  testsupport::ResetAudio();
  EXPECT_FALSE(Silent(PlayFrames(path, 0, 10)));
}

// The cases aim at the edges of the address space. At 0xFFF0 the 22 bytes of code would end six
// bytes past 0xFFFF. At 0x3FF0 the first 16 bytes lie below the bank border at 0x4000 and the rest
// above it. Track 300 is beyond the module's one song and does not fit in a byte.
TEST_F(PocketchipTest, OddModulesPlayWithoutLeavingTheirBlocks) {
  struct Case {
    const char* name;
    uint16_t load;
    size_t extra;  // bytes of zeros behind the code
    int track;
  } cases[] = {
      {"load at 0x8000", 0x8000, 0, 0},
      {"load at 0xFFF0", 0xFFF0, 0, 0},
      {"load below the stub", 0x0000, 0, 0},
      {"bank-switched load", 0x3FF0, 0x9000, 0},
      {"track past the songs", 0x0400, 0, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ResetAudio();
    Module m = ToneModule();
    m.load = c.load;
    // The added zeros go behind both routines, so playOffset stays right.
    m.code.resize(m.code.size() + c.extra);
    const std::string path = Write("odd.gbs", Build(m));
    PlayFrames(path, c.track, 5);
    // Asks for five written blocks and not for sound, because with such addresses the code need
    // not reach the tone. What counts is that playing goes on.
    EXPECT_GE(Audio().writes, 5);
  }
}

TEST_F(PocketchipTest, EmptyPlaylistEntryIsRefused) {
  Module m = ToneModule();
  m.songs = 0;
  const std::string path = Write("none.gbs", Build(m));
  // A module without songs is accepted but fills no entry, so entry 0 does not name the file and
  // Play has nothing to open.
  ASSERT_EQ(driver->AddToPlaylist(nullptr, path.c_str(), block.get()), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(driver->Play(nullptr, &block->entries[0], 0), 0);
  // Searches for one sentence instead of comparing the whole output, since other messages and the
  // path stand around it.
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Could not open GBS module for playing."),
            std::string::npos);
}

TEST_F(PocketchipTest, RealModulesRenderEndToEnd) {
  TL_REQUIRE_FIXTURE("gbs/nightmode.gbs");
  const std::string demo = TUNELARK_SOURCE_DIR "/examples/demo.gbs";
  struct Case {
    std::string path, track;
  } cases[] = {{testsupport::FixturePath("gbs/nightmode.gbs"), "1"},
               {testsupport::FixturePath("gbs/gyrus.gbs"), "1"},
               {demo, "1"}, {demo, "2"}, {demo, "3"}};
  for (const Case& c : cases) {
    const std::string& file = c.path;
    const std::string out = dir + "/out.wav";
    int rc = -1;
    const std::string printed = testsupport::RunCommand(
        std::string("'" TUNELARK_RENDER "' '") + file + "' --track " + c.track +
            " --seconds 5 --out '" + out + "' 2>&1",
        &rc);
    ASSERT_EQ(rc, 0) << printed;
    std::vector<int16_t> left = testsupport::WavChannel(out, 0);
    // Five seconds at 44100 Hz must give exactly 220500 samples per channel; a render that ended
    // early fails here before its loudness is judged.
    ASSERT_EQ(left.size(), 5u * 44100u) << file;
    int peak = 0;
    // Widened to int, the lowest sample -32768 has a magnitude that fits, 32768.
    for (int16_t s : left) peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 1000) << file << " is silent";
  }
}

}  // namespace
