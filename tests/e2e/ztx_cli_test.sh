#!/usr/bin/env bash
# The ztx command as a patch author meets it on Linux: every failure is one
# line naming the file or option and the reason, with a status other than 0,
# and nothing is left behind (no PATCH.unverified, no proof folder in the
# temporary folder), also when the command is interrupted.
set -euo pipefail
ztx=$1 applier=$2
work=$(mktemp -d)
trap 'umount "$work/small" "$work/readonly" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
cd "$work"
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"

# Nothing of ours may stay behind a command that failed or was interrupted.
assert_clean() {
  [ ! -e out.exe.unverified ] || fail "$1: out.exe.unverified left behind"
  [ -z "$(ls "$TMPDIR")" ] || fail "$1: left in the temporary folder: $(ls "$TMPDIR")"
}

# expect_error NAME STATUS TEXT -- COMMAND...: the command ends with STATUS and
# one line on standard error that holds TEXT.
expect_error() {
  local name=$1 status=$2 text=$3
  shift 4
  local got=0
  "$@" >stdout.txt 2>stderr.txt || got=$?
  [ "$got" = "$status" ] || fail "$name: status $got, not $status ($(cat stderr.txt))"
  [ "$(wc -l <stderr.txt)" = 1 ] || fail "$name: not one line: $(cat stderr.txt)"
  grep -qF -- "$text" stderr.txt || fail "$name: '$text' not in: $(cat stderr.txt)"
  grep -q '^ztx: ' stderr.txt || fail "$name: not a ztx message: $(cat stderr.txt)"
  assert_clean "$name"
  echo "ok: $name: $(cat stderr.txt)"
}

mkdir -p old new
printf 'old program' > old/app.txt
printf 'new program' > new/app.txt
make_patch() { "$ztx" make --applier "$applier" -o out.exe "$@"; }

# Odd trees and options: refused before anything is written.
mkdir -p odd && cp old/app.txt odd/ && ln -s nowhere.dll odd/gone.dll
expect_error dangling_link 1 "odd/gone.dll: a link to nowhere.dll, which does not exist" -- make_patch --old odd --new new
rm odd/gone.dll && mkfifo odd/pipe
expect_error fifo 1 "odd/pipe: a FIFO" -- make_patch --old odd --new new
expect_error missing_old 1 "ztx: missing: folder not found" -- make_patch --old missing --new new
expect_error verify_missing_old 1 "ztx: missing: folder not found" -- "$ztx" verify "$applier" --old missing --new new
expect_error missing_applier 1 "ztx: no.exe: applier not found" -- "$ztx" make --applier no.exe --old old --new new -o out.exe
expect_error text_applier 1 "not a Windows program" -- "$ztx" make --applier old/app.txt --old old --new new -o out.exe
expect_error output_is_folder 1 "ztx: old: a folder" -- "$ztx" make --applier "$applier" --old old --new new -o old
expect_error output_in_tree 1 "inside the new tree" -- "$ztx" make --applier "$applier" --old old --new new -o new/out.exe
printf '{"descripton": "typo"}' > typo.json
expect_error manifest_typo 1 "descripton: unknown key" -- make_patch --old old --new new --manifest typo.json
expect_error description_not_utf8 1 "description: not valid UTF-8" -- make_patch --old old --new new --description $'caf\xe9'
expect_error description_too_long 1 "a patch holds at most 1002" -- \
  make_patch --old old --new new --description "$(head -c 1003 /dev/zero | tr '\0' d)"
mkdir -p twice && printf a > twice/Readme.txt && printf b > twice/README.txt
expect_error case_twins 1 "differ only in case" -- make_patch --old old --new twice

# apply --target of a missing folder makes nothing.
make_patch --old old --new new >/dev/null
expect_error target_missing 1 "ztx: a/b/c: target folder not found" -- "$ztx" apply out.exe --target a/b/c
[ ! -e a ] || fail "apply made folders for a missing target"

# Warnings do not change the status.
"$ztx" make --applier "$applier" -o same.exe --old new --new new >/dev/null 2>warn.txt || fail "a warning failed make"
grep -q 'ztx: warning: new: --old names the new tree itself' warn.txt || fail "no warning for --old equal to --new"

# A place no one may write to, root included: refused before any encoding.
if mkdir -p readonly && mount -t tmpfs -o ro,size=64k tmpfs readonly 2>/dev/null; then
  expect_error output_read_only 1 "readonly/out.exe: cannot be written: Read-only file system" -- \
    "$ztx" make --applier "$applier" --old old --new new -o readonly/out.exe
  umount readonly
else
  echo "skipped: output_read_only (no tmpfs can be mounted here)"
fi

# A temporary folder that fills up during the proof: one line, nothing left.
if mkdir -p small && mount -t tmpfs -o size=64k tmpfs small 2>/dev/null; then
  head -c 200000 /dev/urandom > old/big.bin
  head -c 200000 /dev/urandom > new/big.bin
  TMPDIR=$work/small expect_error temp_full 1 "No space left on device" -- make_patch --old old --new new
  [ -z "$(ls small)" ] || fail "the full temporary folder keeps $(ls small)"
  umount small
  rm old/big.bin new/big.bin
else
  echo "skipped: temp_full (no tmpfs can be mounted here)"
fi

# Interrupted while it proves the patch: 130 after SIGINT, 143 after SIGTERM,
# and nothing left. Large files over several old trees keep it busy long enough
# to be caught in the proof, once the unproved patch exists.
mkdir -p big/new
python3 - <<'PY'
import os, random
r = random.Random(5)
data = bytearray(r.randbytes(16 << 20))
for v in range(4):
    os.makedirs(f"big/v{v}", exist_ok=True)
    data[v * 4096: v * 4096 + 8] = b"version" + bytes([48 + v])
    open(f"big/v{v}/data.bin", "wb").write(data)
data[1 << 20: (1 << 20) + 8] = b"newest!!"
open("big/new/data.bin", "wb").write(data)
PY
# (A shell starts background commands with SIGINT ignored; env gives it back.)
for signal in INT TERM; do
  env --default-signal=INT "$ztx" make --applier "$applier" -o out.exe \
    --old big/v0 --old big/v1 --old big/v2 --old big/v3 --new big/new >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 600); do
    [ -e out.exe.unverified ] && [ -n "$(ls "$TMPDIR")" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  kill -0 $pid 2>/dev/null || fail "make ended before it could be interrupted"
  kill -$signal $pid
  status=0
  wait $pid || status=$?
  want=$([ $signal = INT ] && echo 130 || echo 143)
  [ $status = "$want" ] || fail "SIG$signal: status $status, not $want"
  assert_clean "SIG$signal"
  echo "ok: SIG$signal during the proof ends with $status and leaves nothing"
done
echo "ztx command line: ok"
