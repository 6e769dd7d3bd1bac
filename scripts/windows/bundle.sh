#!/usr/bin/env bash
# Packs the Windows build into Pelloran-<version>-win64.zip: the window program and the
# driver, the Qt plugins they load, and every DLL any of them imports, found by walking
# their import tables (and those of the DLLs found, and so on) in the SDK and mingw-w64
# folders; only the DLLs Windows itself provides (system-dlls.txt) are left out. Every
# binary is stripped. Beside them: licenses/ with the licence texts of everything
# shipped, README.txt, and the folders the program reads beside itself (Samples,
# Splash, x, HAND-M.CUR) when the build has them. Run scripts/windows/build.sh first.
#
#   scripts/windows/bundle.sh [BUILD_DIR]     the zip lands in BUILD_DIR; its path is the
#                                             last line printed
#
# PELLORAN_WINDOWS_SDK: the SDK folder (default ~/.cache/pelloran/windows-sdk).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build-windows}" && pwd)"
sdk="${PELLORAN_WINDOWS_SDK:-$HOME/.cache/pelloran/windows-sdk}"
source "$here/pe-imports.sh"
strip_tool="${PE_STRIP:-x86_64-w64-mingw32-strip}"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
name="Pelloran-${version}-win64"
stage="$build/bundle/$name"
rm -rf "$build/bundle" && mkdir -p "$stage"

# Where imported DLLs are looked for: the SDK's libraries and Qt, the GCC runtime.
search=("$sdk/bin" "$sdk/qt/bin" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)

cp "$build/Pelloran.exe" "$build/pelloran-convert.exe" "$stage/"
# Qt loads these from beside the program: the window system, the style, the image formats.
mkdir -p "$stage/platforms" "$stage/styles" "$stage/imageformats"
cp "$sdk/qt/plugins/platforms/qwindows.dll" "$sdk/qt/plugins/platforms/qoffscreen.dll" "$stage/platforms/"
cp "$sdk/qt/plugins/styles/"*.dll "$stage/styles/"
cp "$sdk/qt/plugins/imageformats/"*.dll "$stage/imageformats/"

