#!/usr/bin/env bash
# Scaling of pelloran-convert as a batch worker: pages a second for 1 and 2 workers
# (shards of one list under GNU parallel) over copies of the public TIFF corpus, and the
# cost of a source over that of a page (the same pages as many one-page files and as
# one multi-page file). Prints each run and the medians.
#
#   bench/cluster/scaling.sh [runs=5] [copies=3]
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS=${1:-5}
COPIES=${2:-3}
DRIVER=$(readlink -f "${DRIVER:-build/pelloran-convert}")
CORPUS=$(readlink -f "${CORPUS:-../shared/corpus}")
SAMPLES=$(readlink -f build/Samples)
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export TEMP="$W/tmp"
mkdir -p "$TEMP"

# The mixed corpus, COPIES times in folders of their own (equal base names across them).
for c in $(seq "$COPIES"); do
  mkdir -p "$W/in/copy$c"
  cp "$CORPUS"/*.tif* "$W/in/copy$c/"
done
find "$W/in" -type f -print0 | sort -z > "$W/list0"
sources=$(tr -dc '\0' < "$W/list0" | wc -c)

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
now() { date +%s.%N; }

run_workers() {  # $1 workers: seconds, pages
  local n=$1 out="$W/out" start end
  rm -rf "$out" && mkdir -p "$out"
  start=$(now)
  seq 0 $((n - 1)) | parallel --will-cite -j "$n" "$DRIVER" --files-from "$W/list0" -0 \
    --shard "{}/$n" --keep-tree "$W/in" --report "$out/.r{}.jsonl" "$out" >/dev/null 2>&1 || true
  end=$(now)
  echo "$(echo "$end - $start" | bc) $(find "$out" -name '*.jpg' | wc -l)"
}

echo "corpus: $sources sources ($COPIES copies of $CORPUS), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for n in 1 2; do
  : > "$W/t$n"
  for r in $(seq "$RUNS"); do
    read -r s p < <(run_workers "$n")
    echo "$s $p" >> "$W/t$n"
    printf '%d worker(s), run %d: %.2f s, %d pages, %.1f pages/s\n' "$n" "$r" "$s" "$p" "$(echo "$p / $s" | bc -l)"
  done
  s=$(cut -d' ' -f1 "$W/t$n" | median)
  p=$(cut -d' ' -f2 "$W/t$n" | head -1)
  printf '%d worker(s): median %.2f s, %.1f pages/s\n' "$n" "$s" "$(echo "$p / $s" | bc -l)"
done

# A source's own cost: 200 one-page files against one 200-page file of the same pages.
mkdir -p "$W/one" "$W/many"
page="$SAMPLES/Gray scan.tif"
for i in $(seq -w 200); do cp "$page" "$W/many/p$i.tif"; done
tiffcp "$W"/many/p*.tif "$W/one/all.tif"
: > "$W/tm"; : > "$W/to"
for r in $(seq "$RUNS"); do
  for kind in many one; do
    rm -rf "$W/o" && mkdir -p "$W/o"
    start=$(now)
    "$DRIVER" "$W/o" "$W/$kind"/*.tif >/dev/null 2>&1
    end=$(now)
    echo "$end - $start" | bc >> "$W/t${kind:0:1}"
  done
done
m=$(median < "$W/tm"); o=$(median < "$W/to")
printf '200 pages: as 200 files median %.2f s, as one file median %.2f s: %.1f ms a source over its pages\n' \
  "$m" "$o" "$(echo "($m - $o) * 1000 / 199" | bc -l)"
