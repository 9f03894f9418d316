// A RAR archive through the access layer the drivers compile in and the RAR
// library of the program folder: count the members of both extensions,
// then walk the archive as the drivers do, extracting every member into a
// block of exactly the size its header gives, or skipping it when the
// input's last byte says so.
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/common/rar_access.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int MAX_WALK = 4096;  // members; far more than a playlist holds

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::BindRarLibrary();
  const std::string path = fuzz::WriteScratchFile("songs.rgm", data, size);
  // The counts need not agree with the walk: a damaged header anywhere
  // makes a count 0, and a member without a name ends a walk.
  const int gyms = RarCountMembers(path.c_str(), "gym");
  const int spcs = RarCountMembers(path.c_str(), "spc");
  FUZZ_CHECK(gyms >= 0 && spcs >= 0, "counts %d and %d", gyms, spcs);

  const uint8_t skipMask = size ? data[size - 1] : 0;
  if (!RarOpenForExtract(path.c_str())) {
    RarClose();
    return 0;
  }
  for (int i = 0; i < MAX_WALK; ++i) {
    const char* name = RarNextMemberName();
    FUZZ_CHECK(strnlen(name, 260) < 260, "member name without its end");
    if (!name[0]) break;
    if (skipMask >> (i % 8) & 1) {
      RarSkipMember();
      continue;
    }
    const uint32_t memberSize = RarMemberSize();
    // Exactly the size the header gives, so that a write past it shows.
    void* block = std::malloc(memberSize ? memberSize : 1);
    if (!block) break;  // a size no machine has room for: the drivers give up here
    RarExtractMember(block);
    std::free(block);
  }
  RarClose();
  // After RarClose the layer has no archive: every call must say so.
  FUZZ_CHECK(RarNextMemberName()[0] == 0 && RarMemberSize() == 0 && RarExtractMember(nullptr) == 0,
             "calls after RarClose found an archive");
  RarSkipMember();
  return 0;
}
