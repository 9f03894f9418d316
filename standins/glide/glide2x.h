/* The part of the Glide 2.x interface that glideview calls, as provided by
   our stand-in library (libglide2x.so, glide2x.dll). Values, structure
   layouts and, on Windows, the calling convention are those of the published
   2.x interface, so a glide2x.dll the user has serves as well as ours: there
   every call is __stdcall, exported as _name@argument-bytes (glide2x.def). */
#ifndef TUNELARK_GLIDE2X_H
#define TUNELARK_GLIDE2X_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t FxU32;
typedef int32_t FxI32;
typedef uint16_t FxU16;
typedef int32_t FxBool;
typedef uint8_t FxU8;

#ifdef _WIN32
#define FX_CALL __stdcall
#else
#define FX_CALL
#endif
#define FXTRUE 1
#define FXFALSE 0

typedef FxU32 GrColor_t; /* packed as the colour format chosen at window open */
typedef FxU8 GrAlpha_t;

typedef FxI32 GrScreenResolution_t;
#define GR_RESOLUTION_320x200 0x0
#define GR_RESOLUTION_320x240 0x1
#define GR_RESOLUTION_400x256 0x2
#define GR_RESOLUTION_512x384 0x3
#define GR_RESOLUTION_640x200 0x4
#define GR_RESOLUTION_640x350 0x5
#define GR_RESOLUTION_640x400 0x6
#define GR_RESOLUTION_640x480 0x7
#define GR_RESOLUTION_800x600 0x8
#define GR_RESOLUTION_960x720 0x9
#define GR_RESOLUTION_856x480 0xA
#define GR_RESOLUTION_512x256 0xB
#define GR_RESOLUTION_1024x768 0xC
#define GR_RESOLUTION_1280x1024 0xD
#define GR_RESOLUTION_1600x1200 0xE
#define GR_RESOLUTION_400x300 0xF
#define GR_RESOLUTION_NONE 0xFF

typedef FxI32 GrScreenRefresh_t;
#define GR_REFRESH_60Hz 0x0

typedef FxI32 GrColorFormat_t;
#define GR_COLORFORMAT_ARGB 0x0
#define GR_COLORFORMAT_ABGR 0x1
#define GR_COLORFORMAT_RGBA 0x2
#define GR_COLORFORMAT_BGRA 0x3

typedef FxI32 GrOriginLocation_t;
#define GR_ORIGIN_UPPER_LEFT 0x0
#define GR_ORIGIN_LOWER_LEFT 0x1

typedef FxI32 GrBuffer_t;
#define GR_BUFFER_FRONTBUFFER 0x0
#define GR_BUFFER_BACKBUFFER 0x1

typedef FxI32 GrDitherMode_t;
#define GR_DITHER_DISABLE 0x0
typedef FxI32 GrChromakeyMode_t;
#define GR_CHROMAKEY_DISABLE 0x0
typedef FxI32 GrCullMode_t;
#define GR_CULL_DISABLE 0x0

typedef FxI32 GrCombineFunction_t;
#define GR_COMBINE_FUNCTION_ZERO 0x0
typedef FxI32 GrCombineFactor_t;
#define GR_COMBINE_FACTOR_ZERO 0x0
typedef FxI32 GrCombineLocal_t;
#define GR_COMBINE_LOCAL_CONSTANT 0x1
typedef FxI32 GrCombineOther_t;
#define GR_COMBINE_OTHER_CONSTANT 0x2

typedef FxI32 GrLock_t;
#define GR_LFB_READ_ONLY 0x0
#define GR_LFB_WRITE_ONLY 0x1

typedef FxI32 GrLfbWriteMode_t;
#define GR_LFBWRITEMODE_565 0x0
#define GR_LFBWRITEMODE_8888 0x5

/* Set size to sizeof(GrLfbInfo_t) before locking. */
typedef struct {
  FxI32 size;
  void* lfbPtr;
  FxU32 strideInBytes;
  GrLfbWriteMode_t writeMode;
  GrOriginLocation_t origin;
} GrLfbInfo_t;

