#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop and a user see:
# the desktop entry and the AppStream metainfo pass their validators, the icon is in
# the hicolor theme at every size and as SVG, the manual pages are there with their
# sections and without placeholders, and the installed
# pelloran-convert converts the installed samples (exit 0, every page).
#   check_install.sh <build folder>
# Exits 77 (skipped) when a validator is not installed.
set -euo pipefail
build="$(cd "$1" && pwd)"
for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

id=example.quillmere.Pelloran
fail() { echo "FAILED: $*"; exit 1; }
desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --pedantic --no-net "$prefix/share/metainfo/$id.metainfo.xml" ||
  fail "appstreamcli"
grep -q '<release version="[0-9.]*" date="[0-9-]*">' "$prefix/share/metainfo/$id.metainfo.xml" ||
  fail "no release in the metainfo"
grep -qx 'MimeType=image/tiff;' "$prefix/share/applications/$id.desktop" || fail "MimeType"
grep -qx 'Exec=pelloran %F' "$prefix/share/applications/$id.desktop" || fail "Exec"
grep -qx 'StartupWMClass=Pelloran' "$prefix/share/applications/$id.desktop" || fail "StartupWMClass"
grep -qx 'StartupNotify=true' "$prefix/share/applications/$id.desktop" || fail "StartupNotify"
for size in 16 22 24 32 48 64 128 256 512; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ -s "$icon" ] || fail "no ${size}x${size} icon"
  file "$icon" 2>/dev/null | grep -q "PNG image data, $size x $size," ||
    ! command -v file >/dev/null || fail "$icon is not a $size x $size PNG"
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$id.svg" || fail "no scalable icon"
for page in pelloran pelloran-convert; do
  [ -s "$prefix/share/man/man1/$page.1" ] || fail "no manual page $page(1)"
  for section in "EXIT STATUS" FILES EXAMPLES; do
    grep -qx ".SH $section" "$prefix/share/man/man1/$page.1" || fail "$page(1) has no $section"
  done
  ! grep -q '<prefix>\|@[A-Z_]*@' "$prefix/share/man/man1/$page.1" || fail "$page(1): placeholder left"
  twice=$(grep '^\.SH ' "$prefix/share/man/man1/$page.1" | sort | uniq -d)
  [ -z "$twice" ] || fail "$page(1) has these sections twice: $twice"
done
[ -x "$prefix/bin/pelloran" ] || fail "no installed pelloran"
# Installed tools (PELLORAN_TOOL_DIR): there once, and in neither program. The run below
# can then only work if the installed driver takes them from there.
tool_dir=$(sed -n 's/^PELLORAN_TOOL_DIR:STRING=//p' "$build/CMakeCache.txt")
if [ -n "$tool_dir" ]; then
  for tool in page2jpeg pagesplit; do
    [ -x "$prefix/$tool_dir/$tool" ] || fail "no installed tool $prefix/$tool_dir/$tool"
  done
  for program in pelloran pelloran-convert; do
    elf=$(LC_ALL=C grep -a -o $'\x7fELF' "$prefix/bin/$program" | wc -l)
    [ "$elf" -le 1 ] || fail "$program still carries programs inside it"
  done
  echo "tools installed in $prefix/$tool_dir, not inside the programs"
fi

# The installed driver on the installed samples, away from the build folder.
samples=("$prefix/share/pelloran/Samples/"*.tif)
((${#samples[@]} >= 4)) || fail "samples missing: ${samples[*]}"
mkdir "$scratch/out" "$scratch/temp"
cd "$scratch"
status=0
TEMP="$scratch/temp" "$prefix/bin/pelloran-convert" out "${samples[@]}" >stdout.txt 2>stderr.txt ||
  status=$?
cat stdout.txt stderr.txt
[ "$status" -eq 0 ] || fail "pelloran-convert exited $status"
jpegs=$(find out -name '*.jpg' | wc -l)
last=$(tail -n 1 stdout.txt)
[ "$last" = "$jpegs pages delivered, 0 not delivered" ] || fail "last line '$last', $jpegs JPEG files"
((jpegs >= 6)) || fail "only $jpegs JPEG files"
"$prefix/bin/pelloran-convert" --version | grep -q '^License GPLv3+' || fail "--version"
echo "installed into $prefix: validators pass, $jpegs pages converted by the installed driver"
