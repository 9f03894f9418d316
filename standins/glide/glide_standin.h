/* What our Glide 2.x stand-in offers beyond the interface, for tests.

   It reports as many accelerators as the environment variable
   GLIDE2X_BOARDS says (1 when unset; 0 means none), read at each query. */
#ifndef TUNELARK_GLIDE_STANDIN_H
#define TUNELARK_GLIDE_STANDIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Turns the call log on (clearing it) or off. Each call made while it is on
   adds one line: the name, then its arguments in decimal (colours in hex). */
void GlideStandinTrace(int on);
/* The log, lines separated by '\n'. Valid until the next Glide call. */
const char* GlideStandinCallLog(void);
/* The pixels last shown (0x00RRGGBB, rows width apart), or null when no
   screen is open. */
const uint32_t* GlideStandinFrontBuffer(int32_t* width, int32_t* height);

#ifdef __cplusplus
}
#endif

#endif
