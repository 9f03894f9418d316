#include "emuplugins/input/keystate.h"
#include "emuplugins/input/keystate_scripted.h"

namespace keystate {
namespace {

bool down[256];
bool pressedSinceQuery[256];

bool Valid(int32_t vk) { return vk > 0 && vk < 255; }

}  // namespace

void Start() {}

int32_t AsyncKeyState(int32_t vk) {
  if (!Valid(vk)) return 0;
  int32_t state = (down[vk] ? 0x8000 : 0) | (pressedSinceQuery[vk] ? 1 : 0);
  // The query uses up the press; a held key still returns 0x8000.
  pressedSinceQuery[vk] = false;
  return state;
}

namespace script {

void Press(int32_t vk) {
  if (!Valid(vk)) return;
  down[vk] = true;
  pressedSinceQuery[vk] = true;
}
void Release(int32_t vk) {
  if (Valid(vk)) down[vk] = false;
}
void Tap(int32_t vk) {
  Press(vk);
  Release(vk);
}
void Reset() {
  for (int i = 0; i < 256; ++i) down[i] = pressedSinceQuery[i] = false;
}

}  // namespace script
}  // namespace keystate
