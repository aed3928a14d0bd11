#!/usr/bin/env bash
# The ztx command line as patch authors and their scripts meet it: help,
# version, usage errors and JSON as a table of cases (each with its exit status
# and a fragment of its output); the README's synopsis is `ztx --help`; and
# `ztx check` answers, on each kind of tree, what `ztx apply` then does there.
#
# The first argument is the Linux ztx, or ztx.exe, which then runs under Wine
# (scripts/wine-run.sh) on the same table.
set -euo pipefail
ztx_program=$(realpath "$1") applier=$(realpath "$2") readme=$(realpath "$3")
root=$(dirname "$readme")
on_windows=false
[[ $ztx_program == *.exe ]] && on_windows=true
work=$(mktemp -d)
trap 'rm -rf "$work"; ! $on_windows || "$root/scripts/wine-run.sh" --stop 2>/dev/null || true' EXIT
fail() { echo "FAILED: $*"; exit 1; }
cd "$work"

tmpdir_of_run=${TMPDIR:-}
ztx() {
  if ! $on_windows; then
    "$ztx_program" "$@"
  elif [ "${TMPDIR:-}" != "$tmpdir_of_run" ]; then
    # A row's own TMPDIR: Windows' temporary folder is TMP's or TEMP's, which
    # Wine sets from its prefix whatever the environment holds, so they are
    # set in the program's own environment, through cmd (simple arguments
    # only). Wine's server keeps its socket under TMPDIR, which must exist.
    local temp=$TMPDIR
    TMPDIR=$tmpdir_of_run "$root/scripts/wine-run.sh" --console cmd /c \
      "set TMP=$temp&& set TEMP=$temp&& Z:${ztx_program//\//\\} $*"
  else
    "$root/scripts/wine-run.sh" --console "$ztx_program" "$@"
  fi
}
# The variable that moves the temporary folder, and a path as the system
# names it when it tells its temporary folder (in full, on Windows).
tmp_variable=TMPDIR
! $on_windows || tmp_variable=TEMP
tmp_shown() { if $on_windows; then echo "Z:${1//\//\\}"; else echo "$1"; fi; }

# Three releases of a program folder.
source "$(dirname "$readme")/tests/e2e/check_trees.sh"
make_releases
ztx make --applier "$applier" --old v1 --old v2 --new new -o p.exe -q --lzma

