#include "drivers/spc/apu_library_name.h"

// The test build of the driver looks for a library that no folder holds.
extern const char kApuLibraryName[] = "snesapu-absent.so";
