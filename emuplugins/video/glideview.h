// glideview's pieces beyond the exports, for its tests.
#pragma once

#include <cstdint>

namespace glideview {

// The Glide 2.x screen-resolution constant of exactly width x height, or
// GR_RESOLUTION_NONE.
int32_t ResolutionFor(int32_t width, int32_t height);

}  // namespace glideview
