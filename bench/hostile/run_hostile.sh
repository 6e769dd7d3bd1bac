#!/usr/bin/env bash
# The splitter and the converter on hostile files: for each file, its size, the bytes the
# tool leaves in its folder, its peak resident set (/usr/bin/time %M), wall time, exit
# status and what it reports (stderr lines and bytes, the converter's status file).
#
#   bench/hostile/run_hostile.sh [BUILD_DIR]      (default: build)
#
# Builds make_hostile, pagesplit and page2jpeg in BUILD_DIR, writes the files into a fresh
# folder under ${TMPDIR:-/tmp} and removes it afterwards. Needs /usr/bin/time (package time).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
cmake --build "$build" -j2 --target make_hostile pagesplit page2jpeg >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/hostile.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
"$build/make_hostile" "$work/files"

# run TOOL FILE: one line of figures; the tool runs in a fresh folder holding a link to FILE.
run() {
  local tool=$1 file=$2 dir="$work/run" name
  name=$(basename "$file")
  rm -rf "$dir" && mkdir "$dir" && ln -s "$file" "$dir/$name"
  local status=0
  if [ "$tool" = pagesplit ]; then
    (cd "$dir" && /usr/bin/time -f '%M %e' -o "$work/time" \
      "$OLDPWD/$build/pagesplit" "$name" quillmere 2>"$work/stderr") || status=$?
  else
    (cd "$dir" && /usr/bin/time -f '%M %e' -o "$work/time" \
      "$OLDPWD/$build/page2jpeg" -out jpeg "$name" 2>"$work/stderr") || status=$?
  fi
  local out pages report
  out=$(find "$dir" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
  pages=$(find "$dir" -type f \( -name 'quillmere*.tif' -o -name '*.jpg' \) | wc -l)
  report=$(head -c 160 "$work/stderr" | head -n 1)
  read -r rss wall < <(tail -n 1 "$work/time")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$tool" "$(stat -c %s "$file")" \
    "$out" "$pages" "$((rss / 1024))" "$wall" "$status" \
    "$(wc -l <"$work/stderr")/$(stat -c %s "$work/stderr")" "$report"
}

printf 'file\ttool\tinput bytes\toutput bytes\tfiles out\tpeak RSS MiB\twall s\texit\tstderr lines/bytes\tfirst line\n'
for f in "$work"/files/*.tif; do
  run pagesplit "$f"
  run page2jpeg "$f"
done
