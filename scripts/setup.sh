#!/usr/bin/env bash
# Shared set-up for run.sh and test.sh: install the Debian packages that are missing,
# then configure and build into build/ (or the folder given as $1). Safe to run again:
# it installs nothing and rebuilds nothing when everything is up to date.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  cmake g++ make pkgconf
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # the icons are drawn from SVG at build time (packaging/make_icons)
  qt6-svg-dev
  libtiff-dev libtiff-tools libjpeg62-turbo-dev zlib1g-dev
  # colour management (ICC profiles) in the converter
  liblcms2-dev
  libgtest-dev
  fonts-liberation
  # test-only: an independent decoder to check the converter's output against
  imagemagick
  # benchmark-only
  graphicsmagick libvips-dev time
  # install checks (desktop entry, AppStream) and the Debian package (dpkg-shlibdeps)
  desktop-file-utils appstream dpkg-dev
  # test-only: two driver workers side by side under GNU parallel
  parallel
)

source scripts/install_packages.sh
install_packages "${PACKAGES[@]}"

# The tools link Little CMS statically, but Debian ships no liblcms2.a: its source package
# (the same release as liblcms2-dev) is fetched once and compiled by the build
# (cmake/ColourManagement.cmake), which is told where it is. Without it the tools link the
# shared libraries, and the configuration says so with a warning. (The Debian package
# needs none of this: its tools link Debian's shared libraries; debian/rules.)
lcms2_source="${PELLORAN_LCMS2_SOURCE:-$HOME/.cache/pelloran/lcms2-source}"
fetch_lcms2_source() {
  local dest="$lcms2_source"
  [ -f "$dest/src/cmsxform.c" ] && return 0
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  if ! grep -rqs '^\(Types:.*deb-src\|deb-src\)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    # The installed release's own sources (bookworm, trixie), so that the archive matches
    # the installed liblcms2-dev.
    local release
    release=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$release" "$release" |
      $sudo tee /etc/apt/sources.list.d/pelloran-deb-src.sources >/dev/null
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  fi
  local work
  work="$(mktemp -d)"
  if (cd "$work" && apt-get source --download-only lcms2 >/dev/null 2>&1 &&
      dpkg-source -x --no-check lcms2_*.dsc src >/dev/null 2>&1) && [ -f "$work/src/src/cmsxform.c" ]; then
    mkdir -p "$(dirname "$dest")"
    rm -rf "$dest" && mv "$work/src" "$dest"
  else
    echo "setup: the lcms2 source package could not be fetched; the tools link shared libraries" >&2
  fi
  rm -rf "$work"
}
fetch_lcms2_source

BUILD_DIR="${1:-build}"
shift || true
JOBS="$(nproc 2>/dev/null || echo 2)"
# ccache is used when the machine has it (it is not required).
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# A configure that failed leaves a cache without a build system: configure again.
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ] || [ ! -f "$BUILD_DIR/Makefile" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DPELLORAN_LCMS2_SOURCE="$lcms2_source" "$@"
elif (($#)); then
  cmake -S . -B "$BUILD_DIR" "$@" >/dev/null
fi
cmake --build "$BUILD_DIR" -j "$JOBS"
