// The settings store and the program's settings record, against a settings
// file in a private temporary config folder.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/settings.h"
#include "platform/registry.h"
#include "tests/common/test_support.h"

namespace {

using namespace platform;

// Drives two routes into one settings file: LoadSettings and SaveSettings, which move the shared
// AppSettings record to and from it, and the Registry calls, which read and write single values
// under a key path. The fixture points the config environment at a new temporary folder before
// each test, so a test starts with no file and writes one when it needs it. AppSettings outlives a
// test, so the tests call LoadSettings before they rely on its contents. What one route wrote is
// mostly checked by another: a fresh load, a reopened key, GLib's own parser or the raw bytes.
constexpr const char* kKey = "Software\\Tunelark Deck";
constexpr const char* kGbsKey = "Software\\Tunelark Deck\\Input\\GBS";

class SettingsStore : public ::testing::Test {
 protected:
  // HOME is replaced as well as XDG_CONFIG_HOME, so a lookup that falls back to the home folder
  // also stays inside the temporary one. Both variables remain set after a test; the next SetUp
  // overwrites them.
  void SetUp() override {
    root_ = testsupport::TempDir();
    ASSERT_FALSE(root_.empty());
    config_ = root_ + "/config";  // not there yet: the store makes it
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    setenv("HOME", (root_ + "/home").c_str(), 1);
  }
  std::string File() const { return config_ + "/tunelark-deck/settings.ini"; }
  // The folder is created first because an ofstream cannot make missing directories. The stream is
  // a temporary that closes at the end of its statement, so the text is on disk before the caller
  // loads it. Earlier content is replaced.
  void WriteFile(const std::string& text) {
    std::filesystem::create_directories(config_ + "/tunelark-deck");
    std::ofstream(File(), std::ios::binary) << text;
  }
  std::string root_, config_;
};

// Volume 50 and visualization 2 are the defaults that a merely zeroed record would get wrong.
// programFolder is left out, since it follows the current folder.
void ExpectDefaults(const Settings& s) {
  EXPECT_STREQ(s.workingDirectory, "");
  EXPECT_STREQ(s.skinName, "");
  EXPECT_EQ(s.top, 0);
  EXPECT_EQ(s.windowX, 0);
  EXPECT_EQ(s.windowY, 0);
  EXPECT_EQ(s.volume, 50);
  EXPECT_EQ(s.visualization, 2);
  EXPECT_EQ(s.miniMode, 0);
}

// Every field differs from its default, so one that is lost on the way shows up. The values also
// strain the file form: -40 needs its sign, 1234 needs a second byte, and the skin name begins
// like a binary value and contains a backslash.
void FillNonDefaults(Settings& s) {
  std::strcpy(s.workingDirectory, "/home/me/Music/Game Boy/");
  std::strcpy(s.skinName, "hex:dark \\ skin.bmp");
  s.top = 1;
  s.windowX = -40;
  s.windowY = 1234;
  s.volume = 73;
  s.visualization = 3;
  s.miniMode = 1;
}

TEST_F(SettingsStore, FirstRunWithoutFileGivesDefaultsAndTheCurrentFolder) {
  // The 0x5a fill makes a field that LoadSettings leaves untouched fail the check, instead of
  // passing because it happened to be zero.
  std::memset(&AppSettings(), 0x5a, sizeof(Settings));
  LoadSettings();
  ExpectDefaults(AppSettings());
  char cwd[256];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_STREQ(AppSettings().programFolder, cwd);
  EXPECT_FALSE(std::filesystem::exists(File())) << "loading must not create the file";
}

TEST_F(SettingsStore, AllEightValuesSurviveARoundTrip) {
  LoadSettings();
  FillNonDefaults(AppSettings());
  SaveSettings();

  struct stat st;
  ASSERT_EQ(stat((config_ + "/tunelark-deck").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // This has to be a copy: LoadSettings refills the record in place, and a reference would compare
  // the record with itself.
  Settings expected = AppSettings();
  LoadSettings();
  const Settings& s = AppSettings();
  EXPECT_STREQ(s.workingDirectory, expected.workingDirectory);
  EXPECT_STREQ(s.skinName, expected.skinName);
  EXPECT_EQ(s.top, 1);
  EXPECT_EQ(s.windowX, -40);
  EXPECT_EQ(s.windowY, 1234);
  EXPECT_EQ(s.volume, 73);
  EXPECT_EQ(s.visualization, 3);
  EXPECT_EQ(s.miniMode, 1);
}

TEST_F(SettingsStore, SavedFileHoldsTheEightValuesInTheirFileForm) {
  LoadSettings();
  FillNonDefaults(AppSettings());
  SaveSettings();

  // The file is parsed with GLib directly, so an encoding mistake that the store's own reader
  // would undo cannot hide here.
  GKeyFile* kf = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(kf, File().c_str(), G_KEY_FILE_NONE, nullptr));
  gsize count = 0;
  gchar** keys = g_key_file_get_keys(kf, kKey, &count, nullptr);
  ASSERT_NE(keys, nullptr);
  std::vector<std::string> names(keys, keys + count);
  g_strfreev(keys);
  // Comparing vectors also pins the order of the keys in the file and rules out extra ones.
  EXPECT_EQ(names, (std::vector<std::string>{"WorkingDirectory", "SkinName", "Top", "WindowX",
                                             "WindowY", "Volume", "Visualization", "MiniMode"}));
  // g_key_file_get_value returns the text without decoding escapes, which is what these checks
  // need. A missing key gives a null pointer, turned into a readable text because a std::string
  // cannot be built from null.
  auto value = [&](const char* name) {
    gchar* v = g_key_file_get_value(kf, kKey, name, nullptr);
    std::string out = v ? v : "(missing)";
    g_free(v);
    return out;
  };
  EXPECT_EQ(value("WorkingDirectory"), "/home/me/Music/Game Boy/");
  EXPECT_EQ(value("SkinName"), "\\hex:dark \\\\ skin.bmp");
  EXPECT_EQ(value("Top"), "hex:01,00,00,00");
  // Integers are stored as four bytes, lowest first: -40 is 0xffffffd8, giving d8,ff,ff,ff, and
  // 1234 is 0x04d2, giving d2,04,00,00.
  EXPECT_EQ(value("WindowX"), "hex:d8,ff,ff,ff");
  EXPECT_EQ(value("WindowY"), "hex:d2,04,00,00");
  EXPECT_EQ(value("Volume"), "hex:49,00,00,00");
  EXPECT_EQ(value("Visualization"), "hex:03,00,00,00");
  EXPECT_EQ(value("MiniMode"), "hex:01,00,00,00");
  g_key_file_free(kf);
}

// Each case leaves every value at its default, and nothing is printed.
TEST_F(SettingsStore, GarbledFilesAndValuesGiveDefaultsSilently) {
  const std::string longName(300, 'x');
  // The rejected numbers differ from the defaults, so accepting one would show: hex:10,00,00,00
  // would make the volume 16, not 50. The semicolon case spoils the whole file, because GLib key
  // files take only # as a comment sign.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not an ini file", "this is not\x01\x02 a settings file\n"},
      {"semicolon comment", "; mine\n[Software\\Tunelark Deck]\nVolume=hex:10,00,00,00\n"},
      {"value outside any group", "Volume=hex:10,00,00,00\n"},
      {"bad hex digits", "[Software\\Tunelark Deck]\nVolume=hex:zz,00,00,00\nTop=hex:1,0,0,0\n"},
      {"trailing comma", "[Software\\Tunelark Deck]\nVolume=hex:10,00,00,00,\n"},
      {"wrong size", "[Software\\Tunelark Deck]\nVolume=hex:10,00\nMiniMode=hex:01,00,00,00,00\n"},
      {"wrong type", "[Software\\Tunelark Deck]\nVolume=10\nSkinName=hex:41,00\nWindowX=\n"},
      {"bad escape", "[Software\\Tunelark Deck]\nSkinName=a\\qb\nWorkingDirectory=end\\\n"},
      {"string too long", "[Software\\Tunelark Deck]\nSkinName=" + longName + "\n"},
      {"other key only", "[Software\\Elsewhere]\nVolume=hex:10,00,00,00\n"},
  };
  for (const auto& [label, text] : cases) {
    SCOPED_TRACE(label);
    WriteFile(text);
    // Only one stderr capture may be active at a time, so each pass ends its own before the next
    // begins.
    testing::internal::CaptureStderr();
    LoadSettings();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ExpectDefaults(AppSettings());
  }
}

TEST_F(SettingsStore, SavingOverAnUnreadableFileKeepsItAside) {
  WriteFile("; a file we cannot read\n");
  LoadSettings();
  SaveSettings();
  // The text written above is 24 bytes long, newline included, so the set-aside file must hold all
  // of it.
  EXPECT_EQ(testsupport::ReadFile(File() + ".bad").size(), 24u);
  LoadSettings();
  EXPECT_EQ(AppSettings().volume, 50);
  // A volume of 50 would also result from a file that still cannot be read. Opening without
  // creating returns null in that case, so this is what proves the new file parses and holds the
  // key.
  RegistryKey* key = RegistryOpen(kKey, false);
  ASSERT_NE(key, nullptr) << "the new file must be readable";
  RegistryClose(key);
}

// A driver keeps its key open while the program saves; neither loses its
// value, and what the user wrote by hand stays.
TEST_F(SettingsStore, KeysOfTwoModulesWrittenInterleavedBothSurvive) {
  WriteFile("# my own note\n[Software\\Tunelark Deck\\Input\\GYM]\nToggles=hex:07,00,00,00\n");
  RegistryKey* driver = RegistryOpen(kGbsKey, true);
  ASSERT_NE(driver, nullptr);
  ASSERT_TRUE(RegistrySetInt(driver, "Toggles", 0x0b));

  LoadSettings();
  AppSettings().volume = 12;
  SaveSettings();
  // The handle is closed after the save on purpose: if closing wrote back a view of the file from
  // before the save, the volume of 12 would be lost.
  RegistryClose(driver);

  LoadSettings();
  EXPECT_EQ(AppSettings().volume, 12);
  // The first pair was written through the open handle, the second only by hand in the file, where
  // 07,00,00,00 reads as 7.
  for (auto [path, expected] : {std::pair{kGbsKey, 0x0b}, std::pair{"Software\\Tunelark Deck\\Input\\GYM", 7}}) {
    RegistryKey* key = RegistryOpen(path, false);
    ASSERT_NE(key, nullptr) << path;
    int32_t toggles = 0;
    EXPECT_TRUE(RegistryQueryInt(key, "Toggles", &toggles));
    EXPECT_EQ(toggles, expected) << path;
    RegistryClose(key);
  }
  // Comments are not reachable through the Registry calls, so the raw bytes are searched.
  std::vector<uint8_t> bytes = testsupport::ReadFile(File());
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("# my own note"), std::string::npos);
}

