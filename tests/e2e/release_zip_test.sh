#!/usr/bin/env bash
# The Windows release archive as an author meets it: the README's three
# PowerShell commands, done here with unzip and Wine (there is no PowerShell
# under Wine), make a patch with the zip's ztx.exe, which carries the 32-bit
# applier beside it by default; ztx.exe then proves the patch.
set -euo pipefail
zip=$(realpath "$1") readme=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"; "$root/scripts/wine-run.sh" --stop 2>/dev/null || true' EXIT
fail() { echo "FAILED: $*"; exit 1; }
cd "$work"

mapfile -t commands < <(sed -n '/^<!-- windows first patch -->$/,/^<!-- end -->$/p' "$readme" | sed '1,2d;$d' | sed '$d')
[ "${#commands[@]}" = 3 ] || fail "the README's first patch is not three commands: ${commands[*]}"
[[ ${commands[0]} == "Expand-Archive $(basename "$zip") -DestinationPath \$HOME\\ztx" ]] ||
  fail "the first command does not unpack $(basename "$zip"): ${commands[0]}"
[[ ${commands[1]} =~ ^\$ztx\ =\ \"\$HOME\\ztx\\([^\\]+)\\ztx.exe\"$ ]] || fail "the second command: ${commands[1]}"
folder=${BASH_REMATCH[1]}
[[ ${commands[2]} == "& \$ztx make "* ]] || fail "the third command does not make a patch: ${commands[2]}"

# Two releases, as the third command names them.
mkdir -p releases/1.0 releases/1.1
head -c 20000 /dev/urandom > releases/1.0/app.exe
{ cat releases/1.0/app.exe; printf 'one more build'; } > releases/1.1/app.exe
printf '舊說明' > releases/1.0/說明.txt; printf '新說明' > releases/1.1/說明.txt

unzip -q "$zip" -d home-ztx
ztx=$work/home-ztx/$folder/ztx.exe
[ -f "$ztx" ] || fail "the zip has no $folder/ztx.exe"
# The third command's arguments, PowerShell's quoting read as the shell's.
arguments=${commands[2]#"& \$ztx "}
eval "set -- ${arguments//\\/\\\\}"
"$root/scripts/wine-run.sh" --console "$ztx" "$@" || fail "the zip's ztx.exe made no patch"
patch=${!#}
"$root/scripts/wine-run.sh" --console "$ztx" info "$patch" >info.txt
grep -q '^applier: *32-bit' info.txt || fail "the patch does not carry the 32-bit applier: $(head -3 info.txt)"
"$root/scripts/wine-run.sh" --console "$ztx" verify "$patch" --old 'releases\1.0' --new 'releases\1.1' ||
  fail "ztx.exe does not prove the patch"
echo "the README's three commands make a patch with the zip's ztx.exe: ok"
