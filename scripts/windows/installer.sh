#!/usr/bin/env bash
# Makes the Windows installer Pelloran-<version>-win64-setup.exe with NSIS (makensis)
# from the bundle that bundle.sh stages: a per-user installation under the user's
# local programs folder, a Start menu shortcut, an uninstaller, "Open with" for TIFF
# files. /S installs and uninstalls silently. Run scripts/windows/build.sh first.
#
#   scripts/windows/installer.sh [BUILD_DIR]   the installer lands in BUILD_DIR; its
#                                              path is the last line printed
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build-windows}" && pwd)"
command -v makensis >/dev/null || { echo "installer.sh: makensis is missing (Debian package nsis)" >&2; exit 1; }

"$here/bundle.sh" "$build" >/dev/null
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
# Windows' version information wants four numbers.
IFS=. read -r v1 v2 v3 v4 <<<"$version"
viversion="${v1:-0}.${v2:-0}.${v3:-0}.${v4:-0}"
stage="$build/bundle/Pelloran-${version}-win64"
out="$build/Pelloran-${version}-win64-setup.exe"

# The uninstaller removes exactly what was installed: files first, then the folders,
# deepest first (a folder the user put something into stays).
filelist="$build/bundle/installed-files.nsh"
{
  (cd "$stage" && find . -type f | sed 's|^\./||' | sort) | while IFS= read -r f; do
    printf 'Delete "$INSTDIR\\%s"\n' "${f//\//\\}"
  done
  (cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r) | while IFS= read -r d; do
    printf 'RMDir "$INSTDIR\\%s"\n' "${d//\//\\}"
  done
} > "$filelist"

rm -f "$out"
makensis -V2 -DVERSION="$version" -DVIVERSION="$viversion" -DSTAGE="$stage" -DICON="$build/windows/Pelloran.ico" -DOUTFILE="$out" -DFILELIST="$filelist" \
  "$here/installer.nsi" >&2
echo "$out"
