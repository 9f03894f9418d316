// A GBS module as the player opens it: pocketchip's AddToPlaylist, then
// Play of the first song with its real Game Boy CPU and sound cores for a
// few hundred frames, the info lines, Stop. The module's code is the
// hostile part: it runs on the emulated CPU.
#include <cstring>

#include "plugin_api/input_driver.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" InputDriverRecord* QuorbelPluginInterface(void);

namespace {

constexpr int FRAME_BYTES = 735 * 4;
constexpr int FRAMES = 300;

PlaylistBlock g_block;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static InputDriverRecord* driver = [] {
    InputDriverRecord* r = QuorbelPluginInterface();
    r->audio = fuzz::AudioServices();
    return r;
  }();
  const std::string path = fuzz::WriteScratchFile("module.gbs", data, size);
  std::memset(&g_block, 0, sizeof g_block);
  if (!driver->AddToPlaylist(nullptr, path.c_str(), &g_block)) return 0;
  fuzz::CheckPlaylist(g_block);
  fuzz::CheckInfoTexts(driver);
  if (g_block.count == 0) return 0;
  fuzz::PlayFor(driver, &g_block, g_block.current, FRAME_BYTES, FRAMES);
  fuzz::CheckInfoTexts(driver);
  return 0;
}
