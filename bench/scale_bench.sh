#!/usr/bin/env bash
# Scale: 10 000 files in one record group, 127 nested folders, and `ztx make`
# of one 100 MB file (16 bytes changed in each MiB) from one and from three old
# versions. Time and peak memory of each.
# Not part of the tests. Usage: bench/scale_bench.sh [WORK_FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" native win64 >/dev/null
ztx=$root/build/native/ztx
applier=$root/build/win64/ztxapply.exe
work=${1:-$(mktemp -d)}
rm -rf "$work"
mkdir -p "$work"
cd "$work"

echo "== 10 000 files in one group =="
mkdir -p many/old many/new
for i in $(seq 1 10000); do
  d=$((i % 100))
  mkdir -p many/old/d$d many/new/d$d
  printf 'file %d, version one\n' "$i" > many/old/d$d/f$i.txt
  printf 'file %d, version two!\n' "$i" > many/new/d$d/f$i.txt
done
/usr/bin/time -f "ztx make: %e s, peak RSS %M KiB" "$ztx" make --old many/old --new many/new --applier "$applier" -o many.exe | tail -1
cp -r many/old many/target
/usr/bin/time -f "ztx apply: %e s, peak RSS %M KiB" "$ztx" apply many.exe --target many/target | tail -1
diff -r --exclude=BACKUP many/new many/target >/dev/null && echo "identical to the new tree"

echo "== 127 nested folders (the longest name a patch holds: 255 bytes) =="
deep=$(printf 'd/%.0s' $(seq 1 127))
mkdir -p "deep/old/$deep" "deep/new/$deep"
printf 'old' > "deep/old/${deep}f"
printf 'new!' > "deep/new/${deep}f"
"$ztx" make --old deep/old --new deep/new --applier "$applier" -o deep.exe >/dev/null
cp -r deep/old deep/target
/usr/bin/time -f "ztx apply: %e s, peak RSS %M KiB" "$ztx" apply deep.exe --target deep/target | tail -1
cmp "deep/new/${deep}f" "deep/target/${deep}f" && echo "identical"

echo "== ztx make of a 100 MB file =="
mkdir -p big
python3 - <<'PY'
import os, random
r = random.Random(1)
data = bytearray(r.randbytes(100 << 20))
for name in ("v1", "v2", "v3", "new"):
    for at in range(0, len(data), 1 << 20):
        data[at:at + 16] = r.randbytes(16)
    os.makedirs(f"big/{name}", exist_ok=True)
    open(f"big/{name}/big.bin", "wb").write(data)
PY
/usr/bin/time -f "one old version: %e s, peak RSS %M KiB" \
  "$ztx" make --old big/v3 --new big/new --applier "$applier" -o big1.exe --no-verify | tail -1
/usr/bin/time -f "three old versions: %e s, peak RSS %M KiB" \
  "$ztx" make --old big/v1 --old big/v2 --old big/v3 --new big/new --applier "$applier" -o big3.exe --no-verify | tail -1