# t NAME STATUS STREAM FRAGMENT -- ARGS...: `ztx ARGS` ends with STATUS and
# prints FRAGMENT on STREAM (out or err). A usage error (status 2) is one line;
# a success says nothing on stderr but the warning looked for.
t() {
  local name=$1 status=$2 stream=$3 fragment=$4
  shift 5
  local got=0
  ztx "$@" >out.txt 2>err.txt || got=$?
  [ "$got" = "$status" ] || fail "$name: status $got, not $status ($(cat err.txt))"
  [ -z "$fragment" ] || grep -qF -- "$fragment" "$stream.txt" || fail "$name: '$fragment' not on std$stream: $(head -5 "$stream.txt")"
  if [ "$status" = 0 ] && [ "$stream" != err ]; then [ ! -s err.txt ] || fail "$name: said on stderr: $(cat err.txt)"; fi
  if [ "$status" = 2 ] && [ $# -gt 0 ]; then
    [ "$(wc -l <err.txt)" = 1 ] || fail "$name: not one line: $(cat err.txt)"
    [ ! -s out.txt ] || fail "$name: printed on stdout: $(cat out.txt)"
  fi
  echo "ok: $name"
}
m=(make --applier "$applier" --old v1 --new new -o x.exe)
t help_flag         0 out "Usage: ztx [OPTIONS] SUBCOMMAND"      -- --help
t help_short        0 out "Synopsis:"                            -- -h
t help_command      0 out "Usage: ztx [OPTIONS] SUBCOMMAND"      -- help
t help_of_make      0 out "Usage: ztx make [OPTIONS]"            -- help make
t make_help         0 out "ztx make --old releases/1.0"          -- make --help
t make_help_late    0 out "--backup-folder NAME"                 -- make --old v1 --help
t info_help         0 out "Usage: ztx info [OPTIONS] PATCH"      -- info --help
t check_help        0 out "Exit status: 0 when the patch would"  -- check --help
t apply_help        0 out "--registry 'ROOT\\Key:Value=Data'"   -- apply --help
t version           0 out "ztx 0."                               -- --version
t no_command        2 err "Usage: ztx [OPTIONS] SUBCOMMAND"      --
t unknown_command   2 err "ztx: frob: unknown command"           -- frob
t help_unknown      2 err "ztx: frob: unknown command"           -- help frob
t unknown_option    2 err "ztx: --frob: unknown option"          -- "${m[@]}" --frob
t repeated_new      2 err "ztx: --new: given more than once"     -- "${m[@]}" --new new
t repeated_output   2 err "ztx: -o: given more than once"       -- "${m[@]}" -o y.exe
t repeated_target   2 err "ztx: --target: given more than once"  -- apply p.exe --target v1 --target v2
t missing_value     2 err "ztx: --new: needs a value"            -- make --old v1 --new
t missing_required  2 err "ztx: --new: required"                 -- make --old v1 -o x.exe
t location_moon     2 err "ztx: --location: moon not in {user,windows,system}" -- "${m[@]}" --location moon
t threads_zero      2 err "ztx: --threads: 0: not a number of threads from 1 to 256" -- "${m[@]}" --threads 0
t threads_one       0 ""  ""                                      -- "${m[@]}" --threads 1 -q
t applier_and_64    2 err "ztx: --applier: cannot be given with --64" -- "${m[@]}" --64
t deflate_stored    2 err "ztx: --deflate: cannot be given with --stored" -- "${m[@]}" --deflate --stored
t quiet_verbose     2 err "ztx: -q: cannot be given with -v"    -- "${m[@]}" -q -v
t info_no_patch     2 err "ztx: PATCH: required"                 -- info
t info_two_patches  2 err "ztx: b.exe: unexpected argument"      -- info p.exe b.exe
t registry_root     2 err "ztx: --registry: HKXX\\A:B=C: starts with no registry root" -- check p.exe --registry 'HKXX\A:B=C'
t registry_value    2 err ":Value=Data"                          -- apply p.exe --registry 'HKLM\Software\App:Dir'
t equals_form       0 out "wrote eq.exe"                         -- make --applier="$applier" --old=v1 --new=new -o eq.exe
t make_quiet        0 out ""                                     -- "${m[@]}" --quiet
[ ! -s out.txt ] || fail "make --quiet printed: $(cat out.txt)"
t verbose_encoding  0 err "encoding 29.3 KiB"                    -- "${m[@]}" --verbose
t verbose_body      0 err "compressing "                         -- "${m[@]}" --verbose
t verbose_proof     0 err "verifying on 1 old tree"              -- "${m[@]}" --verbose
t verbose_old_tree  0 err "  v1 (1/1)"                           -- "${m[@]}" --verbose
t info_missing      1 err "ztx: nothere.exe: message 15:"        -- info nothere.exe
t info_full         0 out "from bin\\app.dat: 30003 bytes"       -- info p.exe
t info_applier      0 out "applier:      64-bit"                 -- info p.exe
t info_json         0 out '"format": 1'                          -- info p.exe --json
t make_json         0 out '"command": "make"'                    -- "${m[@]}" --json
t check_json        0 out '"would_apply": true'                  -- check p.exe --target v1 --json
t check_text        0 out "bin\\app.dat: version 1 of 2"         -- check p.exe --target v1
mkdir -p own/bin own2/BACKUP own3/PATCH2.TMP
printf x > own/ztxtmp1.tmp; printf x > own2/BACKUP/app.dat; printf x > own3/PATCH2.TMP/app.dat
t new_chain_name    1 err "own/ztxtmp1.tmp: named like a file the applier keeps in its staging folder" -- \
  make --applier "$applier" --old v1 --new own -o x.exe
t new_in_backup     1 err "own2/BACKUP/app.dat: inside the backup folder BACKUP" -- \
  make --applier "$applier" --old v1 --new own2 -o x.exe
t new_in_staging    1 err "own3/PATCH2.TMP/app.dat: inside a folder named like the applier's staging folders" -- \
  make --applier "$applier" --old v1 --new own3 -o x.exe
# A top-level file named like a staging folder (Windows' rule: any case) meets
# the folder the applier stages it in.
mkdir -p own4; printf x > own4/Patch0.tmp
t new_staging_name  1 err "own4/Patch0.tmp: named like the applier's staging folders (PATCH<n>.TMP)" -- \
  make --applier "$applier" --old v1 --new own4 -o x.exe
# Such a patch made by hand: the applier's check of the records refuses it
# before any file is touched, and check foresees that at the record.
# The user's folder; group "BACKUP": a stored file PATCH0.TMP of 1 byte; the group's end.
printf '\x00\x00''\x06BACKUP''\x02''\x0aPATCH0.TMP''\x01\x00\x00\x00''\x00\x00\x00\x00''\x00\x00''x''\x00' >staged.bin
ztx pack --stub "$applier" --records staged.bin -o staged.exe >/dev/null
cp -r v1 trees_staged
t check_staging_name 37 out "PATCH0.TMP: not there -> fails: message 37" -- check staged.exe --target trees_staged
t apply_staging_name 37 out "message 37:" -- apply staged.exe --target trees_staged
diff -r v1 trees_staged >/dev/null || fail "apply_staging_name: the folder changed"
# Typos in what the author names: refused before any encoding, with the entry.
printf '{"optional": ["nothere.txt"]}' >optional.json
printf '{"quiet_optional": ["bin/app.dat"], "exclude": [{"file": "readme.tx", "offset": 0, "length": 4}]}' >exclude.json
printf '{"exclude": [{"file": "readme.txt", "offset": 6, "length": 4}]}' >past.json
t optional_typo     1 err "ztx: --optional nothere.txt: not a file of the new tree new" -- "${m[@]}" --optional nothere.txt
t optional_entry    1 err "ztx: optional.json: optional nothere.txt: not a file of the new tree new" -- \
  "${m[@]}" --manifest optional.json
t exclude_entry     1 err "ztx: exclude.json: exclude readme.tx 0+4: not a file of the new tree new" -- \
  "${m[@]}" --manifest exclude.json
t exclude_past_end  1 err "ztx: past.json: exclude readme.txt 6+4: past the end of new/readme.txt (8 bytes)" -- \
  "${m[@]}" --manifest past.json
# Globs of --exclude and of the manifest: what they leave out no record
# names; one that leaves out nothing is a typo.
printf '{"exclude": ["*.pbd"]}' >glob.json
t exclude_glob      0 out "wrote x.exe"                          -- "${m[@]}" --exclude DOCS --exclude 'notes.*'
ztx info x.exe >info.txt
! grep -qE "guide.txt|notes.txt" info.txt || fail "exclude_glob: a record names what was left out: $(cat info.txt)"
t verify_exclude    0 out "turns each of the 1 old tree(s) into the new one" -- \
  verify x.exe --old v1 --new new --exclude DOCS --exclude 'notes.*'
t exclude_glob_typo 1 err "ztx: --exclude *.pbd: matches no file or folder of the old and new trees" -- \
  "${m[@]}" --exclude '*.pbd'
t exclude_glob_entry 1 err "ztx: glob.json: exclude *.pbd: matches no file or folder" -- "${m[@]}" --manifest glob.json
# Names Big5 cannot hold: refused where a record would name them, all in one
# message, a line each, bytes that are no UTF-8 escaped; unchanged, carried.
mkdir -p emoji_old emoji_new
printf 'a' >'emoji_old/😀.txt'; printf 'b' >'emoji_new/😀.txt'; printf 'x' >"emoji_old/gone"$'\xff'".txt"
printf 's' >'emoji_old/same 😀.txt'; printf 's' >'emoji_new/same 😀.txt'
t names_not_big5    1 err "ztx: a record would name these files, and Big5 cannot hold their names" -- \
  make --applier "$applier" --old emoji_old --new emoji_new -o x.exe
grep -qxF '  emoji_new/😀.txt: changed since emoji_old/😀.txt' err.txt || fail "names_not_big5: $(cat err.txt)"
# A Windows name holds no byte that is no UTF-8: Wine shows this one's as U+FFFD.
gone_name='gone\xFF.txt'
! $on_windows || gone_name='gone�.txt'
grep -qxF "  emoji_old/$gone_name: not in the new tree, so a record removes it" err.txt || fail "names_not_big5: $(cat err.txt)"
[ "$(wc -l <err.txt)" = 3 ] || fail "names_not_big5: not a line each: $(cat err.txt)"
printf 'a' >'emoji_new/😀.txt'; printf 'x' >"emoji_new/gone"$'\xff'".txt"; printf 'new' >emoji_new/added.txt
t names_unchanged   0 out "verified on 1 old version(s)"         -- make --applier "$applier" --old emoji_old --new emoji_new -o x.exe
# An empty new tree: a patch that removes every file, with a warning; empty
# folders of the new tree: a warning each, even with --quiet.
mkdir -p emptied hollow/logs hollow/cache/icons; cp -r new/. hollow/
t empty_new_tree    0 err "ztx: warning: emptied: the new tree has no file; the patch removes every file" -- \
  make --applier "$applier" --old v1 --new emptied -o emptied.exe -q
t empty_folders     0 err "ztx: warning: hollow/cache/icons: an empty folder; no record makes a folder" -- \
  make --applier "$applier" --old v1 --new hollow -o hollow.exe -q
grep -qF "ztx: warning: hollow/logs: an empty folder" err.txt || fail "empty_folders: hollow/logs not named"
[ "$(grep -c 'empty folder' err.txt)" = 2 ] || fail "empty_folders: not one line each: $(cat err.txt)"
t check_target_gone 1 err "ztx: gone: target folder not found"   -- check p.exe --target gone

# Trees inside one another, however spelled: the outer tree would hold the
# inner one's files, and the patch would remove them from every install (or
# add them there). Left out of the outer tree, the inner one is no part of it.
mkdir -p app nested
cp -r v1/. app/; cp -r new app/new; cp -r new/. nested/; cp -r v1 nested/old
ln -s app/new app-new-link
inside="ztx: app/new: the new tree lies inside the old tree app, so the old tree holds its files too; give each tree a folder of its own, or leave it out with --exclude new/"
t new_in_old        1 err "$inside"                              -- make --applier "$applier" --old app --new app/new -o x.exe
t new_in_old_verify 1 err "$inside"                              -- verify p.exe --old app --new app/new
t new_in_old_dots   1 err "ztx: app/new: the new tree lies inside the old tree app/new/.." -- \
  make --applier "$applier" --old app/new/.. --new app/new -o x.exe
t new_in_old_link   1 err "ztx: app-new-link: the new tree lies inside the old tree app," -- \
  make --applier "$applier" --old app --new app-new-link -o x.exe
t old_in_new        1 err "ztx: nested/old: the old tree lies inside the new tree nested, so the new tree holds its files too" -- \
  make --applier "$applier" --old nested/old --new nested -o x.exe
t old_in_old        1 err "ztx: app/new: the old tree lies inside the old tree app," -- \
  make --applier "$applier" --old app --old app/new --new new -o x.exe
t new_in_old_left_out 0 out "verified on 1 old version(s)"       -- make --applier "$applier" --old app --new app/new --exclude new/ -o x.exe
t new_in_old_proved 0 out "turns each of the 1 old tree(s) into the new one" -- verify x.exe --old app --new app/new --exclude new/

# A patch made without --applier carries the applier beside ztx; with none
# there, the author is told where it was looked for and the ways out.
mkdir -p lone
cp "$ztx_program" lone/
lone_ztx=$work/lone/$(basename "$ztx_program")
ztx_program=$lone_ztx t applier_missing 1 err "ztxapply.exe: no 32-bit applier here, beside ztx, where the release archive puts it; name one with --applier EXE, or give --64 for the 64-bit one (ztxapply64.exe)" -- \
  make --old v1 --new new -o x.exe
ztx_program=$lone_ztx t applier64_missing 1 err "ztxapply64.exe: no 64-bit applier here, beside ztx, where the release archive puts it; name one with --applier EXE, or leave out --64 for the 32-bit one (ztxapply.exe)" -- \
  make --old v1 --new new -o x.exe --64

# Names Linux allows and Windows does not: a '\' is refused as ':' is; one
# beside the path it would become on Windows is named with it. A link in a
# loop is told as a loop.
if ! $on_windows; then
  not_windows="not a name Windows can hold (a device name, a trailing dot or blank, or a character such as \\ : * ? \" < > |)"
  for name in 'a\b.txt' 'a:b.txt'; do
    rm -rf odd; mkdir odd; printf x >"odd/$name"
    t odd_name      1 err "ztx: odd/$name: $not_windows"          -- make --applier "$applier" --old v1 --new odd -o x.exe
  done
  mkdir -p slashes/a; printf x >'slashes/a\b'; printf y >slashes/a/b
  t backslash_beside_slash 1 err "(Windows reads the \\ in a name as a folder separator); rename or remove one of them" -- \
    make --applier "$applier" --old v1 --new slashes -o x.exe
  grep -qF "slashes/a\\b" err.txt && grep -qF "slashes/a/b" err.txt || fail "backslash_beside_slash: not both named: $(cat err.txt)"
  mkdir -p looped; ln -s b looped/a; ln -s a looped/b
  t link_loop       1 err "a link in a loop ("                     -- make --applier "$applier" --old v1 --new looped -o x.exe
  grep -qE "looped/a: a link in a loop \(a -> b -> a\)|looped/b: a link in a loop \(b -> a -> b\)" err.txt ||
    fail "link_loop: the loop is not named: $(cat err.txt)"
fi

# A mistyped option or command is named as typed, with the nearest known one.
t typo_option       2 err "ztx: --olld: unknown option; did you mean --old?" -- make --olld v1 --new new -o x.exe
t typo_valued       2 err "ztx: --descripton: unknown option; did you mean --description?" -- "${m[@]}" --descripton x
t option_start      2 err "ztx: --desc: unknown option; did you mean --description?" -- "${m[@]}" --desc=x
t unknown_short     2 err "ztx: -x: unknown option (ztx make --help lists the options)" -- "${m[@]}" -x
t typo_command      2 err "ztx: mkae: unknown command; did you mean make?" -- mkae
t threads_word      2 err "ztx: -j: abc: not a number of threads from 1 to 256" -- "${m[@]}" -j abc
t threads_attached  0 ""  ""                                      -- "${m[@]}" -j2 -q
# A usage error names the option as it was typed, short or long; one that was
# not typed, as the synopsis names it.
t threads_zero_short 2 err "ztx: -j: 0: not a number of threads from 1 to 256" -- "${m[@]}" -j 0
t output_no_value   2 err "ztx: -o: needs a value"               -- make --old v1 --new new -o
t output_missing    2 err "ztx: -o: required"                    -- make --old v1 --new new
t quiet_verbose_long 2 err "ztx: --quiet: cannot be given with --verbose" -- "${m[@]}" --quiet --verbose
t flags_in_one_word 2 err "ztx: -q: cannot be given with -v"     -- "${m[@]}" -qv
t help_positional   0 out "  PATCH REQUIRED "                     -- info --help
! grep -q "PATCH PATCH" out.txt || fail "help_positional: the argument named twice: $(grep PATCH out.txt)"

# -o replaces a patch; any other file, and the applier itself, only with --force.
printf 'the notes' > notes.txt; cp "$applier" own.exe
t o_text            1 err "ztx: notes.txt: exists and is not a patch made by ztx; -o replaces only a patch (--force replaces any file)" -- \
  make --applier "$applier" --old v1 --new new -o notes.txt
[ "$(cat notes.txt)" = "the notes" ] || fail "o_text: the file was changed"
t o_applier         1 err "ztx: own.exe: the applier the patch is made from; -o would replace it (--force to do so)" -- \
  make --applier own.exe --old v1 --new new -o own.exe
cmp -s own.exe "$applier" || fail "o_applier: the applier was changed"
t o_patch           0 out "wrote x.exe"                          -- "${m[@]}"
t o_force           0 out "wrote notes.txt"                      -- make --applier "$applier" --old v1 --new new -o notes.txt --force

# A patch file that is not whole: what is wrong, in English, beside the message.
head -c -100 p.exe > cut.exe; { cat p.exe; printf 'appended'; } > tail.exe; cp "$applier" foreign.exe
python3 -c "import sys; b = bytearray(open('p.exe', 'rb').read()); b[-20] ^= 0x55; open('damaged.exe', 'wb').write(b)"
cp -r v1 spare
t info_truncated    1 err "ztx: cut.exe: message 16: "           -- info cut.exe
grep -qF "(truncated: " err.txt || fail "info_truncated: $(cat err.txt)"
t info_appended     1 err "(8 bytes after the patch data; a patch ends where its data does)" -- info tail.exe
t info_foreign      1 err "(a Windows program, but not a patch: no patch data of ours in it)" -- info foreign.exe
t info_text         1 err "(not a patch: neither an applier nor patch data of ours)" -- info v1/readme.txt
t info_damaged      1 err "(damaged: the patch data is whole, but its body does not unpack as its header says)" -- info damaged.exe
t verify_truncated  1 err "ztx: cut.exe: message 16: "           -- verify cut.exe --old v1 --new new
grep -qF "(truncated: " err.txt || fail "verify_truncated: $(cat err.txt)"
[ "$(wc -l <err.txt)" = 1 ] || fail "verify_truncated: not one line: $(cat err.txt)"
t check_appended    16 out "(8 bytes after the patch data"        -- check tail.exe --target spare
t apply_foreign     16 err "(a Windows program, but not a patch"  -- apply foreign.exe --target spare
diff -r v1 spare || fail "apply_foreign: the target was changed"

# A temporary folder that is not there is named, with the reason.
gone="ztx: $(tmp_shown "$work/gone"): the temporary folder ($tmp_variable) does not exist; make it or set $tmp_variable to a folder"
TMPDIR=$work/gone t apply_no_tmp    1 err "$gone"                -- apply p.exe --target spare
TMPDIR=$work/gone t check_no_tmp    1 err "$gone"                -- check p.exe --target spare
TMPDIR=$work/gone t make_no_tmp     1 err "$gone"                -- "${m[@]}"
TMPDIR=$work/gone t verify_no_tmp   1 err "$gone"                -- verify p.exe --old v1 --old v2 --new new
TMPDIR=$work/gone t info_no_tmp     1 err "$gone"                -- info p.exe
TMPDIR=$work/notes.txt t tmp_a_file 1 err "ztx: $(tmp_shown "$work/notes.txt"): the temporary folder ($tmp_variable) is not a folder" -- check p.exe --target spare
diff -r v1 spare || fail "apply_no_tmp: the target was changed"

# The author's link: kept in the patch, shown by info (with the version of
# the applier); refused unless the applier can show and open it.
link=(--link-text "技術支援" --link-url "https://support.example.com/app")
t link_make         0 out "wrote linked.exe"                     -- "${m[@]/x.exe/linked.exe}" "${link[@]}"
t link_info         0 out "link:         技術支援 <https://support.example.com/app>" -- info linked.exe
t link_json         0 out '"url": "https://support.example.com/app"' -- info linked.exe --json
t applier_version   0 out "-bit, "                               -- info p.exe
grep -qE 'applier: +64-bit, [0-9]+ bytes, ztx [0-9]+\.[0-9]+\.[0-9]+$' out.txt || fail "info does not name the applier's version: $(cat out.txt)"
t link_scheme       1 err "not an http:// or https:// address"  -- "${m[@]}" --link-text Help --link-url "file:///C:/x.exe"
t link_blank        1 err "not an http:// or https:// address"  -- "${m[@]}" --link-text Help --link-url "https://a.example/ x"
t link_long_text    1 err "the link text: 18 bytes in Big5"      -- "${m[@]}" --link-text "一二三四五六七八九" --link-url "https://a.example/"
t link_text_alone   1 err "--link-text: needs --link-url"         -- "${m[@]}" --link-text Help
t link_url_alone    1 err "--link-url: needs --link-text"         -- "${m[@]}" --link-url "https://a.example/"

# The README shows `ztx --help` as it is.
sed -n '/^<!-- ztx --help -->$/,/^<!-- end -->$/p' "$readme" | sed '1,2d;$d' | sed '$d' >readme-help.txt
ztx --help >help.txt
diff -u readme-help.txt help.txt || fail "the README's synopsis is not ztx --help"
echo "ok: the README shows ztx --help"

# The JSON documents hold the fields docs/json-output.md names.
json_has() {  # json_has NAME PYTHON-EXPRESSION < JSON
  python3 -c "import json, sys; d = json.load(sys.stdin); assert ($2), 'fields'" || fail "$1: $2"
  echo "ok: $1"
}
ztx info p.exe --json | json_has info_shape \
  'd["format"] == 1 and d["applier"]["bits"] == 64 and d["body"] == "lzma" and
   sorted(r["kind"] for r in d["locations"][0]["records"]) == ["file", "file", "remove", "stored"] and
   d["locations"][0]["records"][0]["versions"][1]["source"] == "bin\\app.dat"'
# A small script takes the body that holds it in the fewest bytes; the
# smallest of all, a one-line change, is held in fewer by DEFLATE than by LZMA.
for kind in lzma deflate stored; do
  ztx make --applier "$applier" --old v1 --old v2 --new new -o small.exe -q --force --$kind --json >small-$kind.json
done
ztx make --applier "$applier" --old v1 --old v2 --new new -o small.exe -q --force --json |
  json_has small_body 'd["totals"]["patch_data_bytes"] == min(json.load(open(f"small-{k}.json"))["totals"]["patch_data_bytes"]
                                                            for k in ("lzma", "deflate", "stored"))'
