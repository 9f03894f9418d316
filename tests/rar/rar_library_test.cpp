// The RAR library of the program folder, through its seven entry points: what
// the access layer relies on it to do.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/common/rar_library.h"
#include "tests/common/test_support.h"
#include "tools/rarwriter/rar_writer.h"

namespace {

#if defined(_WIN32)
const std::string kLibraryPath = std::string(TUNELARK_DECK_DIR) + "/unrar.dll";
std::string LoadError() { return "LoadLibrary error " + std::to_string(GetLastError()); }

struct Library {
  HMODULE module = LoadLibraryA(kLibraryPath.c_str());
  template <typename Fn>
  Fn Get(const char* name) {
    return reinterpret_cast<Fn>(
        module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr);
  }
#else
const std::string kLibraryPath = std::string(TUNELARK_DECK_DIR) + "/unrar.so";
std::string LoadError() { return dlerror(); }

struct Library {
  void* module = dlopen(kLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  template <typename Fn>
  Fn Get(const char* name) {
    return reinterpret_cast<Fn>(module ? dlsym(module, name) : nullptr);
  }
#endif
  RarOpenArchiveFn open = Get<RarOpenArchiveFn>("RAROpenArchive");
  RarCloseArchiveFn close = Get<RarCloseArchiveFn>("RARCloseArchive");
  RarReadHeaderFn read = Get<RarReadHeaderFn>("RARReadHeader");
  RarProcessFileFn process = Get<RarProcessFileFn>("RARProcessFile");
  RarSetProcessDataProcFn setData = Get<RarSetProcessDataProcFn>("RARSetProcessDataProc");
};

Library& Lib() {
  static Library lib;
  return lib;
}

std::vector<std::vector<uint8_t>> g_chunks;
int g_answer = 1;

int RAR_CALL Collect(unsigned char* data, int size) {
  g_chunks.emplace_back(data, data + size);
  return g_answer;
}

std::vector<uint8_t> Joined() {
  std::vector<uint8_t> all;
  for (const auto& c : g_chunks) all.insert(all.end(), c.begin(), c.end());
  return all;
}

class RarLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Lib().module, nullptr) << LoadError();
    g_chunks.clear();
    g_answer = 1;
    big_ = std::vector<uint8_t>(150000);
    for (size_t i = 0; i < big_.size(); ++i) big_[i] = static_cast<uint8_t>(i * 7 + i / 251);
    path_ = testsupport::TempDir() + "/three.rar";
    ASSERT_EQ(rarwriter::WriteArchiveFile(
                  path_, {{"a.gym", {'a', 'b', 'c'}, {}}, {"big.bin", big_, {}}, {"e", {}, {}}}),
              "");
  }
  RarHandle Open(const std::string& path, unsigned mode, unsigned* result) {
    RAROpenArchiveData data{};
    data.ArcName = const_cast<char*>(path.c_str());
    data.OpenMode = mode;
    data.OpenResult = 999;
    RarHandle h = Lib().open(&data);
    *result = data.OpenResult;
    return h;
  }
  std::vector<uint8_t> big_;
  std::string path_;
};

// (The DLL's export table is read with objdump: tests/win32.)
#if !defined(_WIN32)
TEST_F(RarLibraryTest, ExportsTheSevenEntryPointsAndNothingElse) {
  int exitCode = -1;
  std::string out =
      testsupport::RunCommand("nm -D --defined-only '" + kLibraryPath + "'", &exitCode);
  ASSERT_EQ(exitCode, 0) << out;
  std::set<std::string> names;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) names.insert(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(names, (std::set<std::string>{"RARCloseArchive", "RAROpenArchive", "RARProcessFile",
                                          "RARReadHeader", "RARSetChangeVolProc",
                                          "RARSetPassword", "RARSetProcessDataProc"}));
}
#endif

TEST_F(RarLibraryTest, OpenReportsItsResult) {
  unsigned result;
  EXPECT_EQ(Open(path_ + ".missing", RAR_OM_LIST, &result), nullptr);
  EXPECT_EQ(result, unsigned{ERAR_EOPEN});
  EXPECT_EQ(Open(TUNELARK_SOURCE_DIR "/CMakeLists.txt", RAR_OM_EXTRACT, &result), nullptr);
  EXPECT_EQ(result, unsigned{ERAR_BAD_ARCHIVE});
  RarHandle h = Open(path_, RAR_OM_LIST, &result);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(Lib().close(h), 0);
}

TEST_F(RarLibraryTest, HeadersRepeatUntilProcessedAndTestHandsOverTheBytesInOrder) {
  unsigned result;
  RarHandle h = Open(path_, RAR_OM_EXTRACT, &result);
  ASSERT_NE(h, nullptr);
  Lib().setData(h, Collect);
  RARHeaderData header{};

  ASSERT_EQ(Lib().read(h, &header), 0);
  EXPECT_STREQ(header.FileName, "a.gym");
  EXPECT_EQ(header.UnpSize, 3u);
  EXPECT_STREQ(header.ArcName, path_.c_str());
  RARHeaderData again{};
  ASSERT_EQ(Lib().read(h, &again), 0);
  EXPECT_STREQ(again.FileName, "a.gym");
  EXPECT_EQ(Lib().process(h, RAR_SKIP, nullptr, nullptr), 0);
  EXPECT_TRUE(g_chunks.empty());

  ASSERT_EQ(Lib().read(h, &header), 0);
  EXPECT_STREQ(header.FileName, "big.bin");
  EXPECT_EQ(header.UnpSize, 150000u);
  EXPECT_EQ(Lib().process(h, RAR_TEST, nullptr, nullptr), 0);
  EXPECT_GT(g_chunks.size(), 1u);
  EXPECT_EQ(Joined(), big_);

  g_chunks.clear();
  ASSERT_EQ(Lib().read(h, &header), 0);
  EXPECT_STREQ(header.FileName, "e");
  EXPECT_EQ(header.UnpSize, 0u);
  EXPECT_EQ(Lib().process(h, RAR_TEST, nullptr, nullptr), 0);
  EXPECT_TRUE(g_chunks.empty());

  EXPECT_EQ(Lib().read(h, &header), ERAR_END_ARCHIVE);
  EXPECT_EQ(Lib().read(h, &header), ERAR_END_ARCHIVE);
  EXPECT_NE(Lib().process(h, RAR_SKIP, nullptr, nullptr), 0);  // nothing left to process
  EXPECT_EQ(Lib().close(h), 0);
}

TEST_F(RarLibraryTest, CallbackAnsweringZeroStopsTheTestButNotTheWalk) {
  unsigned result;
  RarHandle h = Open(path_, RAR_OM_EXTRACT, &result);
  ASSERT_NE(h, nullptr);
  Lib().setData(h, Collect);
  RARHeaderData header{};
  ASSERT_EQ(Lib().read(h, &header), 0);
  ASSERT_EQ(Lib().process(h, RAR_SKIP, nullptr, nullptr), 0);
  ASSERT_EQ(Lib().read(h, &header), 0);
  g_answer = 0;
  EXPECT_NE(Lib().process(h, RAR_TEST, nullptr, nullptr), 0);
  EXPECT_EQ(g_chunks.size(), 1u);
  ASSERT_EQ(Lib().read(h, &header), 0);
  EXPECT_STREQ(header.FileName, "e");
  EXPECT_EQ(Lib().close(h), 0);
}

}  // namespace
