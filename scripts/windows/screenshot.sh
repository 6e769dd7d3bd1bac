#!/usr/bin/env bash
# Starts the bundled Pelloran.exe on a clean Wine prefix under Xvfb with Qt's windows
# platform plugin and saves a picture of its main window (docs/screenshot-windows.png by
# default). Needs xvfb, x11-apps (xwd) and imagemagick; run scripts/windows/bundle.sh first.
#
#   scripts/windows/screenshot.sh [BUILD_DIR] [OUTPUT.png]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build-windows}" && pwd)"
out="$(realpath -m "${2:-$root/docs/screenshot-windows.png}")"
zip="$(ls "$build"/Pelloran-*-win64.zip | head -1)"
work="$(mktemp -d)"
trap 'WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
      [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display"
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
# Wine ships no Arial: the metric-compatible Liberation Sans stands in, as on a desktop.
/usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d 'Liberation Sans' /f >/dev/null 2>&1
/usr/lib/wine/wineserver -w
program="$(ls -d "$work"/Pelloran-*-win64)"
(cd "$program" && exec /usr/lib/wine/wine64 Pelloran.exe) >/dev/null 2>&1 &
window=""
for _ in $(seq 1 120); do
  window="$(xwininfo -root -tree 2>/dev/null | awk '/"Pelloran": \(/ {print $1; exit}')"
  [ -n "$window" ] && break
  sleep 1
done
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 3  # let the first paint finish
xwd -silent -id "$window" | convert xwd:- "$out"
echo "$out"
