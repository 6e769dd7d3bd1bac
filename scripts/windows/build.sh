#!/usr/bin/env bash
# Cross-builds Pelloran for Windows (x86_64, mingw-w64) into build-windows/ (or $1):
# Pelloran.exe, pelloran-convert.exe, the converter and the tests, with every DLL and
# Qt plugin they need beside them. Installs the Windows tool packages that are missing,
# and unpacks the Windows SDK (Qt, libtiff, libjpeg-turbo, zlib, GoogleTest) into a
# cache folder: from ../shared/windows-sdk/windows-sdk.tar.xz when it is there, else
# built from Debian's source packages by build-sdk.sh (about an hour on 2 cores).
#
#   scripts/windows/build.sh [BUILD_DIR] [cmake options...]
#
# PELLORAN_WINDOWS_SDK: the SDK folder (default ~/.cache/pelloran/windows-sdk).
# PELLORAN_WINDOWS_SDK_ARCHIVE: a prebuilt SDK archive (default ../shared/windows-sdk/...).
# JOBS: parallel build jobs (default 2).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cd "$root"

PACKAGES=(
  cmake ninja-build qt6-base-dev qt6-base-dev-tools
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine64 nsis
  liblcms2-utils libjpeg-turbo-progs  # acceptance.sh: tificc and djpeg for the CMYK case
)
source "$root/scripts/install_packages.sh"
install_packages "${PACKAGES[@]}"

# The SDK: unpacked once per archive, reused afterwards.
sdk="${PELLORAN_WINDOWS_SDK:-$HOME/.cache/pelloran/windows-sdk}"
archive="${PELLORAN_WINDOWS_SDK_ARCHIVE:-$root/../shared/windows-sdk/windows-sdk.tar.xz}"
if [ -f "$archive" ]; then
  stamp="$(stat -c '%s %Y' "$archive") $(realpath "$archive")"
  if [ ! -f "$sdk/mingw.cmake" ] || [ "$(cat "$sdk/.pelloran-sdk" 2>/dev/null)" != "$stamp" ]; then
    echo "== unpacking the Windows SDK into $sdk"
    rm -rf "$sdk.new" && mkdir -p "$sdk.new"
    tar -C "$sdk.new" -xJf "$archive"
    echo "$stamp" > "$sdk.new/.pelloran-sdk"
    rm -rf "$sdk" && mv "$sdk.new" "$sdk"
  fi
elif [ ! -f "$sdk/mingw.cmake" ]; then
  echo "== no prebuilt Windows SDK; building it from Debian's sources into $sdk (about an hour)"
  "$here/build-sdk.sh" "$sdk" "${PELLORAN_WINDOWS_SDK_WORK:-$HOME/.cache/pelloran/windows-sdk-work}"
fi

# Little CMS, which the SDK lacks: Debian's own source package of lcms2, compiled by the
# build with the cross compiler (cmake/ColourManagement.cmake), as scripts/setup.sh fetches
# it for the Linux build. Without it CMYK pages keep the plain formula.
lcms2_source="${PELLORAN_LCMS2_SOURCE:-$HOME/.cache/pelloran/lcms2-source}"
if [ ! -f "$sdk/include/lcms2.h" ] && [ ! -f "$lcms2_source/src/cmsxform.c" ]; then
  if ! grep -rqs '^\(Types:.*deb-src\|deb-src\)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
      $sudo tee /etc/apt/sources.list.d/pelloran-deb-src.sources >/dev/null
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq || true
  fi
  work="$(mktemp -d)"
  if (cd "$work" && apt-get source --download-only lcms2 >/dev/null 2>&1 &&
      dpkg-source -x --no-check lcms2_*.dsc src >/dev/null 2>&1) && [ -f "$work/src/src/cmsxform.c" ]; then
    rm -rf "$lcms2_source" && mkdir -p "$(dirname "$lcms2_source")" && mv "$work/src" "$lcms2_source"
  else
    echo "build.sh: the lcms2 source package could not be fetched; CMYK pages keep the plain formula" >&2
  fi
  rm -rf "$work"
fi

BUILD_DIR="${1:-build-windows}"
shift || true
mkdir -p "$BUILD_DIR"
BUILD_DIR="$(cd "$BUILD_DIR" && pwd)"

# Everything a program of the build needs to start lies beside it: the GCC runtime, the
# SDK's libraries, Qt and the plugins Qt loads from the program's folder. The test
# discovery runs the test programs at build time, so this comes first.
gcc_dlls=(/usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++-6.dll
          /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libgcc_s_seh-1.dll
          /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll)
for f in "${gcc_dlls[@]}" "$sdk"/bin/*.dll "$sdk"/qt/bin/Qt6{Core,Gui,Widgets,Test}.dll; do
  cp -u "$f" "$BUILD_DIR/"
done
for d in platforms styles imageformats; do
  mkdir -p "$BUILD_DIR/$d"
  cp -u "$sdk/qt/plugins/$d/"*.dll "$BUILD_DIR/$d/"
done

# ccache is used when the machine has it (it is not required).
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja "${launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$sdk/mingw.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_PREFIX_PATH="$sdk/qt;$sdk" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$here/wine-run.sh" \
    -DCMAKE_BUILD_TYPE=Release -DPELLORAN_BUILD_BENCH=OFF -DPELLORAN_WERROR=ON \
    -DPELLORAN_LCMS2_SOURCE="$lcms2_source" "$@"
elif (($#)); then
  cmake -S . -B "$BUILD_DIR" -DPELLORAN_LCMS2_SOURCE="$lcms2_source" "$@" >/dev/null
fi
export PELLORAN_WINE_BUILD_DIR="$BUILD_DIR"
cmake --build "$BUILD_DIR" -j "${JOBS:-2}"
