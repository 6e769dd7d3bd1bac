#!/usr/bin/env bash
# Shared set-up for run.sh and test.sh: install the Debian packages that are missing,
# then configure and build into build/ (or the folder given as $1). Safe to run again:
# it installs nothing and rebuilds nothing when everything is up to date.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libtiff-dev libtiff-tools libjpeg62-turbo-dev zlib1g-dev
  libgtest-dev
  fonts-liberation
  # test-only: an independent decoder to check the converter's output against
  imagemagick
  # benchmark-only
  graphicsmagick libvips-dev
  # install checks (desktop entry, AppStream) and the Debian package (dpkg-shlibdeps)
  desktop-file-utils appstream dpkg-dev
  # test-only: two driver workers side by side under GNU parallel
  parallel
)

source scripts/install_packages.sh
install_packages "${PACKAGES[@]}"

BUILD_DIR="${1:-build}"
shift || true
JOBS="$(nproc 2>/dev/null || echo 2)"
# ccache is used when the machine has it (it is not required).
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@"
elif (($#)); then
  cmake -S . -B "$BUILD_DIR" "$@" >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$JOBS"
