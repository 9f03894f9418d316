// A GYM register log as the player opens it: fmchip's AddToPlaylist, Play
// with the YM2612 and SN76496 emulations for a few seconds of blocks, the
// info lines, Stop. Plain and GYMX-tagged logs are .gym files; an input
// that starts like a RAR archive is opened as an .rgm, and its first few
// songs are played.
#include <algorithm>
#include <cstring>

#include "plugin_api/input_driver.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" InputDriverRecord* QuorbelPluginInterface(void);

namespace {

constexpr int BLOCK_BYTES = 1470 * 4;
constexpr int BLOCKS = 60;          // two seconds
constexpr int ARCHIVE_SONGS = 3;    // played of an archive
constexpr int ARCHIVE_BLOCKS = 15;  // each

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
  const std::string path = fuzz::WriteScratchFile(archive ? "songs.rgm" : "song.gym", data, size);
  std::memset(&g_block, 0, sizeof g_block);
  if (!driver->AddToPlaylist(nullptr, path.c_str(), &g_block)) return 0;
  fuzz::CheckPlaylist(g_block);
  fuzz::CheckInfoTexts(driver);
  const int songs = archive ? std::min(g_block.count, ARCHIVE_SONGS) : g_block.count;
  for (int i = 0; i < songs; ++i) {
    fuzz::PlayFor(driver, &g_block, i, BLOCK_BYTES, archive ? ARCHIVE_BLOCKS : BLOCKS);
    fuzz::CheckInfoTexts(driver);
  }
  return 0;
}
