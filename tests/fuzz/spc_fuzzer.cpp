// An SPC snapshot as the player opens it: apubridge's AddToPlaylist, Play,
// which loads the snapshot's RAM, DSP registers and CPU registers into the
// APU library, a few hundred EmuAPU steps on the playback thread, the info
// lines, Stop. The snapshot's SPC700 code and DSP state are the hostile
// part. An input that starts like a RAR archive is opened as an .rsn.
#include <algorithm>
#include <cstring>

#include "plugin_api/input_driver.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" InputDriverRecord* QuorbelPluginInterface(void);

namespace {

constexpr int STEP_BYTES = 735 * 4;
constexpr int STEPS = 200;
constexpr int ARCHIVE_SONGS = 2;
constexpr int ARCHIVE_STEPS = 100;

PlaylistBlock g_block;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static InputDriverRecord* driver = [] {
    fuzz::BindRarLibrary();
    InputDriverRecord* r = QuorbelPluginInterface();
    r->audio = fuzz::AudioServices();
    return r;
  }();
  const bool archive = fuzz::LooksLikeRar(data, size);
  const std::string path = fuzz::WriteScratchFile(archive ? "songs.rsn" : "song.spc", data, size);
  std::memset(&g_block, 0, sizeof g_block);
  if (!driver->AddToPlaylist(nullptr, path.c_str(), &g_block)) return 0;
  fuzz::CheckPlaylist(g_block);
  const int songs = archive ? std::min(g_block.count, ARCHIVE_SONGS) : g_block.count;
  for (int i = 0; i < songs; ++i) {
    fuzz::PlayFor(driver, &g_block, i, STEP_BYTES, archive ? ARCHIVE_STEPS : STEPS);
    fuzz::CheckInfoTexts(driver);
  }
  return 0;
}
