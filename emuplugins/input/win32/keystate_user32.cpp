// The key state on Windows is the platform's own: the down-now bit (0x8000)
// and the pressed-since-the-last-query bit (1) of GetAsyncKeyState.
#include "emuplugins/input/keystate.h"

#include <windows.h>

namespace keystate {

void Start() {}

int32_t AsyncKeyState(int32_t vk) {
  if (vk <= 0 || vk >= 255) return 0;
  return int32_t(uint16_t(GetAsyncKeyState(vk)) & 0x8001u);
}

}  // namespace keystate
