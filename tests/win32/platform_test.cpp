// The Windows backends of the simple platform services, on the system's own
// files, libraries, registry and child processes (under Wine in CI).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/files.h"
#include "platform/library.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "tests/common/test_support.h"

namespace {

// The folder of path, in the system's own spelling (backslashes).
std::string Folder(std::string path) {
  // Both spellings of the separator end up as one, so a single search for the last backslash is
  // enough: "C:/a/b.dll" gives "C:\a", without a trailing separator. With no separator at all the
  // search finds nothing and the entire path comes back.
  for (char& c : path)
    if (c == '/') c = '\\';
  return path.substr(0, path.rfind('\\'));
}

// Binary mode keeps line ends and NULs as given, which the BMP bytes written further down depend
// on. The stream is a temporary, closed at the end of the statement, so the file is complete when
// this returns. It makes no folders.
void Touch(const std::string& path, const std::string& text = "x") {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(Files, ListingIsInNameOrderAndKeepsToFilesEndingInTheSuffix) {
  const std::string dir = testsupport::TempDir();
  // The bare "dll" has the letters but not the dot, so it must not count as ending in ".dll".
  for (const char* name : {"b.dll", "A.DLL", "c.dll.old", "e.txt", "dll"}) Touch(dir + "\\" + name);
  CreateDirectoryA((dir + "\\d.dll").c_str(), nullptr);
  // "c.dll.old" has a short name ending in .DLL, which a "*.dll" search
  // would match; a folder is no library; the names ignore case.
  EXPECT_EQ(platform::ListFiles(dir, ".dll"), (std::vector<std::string>{"A.DLL", "b.dll"}));
  // A folder given with its trailing separator has to work as well, and a missing folder gives an
  // empty list.
  EXPECT_EQ(platform::ListFiles(dir + "\\", ".txt"), std::vector<std::string>{"e.txt"});
  EXPECT_TRUE(platform::ListFiles(dir + "\\missing", ".dll").empty());
}

TEST(Files, WholeFileMakesItsFoldersAndReplacesWhatWasThere) {
  const std::string dir = testsupport::TempDir();
  const std::string path = dir + "\\one\\two\\file.txt";
  std::string error;
  ASSERT_TRUE(platform::WriteWholeFile(path, "first", &error)) << error;
  // The length is passed because a plain literal would end at the NUL: 6 + 1 + 4 + 1 = 12 bytes. A
  // text-mode write would turn the line end into two bytes and make it 13.
  ASSERT_TRUE(platform::WriteWholeFile(path, std::string("second\0line\n", 12), &error)) << error;
  const std::vector<uint8_t> bytes = testsupport::ReadFile(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("second\0line\n", 12));
  // An empty suffix lets every file name through, so a leftover temporary file would show up here.
  EXPECT_EQ(platform::ListFiles(dir + "\\one\\two", ""), std::vector<std::string>{"file.txt"})
      << "nothing left beside it";

  // A plain file now stands where a folder is needed, so the folders can't be made. The error is
  // cleared first so that text in it can only come from this call.
  Touch(dir + "\\plain");
  error.clear();
  EXPECT_FALSE(platform::WriteWholeFile(dir + "\\plain\\inside.txt", "x", &error));
  EXPECT_FALSE(error.empty());
}

TEST(Files, TheProgramItsFolderAndTheCurrentOne) {
  const std::string program = platform::ProgramFile();
  EXPECT_NE(program.find("platform_test.exe"), std::string::npos) << program;
  // Folder is compiled into this executable, so the module holding its address is the test program
  // itself.
  EXPECT_EQ(platform::FolderOfModuleContaining(reinterpret_cast<const void*>(&Folder)),
            Folder(program));
  char current[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(sizeof current, current), 0u);
  EXPECT_EQ(platform::StartFolder(), current);
  EXPECT_EQ(platform::kPathSeparator, '\\');
  EXPECT_STREQ(platform::kLibraryExtension, ".dll");
}

TEST(Files, RunProgramWaitsAndTellsTheExitStatus) {
  // cmd ends with the status given to exit, so 0 and 3 tell success from a program that ran but
  // failed. An empty list names no program and fails too.
  EXPECT_TRUE(platform::RunProgram({"cmd", "/c", "exit 0"}));
  EXPECT_FALSE(platform::RunProgram({"cmd", "/c", "exit 3"}));
  EXPECT_FALSE(platform::RunProgram({"no-such-program-here"}));
  EXPECT_FALSE(platform::RunProgram({}));
  // Only along PATH: a name with a folder in it is not looked up.
  EXPECT_FALSE(platform::RunProgram({"C:\\windows\\system32\\cmd.exe", "/c", "exit 0"}));
}

TEST(Library, LoadsLooksUpAndRefusesWhatIsNoLibrary) {
  TlModule apu = platform::LoadLibraryFile(TUNELARK_DECK_DIR "/SNESAPU.DLL");
  ASSERT_NE(apu, nullptr);
  EXPECT_NE(platform::FindLibraryExport(apu, "EmuAPU"), nullptr);
  EXPECT_EQ(platform::FindLibraryExport(apu, "NoSuchExport"), nullptr);
  void* entry = platform::FindLibraryExport(apu, "EmuAPU");
  // Asked before the library is freed, while the address still lies in a loaded module.
  EXPECT_EQ(platform::FolderOfModuleContaining(entry), Folder(TUNELARK_DECK_DIR "/SNESAPU.DLL"));
  platform::FreeLibraryModule(apu);

  const std::string dir = testsupport::TempDir();
  Touch(dir + "\\broken.dll", "This is not a library.");
  EXPECT_EQ(platform::LoadLibraryFile(dir + "\\broken.dll"), nullptr);
  EXPECT_EQ(platform::LoadLibraryFile(dir + "\\missing.dll"), nullptr);
  EXPECT_EQ(platform::FindLibraryExport(nullptr, "EmuAPU"), nullptr);
}

// The pixel at (x, y) of a 24-bit bottom-up BMP file, read here by hand.
uint32_t BmpPixel(const std::vector<uint8_t>& file, int width, int height, int x, int y) {
  // BMP rows are padded to a multiple of 4 bytes: 3 pixels take 9 bytes and fill 12, while 300
  // pixels take exactly 900.
  const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
  // The pixels follow a 14-byte file header and a 40-byte info header. The bottom row comes first,
  // so with a height of 400, y = 0 is stored row 399.
  const uint8_t* p = file.data() + 54 + size_t(height - 1 - y) * stride + size_t(x) * 3;
  // The file holds blue, green, red; the result is 0x00RRGGBB, the form LoadBitmapFile is compared
  // in.
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

TEST(Bitmap, ReadsTheSkinsPixelsAndRefusesOversizedOnes) {
  const std::string skin = TUNELARK_DECK_DIR "/Skins/Ember.bmp";
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  ASSERT_TRUE(platform::LoadBitmapFile(skin, 4096, &pixels, &w, &h));
  ASSERT_EQ(w, 300);
  ASSERT_EQ(h, 400);
  ASSERT_EQ(pixels.size(), 300u * 400u);
  const std::vector<uint8_t> file = testsupport::ReadFile(skin);
  // Steps of 7 and 3 sample the picture across its full size. The size checks above must stop the
  // test first, since the loop indexes by them.
  for (int y = 0; y < h; y += 7)
    for (int x = 0; x < w; x += 3)
      ASSERT_EQ(pixels[size_t(y) * 300 + size_t(x)], BmpPixel(file, w, h, x, y)) << x << "," << y;
  // The width of 300 fits within 399 and the height of 400 is one too many, so this shows that the
  // height is checked too.
  EXPECT_FALSE(platform::LoadBitmapFile(skin, 399, &pixels, &w, &h)) << "taller than allowed";

  // A header that declares 100,000 x 100,000 pixels and holds none.
  std::vector<uint8_t> huge(file.begin(), file.begin() + 54);
  // Width and height are 4-byte fields at offsets 18 and 22 of the header.
  for (int at : {18, 22}) {
    const uint32_t side = 100000;
    std::memcpy(huge.data() + at, &side, 4);
  }
  const std::string dir = testsupport::TempDir();
  Touch(dir + "\\huge.bmp", std::string(huge.begin(), huge.end()));
  EXPECT_FALSE(platform::LoadBitmapFile(dir + "\\huge.bmp", 4096, &pixels, &w, &h));
  Touch(dir + "\\text.bmp", "not a picture");
  EXPECT_FALSE(platform::LoadBitmapFile(dir + "\\text.bmp", 4096, &pixels, &w, &h));
  EXPECT_FALSE(platform::LoadBitmapFile(dir + "\\missing.bmp", 4096, &pixels, &w, &h));
}

TEST(MessageBoxes, AConsoleProgramPrintsItAndGoesOn) {
  // Capturing has to start before the call and ends when the text is fetched. The title is
  // expected before the message, on one line.
  testing::internal::CaptureStderr();
  platform::ShowMessageBox(nullptr, "Could not open x.dll", "Tunelark Deck",
                           platform::MessageIcon::Warning);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Tunelark Deck: Could not open x.dll\n");
}

// A key of this test's own, removed again at the end.
class Registry : public ::testing::Test {
 protected:
  static constexpr char kKey[] = "Software\\Tunelark Deck Platform Test";
  // Runs after a failed ASSERT too, so the next run again starts without the key, as its first
  // check requires.
  void TearDown() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKey); }
};

TEST_F(Registry, ValuesComeBackWithTheirTypesAndSizes) {
  EXPECT_EQ(platform::RegistryOpen(kKey, false), nullptr) << "not there yet";
  platform::RegistryKey* key = platform::RegistryOpen(kKey, true);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(platform::RegistrySetInt(key, "Number", -2));
  // Eight bytes go in, but the string ends at its NUL, so the query below must report 4.
  EXPECT_TRUE(platform::RegistrySet(key, "Text", platform::REG_TYPE_STRING, "abc\0junk", 8));
  EXPECT_FALSE(platform::RegistrySet(key, "Odd", 4, "\1\0\0\0", 4)) << "only the store's two types";
  platform::RegistryClose(key);

  // Values written by another program: a string without its NUL, a DWORD.
  HKEY raw;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_WRITE, &raw), ERROR_SUCCESS);
  // The size of 3 leaves the terminating NUL out of the stored data.
  RegSetValueExA(raw, "Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("xyz"), 3);
  const DWORD dword = 7;
  RegSetValueExA(raw, "Dword", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), 4);
  RegCloseKey(raw);

  key = platform::RegistryOpen(kKey, false);
  ASSERT_NE(key, nullptr);
  int32_t number = 0;
  EXPECT_TRUE(platform::RegistryQueryInt(key, "Number", &number));
  EXPECT_EQ(number, -2);
  char text[16];
  // The size carries the buffer's room in and the value's length out, so it is set again before
  // the later queries.
  uint32_t type = 0, size = sizeof text;
  ASSERT_TRUE(platform::RegistryQuery(key, "Text", &type, text, &size));
  EXPECT_EQ(type, platform::REG_TYPE_STRING);
  EXPECT_EQ(size, 4u);
  EXPECT_STREQ(text, "abc");
  size = sizeof text;
  ASSERT_TRUE(platform::RegistryQuery(key, "Bare", &type, text, &size));
  EXPECT_EQ(size, 4u) << "handed out with its NUL";
  EXPECT_STREQ(text, "xyz");
  // The three stored bytes would fit, but the NUL added on reading makes four.
  size = 3;
  EXPECT_FALSE(platform::RegistryQuery(key, "Bare", &type, text, &size)) << "does not fit";
  // Four bytes are stored here as well, so it is the type and not the size that gets it refused.
  EXPECT_FALSE(platform::RegistryQueryInt(key, "Dword", &number)) << "not the binary type";
  EXPECT_FALSE(platform::RegistryQuery(key, "Missing", &type, text, &size));
  EXPECT_FALSE(platform::RegistrySetInt(key, "Number", 1)) << "opened for reading";
  platform::RegistryClose(key);
}

}  // namespace
