/* The part of the Glide 2.x interface that glideview calls, as provided by
   our stand-in library (libglide2x.so). Values are those of the 2.x
   interface; the hardware record here is the stand-in's own. */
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
#define FXTRUE 1
#define FXFALSE 0

typedef FxU32 GrColor_t; /* packed as the colour format chosen at window open */
typedef uint8_t GrAlpha_t;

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

#define GLIDE_MAX_BOARDS 4
typedef struct {
  FxI32 boardType;
  FxI32 frameBufferMegabytes;
} GlideBoardInfo;

/* The number of accelerators comes first, then one record per board. */
typedef struct {
  FxI32 num_sst;
  GlideBoardInfo SSTs[GLIDE_MAX_BOARDS];
} GrHwConfiguration;

FxBool grSstQueryBoards(GrHwConfiguration* hwconfig);
void grGlideInit(void);
FxBool grSstQueryHardware(GrHwConfiguration* hwconfig);
void grSstSelect(FxI32 whichSst);
/* 0 when the screen cannot be opened (an unknown resolution included). */
FxBool grSstWinOpen(FxU32 window, GrScreenResolution_t resolution, GrScreenRefresh_t refresh,
                    GrColorFormat_t colorFormat, GrOriginLocation_t origin, FxI32 colorBuffers,
                    FxI32 auxBuffers);
void grDitherMode(GrDitherMode_t mode);
void grChromakeyMode(GrChromakeyMode_t mode);
void grCullMode(GrCullMode_t mode);
void grColorCombine(GrCombineFunction_t function, GrCombineFactor_t factor, GrCombineLocal_t local,
                    GrCombineOther_t other, FxBool invert);
void grDisableAllEffects(void);
void grConstantColorValue(GrColor_t value);
void grRenderBuffer(GrBuffer_t buffer);
/* 0 on failure; otherwise info holds a write pointer, the stride in bytes
   and the origin of the locked buffer. */
FxBool grLfbLock(GrLock_t type, GrBuffer_t buffer, GrLfbWriteMode_t writeMode, GrOriginLocation_t origin,
                 FxBool pixelPipeline, GrLfbInfo_t* info);
FxBool grLfbUnlock(GrLock_t type, GrBuffer_t buffer);
void grBufferSwap(FxI32 swapInterval);
void grBufferClear(GrColor_t color, GrAlpha_t alpha, FxU16 depth);
void grSstWinClose(void);
void grGlideShutdown(void);

#ifdef __cplusplus
}
#endif

#endif
