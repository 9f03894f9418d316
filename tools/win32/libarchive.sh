#!/usr/bin/env bash
# Builds libarchive's static library for the 32-bit Windows target from
# Debian's own source package, the version of the installed Linux library, so
# both builds of the RAR library decode with the same code. The source comes
# through apt from a private deb-src list made from the machine's own signed
# sources: apt checks it against the archive's signed index; nothing of the
# system's apt state is touched. The result is cached in OUT; running again
# with the same version and toolchain does nothing.
#   tools/win32/libarchive.sh OUT TOOLCHAIN_FILE
set -euo pipefail
out=$(realpath -m "$1")
toolchain=$(realpath "$2")

version=$(dpkg-query -W -f='${Version}' libarchive-dev)
# A new version, toolchain or recipe builds again.
recipe=$(cat "$toolchain" "$0" | sha256sum | cut -c1-16)
stamp="$out/install/.built-$version-$recipe"
if [ -f "$stamp" ]; then exit 0; fi
echo "libarchive: $version for the 32-bit Windows target"
rm -rf "$out"
mkdir -p "$out/apt/lists/partial" "$out/apt/cache/archives/partial" "$out/apt/sources.list.d" "$out/src"

# The system's deb822 sources (same mirrors, same Signed-By keyrings), as deb-src.
n=0
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed 's/^Types:.*/Types: deb-src/' "$f" >"$out/apt/sources.list.d/$((n++)).sources"
done
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$out/apt/sources.list.d/legacy.list"
fi
apt=(apt-get -qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$out/apt/sources.list.d"
     -o Dir::State::Lists="$out/apt/lists" -o Dir::Cache="$out/apt/cache"
     -o Dir::State::Status=/var/lib/dpkg/status -o APT::Sandbox::User=root)
"${apt[@]}" update
(cd "$out/src" && "${apt[@]}" source "libarchive=$version" >/dev/null)
srcdir=$(find "$out/src" -mindepth 1 -maxdepth 1 -type d -name 'libarchive-*' | head -n1)
[ -n "$srcdir" ] || { echo "libarchive: no source tree unpacked" >&2; exit 1; }

# The RAR readers need no outside compressor; everything optional is off so
# the library depends on nothing but the C runtime and Win32.
cmake -G Ninja -S "$srcdir" -B "$out/build" --toolchain "$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out/install" \
  -DBUILD_SHARED_LIBS=OFF -DENABLE_TEST=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF \
  -DENABLE_INSTALL=OFF \
  -DENABLE_ZLIB=OFF -DENABLE_BZip2=OFF -DENABLE_LZMA=OFF -DENABLE_LZ4=OFF -DENABLE_ZSTD=OFF \
  -DENABLE_LZO=OFF -DENABLE_LIBB2=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF \
  -DENABLE_PCREPOSIX=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF \
  -DENABLE_NETTLE=OFF -DENABLE_CNG=OFF -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF \
  -DENABLE_WERROR=OFF >"$out/configure.log"
cmake --build "$out/build" -j "$(nproc)" --target archive_static >"$out/build.log"
mkdir -p "$out/install/lib" "$out/install/include"
cp "$out/build/libarchive/libarchive.a" "$out/install/lib/libarchive.a" 2>/dev/null ||
  cp "$(find "$out/build" -name 'libarchive*.a' | head -n1)" "$out/install/lib/libarchive.a"
cp "$srcdir/libarchive/archive.h" "$srcdir/libarchive/archive_entry.h" "$out/install/include/"
touch "$stamp"
