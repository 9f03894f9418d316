// A skin bitmap as the program meets it: the input is Skins/fuzz.bmp under
// the program folder, chosen by the SkinName setting, listed and loaded by
// the skin module, then painted, full window and mini bar, with the rest
// of a frame (time, scope, info lines, volume, entered number, playlist
// rows, pressed buttons) taken from the input's last bytes, as far as the
// program's state can hold such values.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/display.h"
#include "host/hit_regions.h"
#include "host/paint.h"
#include "host/settings.h"
#include "host/skin.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Values read from the end of the input backwards, zero once it runs out.
class Tail {
 public:
  Tail(const uint8_t* data, size_t size) : data_(data), left_(size) {}
  uint8_t Byte() { return left_ ? data_[--left_] : 0; }
  uint32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  // A text of up to max characters, without NULs.
  void Text(char* out, size_t max) {
    const size_t n = Byte() % (max + 1);
    for (size_t i = 0; i < n; ++i) out[i] = char(Byte() | 1);
    out[n] = 0;
  }

 private:
  const uint8_t* data_;
  size_t left_;
};

PlaylistBlock g_block;
int8_t g_scope[200];
char g_info[3][256];
HitRegion g_regions[HIT_REGION_COUNT];

void PaintOne(bool mini, Tail& tail) {
  FUZZ_CHECK(DisplayInit(nullptr, 300, mini ? 15 : 250) == 1, "no back buffer");
  PaintInput in = {};
  in.mini = mini;
  const uint8_t flags = tail.Byte();
  in.active = flags & 1;
  in.outputStarted = flags & 2;
  in.elapsedSeconds = tail.Word();
  // Settings from the file may hold any number here.
  in.visualization = int32_t(tail.Word());
  in.volume = int32_t(tail.Word());
  for (int8_t& s : g_scope) s = int8_t(tail.Byte());
  in.scope = g_scope;
  if (flags & 4) {
    for (int i = 0; i < 3; ++i) {
      tail.Text(g_info[i], 255);
      in.info[i] = g_info[i];
    }
  }
  in.enteredNumber = int(tail.Word() % 1000);  // the transport keeps it below 1000
  std::memset(&g_block, 0, sizeof g_block);
  g_block.count = tail.Byte() % 20 == 0 ? PLAYLIST_MAX_ENTRIES : tail.Byte() % 12;
  for (int i = 0; i < g_block.count; ++i) {
    tail.Text(g_block.entries[i].title, 255);
    g_block.entries[i].lengthSeconds = int32_t(tail.Word());  // a driver's own number
  }
  g_block.current = g_block.count ? int(tail.Byte()) % g_block.count : 0;
  in.playlist = &g_block;
  in.scrollOffset = g_block.count ? int(tail.Byte()) % g_block.count : 0;
  LayoutRegions(mini);
  std::copy(HitRegions(), HitRegions() + HIT_REGION_COUNT, g_regions);
  const uint32_t pressed = tail.Word();
  for (int i = 0; i < HIT_REGION_COUNT; ++i) g_regions[i].pressed = pressed >> i & 1;
  in.regions = g_regions;
  PaintFrame(in);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::filesystem::create_directory(fuzz::ScratchDir() + "/Skins");
  Settings& s = AppSettings();
  std::snprintf(s.programFolder, sizeof s.programFolder, "%s", fuzz::ScratchDir().c_str());
  std::snprintf(s.skinName, sizeof s.skinName, "FUZZ.BMP");  // matched without regard to case
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteScratchFile("Skins/fuzz.bmp", data, size);
  FUZZ_CHECK(DisplayInit(nullptr, 300, 250) == 1, "no back buffer");
  ListSkins(true);
  FUZZ_CHECK(SkinCount() == 2, "%d skins listed", SkinCount());
  int w = 0, h = 0;
  FUZZ_CHECK(DisplaySkinPixels(&w, &h) && w > 0 && h > 0, "no skin surface after loading");
  Tail tail(data, size);
  PaintOne(false, tail);
  PaintOne(true, tail);
  ReleaseSkin();
  DisplayRelease();
  return 0;
}
