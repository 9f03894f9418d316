// The archive access layer over the RAR library of the program folder, on
// archives of our own writing and on real ones.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "drivers/common/rar_access.h"
#include "tests/common/test_support.h"
#include "tools/rarwriter/rar_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A linear congruential generator that wraps modulo 2^32, so the same seed gives the same bytes on
// every run. The top eight bits are taken because the low bits of such a generator repeat after
// short periods.
Bytes Noise(size_t n, uint32_t seed) {
  Bytes out(n);
  for (auto& b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return out;
}

std::string WriteFile(const std::string& dir, const std::string& name, const Bytes& bytes) {
  std::string path = dir + "/" + name;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the path is handed back.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Writes an archive into dir and returns its path. An empty string from the writer means success.
// EXPECT_EQ is used because the fatal ASSERT macros cannot return from a function that has a
// result, so after a failure the path still comes back.
std::string WriteArchive(const std::string& dir, const std::string& name,
                         const std::vector<rarwriter::Member>& members) {
  std::string path = dir + "/" + name;
  std::string why = rarwriter::WriteArchiveFile(path, members);
  EXPECT_EQ(why, "");
  return path;
}

// The defaulted comparison covers name and bytes, so whole vectors can be compared and a wrong
// order counts as a difference.
struct Extracted {
  std::string name;
  Bytes bytes;
  bool operator==(const Extracted&) const = default;
};

// A block of exactly the member's size, so that AddressSanitizer sees a
// write past its end.
Bytes ExtractCurrent(uint32_t size, int* ok) {
  // For size 0 this still yields a non-null pointer, but one with no byte that may be written. The
  // block is left uninitialised, so after a failed extraction its contents mean nothing.
  std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
  *ok = RarExtractMember(block.get());
  return Bytes(block.get(), block.get() + size);
}

// What AddToPlaylist does with an archive: count, then extract each match.
std::vector<Extracted> ListLikeDriver(const std::string& path, const char* extension) {
  std::vector<Extracted> out;
  // The count comes first and takes only the path; the extraction below opens the archive afresh.
  // A count of 0, as for an archive with a damaged later header, means that nothing is extracted
  // at all.
  int n = RarCountMembers(path.c_str(), extension);
  if (!RarOpenForExtract(path.c_str())) {
    // The archive is closed after a failed open too, just as on the normal way out.
    RarClose();
    return out;
  }
  for (int i = 0; i < n; ++i) {
    // Always asks for match number 1, counted from where the walk stands: extracting a member
    // moves past it, so the next call yields the following match.
    const char* found = RarFindMember(extension, 1);
    if (!found) break;
    // Copied at once, so that the result does not depend on how long the returned pointer stays
    // valid.
    const std::string name = found;
    int ok;
    // RarMemberSize has to be called before RarExtractMember, and not just to size the block:
    // without that call the extraction stores nothing.
    Bytes bytes = ExtractCurrent(RarMemberSize(), &ok);
    if (!ok) break;
    out.push_back({name, bytes});
  }
  RarClose();
  return out;
}

// What Play does: walk to the track-th match and extract it.
bool PlayLikeDriver(const std::string& path, const char* extension, int track,
                    Extracted* got = nullptr) {
  if (!RarOpenForExtract(path.c_str())) {
    RarClose();
    return false;
  }
  // Tracks count from 1. In songs.rgm track 2 of "gym" is songs/B.GYM, since notes.txt does not
  // match and is not counted.
  const char* found = RarFindMember(extension, track);
  const std::string name = found ? found : "";
  // Stays 0 when no member matches, so a track beyond the last one returns false without any
  // extraction.
  int ok = 0;
  Bytes bytes;
  if (found) bytes = ExtractCurrent(RarMemberSize(), &ok);
  RarClose();
  // Filled in after a failed extraction as well. An empty name tells a missing track from one that
  // was found but could not be extracted; after a failed open *got is left untouched.
  if (got) *got = {name, bytes};
  return ok == 1;
}

// Collects names until the layer returns an empty one, which stands for the end of the archive and
// for damage alike. Names read before the damage are kept. Each member must be skipped or
// extracted before the next is asked for, because the library repeats a header until its member is
// processed.
std::vector<std::string> WalkNames(const std::string& path) {
  std::vector<std::string> names;
  if (RarOpenForExtract(path.c_str())) {
    for (std::string name = RarNextMemberName(); !name.empty(); name = RarNextMemberName()) {
      names.push_back(name);
      RarSkipMember();
    }
  }
  RarClose();
  return names;
}

// Four names match "gym": a.gym, songs/B.GYM, zero.gym and c.Gym. The others are near misses. The
// order matters: the damage test computes offsets from a.gym being first with 11 bytes of data,
// and the listing test expects zero.gym as the third match.
const std::vector<rarwriter::Member> kSongs = {
    {"a.gym", Text("first song\n"), {}},
    {"notes.txt", Text("not a song"), {}},
    {"songs/B.GYM", Noise(100000, 7), {}},  // more than one data hand-over
    {"zero.gym", {}, {}},
    {"gym", Text("no dot"), {}},
    {"xgym", Text("no dot either"), {}},
    {"c.Gym", {0x00}, {}},
    {"d.gymx", Text("longer extension"), {}},
};

// The expected result, in archive order. It selects with the access layer's own
// RarNameHasExtension, so it cannot reveal a mistake in that rule; RarNameTest and the literal
// counts do that.
std::vector<Extracted> SongsOf(const std::vector<rarwriter::Member>& members,
                               const char* extension) {
  std::vector<Extracted> out;
  for (const auto& m : members)
    if (RarNameHasExtension(m.name.c_str(), extension)) out.push_back({m.name, m.data});
  return out;
}

class RarAccessTest : public ::testing::Test {
 protected:
  // Runs once for the suite. The working directory and the binding belong to the process, so each
  // test of the fixture inherits them, and files written to dir_ need names of their own.
  static void SetUpTestSuite() {
    // The player runs in the program folder, where the library lies.
    ASSERT_EQ(chdir(TUNELARK_DECK_DIR), 0);
    // Must follow the chdir, because the library is looked for in the working directory.
    ASSERT_EQ(RarBind(), 1);
    dir_ = testsupport::TempDir();
    songs_ = WriteArchive(dir_, "songs.rgm", kSongs);
  }
  static std::string Real(const std::string& name) {
    return testsupport::FixturePath("rar/" + name);
  }
  static inline std::string dir_;
  static inline std::string songs_;
};

TEST_F(RarAccessTest, BindingAgainFindsTheLibraryLoaded) { EXPECT_EQ(RarBind(), 1); }

// The dot and extension must end the name: "a.gymx" and "x.gym/y" fail, while ".gym" passes
// because nothing is required before the dot.
TEST(RarNameTest, ExtensionNeedsTheDotAndIgnoresCase) {
  struct Case {
    const char* name;
    bool matches;
  } cases[] = {{"a.gym", true},  {"A.GYM", true},  {"dir/x.GyM", true}, {".gym", true},
               {"agym", false},  {"gym", false},   {"a.gymx", false},   {"a.gy", false},
               {"x.gym/y", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(RarNameHasExtension(c.name, "gym"), c.matches) << c.name;
}

TEST_F(RarAccessTest, CountsMembersByExtension) {
  struct Case {
    std::string path;
    const char* extension;
    int count;
  } cases[] = {
      {songs_, "gym", 4},  // a.gym, songs/B.GYM, zero.gym, c.Gym
      {songs_, "GYM", 4},
      {songs_, "txt", 1},
      {songs_, "spc", 0},
      {Real("compress_normal.rar"), "html", 2},
      {Real("compress_normal.rar"), "txt", 1},
      {Real("compress_best.rar"), "html", 2},
      {Real("solid.rar"), "txt", 1},
      {Real("subdirs.rar"), "txt", 4},
  };
  for (const auto& c : cases) {
    // Only the real archives need a fixture, as songs_ is written by the suite. The part after the
    // last slash gives the name, so a path ending in /solid.rar becomes "rar/solid.rar".
    if (c.path != songs_) TL_REQUIRE_FIXTURE("rar/" + c.path.substr(c.path.rfind('/') + 1));
    EXPECT_EQ(RarCountMembers(c.path.c_str(), c.extension), c.count)
        << c.path << " " << c.extension;
  }
}

TEST_F(RarAccessTest, ListingExtractsEveryMatchExactly) {
  std::vector<Extracted> got = ListLikeDriver(songs_, "gym");
  EXPECT_EQ(got, SongsOf(kSongs, "gym"));
  // Fatal, because the next line indexes element 2.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(got[2].bytes.empty());  // zero.gym: a block of size 0
}

TEST_F(RarAccessTest, PlayFindsTheTrackAmongMatchesAndFailsBeyondThem) {
  const std::vector<Extracted> songs = SongsOf(kSongs, "gym");
  for (int track = 1; track <= 4; ++track) {
    Extracted got;
    EXPECT_TRUE(PlayLikeDriver(songs_, "gym", track, &got)) << track;
    EXPECT_EQ(got, songs[track - 1]) << track;
  }
  // 0 lies below the first track and 5 just past the last. The empty name shows that no member was
  // found, rather than one found and badly extracted.
  for (int track : {0, 5, 100}) {
    Extracted got;
    EXPECT_FALSE(PlayLikeDriver(songs_, "gym", track, &got)) << track;
    EXPECT_EQ(got.name, "") << track;
  }
}

// The walk reports folders as members too, here after the files inside them, and names outside
// ASCII come back as UTF-8.
TEST_F(RarAccessTest, WalksRealArchivesInArchiveOrder) {
  struct Case {
    const char* file;
    std::vector<std::string> names;
  } cases[] = {
      {"compress_normal.rar",
       {"LibarchiveAddingTest.html", "testlink", "testdir/test.txt",
        "testdir/LibarchiveAddingTest.html", "testdir", "testemptydir"}},
      {"solid.rar", {"testfile.txt"}},
      {"subdirs.rar",
       {"sub/dir2/file2.txt", "sub/with space/long fn.txt",
        "sub/\xC3\xBC\xC8\xB5\xC4\xA9\xC3\xB6\xE1\xB8\x8B\xC3\xA8/file.txt", "sub/dir1/file1.txt",
        "sub/dir2", "sub/with space", "sub/empty",
        "sub/\xC3\xBC\xC8\xB5\xC4\xA9\xC3\xB6\xE1\xB8\x8B\xC3\xA8", "sub/dir1", "sub"}},
  };
  for (const auto& c : cases) {
    TL_REQUIRE_FIXTURE(std::string("rar/") + c.file);
    EXPECT_EQ(WalkNames(Real(c.file)), c.names) << c.file;
  }
}

TEST_F(RarAccessTest, ExtractsCompressedSolidAndFoldedMembersExactly) {
  // Sizes and CRC-32s as the archives record them.
  struct Member {
    std::string name;
    size_t size;
    uint32_t crc;
  };
  struct Case {
    const char* file;
    const char* extension;
    std::vector<Member> members;
  } cases[] = {
      {"compress_normal.rar", "html",
       {{"LibarchiveAddingTest.html", 20111, 1577428579u},
        {"testdir/LibarchiveAddingTest.html", 20111, 1577428579u}}},
      {"compress_best.rar", "html",
       {{"LibarchiveAddingTest.html", 20111, 1577428579u},
        {"testdir/LibarchiveAddingTest.html", 20111, 1577428579u}}},
      {"compress_best.rar", "txt", {{"testdir/test.txt", 20, 3200819778u}}},
      {"solid.rar", "txt", {{"testfile.txt", 12, 1858179070u}}},
      {"subdirs.rar", "txt",
       {{"sub/dir2/file2.txt", 6, 3372524743u},
        {"sub/with space/long fn.txt", 8, 1907827837u},
        {"sub/\xC3\xBC\xC8\xB5\xC4\xA9\xC3\xB6\xE1\xB8\x8B\xC3\xA8/file.txt", 5, 804030913u},
        {"sub/dir1/file1.txt", 6, 3794401028u}}},
  };
  for (const auto& c : cases) {
    TL_REQUIRE_FIXTURE(std::string("rar/") + c.file);
    std::vector<Extracted> got = ListLikeDriver(Real(c.file), c.extension);
    // Fatal, since the loop indexes both lists with the same i.
    ASSERT_EQ(got.size(), c.members.size()) << c.file;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.members[i].name) << c.file;
      EXPECT_EQ(got[i].bytes.size(), c.members[i].size) << got[i].name;
      EXPECT_EQ(rarwriter::Crc32(got[i].bytes.data(), got[i].bytes.size()), c.members[i].crc)
          << c.file << " " << got[i].name;
    }
  }
  TL_REQUIRE_FIXTURE("rar/solid.rar");
  EXPECT_EQ(ListLikeDriver(Real("solid.rar"), "txt")[0].bytes, Text("Testing 123\n"));
}

// Archives that cannot be opened, or break part-way: nothing is counted and
// no walk goes on past the damage.
TEST_F(RarAccessTest, DamagedOrForeignArchivesFailCleanly) {
  Bytes good;
  ASSERT_EQ(rarwriter::BuildArchive(kSongs, &good), "");
  // 20 bytes come before the first file header. That header takes 32 bytes up to its name, then
  // come 5 bytes of name and 11 of data, so the second header starts at 20 + 32 + 5 + 11 = 68.
  const size_t firstHeader = 7 + 13;
  const size_t secondHeader = firstHeader + 32 + 5 + 11;  // after a.gym and its data
  Bytes firstHeaderBad = good, secondHeaderBad = good;
  // Turns the "a" into "A". The name would still match "gym", so only the header's checksum can
  // give the damage away.
  firstHeaderBad[firstHeader + 32] ^= 0x20;      // in the name of a.gym
  secondHeaderBad[secondHeader + 11] ^= 0x01;    // in the size of notes.txt
  // Cut in the middle of songs/B.GYM's data.
  Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));

  struct Case {
    std::string label;
    std::string path;
    int count;
    bool firstPlays;
  } cases[] = {
      {"missing", dir_ + "/no-such.rgm", 0, false},
      {"a folder", dir_, 0, false},
      {"not an archive", WriteFile(dir_, "text.rgm", Text("just some text, no archive\n")), 0,
       false},
      {"empty file", WriteFile(dir_, "empty.rgm", {}), 0, false},
      {"first header damaged", WriteFile(dir_, "bad1.rgm", firstHeaderBad), 0, false},
      {"second header damaged", WriteFile(dir_, "bad2.rgm", secondHeaderBad), 0, true},
      {"data cut short", WriteFile(dir_, "cut.rgm", truncated), 0, true},
  };
  for (const auto& c : cases) {
    // The count is 0 even where a.gym itself is intact, because counting has to get through the
    // whole archive. Playing stops at its track, so track 1 still works in the last two cases.
    EXPECT_EQ(RarCountMembers(c.path.c_str(), "gym"), c.count) << c.label;
    EXPECT_EQ(PlayLikeDriver(c.path, "gym", 1), c.firstPlays) << c.label;
    EXPECT_FALSE(PlayLikeDriver(c.path, "gym", 2)) << c.label;
  }
  EXPECT_EQ(WalkNames(dir_ + "/bad2.rgm"), std::vector<std::string>{"a.gym"});
}

