// Our Glide 2.x stand-in: a 3dfx board as far as glideview can tell. The
// board's colour buffers are plain memory of the chosen resolution, the
// linear frame buffer lock hands out a pointer into the back one, and a
// buffer swap shows the new front buffer in a window of that size
// (screen.h).
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "standins/glide/glide2x.h"
#include "standins/glide/glide_standin.h"
#include "standins/glide/screen.h"

// On Windows glide2x.def names the exports.
#ifdef _WIN32
#define GLIDE_EXPORT extern "C"
#else
#define GLIDE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

struct Resolution {
  GrScreenResolution_t id;
  int width, height;
};
// grSstWinOpen searches this table by id, so a resolution without a row here cannot be opened.
constexpr Resolution kResolutions[] = {
    {GR_RESOLUTION_320x200, 320, 200},   {GR_RESOLUTION_320x240, 320, 240},
    {GR_RESOLUTION_400x256, 400, 256},   {GR_RESOLUTION_512x384, 512, 384},
    {GR_RESOLUTION_640x200, 640, 200},   {GR_RESOLUTION_640x350, 640, 350},
    {GR_RESOLUTION_640x400, 640, 400},   {GR_RESOLUTION_640x480, 640, 480},
    {GR_RESOLUTION_800x600, 800, 600},   {GR_RESOLUTION_960x720, 960, 720},
    {GR_RESOLUTION_856x480, 856, 480},   {GR_RESOLUTION_512x256, 512, 256},
    {GR_RESOLUTION_1024x768, 1024, 768}, {GR_RESOLUTION_1280x1024, 1280, 1024},
    {GR_RESOLUTION_1600x1200, 1600, 1200}, {GR_RESOLUTION_400x300, 400, 300},
};

// All state of the one board. The entry points change it without any locking.
struct Board {
  bool initialised = false;
  bool open = false;
  int width = 0, height = 0;
  GrColorFormat_t colorFormat = GR_COLORFORMAT_ARGB;
  // Two buffers of width * height pixels, empty while no window is open. front is the index of the
  // shown one, and 1 - front is the back one.
  std::vector<uint32_t> buffers[2];
  int front = 0;
  // A role, not an index: BufferIndex resolves it at each use, so drawing to the back buffer
  // follows the swaps.
  GrBuffer_t renderBuffer = GR_BUFFER_BACKBUFFER;
  // Indexed by the GrBuffer_t value, so a lock flag stays with its role when a swap exchanges the
  // memory behind it.
  bool locked[2] = {false, false};
  std::chrono::steady_clock::time_point lastSwap;
  bool trace = false;
  std::string log;
};
Board g;

// Appends one line to the log while tracing is on; text beyond 159 characters is cut off. The
// entry points call it before their checks, so refused calls are logged too.
void Trace(const char* format, ...) {
  if (!g.trace) return;
  char line[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g.log += line;
  g.log += '\n';
}

// Board count from the environment, read anew at each call. Unset or empty gives 1, text that is
// not a number gives 0 through atoi, and the result is kept within 0 to GLIDE_MAX_BOARDS.
int Boards() {
  const char* text = std::getenv("GLIDE2X_BOARDS");
  if (!text || !*text) return 1;
  const int n = std::atoi(text);
  return n < 0 ? 0 : n > GLIDE_MAX_BOARDS ? GLIDE_MAX_BOARDS : n;
}

void Describe(GrHwConfiguration* hw) {
  const int n = Boards();
  *hw = GrHwConfiguration{};
  hw->num_sst = n;
  for (int i = 0; i < n; ++i) {  // a Voodoo board: 4 MB frame buffer, one texture unit of 2 MB
    hw->SSTs[i].type = GR_SSTTYPE_VOODOO;
    GrVoodooConfig_t& board = hw->SSTs[i].sstBoard.VoodooConfig;
    board.fbRam = 4;
    board.fbiRev = 2;
    board.nTexelfx = 1;
    board.tmuConfig[0] = GrTMUConfig_t{1, 2};
  }
}

// A colour in the window's colour format as 0x00RRGGBB.
uint32_t ToRgb(GrColor_t c) {
  uint32_t r, gr, b;
  // With RGBA, 0x11223344 gives r = 0x11, gr = 0x22, b = 0x33 and so 0x00112233. Alpha is dropped
  // in every format, and an unknown format is read as ARGB.
  switch (g.colorFormat) {
    case GR_COLORFORMAT_ABGR: r = c & 0xFF, gr = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF; break;
    case GR_COLORFORMAT_RGBA: r = c >> 24, gr = (c >> 16) & 0xFF, b = (c >> 8) & 0xFF; break;
    case GR_COLORFORMAT_BGRA: b = c >> 24, gr = (c >> 16) & 0xFF, r = (c >> 8) & 0xFF; break;
    default: r = (c >> 16) & 0xFF, gr = (c >> 8) & 0xFF, b = c & 0xFF; break;
  }
  return (r << 16) | (gr << 8) | b;
}

// With g.front = 1, the front buffer is index 1 and any other value gives index 0. Callers rule
// out values other than front and back first.
int BufferIndex(GrBuffer_t buffer) { return buffer == GR_BUFFER_FRONTBUFFER ? g.front : 1 - g.front; }

void Present() {
  if (g.open) glide_screen::Show(g.buffers[g.front].data(), g.width, g.height);
}

// Shared by grSstWinClose and grGlideShutdown; does nothing when no window is open. The screen
// goes first because Show was given a pointer into these buffers. Pointers from grLfbLock end here
// as well, and clearing the flags lets the next window lock afresh.
void CloseWindow() {
  if (!g.open) return;
  glide_screen::Close();
  g.open = false;
  g.buffers[0] = {};
  g.buffers[1] = {};
  g.locked[0] = g.locked[1] = false;
}

}  // namespace

