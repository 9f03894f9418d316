// The scripted key state for tests: keys go down and up by call.
#pragma once

#include <cstdint>

namespace keystate::script {

void Press(int32_t virtualKey);
void Release(int32_t virtualKey);
// Down and up again before the next query: seen once, by that query.
void Tap(int32_t virtualKey);
// All keys up, nothing pending.
void Reset();

}  // namespace keystate::script