TEST_F(RarAccessTest, Rar15ArchiveWithCommentsIsRefusedCleanly) {
  // libarchive checks the old headers' CRCs over their embedded comments too,
  // so it takes this archive for a damaged one.
  TL_REQUIRE_FIXTURE("rar/rar15-comment.rar");
  std::string path = Real("rar15-comment.rar");
  EXPECT_EQ(RarCountMembers(path.c_str(), "txt"), 0);
  EXPECT_EQ(RarOpenForExtract(path.c_str()), 0);
  RarClose();
  EXPECT_TRUE(ListLikeDriver(path, "txt").empty());
}

// The third field of a member overrides the size written in its header: long.gym holds 10 bytes
// but claims 4, short.gym holds 3 but claims 9.
TEST_F(RarAccessTest, MemberLongerOrShorterThanItsHeaderSaysNeverOverrunsTheBlock) {
  std::string path = WriteArchive(dir_, "lies.rgm",
                                  {{"long.gym", Text("0123456789"), 4},
                                   {"short.gym", Text("abc"), 9},
                                   {"fine.gym", Text("fine"), {}}});
  ASSERT_EQ(RarOpenForExtract(path.c_str()), 1);
  EXPECT_STREQ(RarNextMemberName(), "long.gym");
  ASSERT_EQ(RarMemberSize(), 4u);
  int ok;
  EXPECT_EQ(ExtractCurrent(4, &ok), Text("0123"));  // the rest is dropped
  EXPECT_EQ(ok, 0);                                 // and the member is reported bad
  // No skip is needed here: a failed extraction also moves the walk on to the next member.
  EXPECT_STREQ(RarNextMemberName(), "short.gym");
  ASSERT_EQ(RarMemberSize(), 9u);
  // The bytes are not compared, since the data cannot fill the block and its tail is
  // uninitialised.
  ExtractCurrent(9, &ok);
  EXPECT_EQ(ok, 0);
  EXPECT_STREQ(RarNextMemberName(), "fine.gym");
  EXPECT_EQ(ExtractCurrent(RarMemberSize(), &ok), Text("fine"));
  EXPECT_EQ(ok, 1);
  RarClose();
}

