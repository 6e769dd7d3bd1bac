#!/usr/bin/env bash
# Builds the Debian packages the standard way (dpkg-buildpackage -us -uc -b) from a clean
# copy of the working tree in build-deb/, so that nothing is written beside the
# repository, then checks them and the source package with lintian.
#   scripts/debian/build-package.sh          packages in build-deb/
# DEB_BUILD_OPTIONS is passed on (CI sets nocheck: the tests ran in ./test.sh already).
# Fails on any lintian error or warning; infos are printed and each remaining one is
# overridden with its reason in debian/.
set -euo pipefail
cd "$(dirname "$0")/../.."

source scripts/install_packages.sh
install_packages dpkg-dev debhelper lintian fakeroot

version=$(dpkg-parsechangelog -S Version)
project=$(sed -n 's/^project(Pelloran VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "${version%%-*}" = "$project" ] ||
  { echo "debian/changelog is at $version, CMakeLists.txt at $project"; exit 1; }

# Little CMS is compiled into the tools from Debian's source package, which
# scripts/setup.sh fetches (apt-get source lcms2); the package build reads it there.
export PELLORAN_LCMS2_SOURCE="${PELLORAN_LCMS2_SOURCE:-$HOME/.cache/pelloran/lcms2-source}"
[ -f "$PELLORAN_LCMS2_SOURCE/debian/changelog" ] ||
  { echo "no lcms2 source package in $PELLORAN_LCMS2_SOURCE: run scripts/setup.sh first"; exit 1; }

out=build-deb
rm -rf "$out"
mkdir -p "$out/pelloran-$version"
# The tracked and new files of the working tree, without build folders or ignored files.
git ls-files -z --cached --others --exclude-standard |
  (cd . && xargs -0 cp --parents -t "$out/pelloran-$version")

# ccache, when the machine has it, through CMake's launcher variables (the package's
# own flags differ from the tree's build, so hits come from earlier package builds).
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$PWD/$out/pelloran-$version"
fi
(cd "$out/pelloran-$version" && dpkg-buildpackage -us -uc -b -j"$(nproc 2>/dev/null || echo 2)")

# The source package too, from a second clean copy, so that lintian sees debian/ itself
# (copyright, rules, overrides).
mkdir -p "$out/source/pelloran-$version"
git ls-files -z --cached --others --exclude-standard |
  xargs -0 cp --parents -t "$out/source/pelloran-$version"
(cd "$out/source" && dpkg-source -b "pelloran-$version" >/dev/null)

changes=("$out"/pelloran_"$version"_*.changes)
for deb in "$out"/*.deb; do
  echo "== $(basename "$deb")"
  dpkg-deb -f "$deb" Package Version Depends Recommends Built-Using
done
echo "== lintian -EvIi --pedantic"
lintian -EvIi --pedantic --fail-on error,warning "${changes[@]}" "$out/source/pelloran_$version.dsc"
