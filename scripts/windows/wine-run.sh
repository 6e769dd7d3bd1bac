#!/usr/bin/env bash
# Runs one Windows program of the build under Wine: quiet, in the build's own Wine
# prefix unless WINEPREFIX names another, with the build folder on the program search
# path (the DLLs lie there). CMake uses it as the emulator of the cross-build, for the
# test discovery at build time and for ctest.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${PELLORAN_WINE_BUILD_DIR:-$(cd "$here/../.." && pwd)/build-windows}"
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# Wine's drive Z: is the root folder.
export WINEPATH="Z:${build//\//\\}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec /usr/lib/wine/wine64 "$@"
