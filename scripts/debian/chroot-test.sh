#!/usr/bin/env bash
# Installs the built packages into a fresh minimal Debian (debootstrap, minbase; 12
# "bookworm" unless another release is named) and uses them as a user would:
#   1. pelloran-cli alone (a server): no GUI library comes with it; the tools are in
#      /usr/libexec/pelloran on Debian's own libraries; an ordinary user converts the
#      installed samples with the installed pelloran-convert;
#   2. pelloran on top: the window starts under xvfb-run and shows its main window;
#   3. both purged with their dependencies: nothing of them is left on the system;
#   4. the package's autopkgtest (debian/tests/): both installed again with the tests'
#      own dependencies, every test run as an ordinary user.
#   scripts/debian/chroot-test.sh [folder with the .deb files] [release]
#   (defaults build-deb/ and bookworm; trixie for Debian 13)
# Needs root and Debian's package registry (deb.debian.org or $DEBIAN_MIRROR); exits 77
# (skipped) when the registry cannot be reached.
set -euo pipefail
cd "$(dirname "$0")/../.."
debs="$(cd "${1:-build-deb}" && pwd)"
suite="${2:-bookworm}"
tests="$PWD/debian/tests"
mirror="${DEBIAN_MIRROR:-http://deb.debian.org/debian}"
[ "$(id -u)" -eq 0 ] || { echo "chroot-test: needs root (debootstrap, chroot)"; exit 1; }
ls "$debs"/pelloran_*.deb "$debs"/pelloran-cli_*.deb >/dev/null

source scripts/install_packages.sh
install_packages debootstrap curl ca-certificates
if ! curl -fsS -o /dev/null --max-time 20 "$mirror/dists/$suite/Release"; then
  echo "skipped: $mirror cannot be reached"
  exit 77
fi

source scripts/debian/chroot-scratch.sh
chroot_scratch chroot-test
as_user() { chroot "$root" su - tester -c "$1"; }

chroot_debootstrap
# The test's own tools (not part of what is checked): the X server for the window and a
# window lister to see it.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  xvfb xauth x11-utils >/dev/null
in_root useradd -m tester
echo "$(in_root dpkg-query -W | wc -l) packages before ours"

# Everything outside the places that change anyway, to compare after the purge.
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./var/lib/dpkg \
     -o -path ./var/lib/apt -o -path ./var/cache -o -path ./var/log -o -path ./home \
     -o -path ./run -o -path ./root \) -prune -o -print | sort)
}
before="$work/before"
snapshot >"$before"

step "pelloran-cli alone (a server)"
cp "$debs"/pelloran-cli_*.deb "$debs"/pelloran_*.deb "$root/tmp/"
in_root dpkg-query -W -f '${Package}\n' | sort >"$before.packages"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  /tmp/$(basename "$debs"/pelloran-cli_*.deb) >/dev/null
added=$(in_root dpkg-query -W -f '${Package}\n' | sort | comm -13 "$before.packages" -)
echo "pelloran-cli brought $(echo "$added" | wc -l) packages: $(echo $added)"
gui=$(echo "$added" | grep -E '^libqt6(gui|widgets|dbus)|^libx|^libgl1|^libglx|^libopengl|^libegl|^libwayland|^libfontconfig|^libfreetype' || true)
[ -z "$gui" ] || fail "pelloran-cli pulled in GUI libraries: $gui"
echo "no GUI library among them"
in_root ldd /usr/bin/pelloran-convert | grep -E 'Qt6|not found' || true
# The tools: once, in /usr/libexec/pelloran, on the system's libtiff, libjpeg and lcms2.
for tool in page2jpeg pagesplit; do
  [ -x "$root/usr/libexec/pelloran/$tool" ] || fail "no /usr/libexec/pelloran/$tool"
  libs=$(in_root ldd "/usr/libexec/pelloran/$tool")
  echo "$libs" | grep -q 'not found' && fail "$tool: $libs"
  for lib in libtiff libjpeg; do
    echo "$libs" | grep -q "$lib\.so" || fail "$tool does not load the system's $lib"
  done
  echo "/usr/libexec/pelloran/$tool: $(stat -c %s "$root/usr/libexec/pelloran/$tool") bytes," \
    "$(echo "$libs" | grep -c '=>') shared libraries"
