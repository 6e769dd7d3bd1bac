#!/usr/bin/env bash
# Cross-builds for Windows (scripts/windows/build.sh) and runs the Windows tests under
# Wine: a fresh Wine prefix under the build folder, Qt's offscreen platform, Wine's own
# messages off; then the zip and the installer in fresh prefixes (acceptance.sh).
# Extra arguments go to ctest (e.g. -R os) and leave the zip and installer out.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${PELLORAN_WINDOWS_BUILD_DIR:-$root/build-windows}"
"$here/build.sh" "$build"

export PELLORAN_WINE_BUILD_DIR="$build"
export WINEPREFIX="$build/wine-test"
export WINEDEBUG=-all
export QT_QPA_PLATFORM=offscreen
rm -rf "$WINEPREFIX"
echo "== fresh Wine prefix in $WINEPREFIX"
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
# Wine ships no Arial: the metric-compatible Liberation Sans stands in, as on a desktop.
/usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d 'Liberation Sans' /f \
  >/dev/null 2>&1
/usr/lib/wine/wineserver -w
# One wineserver for the whole test run: left to itself it exits a few seconds after its
# last client, and a test starting at that moment fails with "recvmsg: Connection reset
# by peer" before it runs. Wine's own background processes (services.exe and the like)
# then live as long as the server: they are started here, away from ctest's output
# pipes, which they would otherwise hold open after the first test.
/usr/lib/wine/wineserver -p
/usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true
status=0
(cd "$build" && ctest --output-on-failure -j "${JOBS:-2}" -LE heavy "$@") || status=$?
/usr/lib/wine/wineserver -k 2>/dev/null || true

# What users download (the zip and the installer), tried in fresh prefixes; left out
# when ctest was given a selection of tests.
if (($# == 0)); then
  echo "== the zip and the installer as users get them"
  "$here/acceptance.sh" "$build" || status=1
fi
exit $status
