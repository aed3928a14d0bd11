#!/usr/bin/env bash
# Runs a Windows program under Wine: the project's own prefix, no debug noise,
# and the Traditional Chinese locale, so that the ANSI code page is 950 (Big5).
# With --console first, a console program (ztx.exe): no X display is started.
# With --stop alone, ends the prefix's Wine server and what it still runs: a
# server started without a display would keep later programs from showing a
# window. With --persist alone, starts a server that outlives its programs
# until --stop: a new server begins as Windows does after a restart, so a test
# whose runs depend on each other keeps one for its whole length.
set -euo pipefail
console=false
if [ "${1:-}" = "--console" ]; then console=true; shift; fi
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${ZTX_WINEPREFIX:-$root/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export LANG=zh_TW.UTF-8 LC_ALL=zh_TW.UTF-8
# No Mono or Gecko installer prompts when the prefix is made; and no debugger
# for a program that crashes: it ends, with its status, instead of waiting
# for one that nobody attends.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"
mkdir -p "$WINEPREFIX"
if [ "${1:-}" = "--stop" ]; then exec /usr/lib/wine/wineserver -k; fi
if [ "${1:-}" = "--persist" ]; then
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  exec /usr/lib/wine/wineserver -p
fi
# Windows programs with a window need an X display: a virtual one when there is none.
if [ -z "${DISPLAY:-}" ] && ! $console; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" /usr/lib/wine/wine64 "$@"
fi
exec /usr/lib/wine/wine64 "$@"