GLIDE_EXPORT FxBool FX_CALL grSstQueryBoards(GrHwConfiguration* hwconfig) {
  Trace("grSstQueryBoards");
  if (!hwconfig) return FXFALSE;
  Describe(hwconfig);
  // Succeeds even with no boards; the caller must look at num_sst. grSstQueryHardware returns
  // FXFALSE in that case, though it fills the record too.
  return FXTRUE;
}

GLIDE_EXPORT void FX_CALL grGlideInit(void) {
  Trace("grGlideInit");
  g.initialised = true;
}

GLIDE_EXPORT FxBool FX_CALL grSstQueryHardware(GrHwConfiguration* hwconfig) {
  Trace("grSstQueryHardware");
  if (!hwconfig) return FXFALSE;
  Describe(hwconfig);
  return hwconfig->num_sst > 0 ? FXTRUE : FXFALSE;
}

GLIDE_EXPORT void FX_CALL grSstSelect(FxI32 whichSst) { Trace("grSstSelect %d", int(whichSst)); }

GLIDE_EXPORT FxBool FX_CALL grSstWinOpen(FxU32 window, GrScreenResolution_t resolution, GrScreenRefresh_t refresh,
                                         GrColorFormat_t colorFormat, GrOriginLocation_t origin, FxI32 colorBuffers,
                                         FxI32 auxBuffers) {
  Trace("grSstWinOpen %u %d %d %d %d %d %d", unsigned(window), int(resolution), int(refresh), int(colorFormat),
        int(origin), int(colorBuffers), int(auxBuffers));
  // Three colour buffers are accepted, but two are kept either way.
  if (!g.initialised || g.open || Boards() == 0 || colorBuffers < 2 || colorBuffers > 3) return FXFALSE;
  const Resolution* res = nullptr;
  for (const Resolution& r : kResolutions)
    if (r.id == resolution) res = &r;
  if (!res) return FXFALSE;  // GR_RESOLUTION_NONE and anything unknown
  // The last step that can fail comes before any change to g, so a refused open leaves the board
  // closed.
  if (!glide_screen::Open(res->width, res->height)) return FXFALSE;
  g.open = true;
  g.width = res->width;
  g.height = res->height;
  g.colorFormat = colorFormat;
  g.buffers[0].assign(size_t(g.width) * size_t(g.height), 0);
  g.buffers[1].assign(size_t(g.width) * size_t(g.height), 0);
  g.front = 0;
  g.renderBuffer = GR_BUFFER_BACKBUFFER;
  // The first swap with an interval is timed from the opening.
  g.lastSwap = std::chrono::steady_clock::now();
  // Shows the black front buffer; Present needs g.open and the sizes set above.
  Present();
  return FXTRUE;
}

// This and the other mode calls are only logged; they change no pixels.
GLIDE_EXPORT void FX_CALL grDitherMode(GrDitherMode_t mode) { Trace("grDitherMode %d", int(mode)); }
GLIDE_EXPORT void FX_CALL grChromakeyMode(GrChromakeyMode_t mode) { Trace("grChromakeyMode %d", int(mode)); }
GLIDE_EXPORT void FX_CALL grCullMode(GrCullMode_t mode) { Trace("grCullMode %d", int(mode)); }

GLIDE_EXPORT void FX_CALL grColorCombine(GrCombineFunction_t function, GrCombineFactor_t factor, GrCombineLocal_t local,
                                         GrCombineOther_t other, FxBool invert) {
  Trace("grColorCombine %d %d %d %d %d", int(function), int(factor), int(local), int(other), int(invert));
}

GLIDE_EXPORT void FX_CALL grDisableAllEffects(void) { Trace("grDisableAllEffects"); }
GLIDE_EXPORT void FX_CALL grConstantColorValue(GrColor_t value) {
  Trace("grConstantColorValue 0x%08X", unsigned(value));
}

