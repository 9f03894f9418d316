// Archives of our RAR writer, read back by readers that share no code with
// it: lsar/unar check every file CRC-32, libarchive every header CRC.
#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/common/test_support.h"
#include "tools/rarwriter/rar_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The checks count on four members, and on a.gym being first with its five-letter name. The rest
// cover nested folders, a large member, an empty one and a single byte.
const std::vector<rarwriter::Member> kMembers = {
    {"a.gym", Text("first song\n"), {}},
    {"songs/deep/B.GYM", Bytes(100000, 0x5A), {}},
    {"empty.txt", {}, {}},
    {"one.bin", {0xFF}, {}},
};

bool HaveLsar() {
  int code = -1;
  testsupport::RunCommand("command -v lsar unar >/dev/null 2>&1", &code);
  return code == 0;
}

// A macro rather than a function, so that a return made inside TL_REQUIRE_OR_SKIP leaves the test
// itself.
#define REQUIRE_LSAR() TL_REQUIRE_OR_SKIP(HaveLsar(), "lsar and unar (Debian package unar) are missing")

// Keeps spaces and other shell characters literal. The string must not contain a single quote,
// which would end the quoting.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

struct Read {
  std::string name;
  Bytes bytes;
  bool operator==(const Read&) const = default;
};

// Every member through libarchive; *error holds its complaint, if any.
std::vector<Read> ReadWithLibarchive(const Bytes& archiveBytes, std::string* error) {
  std::vector<Read> out;
  archive* a = archive_read_new();
  // Only the RAR format is enabled, so libarchive cannot accept the bytes as some other kind of
  // archive.
  archive_read_support_format_rar(a);
  if (archive_read_open_memory(a, archiveBytes.data(), archiveBytes.size()) != ARCHIVE_OK) {
    *error = archive_error_string(a);
    // The message belongs to the archive object, so it has to be copied into *error before this
    // call.
    archive_read_free(a);
    return out;
  }
  archive_entry* e;
  int r;
  // Anything but ARCHIVE_OK ends the walk, even a mere warning, and only a true end of archive
  // leaves *error empty.
  while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
    Read m{archive_entry_pathname(e), {}};
    char buf[8192];
    // Signed, because libarchive reports a read error as a negative count; the loop below stops on
    // that as it does on 0.
    la_ssize_t n;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0) m.bytes.insert(m.bytes.end(), buf, buf + n);
    out.push_back(m);
  }
  *error = r == ARCHIVE_EOF ? "" : archive_error_string(a);
  archive_read_free(a);
  return out;
}

std::vector<Read> Expected(const std::vector<rarwriter::Member>& members) {
  std::vector<Read> out;
  for (const auto& m : members) out.push_back({m.name, m.data});
  return out;
}

TEST(RarWriterTest, Crc32IsTheStandardOne) {
  const Bytes check = Text("123456789");
  EXPECT_EQ(rarwriter::Crc32(check.data(), check.size()), 0xCBF43926u);
  // The same nine bytes in two parts, 4 and then 5, with the first result passed on as the start
  // of the second. This must equal the CRC taken in one go.
  EXPECT_EQ(rarwriter::Crc32(check.data() + 4, 5, rarwriter::Crc32(check.data(), 4)), 0xCBF43926u);
}

TEST(RarWriterTest, LsarFindsEveryFileCrcRightAndUnarRestoresTheBytes) {
  REQUIRE_LSAR();
  std::string dir = testsupport::TempDir();
  std::string path = dir + "/songs.rgm";
  ASSERT_EQ(rarwriter::WriteArchiveFile(path, kMembers), "");

  int code = -1;
  std::string out = testsupport::RunCommand("lsar -t " + Quote(path) + " 2>&1", &code);
  EXPECT_EQ(code, 0) << out;
  // One pass for each of the four members; the count would expose a member that lsar did not see
  // at all.
  EXPECT_NE(out.find("4 passed, 0 failed."), std::string::npos) << out;

  std::string outDir = dir + "/out";
  // -D stops unar from creating a folder of its own around the files, so each member lies at
  // outDir plus its stored name.
  out = testsupport::RunCommand("unar -q -D -o " + Quote(outDir) + " " + Quote(path) + " 2>&1", &code);
  ASSERT_EQ(code, 0) << out;
  for (const auto& m : kMembers) EXPECT_EQ(testsupport::ReadFile(outDir + "/" + m.name), m.data) << m.name;
}

