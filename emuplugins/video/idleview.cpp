// idleview: accepts every call and shows nothing, for running the emulator
// without a display.
#include <type_traits>

#include "emuplugins/video/video_plugin.h"

// Answers every host call with a fixed result and keeps no state, so the calls may come in any
// order and the frame pointer is never read.
EMU_EXPORT int32_t VideoInit(int32_t, int32_t, EmuWindow, int32_t, const uint8_t*, const char*) { return 1; }
EMU_EXPORT void VideoShutdown() {}
EMU_EXPORT int32_t VideoBlit() { return 0; }
EMU_EXPORT void VideoSetPalette(int32_t, uint8_t, uint8_t, uint8_t) {}
EMU_EXPORT int32_t VideoApplyPalette() { return 1; }
EMU_EXPORT int32_t VideoFullscreen() { return 0; }
EMU_EXPORT int32_t VideoCfg() { return 0; }

// A signature that drifts from the shared header's procedure types stops the build here, not at
// run time in the host.
static_assert(std::is_same_v<decltype(&VideoInit), VideoInitProc>);
static_assert(std::is_same_v<decltype(&VideoShutdown), VideoShutdownProc>);
static_assert(std::is_same_v<decltype(&VideoBlit), VideoBlitProc>);
static_assert(std::is_same_v<decltype(&VideoSetPalette), VideoSetPaletteProc>);
static_assert(std::is_same_v<decltype(&VideoApplyPalette), VideoApplyPaletteProc>);
static_assert(std::is_same_v<decltype(&VideoFullscreen), VideoFullscreenProc>);
static_assert(std::is_same_v<decltype(&VideoCfg), VideoCfgProc>);