mkdir -p line1 line2; printf 'readme 1' >line1/readme.txt; printf 'readme 2' >line2/readme.txt
ztx make --applier "$applier" --old line1 --new line2 -o line.exe -q --json | json_has line_body 'd["body"] == "deflate"'
ztx make --applier "$applier" --old v1 --old v2 --new new -o j.exe --json | json_has make_shape \
  'd["format"] == 1 and d["files"] == {"changed": 2, "added": 1, "removed": 1, "stored": 1, "unchanged": 0} and
   d["verified_on"] == 2 and d["totals"]["records"] == 4 and
   d["totals"]["record_bytes"] == sum(r["bytes"] for r in d["records"])'

# check, then apply, on each kind of tree: the apply's status is the one check
# foresaw, and the files it changes are the ones check named.
make_check_trees
check_then_apply() {  # TREE STATUS [OPTIONS...]
  local tree=$1 want=$2
  shift 2
  local status=0 applied=0
  ztx check p.exe --target "trees/$tree" --json "$@" >check.json || status=$?
  [ "$status" = "$want" ] || fail "check $tree: status $status, not $want"
  python3 -c "import json; d = json.load(open('check.json')); assert d['result'] == $want"
  ztx apply p.exe --target "trees/$tree" "$@" >apply.txt || applied=$?
  [ "$applied" = "$status" ] || fail "$tree: check foresaw $status, apply ended with $applied"
  python3 - "$tree" <<'PY' || fail "$tree: check and apply disagree"
import json, os, sys
tree = "trees/" + sys.argv[1]
d = json.load(open("check.json"))
applied = open("apply.txt", encoding="utf-8").read()
if d["result"] == 0:
    t = d["totals"]
    line = f"summary: {t['updated']} updated, {t['added']} added, {t['removed']} removed, {t['backed_up']} backed up"
    assert line in applied, (line, applied)
for r in d["records"]:
    path = os.path.join(tree, r["name"].replace("\\", "/"))
    if d["result"] == 0 and r["action"] in ("replace", "add"):
        assert open(path, "rb").read() == open(os.path.join("new", r["name"].replace("\\", "/")), "rb").read(), path
    if d["result"] == 0 and r["action"] == "remove":
        assert not os.path.exists(path), path
    assert os.path.exists(os.path.join(tree, "BACKUP", r["name"].replace("\\", "/"))) == (
        d["result"] == 0 and r["backs_up"]), path
PY
  echo "ok: check and apply agree on $tree ($status)"
}
for tree in "${check_trees[@]}"; do check_then_apply "${tree%:*}" "${tree#*:}"; done
t check_unknown     33 out "readme.txt: unknown version: size 23, CRC" -- check p.exe --target trees/unknown
t check_missing     33 out "bin\\app.dat: missing; expected one of" -- check p.exe --target trees/missing

