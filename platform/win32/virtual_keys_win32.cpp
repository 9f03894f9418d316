// On Windows the keys arrive with these codes already: the program's codes
// must be the system's own, which the compiler checks here. (The system's
// are macros of the same names, so ours are read before its header.)
#include "platform/virtual_keys.h"

namespace {
constexpr int kReturn = platform::VK_RETURN, kEscape = platform::VK_ESCAPE, kDigit0 = platform::VK_0,
              kLetterA = platform::VK_A, kNumpad0 = platform::VK_NUMPAD0, kDecimal = platform::VK_DECIMAL;
}  // namespace

#include <windows.h>

static_assert(kReturn == VK_RETURN && kEscape == VK_ESCAPE && kNumpad0 == VK_NUMPAD0 &&
                  kDecimal == VK_DECIMAL,
              "virtual-key codes are the system's");
static_assert(kDigit0 == '0' && kLetterA == 'A', "digit and letter keys are their upper-case characters");
