#include "drivers/spc/apu_library_name.h"

// By its name alone: the dynamic linker finds the copy the driver was linked
// to, already loaded from the program folder.
#if defined(_WIN32)
extern const char kApuLibraryName[] = "snesapu.dll";
#else
extern const char kApuLibraryName[] = "snesapu.so";
#endif
