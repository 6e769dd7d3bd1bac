#!/usr/bin/env bash
# What users download, tried as they get it, under Wine in fresh prefixes:
#  1. the zip: its closure (every import of every program and library in it is in it or
#     a DLL of Windows), and a copy missing a DLL must fail that check;
#  2. the zip unpacked under a path with blanks and accents, its driver started from
#     there with TEMP under "José Núñez": a 3-page TIFF gives three JPEGs; then the same
#     with the source and output folder written with "/", relative, drive-relative;
#     TEMP is set where Wine reads it for a Windows program: HKCU\Environment (Wine does
#     not take it from the Unix environment). A TEMP that is not there is refused, naming
#     it; TEMP "%WINDIR%" (a variable that exists) and a TEMP of 216 characters deliver
#     every page, one of 262 is refused at step 102; a --files-from list in UTF-16 with a
#     byte-order mark is read; a CMYK page with an ICC profile gives the pixels of
#     a colour-managed decode (tificc);
#  3. the installer run with /S: the program, the shortcut, the uninstaller's and the
#     "Open with" registration are there, its driver converts; a silent upgrade and a
#     silent uninstall while the installed driver runs exit non-zero and change nothing;
#     the uninstaller with /S removes the program, the registration and the keys it made,
#     and keeps the user's settings.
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
reg_has() { $wine reg query "$1" ${2:+/v "$2"} >/dev/null 2>&1; }
# TEMP (and TMP) of the Windows programs started from now on in this prefix.
set_temp() {
  $wine reg add 'HKCU\Environment' /v TEMP /d "$1" /f >/dev/null 2>&1
  $wine reg add 'HKCU\Environment' /v TMP /d "$1" /f >/dev/null 2>&1
  $wineserver -w
}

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
unset TEMP TMP
# Wine gives a Windows program the TEMP of the registry: one that is not there is
# refused, and the refusal names it.
set_temp 'C:\no such temp'
status=0
err="$(cd "$program" && $wine ./pelloran-convert.exe "$(winpath "$work/out1")" \
  "$(winpath "$work/in/doc.tif")" 2>&1 >/dev/null)" || status=$?
[ "$status" -ne 0 ] || fail "the driver converted with TEMP C:\\no such temp"
grep -qF 'C:\no such temp' <<<"$err" || fail "the refusal of TEMP does not name it: $err"
echo "zip: TEMP C:\\no such temp refused, naming it"
set_temp 'C:\users\José Núñez\Temp'
status=0
(cd "$program" && $wine ./pelloran-convert.exe \
  "$(winpath "$work/out1")" "$(winpath "$work/in/doc.tif")") || status=$?
[ "$status" -eq 0 ] || fail "the unpacked driver exited $status"
[ "$(count_jpegs "$work/out1" doc)" -eq 3 ] || fail "the unpacked driver did not deliver 3 pages"
[ -z "$(ls -A "$temp")" ] || fail "the run left files in TEMP: $(ls -A "$temp")"
echo "zip: 3 pages delivered under TEMP C:\\users\\José Núñez\\Temp"

# "/" paths, a relative source and output folder, a drive-relative source.
(cd "$work/in" && $wine "$(winpath "$program/pelloran-convert.exe")" \
  "Z:$work/out2" "Z:$work/in/doc.tif" sub/doc.tif) || fail "the driver refused / and relative paths"
[ "$(count_jpegs "$work/out2" doc)" -eq 3 ] || fail "/ and relative paths: pages missing"
(cd "$work/in/sub" && $wine "$(winpath "$program/pelloran-convert.exe")" \
  ../../out3 Z:doc.tif) || fail "the driver refused a drive-relative path"
[ "$(count_jpegs "$work/out3" doc)" -eq 3 ] || fail "drive-relative path: pages missing"
echo "zip: / , relative and drive-relative paths delivered"

# A TEMP named like a variable that exists: cmd must not expand it.
mkdir -p "$WINEPREFIX/drive_c/temp/%WINDIR%" "$work/out5"
set_temp 'C:\temp\%WINDIR%'
(cd "$work/in" && $wine "$(winpath "$program/pelloran-convert.exe")" "$(winpath "$work/out5")" doc.tif) ||
  fail "TEMP C:\\temp\\%WINDIR%: the driver exited $?"
[ "$(count_jpegs "$work/out5" doc)" -eq 3 ] || fail "TEMP C:\\temp\\%WINDIR%: pages missing"
[ -z "$(ls -A "$WINEPREFIX/drive_c/temp/%WINDIR%")" ] || fail "TEMP %WINDIR%: files left"
echo "zip: TEMP C:\\temp\\%WINDIR% delivered every page"