# A patch located through the registry, and one in the Windows folder: tried
# on Linux with the values and folders Windows would give.
printf '{"location": {"registry": {"root": "HKLM", "key": "Software\\\\Demo", "value": "InstallDir"}}}' >reg.json
ztx make --applier "$applier" --old v1 --new new --manifest reg.json -o reg.exe -q
cp -r v1 trees/installed
t registry_unset    40 out "would not apply: message 40:"       -- check reg.exe --target trees/v1
check_then_apply installed 0 --registry "HKLM\\Software\\Demo:InstallDir=$work/trees/installed"
ztx make --applier "$applier" --old v1 --new new --location windows -o win.exe -q
cp -r v1 trees/windows
# Linux has no Windows folder unless one is given (40); Windows has its own,
# where the patch finds none of its files (33).
if $on_windows; then
  t windows_own     33 out "would not apply: message 33:"       -- check win.exe
else
  t windows_unset   40 out "would not apply: message 40:"       -- check win.exe
fi
check_then_apply windows 0 --windows-dir "$work/trees/windows"
# Registry values a patch writes: shown decoded by info, and checked by check
# against the values given.
cat >values.json <<'JSON'
{"registry": [{"check": {"root": "HKLM", "key": "Software\\Demo", "value": "InstallDir"},
               "operations": [{"open": {"root": "HKCU", "key": "Software\\Demo"}},
                              {"set": {"name": "Version", "sz": "1.2"}},
                              {"set": {"name": "Build", "dword": 1203}}]}]}
