#!/usr/bin/env bash
# What users download, tried as they get it, under Wine in fresh prefixes:
#  1. the zip: its closure (every import of every program and library in it is in it or
#     a DLL of Windows), and a copy missing a DLL must fail that check;
#  2. the zip unpacked under a path with blanks and accents, its driver started from
#     there with TEMP under "José Núñez": a 3-page TIFF gives three JPEGs; then the same
#     with the source and output folder written with "/", relative, drive-relative;
#  3. the installer run with /S: the program, the shortcut, the uninstaller's and the
#     "Open with" registration are there, its driver converts; the uninstaller with /S
#     removes the program and the registration and keeps the user's settings.
#
#   scripts/windows/acceptance.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build-windows}" && pwd)"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH QT_QPA_PLATFORM

work="$(mktemp -d)"
cleanup() {
  for p in "$work"/prefix-*; do [ -d "$p" ] && WINEPREFIX="$p" $wineserver -k 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "acceptance: FAILED: $*" >&2; exit 1; }
count_jpegs() { find "$1" -maxdepth 1 -name "$2_[0-9]*.jpg" | wc -l; }
fresh_prefix() {
  export WINEPREFIX="$work/prefix-$1"
  $wine wineboot -i >/dev/null 2>&1 || true
  $wineserver -w
}
winpath() { printf 'Z:%s' "${1//\//\\}"; }

echo "== bundle and installer"
# The installer is made from the staged zip: one bundling serves both.
setup="$("$here/installer.sh" "$build" | tail -1)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
zip="$build/Pelloran-${version}-win64.zip"
ls -l "$zip" "$setup" | awk '{print $5, $NF}'
source="$build/Samples/Document, 3 pages.tif"
[ -f "$source" ] || fail "no sample $source"

echo "== closure of the zip"
"$here/check-closure.sh" "$zip"
mkdir "$work/broken" && (cd "$work/broken" && cmake -E tar xf "$zip")
rm "$work"/broken/*/Qt6Core.dll
if "$here/check-closure.sh" "$work/broken" >/dev/null; then fail "a zip without Qt6Core.dll passed the closure check"; fi
echo "closure: a copy without Qt6Core.dll is refused"

echo "== the zip, unpacked under a path with blanks and accents"
fresh_prefix zip
unpacked="$work/Programme für Jürgen/Ça va"
mkdir -p "$unpacked" && (cd "$unpacked" && cmake -E tar xf "$zip")
program="$(ls -d "$unpacked"/Pelloran-*-win64)"
temp="$WINEPREFIX/drive_c/users/José Núñez/Temp"
mkdir -p "$temp" "$work/in/sub" "$work/out1" "$work/out2" "$work/out3"
cp "$source" "$work/in/doc.tif" && cp "$source" "$work/in/sub/doc.tif"
status=0
(cd "$program" && TEMP='C:\users\José Núñez\Temp' $wine ./pelloran-convert.exe \
  "$(winpath "$work/out1")" "$(winpath "$work/in/doc.tif")") || status=$?
[ "$status" -eq 0 ] || fail "the unpacked driver exited $status"
[ "$(count_jpegs "$work/out1" doc)" -eq 3 ] || fail "the unpacked driver did not deliver 3 pages"
[ -z "$(ls -A "$temp")" ] || fail "the run left files in TEMP: $(ls -A "$temp")"
echo "zip: 3 pages delivered under TEMP C:\\users\\José Núñez\\Temp"

# "/" paths, a relative source and output folder, a drive-relative source.
(cd "$work/in" && TEMP='C:\users\José Núñez\Temp' $wine "$(winpath "$program/pelloran-convert.exe")" \
  "Z:$work/out2" "Z:$work/in/doc.tif" sub/doc.tif) || fail "the driver refused / and relative paths"
[ "$(count_jpegs "$work/out2" doc)" -eq 3 ] || fail "/ and relative paths: pages missing"
(cd "$work/in/sub" && TEMP='C:\users\José Núñez\Temp' $wine "$(winpath "$program/pelloran-convert.exe")" \
  ../../out3 Z:doc.tif) || fail "the driver refused a drive-relative path"
[ "$(count_jpegs "$work/out3" doc)" -eq 3 ] || fail "drive-relative path: pages missing"
echo "zip: / , relative and drive-relative paths delivered"
$wineserver -k 2>/dev/null || true

echo "== the installer, silent"
fresh_prefix setup
$wine "$(winpath "$setup")" /S || fail "the installer exited $?"
$wineserver -w
installed="$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/Programs/Pelloran' -type d | head -1)"
[ -n "$installed" ] && [ -f "$installed/pelloran-convert.exe" ] || fail "nothing installed under the local programs folder"
[ -f "$installed/Uninstall.exe" ] || fail "no uninstaller"
find "$WINEPREFIX/drive_c/users" -path '*Start Menu/Programs/Pelloran.lnk' | grep -q . || fail "no Start menu shortcut"
reg_has() { $wine reg query "$1" ${2:+/v "$2"} >/dev/null 2>&1; }
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pelloran'
reg_has "$uninstall_key" UninstallString || fail "the uninstaller is not registered"
reg_has 'HKCU\Software\Classes\Applications\Pelloran.exe\SupportedTypes' .tif || fail "no Open with for .tif"
reg_has 'HKCU\Software\Classes\.tiff\OpenWithProgids' Quillmere.Pelloran.tiff || fail "no Open with for .tiff"
if $wine reg query 'HKCU\Software\Classes\.tif' /ve 2>/dev/null | grep -qi pelloran; then
  fail "the installer took over the default program of .tif"
fi
mkdir -p "$work/out4"
(cd "$work/in" && $wine "$(winpath "$installed/pelloran-convert.exe")" "$(winpath "$work/out4")" doc.tif) ||
  fail "the installed driver exited $?"
[ "$(count_jpegs "$work/out4" doc)" -eq 3 ] || fail "the installed driver did not deliver 3 pages"
echo "installer: installed, registered, 3 pages delivered"
settings='HKCU\Software\VB and VBA Program Settings\Quillmere\Pelloran'
$wine reg add "$settings" /v Text1 /d 'C:\out\' /f >/dev/null 2>&1
$wine "$(winpath "$installed/Uninstall.exe")" /S || fail "the uninstaller exited $?"
$wineserver -w
[ ! -e "$installed" ] || fail "the uninstaller left $(find "$installed" | head -5)"
! reg_has "$uninstall_key" || fail "the uninstaller's registration is still there"
! reg_has 'HKCU\Software\Classes\Applications\Pelloran.exe' || fail "Open with is still registered"
! reg_has 'HKCU\Software\Classes\.tif\OpenWithProgids' Quillmere.Pelloran.tiff || fail "Open with .tif is still there"
! find "$WINEPREFIX/drive_c/users" -path '*Start Menu/Programs/Pelloran.lnk' | grep -q . || fail "the shortcut is still there"
reg_has "$settings" Text1 || fail "the uninstaller removed the user's settings"
echo "installer: uninstalled silently, settings kept"
echo "acceptance: all passed"