# A TEMP of 216 characters (the run's paths then go past 259: the short form is used):
# every page, and no failure reported (exit status 0). One of 262 characters is refused
# at step 102, naming it, before anything is written.
long_temp() {  # long_temp LENGTH: a TEMP of that length under C:\temp, made in the prefix
  local t='C:\temp'
  while [ ${#t} -lt "$1" ]; do t="$t\\$(printf 'long%.0s' $(seq 1 12))"; done
  t="${t:0:$1}"
  mkdir -p "$WINEPREFIX/drive_c/$(printf '%s' "${t#C:\\}" | tr '\\' /)"
  printf '%s' "$t"
}
mkdir -p "$work/out6" "$work/out6b"
long="$(long_temp 216)"
set_temp "$long"
(cd "$work/in" && $wine "$(winpath "$program/pelloran-convert.exe")" "$(winpath "$work/out6")" doc.tif) ||
  fail "TEMP of ${#long} characters: the driver exited $?"
[ "$(count_jpegs "$work/out6" doc)" -eq 3 ] || fail "TEMP of ${#long} characters: pages missing"
[ -z "$(ls -A "$WINEPREFIX/drive_c/$(printf '%s' "${long#C:\\}" | tr '\\' /)")" ] || fail "TEMP of ${#long} characters: files left"
echo "zip: TEMP of ${#long} characters delivered every page, nothing reported"
long="$(long_temp 262)"
set_temp "$long"
status=0
err="$(cd "$work/in" && $wine "$(winpath "$program/pelloran-convert.exe")" "$(winpath "$work/out6b")" doc.tif 2>&1 >/dev/null)" || status=$?
[ "$status" -ne 0 ] || fail "TEMP of ${#long} characters: the driver exited 0"
grep -qF "102: The temporary folder $long" <<<"$err" || fail "TEMP of ${#long} characters: no refusal at 102 naming it: $err"
[ -z "$(ls -A "$work/out6b")" ] && [ -z "$(ls -A "$WINEPREFIX/drive_c/$(printf '%s' "${long#C:\\}" | tr '\\' /)")" ] ||
  fail "TEMP of ${#long} characters: something was written"
echo "zip: TEMP of ${#long} characters refused at step 102, naming it"

# A list as PowerShell 5 writes it with ">": UTF-16 with a byte-order mark, CR LF.
mkdir -p "$work/out7"
set_temp 'C:\users\José Núñez\Temp'
printf '%s\r\n' "$(winpath "$work/in/doc.tif")" | iconv -f UTF-8 -t UTF-16 > "$work/list16.txt"
[ "$(head -c 2 "$work/list16.txt" | od -An -tx1 | tr -d ' ')" = fffe ] || fail "iconv wrote no FF FE mark"
$wine "$(winpath "$program/pelloran-convert.exe")" --files-from "$(winpath "$work/list16.txt")" \
  "$(winpath "$work/out7")" || fail "a UTF-16 list: the driver exited $?"
[ "$(count_jpegs "$work/out7" doc)" -eq 3 ] || fail "a UTF-16 list: pages missing"
echo "zip: a UTF-16 list delivered every page"

# CMYK with an ICC profile: the pixels of a colour-managed decode (Little CMS's tificc on
# this machine, the profile's own rendering intent), not the plain CMYK formula.
profile="${PELLORAN_LCMS2_SOURCE:-$HOME/.cache/pelloran/lcms2-source}/testbed/test1.icc"
[ -f "$profile" ] || fail "no CMYK profile at $profile (the lcms2 source package)"
mkdir -p "$work/cmyk" "$work/out9"
python3 "$here/cmyk_case.py" make "$profile" "$work/cmyk/press.tif"
tificc "-i$profile" "-t$(python3 "$here/cmyk_case.py" intent "$profile")" \
  "$work/cmyk/press.tif" "$work/cmyk/reference.tif" >/dev/null
$wine "$(winpath "$program/pelloran-convert.exe")" "$(winpath "$work/out9")" \
  "$(winpath "$work/cmyk/press.tif")" || fail "CMYK with a profile: the driver exited $?"
djpeg -pnm "$work/out9/press_1.jpg" > "$work/cmyk/press.ppm" || fail "CMYK with a profile: no JPEG"
python3 "$here/cmyk_case.py" compare "$work/cmyk/press.ppm" "$work/cmyk/reference.tif" ||
  fail "CMYK with a profile: the pixels are not those of the colour-managed decode"
$wineserver -k 2>/dev/null || true

echo "== the installer, silent"
fresh_prefix setup
keys_before="$(for key in 'HKCU\Software\Classes\Applications' 'HKCU\Software\Classes\.tif' 'HKCU\Software\Classes\.tiff'; do
  reg_has "$key" && echo "$key"; done || true)"
$wine "$(winpath "$setup")" /S || fail "the installer exited $?"
$wineserver -w
installed="$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/Programs/Pelloran' -type d | head -1)"
[ -n "$installed" ] && [ -f "$installed/pelloran-convert.exe" ] || fail "nothing installed under the local programs folder"
[ -f "$installed/Uninstall.exe" ] || fail "no uninstaller"
find "$WINEPREFIX/drive_c/users" -path '*Start Menu/Programs/Pelloran.lnk' | grep -q . || fail "no Start menu shortcut"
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
size="$($wine reg query "$uninstall_key" /v EstimatedSize 2>/dev/null | tr -d '\r' | awk '/EstimatedSize/ {print $3}')"
[ -n "$size" ] && [ $((size)) -gt 1000 ] || fail "no EstimatedSize (or too small: $size)"

# An upgrade and an uninstall while the installed driver runs (it waits for its list on
# standard input): both exit non-zero and leave every file as it was.
fifo="$work/list.fifo"
mkfifo "$fifo"
mkdir -p "$work/out8"
(cd "$work/in" && $wine "$(winpath "$installed/pelloran-convert.exe")" --files-from - \
  "$(winpath "$work/out8")" <"$fifo" >"$work/driver8.log" 2>&1) &
driver=$!
exec 3>"$fifo"
# Until the installed driver's program is mapped into a process (it then waits for
# its list).
for _ in $(seq 1 600); do
  grep -qsF "Programs/Pelloran/pelloran-convert.exe" /proc/[0-9]*/maps && break
  sleep 0.1
done
grep -qsF "Programs/Pelloran/pelloran-convert.exe" /proc/[0-9]*/maps || fail "the installed driver did not start"
# Every file with its status-change time (any write or replacement changes it) and size.
before="$(cd "$installed" && find . -type f -exec stat -c '%n %z %s' {} + | sort)"
status=0
$wine "$(winpath "$setup")" /S || status=$?
[ "$status" -ne 0 ] || fail "a silent upgrade while the driver runs exited 0"
# "_?=": the uninstaller runs where it is and its exit status is its own (otherwise it
# starts a copy of itself and ends at once).
status=0
$wine "$(winpath "$installed/Uninstall.exe")" /S "_?=$(winpath "$installed")" || status=$?
[ "$status" -ne 0 ] || fail "a silent uninstall while the driver runs exited 0"
after="$(cd "$installed" && find . -type f -exec stat -c '%n %z %s' {} + | sort)"
[ "$before" = "$after" ] || fail "the installer or uninstaller changed files while the driver ran"
reg_has "$uninstall_key" UninstallString || fail "the uninstaller's registration went while the driver ran"
printf '%s\n' doc.tif >&3
exec 3>&-
wait "$driver" || fail "the installed driver, given its list, exited $?: $(tail -3 "$work/driver8.log")"
[ "$(count_jpegs "$work/out8" doc)" -eq 3 ] || fail "the installed driver did not deliver 3 pages after waiting"
$wine "$(winpath "$setup")" /S || fail "the upgrade after the driver ended exited $?"
# Until every process of the prefix has ended (the driver's and the installer's included).
$wineserver -w
echo "installer: upgrade and uninstall refused while the driver ran (status non-zero, nothing changed); upgrade afterwards"
settings='HKCU\Software\VB and VBA Program Settings\Quillmere\Pelloran'
$wine reg add "$settings" /v Text1 /d 'C:\out\' /f >/dev/null 2>&1
$wine "$(winpath "$installed/Uninstall.exe")" /S || fail "the uninstaller exited $?"
$wineserver -w
[ ! -e "$installed" ] || fail "the uninstaller left $(find "$installed" | head -5)"
! reg_has "$uninstall_key" || fail "the uninstaller's registration is still there"
! reg_has 'HKCU\Software\Classes\Applications\Pelloran.exe' || fail "Open with is still registered"
! reg_has 'HKCU\Software\Classes\.tif\OpenWithProgids' Quillmere.Pelloran.tiff || fail "Open with .tif is still there"
for key in 'HKCU\Software\Classes\Applications' 'HKCU\Software\Classes\.tif' 'HKCU\Software\Classes\.tiff'; do
  if reg_has "$key" && ! grep -qxF "$key" <<<"$keys_before"; then fail "the uninstaller left the key $key"; fi
done
! find "$WINEPREFIX/drive_c/users" -path '*Start Menu/Programs/Pelloran.lnk' | grep -q . || fail "the shortcut is still there"
reg_has "$settings" Text1 || fail "the uninstaller removed the user's settings"
echo "installer: uninstalled silently, settings kept"
echo "acceptance: all passed"
