#!/usr/bin/env bash
# A large pair (bench/large_pair.py: an old file of SIZE_MIB with scattered
# edits and a new section appended): `ztx make` with its proof, then `ztx
# apply`, beside hdiffz and hpatchz when they are built (bench/build_hdiffpatch.sh).
# Time, peak memory and patch size of each. Not part of the tests.
# Usage: bench/large_bench.sh [SIZE_MIB (default 256)] [WORK_FOLDER] [HDIFFPATCH_BIN (default /tmp/hdiffpatch/bin)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-256}
work=${2:-$(mktemp -d)}
peer=${3:-/tmp/hdiffpatch/bin}
"$root/scripts/build.sh" native win64 >/dev/null
ztx=$root/build/native/ztx
applier=$root/build/win64/ztxapply.exe
mkdir -p "$work"
cd "$work"
[ -f new/large.bin ] || python3 "$root/bench/large_pair.py" "$size" .
echo "old $(stat -c %s old/large.bin) bytes, new $(stat -c %s new/large.bin) bytes"

/usr/bin/time -f "ztx make: %e s, peak RSS %M KiB" "$ztx" make -q -j 2 --old old --new new --applier "$applier" -o ztx.exe
echo "ztx patch data: $(( $(stat -c %s ztx.exe) - $(stat -c %s "$applier") )) bytes"
rm -rf target && cp -r old target
/usr/bin/time -f "ztx apply: %e s, peak RSS %M KiB" "$ztx" apply ztx.exe --target target >/dev/null
cmp new/large.bin target/large.bin && echo "ztx: identical to the new file"
rm -rf target

if [ -x "$peer/hdiffz" ]; then
  /usr/bin/time -f "hdiffz -p-2: %e s, peak RSS %M KiB" "$peer/hdiffz" -m-6 -p-2 -c-lzma2-9-16m -f \
    old/large.bin new/large.bin hdiff.patch >/dev/null
  echo "hdiffz patch: $(stat -c %s hdiff.patch) bytes"
  /usr/bin/time -f "hpatchz: %e s, peak RSS %M KiB" "$peer/hpatchz" -f old/large.bin hdiff.patch out.bin >/dev/null
  cmp new/large.bin out.bin && echo "hpatchz: identical to the new file"
  rm -f out.bin
fi
