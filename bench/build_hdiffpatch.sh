#!/usr/bin/env bash
# Builds HDiffPatch's hdiffz and hpatchz, the peer bench/peer_bench.py measures
# ztx against, from its public source, under a scratch folder (never in the repo).
#
# Usage: bench/build_hdiffpatch.sh HDIFFPATCH_SOURCE LZMA_SOURCE [OUT_FOLDER]
#
#   HDIFFPATCH_SOURCE  the source of github.com/sisong/HDiffPatch: a folder holding
#                      its files, or a git directory of it (a clone, bare or not)
#   LZMA_SOURCE        the LZMA SDK it compiles for -c-lzma2: github.com/sisong/lzma,
#                      a folder or a git directory likewise
#   OUT_FOLDER         where the sources are laid out and built
#                      (default /tmp/hdiffpatch); the programs end up in
#                      OUT_FOLDER/bin/hdiffz and OUT_FOLDER/bin/hpatchz
#
# The sources are not fetched here: get them once with git (for instance
# `git clone --bare` of the two repositories above) or with any tool that gives a
# copy of them, and name the two folders. From a git directory the revisions
# HDIFFPATCH_REV (default v4.12.0, the release our earlier peer figures came from) and
# LZMA_REV (default: the commit of its branch fix-make-build that builds with it,
# LZMA SDK 25.01, "fix: compilation error" of October 2025) are taken.
#
# Built with the fewest dependencies that keep what the bench runs: -c-lzma2
# (LZMA SDK from source) and -c-zlib (the system's zlib, zlib1g-dev); no
# libdeflate, zstd, bzip2, md5, xxhash, bsdiff or VCDIFF support. Threads on
# (-p-N works).
set -euo pipefail
[ $# -ge 2 ] || { sed -n '5,13p' "$0" >&2; exit 2; }
hdiff_src=$(cd "$1" && pwd)
lzma_src=$(cd "$2" && pwd)
out=${3:-/tmp/hdiffpatch}
HDIFFPATCH_REV=${HDIFFPATCH_REV:-v4.12.0}
LZMA_REV=${LZMA_REV:-0699486c5612424f5bcc34d9089110fc7c87246b}

# Lays out source $1 (folder or git directory at revision $2) as folder $3.
lay_out() {
  local src=$1 rev=$2 dest=$3
  rm -rf "$dest"
  mkdir -p "$dest"
  if git --git-dir="$src" rev-parse --verify -q "$rev^{commit}" >/dev/null 2>&1; then
    git --git-dir="$src" archive "$rev" | tar -x -C "$dest"
  elif [ -d "$src/.git" ] && git -C "$src" rev-parse --verify -q "$rev^{commit}" >/dev/null 2>&1; then
    git -C "$src" archive "$rev" | tar -x -C "$dest"
  else
    cp -a "$src/." "$dest/"
  fi
}

if ! [ -f /usr/include/zlib.h ]; then
  apt-get install -y zlib1g-dev >/dev/null
fi
mkdir -p "$out"
# HDiffPatch's Makefile finds the LZMA SDK as a sibling folder: ../lzma/C.
lay_out "$hdiff_src" "$HDIFFPATCH_REV" "$out/HDiffPatch"
lay_out "$lzma_src" "$LZMA_REV" "$out/lzma"
[ -f "$out/HDiffPatch/hdiffz.cpp" ] || { echo "$1: not HDiffPatch's source" >&2; exit 1; }
[ -f "$out/lzma/C/Lzma2Enc.c" ] || { echo "$2: not the LZMA SDK (no C/Lzma2Enc.c)" >&2; exit 1; }

make -C "$out/HDiffPatch" -j "$(nproc)" \
  LDEF=0 ZLIB=2 LZMA=1 ZSTD=0 BZIP2=0 BSD=0 VCD=0 MD5=0 XXH=0 MT=1 \
  hdiffz hpatchz >"$out/build.log" 2>&1 || { tail -30 "$out/build.log" >&2; exit 1; }
mkdir -p "$out/bin"
cp "$out/HDiffPatch/hdiffz" "$out/HDiffPatch/hpatchz" "$out/bin/"
"$out/bin/hdiffz" -v 2>&1 | head -1 || true
echo "$out/bin/hdiffz and $out/bin/hpatchz"
