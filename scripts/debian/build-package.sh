#!/usr/bin/env bash
# Builds the Debian packages the standard way (dpkg-buildpackage -us -uc -b) from a clean
# copy of the working tree in build-deb/, so that nothing is written beside the
# repository, then checks them with lintian.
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

out=build-deb
rm -rf "$out"
mkdir -p "$out/pelloran-$version"
# The tracked and new files of the working tree, without build folders or ignored files.
git ls-files -z --cached --others --exclude-standard |
  (cd . && xargs -0 cp --parents -t "$out/pelloran-$version")

(cd "$out/pelloran-$version" && dpkg-buildpackage -us -uc -b -j"$(nproc 2>/dev/null || echo 2)")

changes=("$out"/pelloran_"$version"_*.changes)
for deb in "$out"/*.deb; do
  echo "== $(basename "$deb")"
  dpkg-deb -f "$deb" Package Version Depends Recommends Built-Using
done
echo "== lintian -EvIi --pedantic"
lintian -EvIi --pedantic --fail-on error,warning "${changes[@]}"
