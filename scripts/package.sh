#!/usr/bin/env bash
# Writes the release archives into dist/ (or the folder given):
#   ztx-<version>-windows-x64.zip   ztx.exe, the appliers, README and docs
#   ztx-<version>-linux-x64.tar.gz  ztx, the appliers, README and docs
# Each unpacks into a folder of its name. ztx carries the 32-bit applier
# (ztxapply.exe) beside it by default, and the 64-bit one (ztxapply64.exe) with
# --64. The version is the project's, from CMakeLists.txt. Builds what it
# packs first, and tries the zip as the README has an author use it;
# installs nothing (scripts/install-deps.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."
dist=$(mkdir -p "${1:-dist}" && cd "${1:-dist}" && pwd)
version=$(sed -n 's/^project(ztx VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package.sh: no version in CMakeLists.txt" >&2; exit 1; }

build() {  # PRESET TARGET...
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target "$@"
}
build native ztx
build win64 ztx ztxapply
build win32 ztxapply

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# stage NAME ZTX STRIP: the folder of one archive.
stage() {
  local folder=$work/$1 program=$2 strip=$3
  mkdir -p "$folder/docs"
  cp "$program" "$folder/"
  $strip "$folder/$(basename "$program")"
  cp build/win32/ztxapply.exe "$folder/ztxapply.exe"
  cp build/win64/ztxapply.exe "$folder/ztxapply64.exe"
  cp README.md "$folder/"
  cp docs/*.md docs/*.png "$folder/docs/"
}

windows=ztx-$version-windows-x64
stage "$windows" build/win64/ztx.exe x86_64-w64-mingw32-strip
rm -f "$dist/$windows.zip"
(cd "$work" && zip -qr9X "$dist/$windows.zip" "$windows")

linux=ztx-$version-linux-x64
stage "$linux" build/native/ztx strip
rm -f "$dist/$linux.tar.gz"
tar -C "$work" --owner=0 --group=0 --sort=name -czf "$dist/$linux.tar.gz" "$linux"

ls -l "$dist/$windows.zip" "$dist/$linux.tar.gz"

# The zip as the README has an author use it.
tests/e2e/release_zip_test.sh "$dist/$windows.zip" README.md
