#!/bin/sh
# Names the Debian source packages whose code the statically linked tool programs carry,
# from what the linker really took in: every archive named in the tools' link maps
# (written by cmake/StaticTools.cmake), mapped to the package that holds it and that
# package's source at the exact installed version.
#   debian/built-using.sh <build folder> [<unpacked lcms2 source package>]
# Little CMS has no archive in Debian; the build compiles it from Debian's source package
# (cmake/ColourManagement.cmake), whose own changelog gives its name and version.
# Prints "pelloran:Built-Using=src (= version), ..." for the substvars files. Fails when
# a tool was not linked statically (no link map), when an archive belongs to no package,
# or when a source package is missing from debian/copyright.
set -eu
build="$1"
lcms2_source="${2:-}"
maps=$(find "$build" -name '*.link-map' | sort)
[ -n "$maps" ] || { echo "built-using: no link maps in $build: the tools were not linked statically" >&2; exit 1; }
for tool in page2jpeg pagesplit; do
  echo "$maps" | grep -q "/$tool.link-map\$" || { echo "built-using: no link map of $tool" >&2; exit 1; }
done

# Archives named in the maps ("/usr/lib/.../libtiff.a(tif_open.o)"), and start-up objects
# loaded by path (crt*.o of the C library).
archives=$(cat $maps | grep -oE '^(LOAD )?/[^ ()]+\.(a|o)' | sed 's/^LOAD //' | sort -u)
sources=""
for archive in $archives; do
  real=$(realpath "$archive")
  package=$(dpkg-query -S "$real" 2>/dev/null | head -n 1 | cut -d: -f1) ||
    true
  if [ -z "$package" ]; then
    # Merged /usr: the package may list the path without /usr or with it.
    alt=$(echo "$real" | sed -e 's|^/usr/lib/|/lib/|')
    package=$(dpkg-query -S "$alt" 2>/dev/null | head -n 1 | cut -d: -f1) || true
  fi
  [ -n "$package" ] || { echo "built-using: $real belongs to no package" >&2; exit 1; }
  source=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' "$package")
  sources="$sources$source
"
done
# The archive compiled in the build from Little CMS's source package.
if cat $maps | grep -qE 'lcms2\.a\(cms[a-z0-9]*\.c\.o\)'; then
  [ -f "$lcms2_source/debian/changelog" ] ||
    { echo "built-using: the tools contain Little CMS, but no source package was given" >&2; exit 1; }
  sources="$sources$(dpkg-parsechangelog -l "$lcms2_source/debian/changelog" -S Source) ($(
    printf '= '; dpkg-parsechangelog -l "$lcms2_source/debian/changelog" -S Version))
"
fi
list=$(printf '%s' "$sources" | sort -u)
for name in $(printf '%s\n' "$list" | cut -d' ' -f1); do
  grep -qE "^  $name( |:)" debian/copyright ||
    { echo "built-using: debian/copyright does not name $name" >&2; exit 1; }
done
printf 'pelloran:Built-Using=%s\n' "$(printf '%s\n' "$list" | paste -sd, | sed 's/,/, /g')"
