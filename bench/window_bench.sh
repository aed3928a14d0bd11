#!/usr/bin/env bash
# What the window costs over /quiet: the same patch applied under Wine to two
# copies of the old tree, once with /quiet and once through the window, each
# timed from its start to its success by window_driver.exe's `timed` scenario
# (which reads nothing from the window meanwhile). Three sets: 2 000 small
# files, three files of 24 MiB, and a real package tree pair (old and new
# folders given as arguments). Not part of the tests.
# Usage: bench/window_bench.sh [OLD_TREE NEW_TREE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" native win64 >/dev/null
ztx=$root/build/native/ztx
applier=$root/build/win64/ztxapply.exe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/build/win64/tests/window_driver.exe" "$work/driver.exe"
cd "$work"

python3 - <<'PY'
import os, random
r = random.Random(5)
def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "wb").write(data)
for i in range(2000):
    data = bytearray(r.randbytes(2000 + r.randrange(3000)))
    put(f"small/old/d{i % 20}/f{i}.bin", data)
    data[100:110] = b"0123456789"
    put(f"small/new/d{i % 20}/f{i}.bin", data)
for i in range(3):
    data = bytearray(r.randbytes(24 << 20))
    put(f"large/old/f{i}.bin", data)
    data[12 << 20:(12 << 20) + 16] = b"changed version!"
    put(f"large/new/f{i}.bin", data)
PY
sets=(small large)
if [ $# -eq 2 ]; then
  mkdir -p tree && cp -r "$1" tree/old && cp -r "$2" tree/new
  sets+=(tree)
fi

for set in "${sets[@]}"; do
  "$ztx" make --old $set/old --new $set/new --applier "$applier" -o $set.exe -q
  for round in 1 2 3; do
    rm -rf q w && cp -r $set/old q && cp -r $set/old w
    quiet=$("$root/scripts/wine-run.sh" driver.exe timed $set.exe /quiet q | tr -d '\r')
    window=$("$root/scripts/wine-run.sh" driver.exe timed $set.exe w | tr -d '\r')
    diff -rq --exclude=BACKUP $set/new w >/dev/null || { echo "$set: the window's apply is not the new tree"; exit 1; }
    echo "$set round $round: quiet $quiet, window $window"
  done
done
