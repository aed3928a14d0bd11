#!/usr/bin/env bash
# Writes the release archives into dist/ (or the folder given):
#   ztx-<version>-windows-x64.zip   ztx.exe, the appliers, README and docs
#   ztx-<version>-linux-x64.tar.gz  ztx, the appliers, README and docs
# Each unpacks into a folder of its name. ztx carries the 32-bit applier
# (ztxapply.exe) beside it by default, and the 64-bit one (ztxapply64.exe) with
# --64. The README is the archive's own, for its users (release/); this
# project's README goes in as docs/reference.md. The version is the
# project's, from CMakeLists.txt. Builds what it packs first, and follows each
# archive's README on a fresh unpack; installs nothing
# (scripts/install-deps.sh does).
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

# stage NAME ZTX STRIP README: the folder of one archive.
stage() {
  local folder=$work/$1 program=$2 strip=$3 readme=$4
  mkdir -p "$folder/docs"
  cp "$program" "$folder/"
  $strip "$folder/$(basename "$program")"
  cp build/win32/ztxapply.exe "$folder/ztxapply.exe"
  cp build/win64/ztxapply.exe "$folder/ztxapply64.exe"
  sed "s/@VERSION@/$version/g" "$readme" >"$folder/README.md"
  cp docs/*.md docs/*.png "$folder/docs/"
  # Beside the other documents, its links to them lose their "docs/".
  sed 's|](docs/|](|g' README.md >"$folder/docs/reference.md"
}

windows=ztx-$version-windows-x64
stage "$windows" build/win64/ztx.exe x86_64-w64-mingw32-strip release/README-windows.md
rm -f "$dist/$windows.zip"
(cd "$work" && zip -qr9X "$dist/$windows.zip" "$windows")

linux=ztx-$version-linux-x64
stage "$linux" build/native/ztx strip release/README-linux.md
rm -f "$dist/$linux.tar.gz"
tar -C "$work" --owner=0 --group=0 --sort=name -czf "$dist/$linux.tar.gz" "$linux"

ls -l "$dist/$windows.zip" "$dist/$linux.tar.gz"

# Each archive as its README has its user use it.
tests/e2e/release_archive_test.sh "$dist/$linux.tar.gz"
tests/e2e/release_archive_test.sh "$dist/$windows.zip"
