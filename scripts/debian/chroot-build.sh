#!/usr/bin/env bash
# Builds the source package in a fresh minimal Debian of the release named (debootstrap,
# minbase) that has nothing but build-essential and the package's own Build-Depends
# (apt-get build-dep), as an ordinary user with an empty home folder; then runs that
# release's lintian on the result and fails on any error or warning, or on a compiler
# warning in the build log.
#   scripts/debian/chroot-build.sh [release] [folder]   (defaults trixie, build-deb-<release>/)
# DEB_BUILD_OPTIONS is passed on: CI builds with nocheck once the suite has run on the
# host. The source package, the binary packages, the build log and lintian's report are
# left in the folder. Needs root and Debian's package registry (deb.debian.org or
# $DEBIAN_MIRROR); exits 77 (skipped) when the registry cannot be reached.
set -euo pipefail
cd "$(dirname "$0")/../.."
suite="${1:-trixie}"
out="${2:-build-deb-$suite}"
mirror="${DEBIAN_MIRROR:-http://deb.debian.org/debian}"
[ "$(id -u)" -eq 0 ] || { echo "chroot-build: needs root (debootstrap, chroot)"; exit 1; }

source scripts/install_packages.sh
install_packages debootstrap curl ca-certificates dpkg-dev xz-utils
if ! curl -fsS -o /dev/null --max-time 20 "$mirror/dists/$suite/Release"; then
  echo "skipped: $mirror cannot be reached"
  exit 77
fi

rm -rf "$out"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
source scripts/debian/chroot-scratch.sh
chroot_scratch chroot-build

step "source package"
version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
orig=$(scripts/debian/orig-tarball.sh "$work")
tar -xf "$orig" -C "$work"
cp -a debian "$work/pelloran-$upstream/"
(cd "$work" && dpkg-source -b "pelloran-$upstream" >/dev/null && rm -rf "pelloran-$upstream")
ls "$work"

start=$(date +%s)
chroot_debootstrap
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  build-essential dpkg-dev fakeroot >/dev/null
in_root useradd -m builder
mkdir "$root/build"
cp "$work"/pelloran_* "$root/build/"
chown -R --reference="$root/home/builder" "$root/build"
in_root su builder -c "cd /build && dpkg-source -x pelloran_$version.dsc src >/dev/null"
step "apt-get build-dep (Build-Depends only)"
in_root env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq --no-install-recommends \
  /build/src >/dev/null
echo "$(in_root dpkg-query -W | wc -l) packages; $(( $(date +%s) - start )) s for the chroot"
in_root dpkg-query -W -f '${Package} ${Version}\n' gcc g++ cmake qt6-base-dev libtiff-dev \
  liblcms2-dev libjpeg62-turbo-dev debhelper 2>/dev/null | sed 's/^/  /'

step "dpkg-buildpackage on $suite (DEB_BUILD_OPTIONS='${DEB_BUILD_OPTIONS:-}')"
start=$(date +%s)
# An ordinary user whose home holds nothing: the build must need nothing from it.
options="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc 2>/dev/null || echo 2)"
status=0
in_root su builder -c "cd /build/src && HOME=/home/builder DEB_BUILD_OPTIONS='$options' \
  dpkg-buildpackage -us -uc" >"$out/build.log" 2>&1 || status=$?
echo "$(( $(date +%s) - start )) s"
[ "$status" -eq 0 ] || { tail -60 "$out/build.log"; fail "dpkg-buildpackage exited $status"; }
grep -E '(Test #|tests passed|tests failed)' "$out/build.log" | tail -3 || true
# The compiler's and the linker's warnings on our code (the release's GCC, Debian's flags):
# "file:line:column: warning:" and "ld: warning:".
if grep -E '^[^ :]+:[0-9]+:[0-9]+: warning: |(^|/)ld: warning: ' "$out/build.log" \
    >"$out/warnings.txt"; then
  head -40 "$out/warnings.txt"
  fail "$(wc -l <"$out/warnings.txt") compiler warnings on $suite (build.log)"
fi
echo "no compiler warning"
cp "$root/build/"*.deb "$root/build/"*.changes "$root/build/"*.dsc "$root/build/"*.debian.tar.* \
  "$root/build/"*.orig.tar.* "$root/build/"*.buildinfo "$out/"
for deb in "$out"/*.deb; do
  echo "-- $(basename "$deb")"
  dpkg-deb -f "$deb" Package Version Depends Installed-Size | sed 's/^/  /'
done

step "lintian -EvIi --pedantic ($suite)"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  lintian >/dev/null
in_root su builder -c "cd /build && lintian -EvIi --pedantic --fail-on error,warning \
  pelloran_${version}_*.changes" | tee "$out/lintian.txt"
echo "lintian version $(in_root lintian --version)"
echo
echo "chroot build passed ($suite): $out"
