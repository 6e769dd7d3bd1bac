#!/usr/bin/env bash
# Builds the Debian source package (format 3.0 (quilt): the upstream tarball made from
# the working tree by scripts/debian/orig-tarball.sh, and debian/) and the binary
# packages from it the standard way (dpkg-buildpackage -us -uc), all in build-deb/, so that
# nothing is written beside the repository; then checks them with lintian.
#   scripts/debian/build-package.sh          packages in build-deb/
# DEB_BUILD_OPTIONS is passed on (CI sets nocheck: the tests ran in ./test.sh already).
# The build reads nothing outside the unpacked source and the installed Build-Depends
# (HOME points at an empty folder during it). Fails on any lintian error or warning;
# the infos that remain are overridden with their reasons in debian/.
set -euo pipefail
cd "$(dirname "$0")/../.."

source scripts/install_packages.sh
install_packages dpkg-dev debhelper lintian fakeroot xz-utils

version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
out=build-deb
rm -rf "$out"
mkdir -p "$out"
orig=$(scripts/debian/orig-tarball.sh "$out")
tree="$out/pelloran-$upstream"
tar -xf "$orig" -C "$out"
cp -a debian "$tree/"

# ccache, when the machine has it, through CMake's launcher variables (the package's
# own flags differ from the tree's build, so hits come from earlier package builds).
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD/$tree"
  CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}"
  export CCACHE_DIR
fi
# An empty home folder: the package must not depend on anything kept in the builder's.
empty_home="$(mktemp -d)"
trap 'rm -rf "$empty_home"' EXIT
(cd "$tree" && HOME="$empty_home" dpkg-buildpackage -us -uc -j"$(nproc 2>/dev/null || echo 2)")

changes=("$out"/pelloran_"$version"_*.changes)
for deb in "$out"/*.deb; do
  echo "== $(basename "$deb")"
  dpkg-deb -f "$deb" Package Version Depends Recommends Installed-Size
done
echo "== lintian -EvIi --pedantic"
# The .changes names the source package (.dsc) and the binary packages alike.
lintian -EvIi --pedantic --fail-on error,warning "${changes[@]}"