// RarMemberSize is left out on purpose. The extraction still succeeds, but not one of a.gym's 11
// bytes may reach the single-byte block.
TEST_F(RarAccessTest, ExtractingWithoutTakingTheSizeStoresNothing) {
  ASSERT_EQ(RarOpenForExtract(songs_.c_str()), 1);
  EXPECT_STREQ(RarNextMemberName(), "a.gym");
  uint8_t sentinel = 0xA5;
  EXPECT_EQ(RarExtractMember(&sentinel), 1);
  EXPECT_EQ(sentinel, 0xA5);
  RarClose();
}

TEST_F(RarAccessTest, EveryCallIsSafeWithoutAnArchive) {
  // Drops whatever an earlier test left open, so the calls below meet no archive.
  RarClose();
  uint8_t block[4] = {};
  EXPECT_STREQ(RarNextMemberName(), "");
  EXPECT_EQ(RarMemberSize(), 0u);
  RarSkipMember();
  EXPECT_EQ(RarExtractMember(block), 0);
  EXPECT_EQ(RarFindMember("gym", 1), nullptr);
  RarClose();
  // After the end of the archive the walk has closed it.
  ASSERT_EQ(RarOpenForExtract(songs_.c_str()), 1);
  while (*RarNextMemberName()) RarSkipMember();
  EXPECT_EQ(RarExtractMember(block), 0);
  EXPECT_STREQ(RarNextMemberName(), "");
  RarClose();
}

}  // namespace
