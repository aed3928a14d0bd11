#!/usr/bin/env bash
# ztx make on large files: time and peak memory for one pair of 100 MB files
# (16 bytes changed in each MiB), and for the same file over three old versions,
# where only two versions are held at a time.
# Not part of the tests. Usage: bench/make_bench.sh [WORK_FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" native win64 >/dev/null
ztx=$root/build/native/ztx
applier=$root/build/win64/ztxapply.exe
work=${1:-$(mktemp -d)}
rm -rf "$work"
mkdir -p "$work"
cd "$work"
python3 - <<'PY'
import os, random
r = random.Random(1)
data = bytearray(r.randbytes(100 << 20))
for name in ("v1", "v2", "v3", "new"):
    for at in range(0, len(data), 1 << 20):
        data[at:at + 16] = r.randbytes(16)
    os.makedirs(name, exist_ok=True)
    open(f"{name}/big.bin", "wb").write(data)
PY
/usr/bin/time -f "one old version:    %e s, peak RSS %M KiB" \
  "$ztx" make --old v3 --new new --applier "$applier" -o one.exe --no-verify | tail -1
/usr/bin/time -f "three old versions: %e s, peak RSS %M KiB" \
  "$ztx" make --old v1 --old v2 --old v3 --new new --applier "$applier" -o three.exe --no-verify | tail -1
