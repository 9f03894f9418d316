// A RAR library that lacks most entry points, to show that binding refuses it.
#include "drivers/common/rar_library.h"

extern "C" __attribute__((visibility("default"))) RarHandle RAROpenArchive(RAROpenArchiveData* data) {
  data->OpenResult = ERAR_EOPEN;
  return nullptr;
}
