#!/usr/bin/env bash
# Builds the maker's libraries for Windows x86-64, which Debian has for Linux
# only: libdivsufsort, libdeflate and liblzma (xz-utils), each from Debian's own
# source package, as static libraries with the mingw-w64 compilers. They go to
# the prefix below, where cmake/mingw-w64-x86_64.cmake looks for them.
#
# The source packages are fetched with a source list made from the system's
# own, in a folder of this run: the system's apt configuration is not touched.
# Safe to run again; with --if-missing it returns at once when all three are
# installed, and --check only tells whether they are (status 0 or 1).
set -euo pipefail

triplet=x86_64-w64-mingw32
prefix=/usr/local/$triplet
libs=(libdivsufsort.a libdeflate.a liblzma.a)

installed() {
  for lib in "${libs[@]}"; do [ -f "$prefix/lib/$lib" ] || return 1; done
}
if [ "${1:-}" = "--check" ]; then installed; exit; fi
if [ "${1:-}" = "--if-missing" ] && installed; then exit 0; fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
cc=$triplet-gcc-posix

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# deb-src lines from the system's sources: the deb822 file of current Debian,
# or the one-line format of older systems.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >src.sources
  list=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts")
  mkdir parts && mv src.sources parts/
else
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >src.list
  list=(-o Dir::Etc::SourceList="$work/src.list" -o Dir::Etc::SourceParts=/dev/null)
fi
mkdir -p lists/partial
apt=(apt-get -qq "${list[@]}" -o Dir::State::Lists="$work/lists" -o APT::Sandbox::User=root)
"${apt[@]}" update
"${apt[@]}" source --download-only libdivsufsort libdeflate xz-utils >/dev/null
for dsc in *.dsc; do dpkg-source --no-check -x "$dsc" >/dev/null; done

mkdir -p out/lib out/include

# libdivsufsort: its own CMake build, static, 32-bit indexes (the maker's).
cmake -S libdivsufsort-*/ -B divsufsort-build -G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER=$cc \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DIVSUFSORT64=OFF \
  -DCMAKE_INSTALL_PREFIX="$work/out" -Wno-dev >/dev/null
cmake --build divsufsort-build -j "$jobs" >/dev/null
cmake --install divsufsort-build >/dev/null

# libdeflate: its Makefile knows mingw by the compiler's target, and names
# the static library as Microsoft's tools do.
make -C libdeflate-*/ -j "$jobs" CC=$cc AR=$triplet-ar libdeflatestatic.lib >/dev/null
cp libdeflate-*/libdeflatestatic.lib out/lib/libdeflate.a && cp libdeflate-*/libdeflate.h out/include/

# liblzma alone of xz-utils: no programs, scripts, translations or manuals.
(cd xz-utils-*/ && ./configure -q --host=$triplet CC=$cc --prefix="$work/out" --disable-shared --enable-static \
  --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links --disable-scripts \
  --disable-doc --disable-nls >/dev/null)
make -C xz-utils-*/src/liblzma -j "$jobs" >/dev/null
make -C xz-utils-*/src/liblzma install >/dev/null

$SUDO mkdir -p "$prefix/lib" "$prefix/include"
$SUDO cp out/lib/libdivsufsort.a out/lib/libdeflate.a out/lib/liblzma.a "$prefix/lib/"
$SUDO cp -r out/include/. "$prefix/include/"
installed
echo "built for Windows in $prefix: ${libs[*]}"
