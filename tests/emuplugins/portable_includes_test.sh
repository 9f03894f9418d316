#!/usr/bin/env bash
# The plug-ins' portable sources include no toolkit or POSIX header: those
# belong to the backend files in a linux/ folder (and later win32/), so a
# second platform is a second set of backends.
set -u
root=${1:?usage: portable_includes_test.sh SOURCE_ROOT}
cd "$root" || exit 1
pattern='^\s*#\s*include\s*[<"](gtk/|gdk/|gdk-pixbuf/|glib|gio/|cairo|X11/|SDL|dlfcn\.h|unistd\.h|fcntl\.h|sys/|dirent\.h)'
found=$(grep -rnE --include='*.h' --include='*.c' --include='*.cpp' "$pattern" emuplugins | grep -v '^emuplugins/[^:]*/linux/')
if [ -n "$found" ]; then
  echo "platform headers in portable emulator plug-in files:"
  echo "$found"
  exit 1
fi
# The check must see the backends, or it proves nothing.
grep -rqE --include='*.cpp' "$pattern" emuplugins/*/linux || { echo "no backend includes found: pattern broken"; exit 1; }
echo "no platform header outside the linux/ backends"
