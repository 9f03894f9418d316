#include "host/skin.h"

#include <dirent.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/display.h"
#include "host/settings.h"

namespace {

struct SkinListState {
  SkinEntry entries[SKIN_MAX];
  int count = 0;
  int current = 0;
};

SkinListState g_skins;

constexpr char kDefaultName[] = "<Default>";

bool EndsWithBmp(const char* name, size_t len) {
  // The file search of the other platform ignores case, and so do we.
  return len >= 4 && strcasecmp(name + len - 4, ".bmp") == 0;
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
  int declaredW = 0, declaredH = 0;
  if (!gdk_pixbuf_get_file_info(path.c_str(), &declaredW, &declaredH) || declaredW <= 0 ||
      declaredH <= 0 || declaredW > kMaxSkinSide || declaredH > kMaxSkinSide)
    return false;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!pixbuf) return false;
  bool ok = false;
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
      gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 && channels >= 3) {
    if (uint32_t* dst = CreateSkinSurface(w, h)) {
      const guchar* base = gdk_pixbuf_read_pixels(pixbuf);
      const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
      for (int y = 0; y < h; ++y) {
        const guchar* p = base + size_t(y) * size_t(rowstride);
        for (int x = 0; x < w; ++x, p += channels)
          *dst++ = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
      }
      ok = true;
    }
  }
  g_object_unref(pixbuf);
  return ok;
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
  const std::string folder = std::string(AppSettings().programFolder) + "/Skins";
  // Sorted by byte, as the plug-ins are: the folder's own order changes from
  // one file system to the next, and so would the list and the choice below.
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir)) {
      const size_t len = std::strlen(e->d_name);
      // A name that does not fit the entry would name another file.
      if (EndsWithBmp(e->d_name, len) && len < sizeof(SkinEntry::fileName))
        names.emplace_back(e->d_name, len);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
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
    if (strcasecmp(g_skins.entries[i].fileName, wanted) == 0) chosen = i;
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
        std::string(AppSettings().programFolder) + "/Skins/" + entry->fileName;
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
