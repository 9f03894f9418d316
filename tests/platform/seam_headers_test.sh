#!/usr/bin/env bash
# The program and the drivers' shared dialogs reach the system only through
# platform/: no toolkit, X11, SDL or POSIX header outside its backends.
set -euo pipefail
cd "$1"
pattern='^\s*#\s*include\s*[<"](gtk/|gdk/|gdk-pixbuf/|glib|gio/|cairo|X11/|SDL|dlfcn\.h|unistd\.h|sys/|dirent\.h)'
if grep -nE "$pattern" host/*.h host/*.cpp platform/*.h platform/*.cpp drivers/common/driver_dialogs.*; then
  echo "FAIL: the files above include a platform header outside platform/linux"
  exit 1
fi
echo "PASS"