# The closure: every file added is walked in its turn.
declare -A have=()
queue=()
while IFS= read -r -d '' f; do queue+=("$f"); done < <(find "$stage" -iname '*.exe' -print0 -o -iname '*.dll' -print0)
for f in "${queue[@]}"; do have["$(basename "${f,,}")"]=1; done
while ((${#queue[@]})); do
  file="${queue[0]}"
  queue=("${queue[@]:1}")
  while IFS= read -r dll; do
    [ -n "$dll" ] || continue
    if [ -n "${have[$dll]:-}" ] || is_system_dll "$dll"; then continue; fi
    found=""
    for dir in "${search[@]}"; do
      found="$(find "$dir" -maxdepth 1 -iname "$dll" -print -quit 2>/dev/null || true)"
      [ -n "$found" ] && break
    done
    if [ -z "$found" ]; then
      echo "bundle.sh: $(basename "$file") imports $dll, which is neither in the SDK nor a DLL of Windows" >&2
      exit 1
    fi
    cp "$found" "$stage/"
    have["$dll"]=1
    queue+=("$stage/$(basename "$found")")
  done < <(pe_imports "$file")
done

find "$stage" \( -iname '*.exe' -o -iname '*.dll' \) -exec "$strip_tool" --strip-unneeded {} +

for extra in Samples Splash x HAND-M.CUR; do
  if [ -e "$build/$extra" ]; then cp -r "$build/$extra" "$stage/"; fi
done

# Licence texts: ours, and those of the libraries in the DLLs (and in the tool set
# inside Pelloran.exe), from the Debian packages their sources came from.
lic="$stage/licenses"
mkdir -p "$lic"
copy_licence() {  # copy_licence DEST SOURCE
  [ -f "$2" ] || { echo "bundle.sh: licence text missing: $2" >&2; exit 1; }
  mkdir -p "$(dirname "$lic/$1")" && cp "$2" "$lic/$1"
}
copy_licence Pelloran/LICENSE.txt "$root/LICENSE"
copy_licence Qt/LGPL-3.txt /usr/share/common-licenses/LGPL-3
copy_licence Qt/GPL-3.txt /usr/share/common-licenses/GPL-3
copy_licence Qt/copyright.txt /usr/share/doc/libqt6core6/copyright
copy_licence libtiff/copyright.txt /usr/share/doc/libtiff6/copyright
copy_licence libjpeg-turbo/copyright.txt /usr/share/doc/libjpeg62-turbo/copyright
copy_licence libjpeg-turbo/LICENSE.md "$sdk/share/doc/libjpeg-turbo/LICENSE.md"
copy_licence zlib/copyright.txt /usr/share/doc/zlib1g/copyright
# Little CMS is inside the converter when the build compiled it (from Debian's source
# package, whose copyright file comes along).
lcms2_source="${PELLORAN_LCMS2_SOURCE:-$HOME/.cache/pelloran/lcms2-source}"
if [ -f "$lcms2_source/debian/copyright" ]; then
  copy_licence lcms2/copyright.txt "$lcms2_source/debian/copyright"
fi
copy_licence GCC-runtime/copyright.txt /usr/share/doc/gcc-mingw-w64-base/copyright
copy_licence GCC-runtime/GPL-3.txt /usr/share/common-licenses/GPL-3
copy_licence winpthreads/copyright.txt /usr/share/doc/mingw-w64-common/copyright
crlf() { sed 's/\r*$/\r/'; }
crlf > "$lic/README.txt" <<TXT
Licences of what this folder's program ships

Pelloran.exe, pelloran-convert.exe       Pelloran/LICENSE.txt (GPL-3.0-or-later)
Qt6*.dll, platforms\, styles\, imageformats\\
                                         Qt 6 under the LGPL-3 (Qt/LGPL-3.txt, which
                                         builds on Qt/GPL-3.txt); Qt/copyright.txt lists
                                         Qt's own parts and the third-party code inside
                                         it (PCRE2, HarfBuzz, FreeType, libpng, zlib, ...)
libtiff.dll, and the tools inside Pelloran.exe
                                         libtiff/copyright.txt
libjpeg-62.dll, and the tools inside Pelloran.exe
                                         libjpeg-turbo/
libzlib.dll, and the tools inside Pelloran.exe
                                         zlib/copyright.txt
Little CMS, inside the converter in Pelloran.exe
                                         lcms2/copyright.txt (MIT)
libstdc++-6.dll, libgcc_s_seh-1.dll      GCC-runtime/ (GPL-3 with the GCC Runtime
                                         Library Exception)
libwinpthread-1.dll                      winpthreads/copyright.txt

The sources of these libraries are those of Debian 12 ("bookworm"), from which they
were built: https://sources.debian.org/
TXT
crlf > "$stage/README.txt" <<TXT
Pelloran $version for Windows (64-bit)

Pelloran turns TIFF files, every page of multi-page files included, into JPEG files:
scan.tif gives scan_1.jpg, scan_2.jpg, ... in the output folder you choose.

Start Pelloran.exe. Nothing needs installing: the program runs from this folder, which
may lie anywhere (a USB stick too). Fill the list with "Add TIFF File(s)", a folder, by
dragging files onto it, or with the samples, choose the output folder and press
"Start Converting".

For the command line and scripts:

    pelloran-convert.exe OUTDIR FILE...
    pelloran-convert.exe --help

The program keeps its few settings (output folder, extension, splash choice) in the
registry under HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quillmere.
It works in a folder of its own inside the temporary folder (TEMP) and removes it again.

Pelloran is free software under the GNU General Public License, version 3 or later.
The licences of Pelloran and of the libraries it ships are in the folder licenses.
TXT

rm -f "$build/$name.zip"
(cd "$build/bundle" && cmake -E tar cf "$build/$name.zip" --format=zip "$name")
echo "$build/$name.zip"