done
in_root ldd /usr/libexec/pelloran/page2jpeg | grep -q 'liblcms2\.so' ||
  fail "the converter does not load liblcms2 (no colour management)"
as_user 'pelloran-convert --version | head -n 2'
as_user 'mkdir out && pelloran-convert out /usr/share/pelloran/Samples/*.tif; echo "exit status $?"' |
  tee "$root/tmp/convert.txt"
grep -qx 'exit status 0' "$root/tmp/convert.txt" || fail "pelloran-convert did not exit 0"
jpegs=$(as_user 'ls out/*.jpg | wc -l')
echo "$jpegs JPEG files in ~tester/out:"
as_user 'ls -l out'
grep -q "^$jpegs pages delivered, 0 not delivered\$" "$root/tmp/convert.txt" || fail "summary line"
left=$(find "$root/tmp" -maxdepth 2 -name 'pelloran-run-*' | wc -l)
[ "$left" -eq 0 ] || fail "$left run folders left in /tmp"
echo "no run folder left in /tmp"

step "pelloran (the window) under xvfb-run"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  /tmp/$(basename "$debs"/pelloran_*.deb) >/dev/null
echo "$(in_root dpkg-query -W | wc -l) packages with both"
# The window: the autopkgtest's own script (debian/tests/window-installed).
cp "$tests/window-installed" "$root/tmp/window-installed"
as_user 'mkdir -p window && AUTOPKGTEST_TMP=$HOME/window sh /tmp/window-installed' ||
  fail "window-installed"
as_user 'ls -a .config/Quillmere 2>/dev/null || true'

step "purge"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq --autoremove pelloran pelloran-cli \
  >/dev/null
remaining=$(in_root dpkg-query -W -f '${Package} ${db:Status-Abbrev}\n' | grep -E '^pelloran' || true)
[ -z "$remaining" ] || fail "still known to dpkg: $remaining"
# Libraries that came in with ours but that apt's autoremove keeps after the purge (on
# Debian 13 libidn2-0 and libunistring5, which came with pelloran's dependencies): not
# ours; named, then purged, so that the comparison below sees only what ours leave.
kept=$(in_root dpkg-query -W -f '${Package}\n' | sort | comm -13 "$before.packages" -)
if [ -n "$kept" ]; then
  echo "kept by apt after the purge (dependencies that came with ours): $(echo $kept)"
  in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq $kept >/dev/null
fi
snapshot >"$before.after"
if ! diff "$before" "$before.after"; then
  fail "the system differs from before the installation (above)"
fi
echo "purged: no file outside /home, /tmp and the package manager's own records differs from before"
echo "$(in_root dpkg-query -W | wc -l) packages after the purge"

step "autopkgtest (debian/tests) on $suite"
# Each test's Depends, without our own packages, which come from the folder given.
deps=$(sed -n 's/^Depends://p' "$tests/control" | tr ',' '\n' | sed 's/^ *//; s/ *$//' |
  grep -v '^pelloran' | sort -u)
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  /tmp/$(basename "$debs"/pelloran-cli_*.deb) /tmp/$(basename "$debs"/pelloran_*.deb) $deps \
  >/dev/null
for test in $(sed -n 's/^Tests://p' "$tests/control"); do
  cp "$tests/$test" "$root/tmp/$test"
  echo "-- $test"
  as_user "rm -rf t && mkdir t && AUTOPKGTEST_TMP=\$HOME/t sh /tmp/$test" || fail "autopkgtest $test"
done
echo
echo "chroot test passed ($suite)"
