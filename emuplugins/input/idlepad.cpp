// idlepad: a controller plug-in on which nothing is ever pressed. It has no
// floor mats, so it does not export InputReadPowerPad.
#include <type_traits>

#include "emuplugins/input/input_plugin.h"

EMU_EXPORT int32_t InputInit(int32_t, int32_t, const char*) { return 1; }
// Nothing to write, so nothing failed.
EMU_EXPORT int32_t InputShutdown() { return 1; }
EMU_EXPORT int32_t InputReadJoystick(int32_t) { return 0; }
EMU_EXPORT int32_t InputCfg() { return 0; }

static_assert(std::is_same_v<decltype(&InputInit), InputInitProc>);
static_assert(std::is_same_v<decltype(&InputShutdown), InputShutdownProc>);
static_assert(std::is_same_v<decltype(&InputReadJoystick), InputReadJoystickProc>);
static_assert(std::is_same_v<decltype(&InputCfg), InputCfgProc>);
