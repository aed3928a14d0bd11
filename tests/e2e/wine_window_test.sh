#!/usr/bin/env bash
# The applier as a user meets it, under Wine on a virtual display: real patch
# executables made by the native `ztx make`, driven through their window by
# window_driver.exe (another Win32 program reading the log, pressing buttons and
# answering boxes). Checks exit codes and the files on disk.
set -euo pipefail
ztx=$1 applier=$2 driver=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
wine=$root/scripts/wine-run.sh
# One display and one Wine server for the whole test. A server left idle for a
# few seconds ends, and the next one starts as Windows does after a restart:
# it would carry out the moves a run queued for the restart before the run that
# must find them waiting.
if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"; fi
"$wine" --persist
work=$(mktemp -d)
trap 'rm -rf "$work"; "$wine" --stop 2>/dev/null || true' EXIT
fail() { echo "FAILED: $*"; exit 1; }
cp "$driver" "$work/driver.exe"
cd "$work"
run() { echo "== $*"; "$wine" driver.exe "$@" | tr -d '\r'; }

mkdir -p old/sub new/sub
printf 'first version of the program\n' > old/app.txt
printf 'second version of the program, longer\n' > new/app.txt
printf 'same' > old/sub/same.txt
printf 'same' > new/sub/same.txt
printf 'added in version two\n' > new/sub/新檔.txt
"$ztx" make --old old --new new --applier "$applier" -o patch.exe --lzma --description "測試說明" >/dev/null

# The first run succeeds by itself; a second run finds everything up to date.
cp -r old target
out=$(run success patch.exe target)
echo "$out"
diff -r --exclude=BACKUP new target || fail "the target is not the new version"
grep -q '「sub\\新檔.txt」' <<<"$out" || fail "the Big5 file name is not in the log as it should read"
[ -f target/BACKUP/app.txt ] || fail "the old file is not in the backup folder"
out=$(run success patch.exe target)
grep -q '檔案早就已經更新了' <<<"$out" || fail "the second run does not find the files up to date"

# Names as Windows tells them apart: a file and a folder whose names changed only
# in case are updated in place; the file takes its new spelling, and nothing of
# the new version ends up in the backup folder alone.
mkdir -p case-old/Data case-new/data
printf 'old readme' > case-old/Readme.txt
printf 'new readme' > case-new/README.TXT
printf 'old x' > case-old/Data/x.bin
printf 'new x' > case-new/data/x.bin
"$ztx" make --old case-old --new case-new --applier "$applier" -o case.exe >/dev/null
cp -r case-old case-target
run success case.exe case-target >/dev/null
[ "$(cat case-target/README.TXT)" = "new readme" ] || fail "README.TXT is not the new version"
[ ! -e case-target/Readme.txt ] || fail "the old spelling is still there"
[ "$(cat case-target/Data/x.bin)" = "new x" ] || fail "Data/x.bin is not the new version"
[ "$(cat case-target/BACKUP/README.TXT)" = "old readme" ] || fail "the old readme is not in the backup folder"
# Two new files that are one to Windows: no patch is made.
mkdir -p twins && printf a > twins/Readme.txt && printf b > twins/README.txt
if "$ztx" make --old case-old --new twins --applier "$applier" -o twins.exe 2>/dev/null; then
  fail "a patch was made for two names that are one to Windows"
fi
# Beyond ASCII: Windows upper-cases Greek and fullwidth letters too. A Greek
# name changed only in case is updated in place under its new spelling; two
# new files Ａ.txt and ａ.txt are refused as Readme.txt and README.txt are.
mkdir -p greek-old greek-new
printf 'old omega' > greek-old/Ω.txt
printf 'new omega' > greek-new/ω.txt
"$ztx" make --old greek-old --new greek-new --applier "$applier" -o greek.exe >/dev/null
cp -r greek-old greek-target
run success greek.exe greek-target >/dev/null
[ "$(cat greek-target/ω.txt)" = "new omega" ] || fail "ω.txt is not the new version"
[ ! -e greek-target/Ω.txt ] || fail "the old spelling Ω.txt is still there"
[ "$(cat greek-target/BACKUP/ω.txt)" = "old omega" ] || fail "the old Ω.txt is not in the backup folder"
mkdir -p wide-twins && printf a > wide-twins/Ａ.txt && printf b > wide-twins/ａ.txt
if refusal=$("$ztx" make --old greek-old --new wide-twins --applier "$applier" -o wide.exe 2>&1); then
  fail "a patch was made for Ａ.txt and ａ.txt, one name to Windows"
