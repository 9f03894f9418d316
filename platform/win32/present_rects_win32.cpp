// The Windows main window shows the whole frame on every present.
#include "platform/window.h"

namespace platform {

void PresentPixelRects(TlWindow window, const uint32_t* pixels, int width, int height,
                       const PixelRect*, int) {
  PresentPixels(window, pixels, width, height);
}

}  // namespace platform
