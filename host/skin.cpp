#include "host/skin.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/display.h"
#include "host/settings.h"
#include "platform/bitmap.h"
#include "platform/files.h"

namespace {

struct SkinListState {
  SkinEntry entries[SKIN_MAX];
  int count = 0;
  int current = 0;
};

SkinListState g_skins;

constexpr char kDefaultName[] = "<Default>";

// Names compared ignoring the case of ASCII letters, as file names are
// matched on the other platform.
bool SameNameIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    const unsigned char lx = x >= 'A' && x <= 'Z' ? x + 32 : x, ly = y >= 'A' && y <= 'Z' ? y + 32 : y;
    if (lx != ly) return false;
    if (!x) return true;
  }
}

void LoadBuiltin() {
  uint32_t* pixels = CreateSkinSurface(kBuiltinSkinWidth, kBuiltinSkinHeight);
  if (pixels)
    std::memcpy(pixels, kBuiltinSkinPixels,
                size_t(kBuiltinSkinWidth) * size_t(kBuiltinSkinHeight) * sizeof *pixels);
}

// A skin is drawn from a 300 x 400 layout; one scaled up past this is no
// skin but a file that would take the window seconds to decode.
constexpr int kMaxSkinSide = 4096;

// Copies a bitmap file into a new skin surface at 1:1; false when it does
// not load. Alpha, if the file has any, is ignored: black is the only key.
bool LoadFile(const std::string& path) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (!platform::LoadBitmapFile(path, kMaxSkinSide, &pixels, &w, &h)) return false;
  uint32_t* dst = CreateSkinSurface(w, h);
  if (!dst) return false;
  std::memcpy(dst, pixels.data(), pixels.size() * sizeof *dst);
  return true;
}

}  // namespace

void ClearSkinList() {
  std::memset(g_skins.entries, 0, sizeof g_skins.entries);
  SkinEntry& builtin = g_skins.entries[0];
  builtin.used = 1;
  std::memcpy(builtin.displayName, kDefaultName, sizeof kDefaultName);
  g_skins.count = 1;
}

void ListSkins(bool select) {
  ClearSkinList();
  const std::string folder =
      std::string(AppSettings().programFolder) + platform::kPathSeparator + "Skins";
  // Sorted by byte, as the plug-ins are: the folder's own order changes from
  // one file system to the next, and so would the list and the choice below.
  // The file search of the other platform ignores case, and so do we.
  std::vector<std::string> names;
  for (std::string& name : platform::ListFiles(folder, ".bmp", true))
    // A name that does not fit the entry would name another file.
    if (name.size() < sizeof(SkinEntry::fileName)) names.push_back(std::move(name));
  for (const std::string& name : names) {
    if (g_skins.count >= SKIN_MAX) break;
    SkinEntry& entry = g_skins.entries[g_skins.count++];
    entry.used = 1;
    std::memcpy(entry.fileName, name.c_str(), name.size() + 1);
    std::memcpy(entry.displayName, name.c_str(), name.size() - 4);
    entry.displayName[name.size() - 4] = 0;
  }
  if (!select) return;
  // Here two files may differ only in case: the one whose name was stored
  // comes back; else the first that matches ignoring case.
  const char* wanted = AppSettings().skinName;
  int chosen = -1;
  for (int i = 0; i < g_skins.count && chosen < 0; ++i)
    if (std::strcmp(g_skins.entries[i].fileName, wanted) == 0) chosen = i;
  for (int i = 0; i < g_skins.count && chosen < 0; ++i)
    if (SameNameIgnoringCase(g_skins.entries[i].fileName, wanted)) chosen = i;
  LoadSkin(chosen < 0 ? 0 : chosen);
}

int SkinCount() { return g_skins.count; }

const SkinEntry* SkinAt(int index) {
  if (index < 0 || index >= g_skins.count) return nullptr;
  return &g_skins.entries[index];
}

int LoadSkin(int index) {
  ReleaseSkinSurface();
  const SkinEntry* entry = SkinAt(index);
  if (index != 0 && entry && entry->fileName[0]) {
    const std::string path =
        std::string(AppSettings().programFolder) + platform::kPathSeparator + "Skins" +
        platform::kPathSeparator + entry->fileName;
    if (LoadFile(path)) {
      g_skins.current = index;
      return index;
    }
  }
  LoadBuiltin();
  g_skins.current = 0;
  return 0;
}

int CurrentSkin() { return g_skins.current; }

void ReleaseSkin() { ReleaseSkinSurface(); }
