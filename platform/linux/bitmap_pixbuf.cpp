// Bitmap files through gdk-pixbuf.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/bitmap.h"

namespace platform {

// The pixels, width and height are written only on success; each failure returns false with them
// untouched.
bool LoadBitmapFile(const std::string& path, int maxSide, std::vector<uint32_t>* pixels,
                    int* width, int* height) {
  int declaredW = 0, declaredH = 0;
  // Reads just the declared size, so an oversized picture is turned away before memory is spent on
  // decoding it.
  if (!gdk_pixbuf_get_file_info(path.c_str(), &declaredW, &declaredH) || declaredW <= 0 ||
      declaredH <= 0 || declaredW > maxSide || declaredH > maxSide)
    return false;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!pixbuf) return false;
  bool ok = false;
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
      gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 && channels >= 3 && w > 0 && h > 0) {
    pixels->resize(size_t(w) * size_t(h));
    uint32_t* dst = pixels->data();
    const guchar* base = gdk_pixbuf_read_pixels(pixbuf);
    const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < h; ++y) {
      // Rows may end in padding, so each start comes from the rowstride, not from width times
      // channels. Stepping by channels skips alpha, and bytes 0x12, 0x34, 0x56 become 0x00123456.
      const guchar* p = base + size_t(y) * size_t(rowstride);
      for (int x = 0; x < w; ++x, p += channels)
        *dst++ = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
    }
    *width = w;
    *height = h;
    ok = true;
  }
  g_object_unref(pixbuf);
  return ok;
}

}  // namespace platform
