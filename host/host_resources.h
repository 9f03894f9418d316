// The program's own resources: the GtkBuilder descriptions of its menu and
// dialogs and the desktop files it registers, compiled in under
// /tunelark/host/.
#pragma once

#include <gtk/gtk.h>

#include <string>

// A new builder holding the description `file` (e.g. "menu.ui"); the
// caller unrefs it.
GtkBuilder* HostBuilder(const char* file);
// The bytes of a compiled-in file; empty when there is none of that name.
std::string HostResourceText(const char* file);
