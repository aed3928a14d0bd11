#!/usr/bin/env bash
# ztx.exe under Wine writes the patch the Linux ztx writes, byte for byte, from
# the same trees and options: names in Big5 read from UTF-16, the encoder's
# choices (prices in floating point, the parse, the body kinds), file order and
# time stamps alike.
set -euo pipefail
ztx=$(realpath "$1") ztx_exe=$(realpath "$2") applier=$(realpath "$3")
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"; "$root/scripts/wine-run.sh" --stop 2>/dev/null || true' EXIT
fail() { echo "FAILED: $*"; exit 1; }
cd "$work"

# Trees: a program whose executable changes in places as a build's does, a
# file under a Big5 name, one that only the new version has, one it drops.
python3 - <<'PY'
import os, random
random.seed(23)
base = bytearray(random.getrandbits(8) for _ in range(400_000))
for tree, edits in (("old1", 0), ("old2", 40), ("new", 90)):
    data = bytearray(base)
    for i in range(edits):
        at = (i * 4099) % (len(data) - 64)
        data[at:at + 16] = bytes(random.getrandbits(8) for _ in range(16))
        if i % 7 == 0:
            data[at:at] = b"inserted %d" % i
    os.makedirs(f"{tree}/bin", exist_ok=True)
    open(f"{tree}/bin/app.exe", "wb").write(data)
    os.makedirs(f"{tree}/說明", exist_ok=True)
    open(f"{tree}/說明/讀我.txt", "w", encoding="utf-8").write("版本 " + tree + "\n" * (edits + 1))
open("old1/gone.txt", "w").write("dropped later")
open("new/bin/plugin.dll", "wb").write(bytes(range(256)) * 64)
PY
# One time stamp for all, as a release build gives its files.
find old1 old2 new -exec touch -d '2024-05-06 07:08:10' {} +

# same NAME OPTIONS...: both make a patch with OPTIONS; the bytes must agree.
same() {
  local name=$1
  shift
  "$ztx" make --applier "$applier" --old old1 --old old2 --new new -o "linux-$name.exe" -q "$@"
  "$root/scripts/wine-run.sh" --console "$ztx_exe" make --applier "$applier" --old old1 --old old2 --new new \
    -o "windows-$name.exe" -q "$@" || fail "$name: ztx.exe failed"
  cmp "linux-$name.exe" "windows-$name.exe" || fail "$name: the patches differ"
  echo "ok: $name"
}
same lzma
same deflate --deflate
same stored --stored -j1
same described --description "1.2 版更新" --backup-folder 舊檔案 --link-text "技術支援" --link-url "https://support.example.com/"
# Without --applier, each finds the 32-bit applier of the build tree.
"$ztx" make --old old1 --new new -o linux-default.exe -q
"$root/scripts/wine-run.sh" --console "$ztx_exe" make --old old1 --new new -o windows-default.exe -q ||
  fail "default applier: ztx.exe failed"
cmp linux-default.exe windows-default.exe || fail "default applier: the patches differ"
echo "ok: default applier"
echo "same patch bytes: ok"
