// Replays the committed regression corpus of one harness (FUZZ_CORPUS_DIR):
// every file goes through the harness function the fuzzer runs, one test
// per file. A crash, a sanitizer report or a failed check fails it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR, error))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(Corpus, Replays) {
  static const bool initialised = [] {
    if (LLVMFuzzerInitialize) {
      int argc = 0;
      char** argv = nullptr;
      LLVMFuzzerInitialize(&argc, &argv);
    }
    return true;
  }();
  (void)initialised;
  std::ifstream in(std::string(FUZZ_CORPUS_DIR) + "/" + GetParam(), std::ios::binary);
  ASSERT_TRUE(in) << GetParam();
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  // As libFuzzer does, an empty input still comes with a valid pointer.
  static const uint8_t none = 0;
  EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size()), 0);
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// Named after the harness, so that every corpus test has a name of its own.
INSTANTIATE_TEST_SUITE_P(FUZZ_HARNESS, Corpus, ::testing::ValuesIn(CorpusFiles()), TestName);

}  // namespace