/* The hardware record: the number of accelerators first, then one record
   per board, its type and the configuration of that type. A driver fills in
   the whole record, so it keeps its full published size. */
#define GLIDE_MAX_BOARDS 4 /* MAX_NUM_SST */
#define GLIDE_NUM_TMU 3

typedef FxI32 GrSstType;
#define GR_SSTTYPE_VOODOO 0
#define GR_SSTTYPE_SST96 1
#define GR_SSTTYPE_AT3D 2
#define GR_SSTTYPE_Voodoo2 3

typedef struct {
  FxI32 tmuRev;
  FxI32 tmuRam;
} GrTMUConfig_t;

typedef struct {
  FxI32 fbRam;
  FxI32 fbiRev;
  FxI32 nTexelfx;
  FxBool sliDetect;
  GrTMUConfig_t tmuConfig[GLIDE_NUM_TMU];
} GrVoodooConfig_t;

typedef struct {
  FxI32 fbRam;
  FxI32 nTexelfx;
  GrTMUConfig_t tmuConfig;
} GrSst96Config_t;

typedef struct {
  FxI32 rev;
} GrAT3DConfig_t;

typedef GrVoodooConfig_t GrVoodoo2Config_t;

typedef struct {
  FxI32 num_sst;
  struct {
    GrSstType type;
    union SstBoard_u {
      GrVoodooConfig_t VoodooConfig;
      GrSst96Config_t SST96Config;
      GrAT3DConfig_t AT3DConfig;
      GrVoodoo2Config_t Voodoo2Config;
    } sstBoard;
  } SSTs[GLIDE_MAX_BOARDS];
} GrHwConfiguration;

#ifdef __cplusplus
static_assert(sizeof(GrHwConfiguration) == 180, "the published hardware record");
static_assert(sizeof(void*) != 4 || sizeof(GrLfbInfo_t) == 20, "the published lock record");
#endif

FxBool FX_CALL grSstQueryBoards(GrHwConfiguration* hwconfig);
void FX_CALL grGlideInit(void);
FxBool FX_CALL grSstQueryHardware(GrHwConfiguration* hwconfig);
void FX_CALL grSstSelect(FxI32 whichSst);
/* 0 when the screen cannot be opened (an unknown resolution included). */
FxBool FX_CALL grSstWinOpen(FxU32 window, GrScreenResolution_t resolution, GrScreenRefresh_t refresh,
                            GrColorFormat_t colorFormat, GrOriginLocation_t origin, FxI32 colorBuffers,
                            FxI32 auxBuffers);
void FX_CALL grDitherMode(GrDitherMode_t mode);
void FX_CALL grChromakeyMode(GrChromakeyMode_t mode);
void FX_CALL grCullMode(GrCullMode_t mode);
void FX_CALL grColorCombine(GrCombineFunction_t function, GrCombineFactor_t factor, GrCombineLocal_t local,
                            GrCombineOther_t other, FxBool invert);
void FX_CALL grDisableAllEffects(void);
void FX_CALL grConstantColorValue(GrColor_t value);
void FX_CALL grRenderBuffer(GrBuffer_t buffer);
/* 0 on failure; otherwise info holds a write pointer, the stride in bytes
   and the origin of the locked buffer. */
FxBool FX_CALL grLfbLock(GrLock_t type, GrBuffer_t buffer, GrLfbWriteMode_t writeMode, GrOriginLocation_t origin,
                         FxBool pixelPipeline, GrLfbInfo_t* info);
FxBool FX_CALL grLfbUnlock(GrLock_t type, GrBuffer_t buffer);
void FX_CALL grBufferSwap(FxI32 swapInterval);
void FX_CALL grBufferClear(GrColor_t color, GrAlpha_t alpha, FxU16 depth);
void FX_CALL grSstWinClose(void);
void FX_CALL grGlideShutdown(void);

#ifdef __cplusplus
}
#endif

#endif
