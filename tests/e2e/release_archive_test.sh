#!/usr/bin/env bash
# A release archive as its user meets it: unpacked afresh, its own README
# followed to the letter. The README's first patch (make, verify, check and
# apply, from the unpacked folder) is run as written: the Linux tarball's with
# sh, the Windows zip's PowerShell read line by line and done with Wine (there
# is no PowerShell under Wine), in a Wine prefix of its own, as on a new PC.
# The README lists what the system needs: every library the Linux ztx loads
# and the glibc it asks for; for ztx.exe, no DLL beyond Windows' own. It names
# nothing the archive does not hold.
set -euo pipefail
archive=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
export ZTX_WINEPREFIX=$work/wineprefix
on_windows=false
[[ $archive == *.zip ]] && on_windows=true
trap '! $on_windows || "$root/scripts/wine-run.sh" --stop 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
cd "$work"

name=$(basename "$archive")
name=${name%.zip}
name=${name%.tar.gz}
mkdir unpacked
if $on_windows; then unzip -q "$archive" -d unpacked; else tar -xzf "$archive" -C unpacked; fi
folder=$work/unpacked/$name
[ "$(ls unpacked)" = "$name" ] || fail "$name does not unpack into one folder of its name: $(ls unpacked)"
readme=$folder/README.md
[ -f "$readme" ] || fail "no README.md in $name"

# Nothing the archive does not hold: no build folder or script of the
# project's, and every document it points to is there.
! grep -nE '(^|[^a-z])(scripts|build)/' "$readme" || fail "the README names the project's scripts or build folders"
for doc in $(grep -oE 'docs[\\/][a-z-]+\.md' "$readme" | tr '\\' '/' | sort -u); do
  [ -f "$folder/$doc" ] || fail "the README names $doc, which the archive does not hold"
done
for link in $(grep -oE '\]\([^)#]+\)' "$folder/docs/reference.md" | sed 's/^](//; s/)$//' | grep -v '://' | sort -u); do
  [ -e "$folder/docs/$link" ] || fail "docs/reference.md links to $link, which the archive does not hold"
done

# What the system needs, as the README says it.
if $on_windows; then
  for dll in $(x86_64-w64-mingw32-objdump -p "$folder/ztx.exe" | sed -n 's/^\s*DLL Name: //p'); do
    grep -qixE "(kernel32|user32|advapi32|shell32|gdi32|msvcrt)\.dll" <<<"$dll" ||
      fail "ztx.exe needs $dll, which is no DLL of Windows' own"
  done
else
  for library in $(objdump -p "$folder/ztx" | awk '/NEEDED/ {print $2}'); do
    grep -qF "$library" "$readme" || fail "the Linux ztx needs $library, which the README does not list"
  done
  glibc=$(objdump -T "$folder/ztx" | grep -oE 'GLIBC_[0-9.]+' | sed 's/GLIBC_//' | sort -uV | tail -1)
  grep -qF "glibc $glibc or later" "$readme" || fail "the Linux ztx needs glibc $glibc, which the README does not say"
fi

mapfile -t commands < <(sed -n '/^<!-- first patch -->$/,/^<!-- end -->$/p' "$readme" | sed '1,2d;$d' | sed '$d')
[ "${#commands[@]}" -ge 5 ] || fail "the README's first patch is not there: ${commands[*]}"
grep -qE ' make .* verify | verify .* check | check .* apply ' <<<"${commands[*]}" ||
  fail "the README's first patch does not make, verify, check and apply in turn: ${commands[*]}"

# Two releases where the README has them.
if $on_windows; then
  "$root/scripts/wine-run.sh" --console cmd /c ver >/dev/null  # makes the fresh prefix
  releases=$ZTX_WINEPREFIX/drive_c/releases
else
  export HOME=$work/home
  releases=$HOME/releases
fi
mkdir -p "$releases/1.0/bin" "$releases/1.1/bin"
head -c 20000 /dev/urandom >"$releases/1.0/bin/app.exe"
{ cat "$releases/1.0/bin/app.exe"; printf 'one more build'; } >"$releases/1.1/bin/app.exe"
printf '舊說明' >"$releases/1.0/說明.txt"; printf '新說明' >"$releases/1.1/說明.txt"
printf 'gone in 1.1' >"$releases/1.0/old.txt"

started=$(date +%s.%N)
cd "$folder"
if $on_windows; then
  # Each PowerShell line as it is written; a line of another form is not
  # one this test can follow.
  for line in "${commands[@]}"; do
    if [[ $line == '$ztx = "$PWD\ztx.exe"' ]]; then
      ztx=$PWD/ztx.exe
    elif [[ $line == 'cd C:\releases' ]]; then
      cd "$releases"
    elif [[ $line == '& $ztx '* ]]; then
      arguments=${line#"& \$ztx "}
      eval "set -- ${arguments//\\/\\\\}"
      "$root/scripts/wine-run.sh" --console "$ztx" "$@" || fail "the zip's ztx.exe failed: $line"
    elif [[ $line =~ ^Copy-Item\ ([^ ]+)\ ([^ ]+)\ -Recurse$ ]]; then
      cp -r "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    else
      fail "a line of the README's first patch this test cannot follow: $line"
    fi
  done
else
  printf '%s\n' "${commands[@]}" >"$work/first-patch.sh"
  sh -e "$work/first-patch.sh" || fail "the README's first patch failed with the tarball's ztx"
fi
echo "following the README's first patch took $(awk "BEGIN {printf \"%.1f\", $(date +%s.%N) - $started}") s"

cd "$releases"
diff -r -x BACKUP 1.1 try-1.0 || fail "the copy the README's apply worked on is not release 1.1"
[ -d try-1.0/BACKUP ] || fail "the apply kept no backup of the files it replaced"
if $on_windows; then
  "$root/scripts/wine-run.sh" --console "$folder/ztx.exe" info patch-1.1.exe >"$work/info.txt"
else
  "$folder/ztx" info patch-1.1.exe >"$work/info.txt"
fi
grep -q '^applier: *32-bit' "$work/info.txt" || fail "the patch does not carry the 32-bit applier: $(head -3 "$work/info.txt")"
echo "$name: its README's first patch makes, verifies, checks and applies a patch: ok"