GLIDE_EXPORT void FX_CALL grRenderBuffer(GrBuffer_t buffer) {
  Trace("grRenderBuffer %d", int(buffer));
  // Any other buffer is ignored and the previous choice stays.
  if (buffer == GR_BUFFER_FRONTBUFFER || buffer == GR_BUFFER_BACKBUFFER) g.renderBuffer = buffer;
}

GLIDE_EXPORT FxBool FX_CALL grLfbLock(GrLock_t type, GrBuffer_t buffer, GrLfbWriteMode_t writeMode,
                                      GrOriginLocation_t origin, FxBool pixelPipeline, GrLfbInfo_t* info) {
  Trace("grLfbLock %d %d %d %d %d", int(type), int(buffer), int(writeMode), int(origin), int(pixelPipeline));
  // The caller must set info->size before the call.
  if (!g.open || !info || info->size != FxI32(sizeof(GrLfbInfo_t))) return FXFALSE;
  if (buffer != GR_BUFFER_FRONTBUFFER && buffer != GR_BUFFER_BACKBUFFER) return FXFALSE;
  if (writeMode != GR_LFBWRITEMODE_8888 || g.locked[buffer]) return FXFALSE;
  g.locked[buffer] = true;
  // The pointer is tied to the memory, not the role: after a swap, what was locked as the back
  // buffer is the front one. Take a new lock for each frame.
  info->lfbPtr = g.buffers[BufferIndex(buffer)].data();
  // Rows follow each other without padding: 640 pixels make 2560 bytes.
  info->strideInBytes = FxU32(g.width) * 4;
  info->writeMode = writeMode;
  info->origin = GR_ORIGIN_UPPER_LEFT;  // the buffers are kept top row first
  return FXTRUE;
}

GLIDE_EXPORT FxBool FX_CALL grLfbUnlock(GrLock_t type, GrBuffer_t buffer) {
  Trace("grLfbUnlock %d %d", int(type), int(buffer));
  if (buffer != GR_BUFFER_FRONTBUFFER && buffer != GR_BUFFER_BACKBUFFER) return FXFALSE;
  if (!g.locked[buffer]) return FXFALSE;
  // Nothing to copy back, as the caller wrote straight into the buffer.
  g.locked[buffer] = false;
  return FXTRUE;
}

GLIDE_EXPORT void FX_CALL grBufferSwap(FxI32 swapInterval) {
  Trace("grBufferSwap %d", int(swapInterval));
  if (!g.open) return;
  if (swapInterval > 0) {  // a retrace every 1/60 s
    // An interval of 2 waits until 33334 microseconds after the last swap; if that time has
    // passed, the sleep returns at once.
    const auto due = g.lastSwap + std::chrono::microseconds(16667 * swapInterval);
    std::this_thread::sleep_until(due);
  }
  // Only the roles change, no pixels are copied: the new back buffer still holds the picture shown
  // until now.
  g.front = 1 - g.front;
  // Taken after the wait, so a late swap moves the following ones instead of making them catch up.
  g.lastSwap = std::chrono::steady_clock::now();
  Present();
}

GLIDE_EXPORT void FX_CALL grBufferClear(GrColor_t color, GrAlpha_t alpha, FxU16 depth) {
  Trace("grBufferClear 0x%08X %d %d", unsigned(color), int(alpha), int(depth));
  if (!g.open) return;
  // Fills the whole buffer chosen by grRenderBuffer; alpha and depth are only logged.
  std::vector<uint32_t>& target = g.buffers[BufferIndex(g.renderBuffer)];
  std::fill(target.begin(), target.end(), ToRgb(color));
}

GLIDE_EXPORT void FX_CALL grSstWinClose(void) {
  Trace("grSstWinClose");
  CloseWindow();
}

GLIDE_EXPORT void FX_CALL grGlideShutdown(void) {
  Trace("grGlideShutdown");
  CloseWindow();
  // grGlideInit must run again before the next grSstWinOpen.
  g.initialised = false;
}

GLIDE_EXPORT void GlideStandinTrace(int on) {
  g.trace = on != 0;
  // Switching either way empties the log, so read it before turning tracing off.
  g.log.clear();
}

// The text stays valid until the next traced call or GlideStandinTrace changes the log.
GLIDE_EXPORT const char* GlideStandinCallLog(void) { return g.log.c_str(); }

GLIDE_EXPORT const uint32_t* GlideStandinFrontBuffer(int32_t* width, int32_t* height) {
  // Without an open window, width and height are left untouched. The pointer returned otherwise
  // leads to the back buffer after the next swap.
  if (!g.open) return nullptr;
  if (width) *width = g.width;
  if (height) *height = g.height;
  return g.buffers[g.front].data();
}
