#!/usr/bin/env bash
# Builds the Windows (x86_64, mingw-w64) SDK of the Windows build from Debian bookworm's
# own source packages: Qt 6.4.2 (qtbase: Core, Gui, Widgets, Test; platform plugins
# windows, offscreen, minimal), libtiff 4.5.0 (zlib, JPEG, old-style JPEG; DLL, static
# archive and tools), libjpeg-turbo 2.1.5 (SIMD), zlib 1.2.13 and GoogleTest 1.12.1. About
# an hour on 2 cores, mostly Qt. Layout: PREFIX/{bin,include,lib} for the libraries,
# PREFIX/qt for Qt, PREFIX/mingw.cmake the toolchain file (it finds both wherever PREFIX is).
#
#   scripts/windows/build-sdk.sh PREFIX [WORKDIR]
#
# Installs what it needs with apt-get, and adds deb-src entries for bookworm when the
# system has none.
set -euo pipefail
prefix=$(realpath -m "${1:?usage: build-sdk.sh PREFIX [WORKDIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$prefix" "$work"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if ! grep -rqs '^\(Types:.*deb-src\|deb-src\)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
    $SUDO tee /etc/apt/sources.list.d/pelloran-deb-src.sources >/dev/null
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools nasm ninja-build cmake \
  dpkg-dev qt6-base-dev qt6-base-dev-tools

cd "$work"
tc=$work/mingw.cmake
cat > "$tc" <<TC
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TC
# The installed toolchain file finds the SDK wherever it is unpacked.
sed 's|set(CMAKE_FIND_ROOT_PATH .*|set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/qt)|' \
  "$tc" > "$prefix/mingw.cmake"

for p in zlib libjpeg-turbo tiff googletest qt6-base; do
  ls ${p}_*.dsc >/dev/null 2>&1 || apt-get source --download-only "$p" >/dev/null
done
for d in *.dsc; do dpkg-source -x --no-check "$d" >/dev/null 2>&1 || true; done
zsrc=$(ls -d zlib-*/ | head -1); jsrc=$(ls -d libjpeg-turbo-*/ | head -1)
tsrc=$(ls -d tiff-*/ | head -1); gsrc=$(ls -d googletest-*/ | head -1)
qsrc=$(ls -d qtbase-everywhere-src-*/ | head -1)
jobs=${JOBS:-$(nproc)}
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix")

# zlib: Debian's source lacks the Windows resource file its CMake build compiles.
mkdir -p "$zsrc/win32"
[ -s "$zsrc/win32/zlib1.rc" ] ||
  printf '#include <winver.h>\n1 VERSIONINFO\nFILEVERSION 1,2,13,0\nPRODUCTVERSION 1,2,13,0\nBEGIN\nEND\n' > "$zsrc/win32/zlib1.rc"
cmake -S "$zsrc" -B b-zlib "${common[@]}" >/dev/null && ninja -C b-zlib -j"$jobs" install >/dev/null

cmake -S "$jsrc" -B b-jpeg "${common[@]}" -DENABLE_SHARED=ON -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF >/dev/null
ninja -C b-jpeg -j"$jobs" install >/dev/null

tiffopts=(-Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dwebp=OFF -Dzstd=OFF -Dlzma=OFF -Djbig=OFF
          -Dlerc=OFF -Dlibdeflate=OFF -Dcxx=OFF -DZLIB_INCLUDE_DIR="$prefix/include"
          -DJPEG_INCLUDE_DIR="$prefix/include")
cmake -S "$tsrc" -B b-tiff "${common[@]}" "${tiffopts[@]}" -Dtiff-tools=ON \
  -DZLIB_LIBRARY="$prefix/lib/libzlib.dll.a" -DJPEG_LIBRARY="$prefix/lib/libjpeg.dll.a" >/dev/null
ninja -C b-tiff -j"$jobs" install >/dev/null
# A static libtiff as well, for the tools that must run without DLLs beside them.
cmake -S "$tsrc" -B b-tiff-static "${common[@]}" "${tiffopts[@]}" -Dtiff-tools=OFF -DBUILD_SHARED_LIBS=OFF \
  -DZLIB_LIBRARY="$prefix/lib/libzlibstatic.a" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" >/dev/null
ninja -C b-tiff-static -j"$jobs" libtiff/libtiff.a >/dev/null
cp b-tiff-static/libtiff/libtiff.a "$prefix/lib/libtiff.a"

cmake -S "$gsrc" -B b-gtest "${common[@]}" -DBUILD_SHARED_LIBS=OFF >/dev/null
ninja -C b-gtest -j"$jobs" install >/dev/null

# Qt 6.4.2's Windows platform plugin does not compile without OpenGL unless this guard is added.
sed -i '/static inline bool isSoftwareGl/,/^}/ s/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
  "$qsrc/src/plugins/platforms/windows/qwindowswindow.cpp"
# The dfsg source has no wintab headers, so tablet events are off. Qt's bundled
# third-party libraries (pcre2, zlib, png, freetype, harfbuzz, double-conversion) are used.
cmake -S "$qsrc" -B b-qt "${common[@]}" -DCMAKE_INSTALL_PREFIX="$prefix/qt" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_opengl=OFF \
  -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF \
  -DFEATURE_tabletevent=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_doubleconversion=OFF >/dev/null
ninja -C b-qt -j"$jobs" >/dev/null && ninja -C b-qt install >/dev/null
echo "Windows SDK in $prefix"
