// The open-file dialog.
#pragma once

#include <cstddef>

#include "plugin_api/common.h"

namespace platform {

// Shows a modal open-file dialog with one filter: filterName over the
// patterns in the ';'-separated list (matched ignoring case). Starts in
// startFolder when it is not empty. On OK copies the chosen path into path
// and returns true; false on cancel or when the path does not fit.
bool ShowOpenFileDialog(TlWindow owner, const char* filterName, const char* patterns,
                        const char* startFolder, char* path, size_t pathSize);

}  // namespace platform
