// Track lists beside GBS modules: the list's lines into songs, titles and
// lengths; every odd form either read as a user means it or passed over.
#include "drivers/gbs/track_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A playlist row cut down to what the tests compare: the track counted from 0, and the length in
// seconds with the fade included. The title is a std::string so that == compares text and not
// pointers.
struct Song {
  int track;
  std::string title;
  int length;
};

// The default of 8 songs sets the bounds for the line cases below: decimal 8 and $07 are the last
// valid song, 9 and $0a are past it.
std::vector<Song> Parse(const std::string& text, int songs = 8) {
  TrackListEntry entries[PLAYLIST_MAX_ENTRIES];
  const int n = ParseTrackList(text.data(), text.size(), songs, entries, PLAYLIST_MAX_ENTRIES);
  std::vector<Song> out;
  // Reads just the n rows that the parser reported; the rest of the array was never filled.
  for (int i = 0; i < n; ++i) out.push_back({entries[i].track, entries[i].title, entries[i].lengthSeconds});
  return out;
}

// EXPECT_EQ on vectors of Song needs this operator. It has to stay in Song's own namespace, where
// the lookup from the library's templates finds it.
bool operator==(const Song& a, const Song& b) {
  return a.track == b.track && a.title == b.title && a.length == b.length;
}

// GoogleTest finds this by its name and argument type, and prints readable rows on a failure
// instead of raw bytes.
void PrintTo(const Song& s, std::ostream* os) { *os << "{" << s.track << ", \"" << s.title << "\", " << s.length << "}"; }

TEST(TrackList, SongsInTheListsOrderWithTitlesAndLengthPlusFade) {
  // The order is the list's own. Boss lasts 90 + 5 = 95 seconds and Title Screen 45 + 10 = 55: the
  // 0:40 before the fade and the 2 behind it do not change the length. Numbers count from 1, so 3
  // becomes track 2.
  EXPECT_EQ(Parse("game.gbs::GBS,3,Boss,1:30,,5\n"
                  "game.gbs::GBS,1,Title Screen,0:45,0:40,10,2\n"
                  "game.gbs::GBS,2,Field,2:00,,0\n"),
            (std::vector<Song>{{2, "Boss", 95}, {0, "Title Screen", 55}, {1, "Field", 120}}));
}

struct LineCase {
  const char* line;
  int track;  // -1: the line is passed over
  const char* title;
  int length;
};

// A title longer than a playlist row holds is cut to the row's field.
const std::string kLongLine = "a.gbs::GBS,1," + std::string(300, 'x') + ",1:00,,";
// One byte of the field is kept for the NUL: a field of 256 bytes holds 255 of the 300 letters.
// LineCase stores bare pointers, so both strings must be objects that live as long as the tests,
// not temporaries.
const std::string kLongTitleCut(PLAYLIST_TITLE_SIZE - 1, 'x');

class TrackListLine : public testing::TestWithParam<LineCase> {};

TEST_P(TrackListLine, ReadsOrPassesOver) {
  const LineCase& c = GetParam();
  const std::vector<Song> got = Parse(c.line);
  // Each case is a single line, so a line passed over must leave no row at all, not a row with
  // defaults.
  if (c.track < 0) {
    EXPECT_TRUE(got.empty()) << c.line;
  } else {
    EXPECT_EQ(got, (std::vector<Song>{{c.track, c.title, c.length}})) << c.line;
  }
}

