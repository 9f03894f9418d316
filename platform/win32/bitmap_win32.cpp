// Bitmap files through LoadImage, read back as 32-bit pixels with GetDIBits.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/bitmap.h"

namespace platform {
namespace {

uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The sides the file's header declares, read before the system decodes it,
// so that a huge picture is refused without being allocated.
bool DeclaredSize(const std::string& path, long long* width, long long* height) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char head[26];
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (got < 18 || head[0] != 'B' || head[1] != 'M') return false;
  const uint32_t infoSize = Le32(head + 14);
  if (infoSize == 12) {  // the OS/2 header: 16-bit sides
    if (got < 22) return false;
    *width = head[18] | head[19] << 8;
    *height = head[20] | head[21] << 8;
    return true;
  }
  if (infoSize < 40 || got < 26) return false;
  *width = int32_t(Le32(head + 18));
  *height = std::llabs(int32_t(Le32(head + 22)));  // negative: rows top-down
  return true;
}

}  // namespace

bool LoadBitmapFile(const std::string& path, int maxSide, std::vector<uint32_t>* pixels,
                    int* width, int* height) {
  long long declaredW = 0, declaredH = 0;
  if (!DeclaredSize(path, &declaredW, &declaredH) || declaredW <= 0 || declaredH <= 0 ||
      declaredW > maxSide || declaredH > maxSide)
    return false;
  HBITMAP bitmap = static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0,
                                                   LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (!bitmap) return false;
  bool ok = false;
  BITMAP info{};
  if (GetObjectA(bitmap, sizeof info, &info) && info.bmWidth > 0 && info.bmHeight > 0 &&
      info.bmWidth <= maxSide && info.bmHeight <= maxSide) {
    const int w = info.bmWidth, h = info.bmHeight;
    BITMAPINFO want{};
    want.bmiHeader.biSize = sizeof want.bmiHeader;
    want.bmiHeader.biWidth = w;
    want.bmiHeader.biHeight = -h;  // top row first
    want.bmiHeader.biPlanes = 1;
    want.bmiHeader.biBitCount = 32;
    want.bmiHeader.biCompression = BI_RGB;
    pixels->assign(size_t(w) * size_t(h), 0);
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc) {
      // 32-bit BI_RGB rows are blue, green, red, unused: 0x00RRGGBB read as
      // a little-endian word once the unused byte is cleared.
      ok = GetDIBits(dc, bitmap, 0, UINT(h), pixels->data(), &want, DIB_RGB_COLORS) == h;
      DeleteDC(dc);
    }
    if (ok) {
      for (uint32_t& p : *pixels) p &= 0x00FFFFFF;
      *width = w;
      *height = h;
    } else {
      pixels->clear();
    }
  }
  DeleteObject(bitmap);
  return ok;
}

}  // namespace platform
