#!/bin/sh
# Runs a Windows test program under Wine on a private Xvfb; the Wine prefix lives in the build tree.
# Usage: run_under_wine.sh program.exe wine-prefix-dir
set -eu
exe=$1
export WINEPREFIX=$2
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
xvfb=""
cleanup() {
    wineserver -k 2>/dev/null || true
    if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Xvfb picks a free display and writes its number once it is ready.
Xvfb -displayfd 5 -nolisten tcp -screen 0 1280x1024x24 5>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
i=0
while [ ! -s "$work/display" ]; do
    i=$((i + 1))
    if [ "$i" -gt 200 ]; then echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; fi
    sleep 0.05
done
export DISPLAY=":$(head -n1 "$work/display")"

# The first run makes the prefix (some seconds); later runs reuse it.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
fi
wine "$exe"
