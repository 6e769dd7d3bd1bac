#!/usr/bin/env bash
# Packs the Windows build into Pelloran-<version>-win64.zip: the window program and the
# driver, the Qt DLLs and the plugins they load, the GCC runtime, and the folders the
# program reads beside itself (Samples, Splash, x, HAND-M.CUR) when the build has them.
# Run scripts/windows/build.sh first.
#
#   scripts/windows/bundle.sh [BUILD_DIR]     the zip lands in BUILD_DIR
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../../build-windows}" && pwd)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
name="Pelloran-${version}-win64"
stage="$build/bundle/$name"
rm -rf "$build/bundle" && mkdir -p "$stage"
cp "$build/Pelloran.exe" "$build/pelloran-convert.exe" "$stage/"
cp "$build"/Qt6{Core,Gui,Widgets}.dll "$build"/lib{stdc++-6,gcc_s_seh-1,winpthread-1}.dll "$stage/"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/imageformats"
cp "$build/platforms/qwindows.dll" "$build/platforms/qoffscreen.dll" "$stage/platforms/"
cp "$build/styles/"*.dll "$stage/styles/"
cp "$build/imageformats/"*.dll "$stage/imageformats/"
for extra in Samples Splash x HAND-M.CUR; do
  if [ -e "$build/$extra" ]; then cp -r "$build/$extra" "$stage/"; fi
done
rm -f "$build/$name.zip"
(cd "$build/bundle" && cmake -E tar cf "$build/$name.zip" --format=zip "$name")
echo "$build/$name.zip"
