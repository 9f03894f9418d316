// Reading picture files into 32-bit pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Reads a bitmap file into pixels 0x00RRGGBB, row by row, at its own size.
// False when it does not load, or when a side is larger than maxSide (checked
// before the pixels are decoded). Alpha, if the file has any, is dropped.
bool LoadBitmapFile(const std::string& path, int maxSide, std::vector<uint32_t>* pixels,
                    int* width, int* height);

}  // namespace platform
