// The name under which the driver looks the APU library up, to tell the user
// when it is missing. Kept in a file of its own so that a test build of the
// driver can look for a library that is not there.
#pragma once

extern const char kApuLibraryName[];