fi
grep -q 'differ only in case' <<<"$refusal" || fail "the refusal of Ａ.txt and ａ.txt does not say why: $refusal"

# A file added in a middle version and changed later: users of each of the three
# old versions get the new one.
mkdir -p mid1 mid2 mid3 midnew
for v in mid1 mid2 mid3 midnew; do printf 'kept all along' > $v/keep.txt; done
printf 'added in version two' > mid2/added.txt
printf 'added in version two, changed in three' > mid3/added.txt
printf 'added in version two, changed in three and four' > midnew/added.txt
"$ztx" make --old mid1 --old mid2 --old mid3 --new midnew --applier "$applier" -o mid.exe >/dev/null
for v in mid1 mid2 mid3; do
  cp -r $v $v-target
  run success mid.exe $v-target >/dev/null
  diff -r --exclude=BACKUP midnew $v-target || fail "$v did not become the new version"
done

# A DEFLATE body (the one every applier of the format reads), signed: the
# signature behind the patch data, which the applier still finds. (patch.exe,
# made with --lzma, has an LZMA body.)
"$ztx" make --old old --new new --applier "$applier" -o deflate.exe --deflate --description "測試說明" >/dev/null
"$ztx" info deflate.exe | grep -q 'raw DEFLATE' || fail "--deflate did not write a DEFLATE body"
"$ztx" info patch.exe | grep -q 'LZMA' || fail "ztx make --lzma did not write an LZMA body"
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=ztx test" 2>/dev/null
osslsigncode sign -certs cert.pem -key key.pem -in deflate.exe -out signed.exe >/dev/null
osslsigncode verify -CAfile cert.pem signed.exe >/dev/null 2>&1 || fail "the signature does not verify"
cp -r old signed-target
run success signed.exe signed-target >/dev/null
diff -r --exclude=BACKUP new signed-target || fail "the signed patch did not apply"

# A folder without a known version fails (33); another folder typed in succeeds.
mkdir -p other && printf 'unknown version' > other/app.txt
cp -r old good
run retry patch.exe other good
[ "$(cat other/app.txt)" = "unknown version" ] || fail "the unknown file was changed"
[ ! -e other/PATCH0.TMP ] || fail "the failed run left its staging folder"
diff -r --exclude=BACKUP new good || fail "the retried folder is not the new version"

# A file in use: the restart question, answered No; the new version waits.
cp -r old busy
run in-use patch.exe busy 'busy\app.txt'
[ "$(cat busy/app.txt)" = "first version of the program" ] || fail "the file in use was replaced"
[ -f busy/PATCH0.TMP/app.txt ] || fail "the new version does not wait in the staging folder"

# Closing during a long run: confirmed, the run stops with 13 and the old files
# are all still there; the window then closes.
mkdir -p bigold bignew
python3 - <<'PY'
import random
r = random.Random(9)
for i in range(3):
    data = bytearray(r.randbytes(24 << 20))
    open(f"bigold/f{i}.bin", "wb").write(data)
    data[12 << 20: (12 << 20) + 16] = b"changed version!"
    open(f"bignew/f{i}.bin", "wb").write(data)
PY
"$ztx" make --old bigold --new bignew --applier "$applier" -o big.exe >/dev/null
cp -r bigold bigtarget
run cancel big.exe /log cancel-log.txt bigtarget
for i in 0 1 2; do cmp -s bigold/f$i.bin bigtarget/f$i.bin || fail "f$i.bin is not the old file after the cancel"; done
[ ! -e bigtarget/PATCH0.TMP ] || fail "the cancelled run left its staging folder"
# The staging pass stops at the cancel, not at its end: the log says so, and
# not every file was rebuilt first.
grep -q '注意，由於使用者自行要求程式中斷' cancel-log.txt || fail "the log does not say the run was cancelled"
[ "$(grep -c '完畢' cancel-log.txt)" -lt 3 ] || fail "every file was rebuilt before the cancel was heard: $(cat cancel-log.txt)"