TEST_F(SettingsStore, StringsOfEveryKindComeBackAsWritten) {
  // Starts at 1 because a zero byte would end the string early. The 255 characters and their NUL
  // fit the 300-byte buffer used for reading.
  std::string everyByte;
  for (int c = 1; c < 256; ++c) everyByte += char(c);
  // These are texts a key file would alter if written plainly: blanks at the start, line breaks,
  // backslashes, and a hex: prefix that would turn a string into binary. "hexagon" shares only the
  // first letters of that prefix.
  const std::vector<std::string> texts = {
      "", "plain", " leading blank", "trailing blank ", "\ttab first", "\vvertical tab",
      "back\\slash\\", "hex:01,02", "hexagon", "line\nbreak\r\n", "\\s not an escape", "#hash",
      "a=b [c]", everyByte,
  };
  RegistryKey* key = RegistryOpen(kKey, true);
  for (size_t i = 0; i < texts.size(); ++i)
    ASSERT_TRUE(RegistrySet(key, ("S" + std::to_string(i)).c_str(), REG_TYPE_STRING,
                            texts[i].c_str(), uint32_t(texts[i].size() + 1)));
  RegistryClose(key);

  key = RegistryOpen(kKey, false);
  ASSERT_NE(key, nullptr);
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    char buffer[300];
    // size goes in as the buffer's capacity and comes back as the stored length, so it is set anew
    // for each query.
    uint32_t type = 0, size = sizeof buffer;
    ASSERT_TRUE(RegistryQuery(key, ("S" + std::to_string(i)).c_str(), &type, buffer, &size));
    EXPECT_EQ(type, REG_TYPE_STRING);
    EXPECT_EQ(size, texts[i].size() + 1) << "the NUL is counted";
    EXPECT_EQ(std::string(buffer), texts[i]);
  }
  RegistryClose(key);
}

