/*
 * Builds resource names from pixel sizes, so 16 gives tunelark-deck-16.png, and hands the platform
 * one PNG for each size in the list, smallest first.
 */
#include "host/window_icon.h"

#include <cstdio>
#include <vector>

#include "host/host_resources.h"
#include "platform/window.h"

const int kWindowIconSizes[] = {16, 32, 48, 256, 0};

std::string WindowIconPng(int size) {
  char name[40];
  std::snprintf(name, sizeof name, WINDOW_ICON_NAME "-%d.png", size);
  return HostResourceText(name);
}

void SetDefaultWindowIcons() {
  std::vector<std::string> pngs;
  for (const int* size = kWindowIconSizes; *size; ++size) pngs.push_back(WindowIconPng(*size));
  platform::SetDefaultWindowIcons(pngs);
}