# One apply at a time: two copies started together on one folder, spelled two
# ways, in several rounds. Each ends in success or changes nothing and says so;
# every old file survives in the folder or its backup folder; a rerun reaches
# the new tree.
for round in 1 2 3; do
  rm -rf twice && cp -r bigold twice
  run twice big.exe twice 'TWICE\' | grep -a 'refused:'
  for i in 0 1 2; do
    cmp -s bigold/f$i.bin twice/f$i.bin || cmp -s bigold/f$i.bin twice/BACKUP/f$i.bin ||
      fail "round $round: the old f$i.bin is lost"
  done
  run success big.exe twice >/dev/null
  for i in 0 1 2; do cmp -s bignew/f$i.bin twice/f$i.bin || fail "round $round: f$i.bin is not new after a rerun"; done
  [ -z "$(ls twice | grep -i '^patch')" ] || fail "round $round: a staging folder is left"
done

# A folder whose name the code page cannot spell is refused by name; the
# folder Windows' conversion would make of it (its best-fit namesake) is never
# touched, nor is the folder itself.
cp -r old c3-nandu && cp -r old 'c3-ñandú'
run unspellable patch.exe 'c3-ñandú'
diff -r old c3-nandu || fail "the best-fit namesake was changed"
diff -r old 'c3-ñandú' || fail "the folder the code page cannot spell was changed"

# A file held without sharing is a file in use, named, not an unknown version.
cp -r old held
run held patch.exe held 'held\app.txt'
diff -r old held || fail "the apply changed a folder with a file in use"

# A scanner that opens each new file for a moment: the apply waits it out.
cp -r old scanned
run scanner patch.exe scanned | grep -a 'held:'
diff -r --exclude=BACKUP new scanned || fail "the scanned folder is not the new version"

# The exit status is the result of the last run: a failure's message number.
run exit patch.exe other 33 33 >/dev/null

# Unattended runs: no window ever, and the result in the exit status.
quiet() { "$wine" "$work/driver.exe" quiet "$@" | tr -d '\r' | sed -n 's/^exit //p'; }
cp -r old quiet-target
[ "$(quiet patch.exe /quiet quiet-target)" = 0 ] || fail "/quiet did not end with 0"
diff -r --exclude=BACKUP new quiet-target || fail "/quiet did not apply the patch"
cp -r other quiet-other
[ "$(quiet patch.exe -QUIET quiet-other)" = 33 ] || fail "/quiet on an unknown version did not end with 33"
diff -r other quiet-other || fail "/quiet changed a folder with an unknown version"
# A file in use: no question; the restart is declined (10), the moves wait for
# the next start of Windows.
cp -r old quiet-busy
run quiet-in-use patch.exe quiet-busy 'quiet-busy\app.txt'
[ "$(cat quiet-busy/app.txt)" = "first version of the program" ] || fail "the file in use was replaced"
[ -f quiet-busy/PATCH0.TMP/app.txt ] || fail "the new version does not wait in the staging folder"

# Another run before the restart, the file no longer held: it changes and
# queues nothing, ends with 8 and says that a restart finishes the update; so
# does /check. The first run's log named the file that waits.
pending() { "$wine" --console reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations 2>/dev/null | tr -d '\r'; }
queued=$(pending)
before=$(cd quiet-busy && find . -type f -exec md5sum {} + | sort)
status=$(quiet patch.exe /quiet /log again-log.txt quiet-busy)
[ "$status" = 8 ] || fail "a second run before the restart ended with '$status', not 8: $(cat again-log.txt 2>&1)"
[ "$(pending)" = "$queued" ] || fail "the second run queued moves again"
[ "$(cd quiet-busy && find . -type f -exec md5sum {} + | sort)" = "$before" ] || fail "the second run changed the folder"
grep -q '「quiet-busy」上一次的更新要等到 Windows' again-log.txt || fail "the second run does not say the update waits: $(cat again-log.txt)"
status=$(quiet patch.exe /quiet /check /log again-check.txt quiet-busy)
[ "$status" = 8 ] || fail "/check ended with '$status', not 8, while moves wait: $(cat again-check.txt 2>&1)"
grep -q '「quiet-busy」上一次的更新要等到 Windows' again-check.txt || fail "/check does not say the update waits"