TEST_F(SettingsStore, BinaryValuesAndBufferLimits) {
  // The leading zero byte shows that the length comes from size and not from a terminator.
  const uint8_t five[5] = {0x00, 0xff, 0x10, 0xab, 0x01};
  RegistryKey* key = RegistryOpen(kKey, true);
  ASSERT_TRUE(RegistrySet(key, "Empty", REG_TYPE_BINARY, nullptr, 0));
  ASSERT_TRUE(RegistrySet(key, "Five", REG_TYPE_BINARY, five, sizeof five));
  ASSERT_TRUE(RegistrySetInt(key, "Int", -2));
  // A string set without its NUL inside size is stored up to size.
  ASSERT_TRUE(RegistrySet(key, "Cut", REG_TYPE_STRING, "abcdef", 3));
  RegistryClose(key);

  key = RegistryOpen(kKey, false);
  ASSERT_NE(key, nullptr);
  uint8_t buffer[8];
  uint32_t type = 0, size = sizeof buffer;
  ASSERT_TRUE(RegistryQuery(key, "Empty", &type, buffer, &size));
  EXPECT_EQ(type, REG_TYPE_BINARY);
  EXPECT_EQ(size, 0u);

  size = sizeof buffer;
  ASSERT_TRUE(RegistryQuery(key, "Five", &type, buffer, &size));
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(std::memcmp(buffer, five, 5), 0);

  // The fill reveals a partial copy: with room for 4 of the 5 bytes, the query must fail before it
  // writes the first.
  std::memset(buffer, 0xee, sizeof buffer);
  size = 4;
  EXPECT_FALSE(RegistryQuery(key, "Five", &type, buffer, &size)) << "longer than the buffer";
  EXPECT_EQ(buffer[0], 0xee) << "nothing copied";
  // With a null buffer the capacity of 0 does not count as too small; the call succeeds and
  // reports the 5 bytes needed.
  size = 0;
  EXPECT_TRUE(RegistryQuery(key, "Five", &type, nullptr, &size)) << "size query";
  EXPECT_EQ(size, 5u);

  int32_t value = 0;
  EXPECT_TRUE(RegistryQueryInt(key, "Int", &value));
  EXPECT_EQ(value, -2);
  EXPECT_FALSE(RegistryQueryInt(key, "Five", &value)) << "not 4 bytes";
  // "abc" with its NUL is also 4 bytes, so only the type check keeps it from being read as an
  // integer.
  EXPECT_FALSE(RegistryQueryInt(key, "Cut", &value)) << "not binary";
  size = sizeof buffer;
  ASSERT_TRUE(RegistryQuery(key, "Cut", &type, buffer, &size));
  EXPECT_EQ(size, 4u);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "abc");
  RegistryClose(key);
}

