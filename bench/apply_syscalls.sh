#!/usr/bin/env bash
# What an apply of 1 000 small files costs in time and in system calls, for
# each ztx given (say the one built from main and one from a change), in
# alternating runs on fresh copies of the old tree: the median wall time of
# `ztx apply` and the system calls strace counts (the Linux engine makes the
# same file calls as the applier, through the POSIX backend).
# Not part of the tests. Usage: bench/apply_syscalls.sh ZTX [ZTX...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 ZTX [ZTX...]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import os, random, sys
r = random.Random(1)
for i in range(1000):
    old = r.randbytes(r.randrange(1024, 16384))
    cut = r.randrange(len(old))
    new = old[:cut] + r.randbytes(r.randrange(1, 64)) + old[cut + 10:]
    for side, data in (("old", old), ("new", new)):
        p = os.path.join(sys.argv[1], side, f"d{i % 20}", f"f{i}.bin")
        os.makedirs(os.path.dirname(p), exist_ok=True)
        open(p, "wb").write(data)
PY
"$1" make --old "$work/old" --new "$work/new" --no-verify --quiet -o "$work/patch.exe" \
  --applier "$root/build/win64/ztxapply.exe"
runs=7
for ((n = 0; n < runs; n++)); do
  for ((i = 1; i <= $#; i++)); do
    ztx=${!i}
    rm -rf "$work/t" && cp -r "$work/old" "$work/t" && sync
    start=$(date +%s.%N)
    "$ztx" apply "$work/patch.exe" --target "$work/t" >/dev/null
    echo "$i $(echo "$(date +%s.%N) - $start" | bc)" >> "$work/times"
    rm -rf "$work/t" && cp -r "$work/old" "$work/t"
    strace -f -c -o "$work/strace" "$ztx" apply "$work/patch.exe" --target "$work/t" >/dev/null
    echo "$i $(awk '/total/ {print $4}' "$work/strace")" >> "$work/calls"
  done
done
for ((i = 1; i <= $#; i++)); do
  median=$(awk -v i="$i" '$1 == i {print $2}' "$work/times" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
  calls=$(awk -v i="$i" '$1 == i {print $2}' "$work/calls" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
  echo "${!i}: median ${median} s, ${calls} system calls"
done