# The patch reads itself by its real name: run from a folder and under a name
# the code page cannot spell, it applies its own data, and never the best-fit
# namesake's beside it (another patch).
mkdir -p 'ñandú' nandu
cp patch.exe 'ñandú/patch.exe'
cp case.exe nandu/patch.exe
cp patch.exe '😀.exe'
for exe in 'ñandú/patch.exe' '😀.exe'; do
  rm -rf own && cp -r old own
  [ "$(quiet "$exe" /quiet own)" = 0 ] || fail "$exe did not apply its own patch"
  diff -r --exclude=BACKUP new own || fail "$exe did not make the new version"
done

# /check on a folder where a file is held without sharing: its own line says
# it is in use, as the trailer does; nothing else is claimed of it.
cp -r old check-held
run held-check patch.exe check-held 'check-held\app.txt' | tee held-check.txt >/dev/null
grep -q '「app.txt」 正被其他程式使用中，無法套用' held-check.txt || fail "the held file's line does not say it is in use: $(cat held-check.txt)"
grep -q '不是已知的版本' held-check.txt && fail "the held file is called an unknown version"

# /log: the lines the window shows, and a quiet run on the same folder logs
# the same lines.
cp -r old logged
run log patch.exe logged window-log.txt
rm -rf logged && cp -r old logged
[ "$(quiet patch.exe /quiet /log quiet-log.txt logged)" = 0 ] || fail "the quiet run with /log failed"
cmp window-log.txt quiet-log.txt || fail "the quiet run's log is not the window's"
# A log that cannot be written: refused (1) before anything is touched.
cp -r old no-log
[ "$(quiet patch.exe /quiet /log no-such-folder/log.txt no-log)" = 1 ] || fail "an unwritable log was not refused"
diff -r old no-log || fail "the folder changed although the log could not be written"

# /check on the trees `ztx check` is tried on: nothing changes, and the status
# is the one of the apply that follows.
mkdir checks && cd checks
source "$root/tests/e2e/check_trees.sh"
make_releases
make_check_trees
"$ztx" make --old v1 --old v2 --new new --applier "$applier" -o p.exe -q
for tree in "${check_trees[@]}"; do
  name=${tree%:*} want=${tree#*:}
  before=$(cd trees/$name && find . -type f -exec md5sum {} + | sort)
  checked=$(quiet p.exe /check /quiet /log check-$name.txt trees/$name)
  [ "$(cd trees/$name && find . -type f -exec md5sum {} + | sort)" = "$before" ] || fail "/check changed $name"
  applied=$(quiet p.exe /quiet trees/$name)
  [ "$checked" = "$want" ] && [ "$applied" = "$checked" ] ||
    fail "$name: /check ended with $checked, the apply with $applied, not $want"
  echo "ok: /check and the apply agree on $name ($checked)"
done
grep -q '「bin\\app.dat」 找到舊版本 1，將會更新' check-v1.txt || fail "the check of v1 does not tell the version: $(cat check-v1.txt)"
grep -q '「readme.txt」 不是已知的版本，無法套用' check-unknown.txt || fail "the check does not tell the unknown version"
cd "$work"

# Boxes before any window: usage (-h, /?, a surplus argument, a switch not
# known) and no patch data.
run box patch.exe 1 -h
run box patch.exe 1 '/?'
run box patch.exe 1 /quite
run box patch.exe 1 one two
cp "$applier" plain.exe
run box plain.exe 255
echo "window end to end under Wine: ok"