TEST_F(SettingsStore, MissingKeysReadOnlyKeysAndBadNames) {
  EXPECT_EQ(RegistryOpen(kKey, false), nullptr) << "no file";
  RegistryKey* key = RegistryOpen(kKey, true);
  testing::internal::CaptureStderr();
  // None of these can stand as a key name in the file, so the call has to refuse them itself,
  // before GLib could warn about them.
  for (const char* bad : {"", "a=b", "[x]", " lead", "trail ", "#hash", "line\nbreak"})
    EXPECT_FALSE(RegistrySetInt(key, bad, 1)) << bad;
  EXPECT_FALSE(RegistrySet(key, "Odd", 7, "x", 2)) << "unknown type";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no GLib warnings";
  EXPECT_TRUE(RegistrySetInt(key, "Volume", 1));
  RegistryClose(key);

  EXPECT_EQ(RegistryOpen("Software\\Nobody", false), nullptr);
  EXPECT_EQ(RegistryOpen("bad[group]", true), nullptr);
  key = RegistryOpen(kKey, false);
  ASSERT_NE(key, nullptr);
  EXPECT_FALSE(RegistrySetInt(key, "Volume", 2)) << "opened for reading";
  RegistryClose(key);
  // Reopened so that the value comes from a new handle: it must still be 1, not the refused 2.
  key = RegistryOpen(kKey, false);
  int32_t volume = 0;
  EXPECT_TRUE(RegistryQueryInt(key, "Volume", &volume));
  EXPECT_EQ(volume, 1);
  RegistryClose(key);
}

TEST_F(SettingsStore, WithoutXdgConfigHomeTheFileIsUnderHome) {
  unsetenv("XDG_CONFIG_HOME");
  LoadSettings();
  SaveSettings();
  // The home folder does not exist beforehand, so saving has to create the whole chain of folders.
  EXPECT_TRUE(std::filesystem::exists(root_ + "/home/.config/tunelark-deck/settings.ini"));
}

}  // namespace