// Worked lengths: 1:02:03 is 3600 + 120 + 3 = 3723, and 2:05 with fade 7 is 132. With 1:30.500 and
// fade 0.5 both fractions are dropped, which leaves 90. A bad time or fade rejects the whole line,
// while an absent one counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Forms, TrackListLine,
    testing::Values(
        // Track numbers: decimal from 1, $-hexadecimal from 0.
        LineCase{"a.gbs::GBS,$00,Zero,10,,", 0, "Zero", 10},
        LineCase{"a.gbs::GBS,$07,Seven,10,,", 7, "Seven", 10},
        LineCase{"a.gbs::GBS,$0a,Ten,10,,", -1, "", 0},  // the module has 8 songs
        LineCase{"a.gbs::GBS,8,Last,10,,", 7, "Last", 10},
        LineCase{"a.gbs::GBS,9,Past the end,10,,", -1, "", 0},
        LineCase{"a.gbs::GBS,0,No song zero,10,,", -1, "", 0},
        LineCase{"a.gbs::GBS,two,Words,10,,", -1, "", 0},
        LineCase{"a.gbs::GBS,,No track,10,,", -1, "", 0},
        // Times: h:mm:ss, mm:ss, seconds, a fraction dropped; no length, no fade.
        LineCase{"a.gbs::GBS,1,Long,1:02:03,,", 0, "Long", 3723},
        LineCase{"a.gbs::GBS,1,Short,2:05,,7", 0, "Short", 132},
        LineCase{"a.gbs::GBS,1,Plain,90,,", 0, "Plain", 90},
        LineCase{"a.gbs::GBS,1,Fraction,1:30.500,,0.5", 0, "Fraction", 90},
        LineCase{"a.gbs::GBS,1,Endless,,,10", 0, "Endless", 0},
        LineCase{"a.gbs::GBS,1,Bad time,1:xx,,", -1, "", 0},
        LineCase{"a.gbs::GBS,1,Bad fade,1:00,,-3", -1, "", 0},
        LineCase{"a.gbs::GBS,1,Too many parts,1:2:3:4,,", -1, "", 0},
        // Fields may be missing or empty; titles keep escaped commas.
        LineCase{"a.gbs::GBS,1", 0, "", 0},
        LineCase{"a.gbs::GBS,1,,,,", 0, "", 0},
        LineCase{"a.gbs::GBS,1,  Spaced  ,  1:00 ,, ", 0, "Spaced", 60},
        LineCase{"a.gbs::GBS,1,Boss\\, Part 2,1:00,,", 0, "Boss, Part 2", 60},
        LineCase{"a.gbs::gbs,1,Lower case type,1:00,,", 0, "Lower case type", 60},
        LineCase{"a.gbs::GBS,1,Windows line,1:00,,\r", 0, "Windows line", 60},
        LineCase{"a.gbs::GBS,1,\xe9t\xe9 \xe0 la plage,1:00,,", 0, "\xe9t\xe9 \xe0 la plage", 60},
        LineCase{kLongLine.c_str(), 0, kLongTitleCut.c_str(), 60},
        // Not song lines at all.
        LineCase{"# a.gbs::GBS,1,Commented out,1:00,,", -1, "", 0},
        LineCase{"a.nsf::NSF,1,Another console,1:00,,", -1, "", 0},
        LineCase{"just some text", -1, "", 0},
        LineCase{"", -1, "", 0}));

TEST(TrackList, BadLinesAmongGoodOnesAreSkippedNeverFatal) {
  // With two songs in the module, 99 is out of range while 2 and 1 fit. The blank line ends in a
  // carriage return, and the last line must be read without a newline: 20 + 2 = 22 seconds.
  EXPECT_EQ(Parse("# Game - rip notes\r\n\r\n"
                  "garbage\n"
                  "g.gbs::GBS,2,Second,0:10,,\n"
                  "g.gbs::GBS,99,Not in the module,0:10,,\n"
                  "g.gbs::GBS,1,First,0:20,,2",  // no newline at the end
                  2),
            (std::vector<Song>{{1, "Second", 10}, {0, "First", 22}}));
}

TEST(TrackList, NoMoreThanThePlaylistHolds) {
  std::string text;
  // Repeats of one song are kept as rows of their own, so 300 valid lines overfill the array and
  // the parser has to stop at its capacity.
  for (int i = 0; i < 300; ++i) text += "g.gbs::GBS,1,Again,1,,\n";
  EXPECT_EQ(Parse(text).size(), size_t(PLAYLIST_MAX_ENTRIES));
}

TEST(TrackList, FoundBesideTheModuleUnderEitherCaseOfItsExtension) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "track_list_test";
  // Clears what an earlier run that broke off may have left, since the directory's name is fixed.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The unnamed stream closes at the end of the statement, so the text is on disk before
  // ReadTrackList opens it.
  std::ofstream(dir / "lower.m3u") << "lower.gbs::GBS,1,From lower,0:30,,\n";
  std::ofstream(dir / "UPPER.M3U") << "UPPER.GBS::GBS,$01,From upper,0:31,,\n";
  TrackListEntry e[4];
  ASSERT_EQ(ReadTrackList((dir / "lower.gbs").string().c_str(), 2, e, 4), 1);
  EXPECT_STREQ(e[0].title, "From lower");
  // Where file names are case-sensitive, UPPER.M3U is found only if the upper-case extension is
  // tried as well. Its $01 counts from 0 and so stays track 1.
  ASSERT_EQ(ReadTrackList((dir / "UPPER.GBS").string().c_str(), 2, e, 4), 1);
  EXPECT_EQ(e[0].track, 1);
  // A module without a list is an ordinary case: the answer is 0 rows, which the driver treats
  // like a list of nothing usable.
  EXPECT_EQ(ReadTrackList((dir / "none.gbs").string().c_str(), 2, e, 4), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