TEST(RarWriterTest, LibarchiveFindsEveryHeaderCrcRight) {
  Bytes bytes;
  ASSERT_EQ(rarwriter::BuildArchive(kMembers, &bytes), "");
  std::string error;
  EXPECT_EQ(ReadWithLibarchive(bytes, &error), Expected(kMembers));
  EXPECT_EQ(error, "");
  // Empty input must yield no members; the error text is not checked here.
  EXPECT_EQ(ReadWithLibarchive(Bytes{}, &error).size(), 0u);
}

// The readers above do check: one flipped bit is found in either CRC.
TEST(RarWriterTest, ReadersNoticeAFlippedBit) {
  REQUIRE_LSAR();
  Bytes bytes;
  ASSERT_EQ(rarwriter::BuildArchive(kMembers, &bytes), "");
  // The offsets are 20 for the header, 52 for the name and 57 for the data of a.gym.
  const size_t firstHeader = 7 + 13, firstName = firstHeader + 32, firstData = firstName + 5;

  Bytes badHeader = bytes;
  // Changes a name byte only, which the header CRC covers and the file's CRC-32 does not.
  badHeader[firstName] ^= 0x01;
  std::string error;
  ReadWithLibarchive(badHeader, &error);
  EXPECT_NE(error.find("CRC"), std::string::npos) << error;

  Bytes badData = bytes;
  // Changes the first data byte from "f" to "g". The headers stay valid, so just this one member
  // fails and the other three pass.
  badData[firstData] ^= 0x01;
  std::string path = testsupport::TempDir() + "/bad.rgm";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(badData.data()), static_cast<std::streamsize>(badData.size()));
  int code = -1;
  std::string out = testsupport::RunCommand("lsar -t " + Quote(path) + " 2>&1", &code);
  EXPECT_NE(code, 0);
  EXPECT_NE(out.find("3 passed, 1 failed."), std::string::npos) << out;
}

TEST(RarWriterTest, AnArchiveOfNoMembersIsStillAnArchive) {
  Bytes bytes;
  ASSERT_EQ(rarwriter::BuildArchive({}, &bytes), "");
  std::string error;
  EXPECT_TRUE(ReadWithLibarchive(bytes, &error).empty());
  // An empty error means that libarchive recognised the archive and reached its proper end, rather
  // than refusing to open it.
  EXPECT_EQ(error, "");
}

// One name for each refusal: empty, not ASCII, a control character, an absolute path and a
// trailing slash. The data is valid throughout, so the name alone must cause the message.
TEST(RarWriterTest, RefusesNamesNoReaderAgreesOn) {
  for (const char* name : {"", "caf\xC3\xA9.gym", "tab\there.gym", "/abs.gym", "dir/"}) {
    Bytes bytes;
    EXPECT_NE(rarwriter::BuildArchive({{name, Text("x"), {}}}, &bytes), "") << name;
  }
}

TEST(RarWriterTest, ProgramStoresFilesUnderTheirNamesOrTheGivenOnes) {
  REQUIRE_LSAR();
  std::string dir = testsupport::TempDir();
  std::ofstream(dir + "/first.gym") << "one";
  std::ofstream(dir + "/second.bin") << "two!";
  std::string path = dir + "/made.rgm";
  int code = -1;
  // --as renames only the file that follows it. first.gym is stored under its bare file name,
  // without the folder it was read from.
  std::string out = testsupport::RunCommand(
      std::string(RARWRITER_PROGRAM) + " " + Quote(path) + " " + Quote(dir + "/first.gym") +
          " --as 'in/Second.GYM' " + Quote(dir + "/second.bin") + " 2>&1",
      &code);
  ASSERT_EQ(code, 0) << out;
  std::string error;
  EXPECT_EQ(ReadWithLibarchive(testsupport::ReadFile(path), &error),
            (std::vector<Read>{{"first.gym", Text("one")}, {"in/Second.GYM", Text("two!")}}));
  out = testsupport::RunCommand("lsar -t " + Quote(path) + " 2>&1", &code);
  EXPECT_EQ(code, 0) << out;

  std::string missing = dir + "/missing.rgm";
  out = testsupport::RunCommand(std::string(RARWRITER_PROGRAM) + " " + Quote(missing) + " " +
                                    Quote(dir + "/no-such-file") + " 2>&1",
                                &code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("cannot read"), std::string::npos) << out;
  // A failed run must leave no archive content at the output path.
  EXPECT_TRUE(testsupport::ReadFile(missing).empty());
}

}  // namespace
