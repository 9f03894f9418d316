// The virtual-key codes the program's accelerator table is written in: the
// codes the other platform gives keys, whatever the keyboard layout.
#pragma once

namespace platform {

enum VirtualKey : int {
  VK_RETURN = 0x0D,
  VK_ESCAPE = 0x1B,
  VK_0 = 0x30,  // to VK_0 + 9, the main keyboard's digits
  VK_A = 0x41,  // to VK_A + 25, the letters
  VK_NUMPAD0 = 0x60,  // to VK_NUMPAD0 + 9
  VK_DECIMAL = 0x6E,
};

}  // namespace platform
