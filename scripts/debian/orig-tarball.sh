#!/usr/bin/env bash
# Makes the upstream tarball of the Debian source package from the working tree: the
# tracked and new files that git does not ignore, without debian/ (the packaging comes
# as its own .debian.tar.xz, format 3.0 (quilt)). Reproducible: sorted names, owner
# root, every file dated to the newest release in CHANGELOG.md.
#   scripts/debian/orig-tarball.sh <folder>   writes <folder>/pelloran_<version>.orig.tar.xz
# and prints its path. The version is the newest release in CHANGELOG.md, the one place
# where it is set; debian/changelog must carry it as its upstream part.
set -euo pipefail
cd "$(dirname "$0")/../.."
dest="$(mkdir -p "$1" && cd "$1" && pwd)"
release=$(grep -m1 -E '^## [0-9]+(\.[0-9]+)* \([0-9]{4}-[0-9]{2}-[0-9]{2}\)$' CHANGELOG.md) ||
  { echo "orig-tarball: CHANGELOG.md names no release" >&2; exit 1; }
version=$(echo "$release" | sed -E 's/^## ([0-9.]+) .*/\1/')
date=$(echo "$release" | sed -E 's/.*\((.*)\)$/\1/')
debian=$(dpkg-parsechangelog -S Version)
debian_upstream=${debian#*:}
debian_upstream=${debian_upstream%-*}
[ "$debian_upstream" = "$version" ] ||
  { echo "orig-tarball: debian/changelog is at $debian, CHANGELOG.md at $version" >&2; exit 1; }

tarball="$dest/pelloran_$version.orig.tar.xz"
git ls-files -z --cached --others --exclude-standard |
  grep -zv '^debian/' | LC_ALL=C sort -z |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --create --null --files-from=- --sort=name --owner=0 --group=0 --numeric-owner \
    --mode='u+rw,go=rX' --mtime="$date 00:00:00 UTC" --transform "s|^|pelloran-$version/|" |
  xz -6 -T1 >"$tarball.tmp"
mv "$tarball.tmp" "$tarball"
echo "$tarball"