JSON
ztx make --applier "$applier" --old v1 --new new --manifest values.json -o values.exe -q --no-verify
t info_registry     0 out "    set Build = 1203 (REG_DWORD)"     -- info values.exe
t check_no_key      41 out "open HKCU\Software\Demo: no such key (message 41)" -- \
  check values.exe --target v1 --registry 'HKLM\Software\Demo:InstallDir=C:\Demo'
t check_values      0 out "    set HKCU\Software\Demo:Version = 1.2 (REG_SZ)" -- \
  check values.exe --target v1 --registry 'HKLM\Software\Demo:InstallDir=C:\Demo' --registry 'HKCU\Software\Demo'

# docs/manifest.md: its example makes a patch, and it names every key the
# manifest knows, at every level (as the refusal of an unknown key lists them).
manifest_doc=$(dirname "$readme")/docs/manifest.md
sed -n '/^```json$/,/^```$/p' "$manifest_doc" | sed '1d;$d' >doc-example.json
mkdir -p doc-new/docs doc-new/extras
# (app.exe long enough for the example's excluded range at 216.)
head -c 300 /dev/zero | tr '\0' '2' >doc-new/app.exe; printf 'r' >doc-new/docs/readme.txt; printf 's' >doc-new/extras/skin.dat
mkdir -p doc-old; head -c 300 /dev/zero | tr '\0' '1' >doc-old/app.exe; printf 'p' >doc-old/app.pdb
t manifest_example  0 out "wrote doc.exe" -- make --applier "$applier" --old doc-old --new doc-new --manifest doc-example.json -o doc.exe --no-verify
t manifest_values   0 out "    set Blob = 0a0b0c (REG_BINARY)"   -- info doc.exe
for bad in '{"frob": 1}' '{"location": {"frob": 1}}' '{"location": {"registry": {"frob": 1}}}' \
           '{"exclude": [{"frob": 1}]}' '{"registry": [{"frob": 1}]}' \
           '{"registry": [{"check": {"root": "HKLM", "key": "A"}, "operations": [{"frob": 1}]}]}' \
           '{"registry": [{"check": {"root": "HKLM", "key": "A"}, "operations": [{"open": {"frob": 1}}]}]}' \
           '{"registry": [{"check": {"root": "HKLM", "key": "A"}, "operations": [{"set": {"frob": 1}}]}]}'; do
  printf '%s' "$bad" >bad.json
  t manifest_keys   1 err "unknown key; known here: "           -- make --applier "$applier" --old doc-old --new doc-new --manifest bad.json -o bad.exe
  for key in $(sed 's/.*known here: //; s/,//g' err.txt); do
    grep -qF "\`$key\`" "$manifest_doc" || fail "docs/manifest.md does not name the key $key ($bad)"
  done
done
# A manifest that is not what it seems: refused with the full place of the
# key, or the line and column of broken JSON.
printf '{"description": "one", "backup_folder": "OLD", "description": "two"}' >twice.json
printf '{\n  "location": {"registry": {"root": "HKLM", "key": "Software\\\\A", "key": "B"}}\n}' >twice_deep.json
printf '{\n  "description": "更新",\n  "location": tru\n}' >broken.json
printf '[{"description": "x"}]' >list.json
printf '{"location": {"registry": {"root": "HKXX", "key": "Software"}}}' >root.json
for row in "twice.json:ztx: twice.json: description: given twice; a key may appear once in an object" \
           "twice_deep.json:ztx: twice_deep.json: location.registry.key: given twice" \
           "broken.json:ztx: broken.json: line 3, column 18: not valid JSON: not a value: " \
           "list.json:ztx: list.json: a manifest is a JSON object ({\"key\": value, ...}), not a list" \
           "root.json:ztx: root.json: location.registry.root: unknown registry root HKXX (HKCR, HKCU, HKLM, HKU, HKCC)"; do
  t manifest_${row%%.json:*} 1 err "${row#*.json:}"               -- "${m[@]}" --manifest "${row%%:*}"
done
echo "ztx command line: ok"
