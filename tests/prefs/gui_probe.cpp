// tunelark-gui-probe: what the GUI scripts cannot see through xdotool.
//
//   tunelark-gui-probe ticked PNG
//     prints "X Y" for the centre of each ticked check box in a screenshot,
//     top to bottom: the filled accent-coloured squares the theme draws for
//     a ticked box, found as blobs of that colour of a check box's size.
//   tunelark-gui-probe peak RAW OFFSET
//     prints the largest magnitude of the 16-bit samples of a raw PCM file
//     from byte OFFSET on (0 when that part is silent or empty).
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Blob {
  int minX, minY, maxX, maxY, area;
};

// The accent of a ticked box: a saturated blue, far from the greys and
// whites of the rest of a dialog.
bool Accent(const guchar* p) { return p[2] > 170 && p[0] < 110 && p[1] > 90 && p[1] < 180; }

int Ticked(const char* path) {
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(path, &error);
  if (!image) {
    std::fprintf(stderr, "cannot read %s: %s\n", path, error ? error->message : "?");
    return 1;
  }
  const int w = gdk_pixbuf_get_width(image), h = gdk_pixbuf_get_height(image);
  const int stride = gdk_pixbuf_get_rowstride(image), channels = gdk_pixbuf_get_n_channels(image);
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  std::vector<int> seen(size_t(w) * h, 0);
  std::vector<Blob> blobs;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (seen[size_t(y) * w + x] || !Accent(pixels + y * stride + x * channels)) continue;
      Blob b{x, y, x, y, 0};
      std::vector<std::pair<int, int>> todo{{x, y}};
      seen[size_t(y) * w + x] = 1;
      while (!todo.empty()) {
        auto [cx, cy] = todo.back();
        todo.pop_back();
        ++b.area;
        b.minX = std::min(b.minX, cx), b.maxX = std::max(b.maxX, cx);
        b.minY = std::min(b.minY, cy), b.maxY = std::max(b.maxY, cy);
        const int next[4][2] = {{cx + 1, cy}, {cx - 1, cy}, {cx, cy + 1}, {cx, cy - 1}};
        for (auto [nx, ny] : next) {
          if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[size_t(ny) * w + nx]) continue;
          if (!Accent(pixels + ny * stride + nx * channels)) continue;
          seen[size_t(ny) * w + nx] = 1;
          todo.push_back({nx, ny});
        }
      }
      blobs.push_back(b);
    }
  g_object_unref(image);
  for (const Blob& b : blobs) {
    const int bw = b.maxX - b.minX + 1, bh = b.maxY - b.minY + 1;
    // A box is a near square of 10 to 24 pixels, mostly filled (the tick
    // inside is white).
    if (bw < 10 || bh < 10 || bw > 24 || bh > 24 || std::abs(bw - bh) > 2) continue;
    if (b.area * 2 < bw * bh) continue;
    std::printf("%d %d\n", (b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2);
  }
  return 0;
}

int Peak(const char* path, long offset) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::printf("0\n");
    return 0;
  }
  std::fseek(f, offset & ~1L, SEEK_SET);
  int peak = 0;
  unsigned char s[2];
  while (std::fread(s, 1, 2, f) == 2) {
    const int v = int(int16_t(uint16_t(s[0] | s[1] << 8)));
    peak = std::max(peak, std::abs(v));
  }
  std::fclose(f);
  std::printf("%d\n", peak);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "ticked" && argc == 3) return Ticked(argv[2]);
  if (mode == "peak" && argc == 4) return Peak(argv[2], std::atol(argv[3]));
  std::fprintf(stderr, "usage: tunelark-gui-probe ticked PNG | peak RAW OFFSET\n");
  return 2;
}
