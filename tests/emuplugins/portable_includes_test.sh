#!/usr/bin/env bash
# The plug-ins' portable sources include no toolkit or POSIX header: those
# belong to the backend files in a linux/ or win32/ folder, so a second
# platform is a second set of backends.
set -u
root=${1:?usage: portable_includes_test.sh SOURCE_ROOT}
cd "$root" || exit 1
pattern='^\s*#\s*include\s*[<"](gtk/|gdk/|gdk-pixbuf/|glib|gio/|cairo|X11/|SDL|dlfcn\.h|unistd\.h|fcntl\.h|sys/|dirent\.h|windows\.h|ddraw\.h)'
found=$(grep -rnE --include='*.h' --include='*.c' --include='*.cpp' "$pattern" emuplugins |
        grep -vE '^emuplugins/[^:]*/(linux|win32)/')
if [ -n "$found" ]; then
  echo "platform headers in portable emulator plug-in files:"
  echo "$found"
  exit 1
fi
# The check must see the backends, or it proves nothing.
for platform in linux win32; do
  grep -rqE --include='*.cpp' "$pattern" emuplugins/*/$platform ||
    { echo "no $platform backend includes found: pattern broken"; exit 1; }
done
echo "no platform header outside the linux/ and win32/ backends"
