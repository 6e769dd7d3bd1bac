#!/usr/bin/env bash
# The conversion benchmark: every page of a generated multi-page TIFF corpus to JPEG,
# side by side, by
#   pelloran  build/pelloran-convert OUT FILES...    (TEMP set to a fresh folder per run)
#   loop      bench_convert_loop OUT FILES...         (plain in-process libtiff + libjpeg)
#   rgba      bench_convert_loop --rgba OUT FILES...  (the same, every page decoded through
#             TIFFReadRGBAImageOriented; only when asked for with -t)
#   vips      bench_convert_vips OUT FILES...         (one libvips process, every page,
#             quality 90, its own threading; built when libvips-dev is installed)
#   im        /usr/bin/convert in.tif -quality 90 OUT/<base>_%d.jpg, once per file
#   gm        gm convert in.tif -quality 90 +adjoin OUT/<base>_%d.jpg, once per file
#   before    pelloran-convert of another build (-p), e.g. of the version before a change,
#             run interleaved with this one so that both meet the same load
# over each corpus class (docs, photos, small) and over all of them at once. Reports the
# minimum and median wall time and CPU time (user + system, children included) of each,
# the cores busy on average (median CPU / median wall), checks that each run wrote one JPEG
# per page, and prints the ratios against the goals: pelloran/loop (<= 0.75 for all, <= 0.65
# for docs and photos, <= 2 for small), gm/pelloran (>= 3 for all), vips/pelloran (> 1) and
# pelloran's cores busy on all (>= 1.6). Also the peak resident set of the largest single
# process of each run (/usr/bin/time %M), median over the repetitions.
#
# usage: bench/convert/run_bench.sh [-b BUILD_DIR] [-r REPS] [-c "CLASSES"] [-t "TOOLS"]
#                                   [-o RESULTS.tsv] [-p OTHER_BUILD_DIR] [-k] [-s]
#   -b  build folder (default: build-bench beside this repository's sources); configured
#       and built here when the benchmark's programs are missing or out of date
#   -r  repetitions of every measurement (default 5)
#   -c  classes to run, from "docs photos small all singles" (default: all five; singles
#       holds every page of the other three as a one-page file of its own)
#   -t  tools to run, from "pelloran loop rgba vips im gm"
#       (default: "pelloran loop vips im gm")
#   -o  also write every single measurement as tab-separated lines to this file
#   -p  a build folder whose pelloran-convert is the tool "before" (add it to -t)
#   -k  keep the work folder (corpus and outputs) and print where it is
#   -s  small corpus (fewer files and pages) for a quick check of this script
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
build="$repo/build-bench"
reps=5
classes="docs photos small all singles"
tools="pelloran loop vips im gm"
results=""
keep=0
small=0
before_build=""
while getopts "b:r:c:t:o:p:ks" opt; do
  case $opt in
    b) build=$OPTARG ;;
    r) reps=$OPTARG ;;
    c) classes=$OPTARG ;;
    t) tools=$OPTARG ;;
    o) results=$OPTARG ;;
    p) before_build=$OPTARG ;;
    k) keep=1 ;;
    s) small=1 ;;
    *) sed -n '2,30p' "$0" >&2; exit 2 ;;
  esac
done

IM=/usr/bin/convert   # Debian's ImageMagick; /usr/local/bin/convert is something else
GM=/usr/bin/gm
for need in /usr/bin/time tiffinfo; do
  command -v "$need" >/dev/null || { echo "run_bench: $need is needed (apt-get install time libtiff-tools)" >&2; exit 2; }
done
[[ " $tools " == *" im "* && ! -x $IM ]] && { echo "run_bench: $IM missing (apt-get install imagemagick)" >&2; exit 2; }
[[ " $tools " == *" gm "* && ! -x $GM ]] && { echo "run_bench: $GM missing (apt-get install graphicsmagick)" >&2; exit 2; }
[[ " $tools " == *" before "* && ! -x $before_build/pelloran-convert ]] && { echo "run_bench: -p names no build with pelloran-convert" >&2; exit 2; }

# ---- build --------------------------------------------------------------------------------
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
targets=(bench_convert_corpus bench_convert_loop pelloran-convert)
[[ " $tools " == *" vips "* ]] && targets+=(bench_convert_vips)
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null
driver="$build/pelloran-convert"
loop="$build/bench_convert_loop"

# ---- corpus -------------------------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/pelloran-bench.XXXXXX")
if [[ $keep == 0 ]]; then trap 'rm -rf "$work"' EXIT; fi
corpus="$work/corpus"
"$build/bench_convert_corpus" "$corpus" $([[ $small == 1 ]] && echo --small) >/dev/null
# singles: every page of the three classes as a file of its own, as a folder of scans is.
mkdir -p "$corpus/singles"
for f in "$corpus"/{docs,photos,small}/*.tif; do
  base=$(basename "$f" .tif)
  (cd "$corpus/singles" && tiffsplit "$f" "${base}_" >/dev/null)
done

files_of() {  # class -> the corpus files, one per line
  case $1 in
    all) files_of docs; files_of photos; files_of small ;;
    *) ls "$corpus/$1"/*.tif ;;
  esac
}
pages_of() {  # files... -> total number of pages
  local n=0 f
  for f in "$@"; do n=$((n + $(tiffinfo "$f" 2>/dev/null | grep -c '^TIFF Directory'))); done
  echo $n
}

# ---- one measurement ----------------------------------------------------------------------
# run_tool TOOL OUT FILES... : runs the tool into OUT (fresh), prints "wall cpu jpegs".
run_tool() {
  local tool=$1 out=$2
  shift 2
  rm -rf "$out"
  mkdir -p "$out"
  local cmd
  case $tool in
    pelloran | before)
      local temp="$work/temp"
      rm -rf "$temp"
      mkdir -p "$temp"
      local program=$driver
      [[ $tool == before ]] && program="$before_build/pelloran-convert"
      cmd=(env TEMP="$temp" "$program" "$out" "$@") ;;
    vips) cmd=("$build/bench_convert_vips" "$out" "$@") ;;
    loop) cmd=("$loop" "$out" "$@") ;;
    rgba) cmd=("$loop" --rgba "$out" "$@") ;;
    im) cmd=(bash -c 'out=$1; shift; for f; do b=${f##*/}; "'$IM'" "$f" -quality 90 "$out/${b%.*}_%d.jpg" || exit 1; done' _ "$out" "$@") ;;
    gm) cmd=(bash -c 'out=$1; shift; for f; do b=${f##*/}; "'$GM'" convert "$f" -quality 90 +adjoin "$out/${b%.*}_%d.jpg" || exit 1; done' _ "$out" "$@") ;;
  esac
  local t0 t1
  t0=$(date +%s%N)
  if ! /usr/bin/time -o "$work/cpu" -f "%U %S %M" "${cmd[@]}" >"$work/stdout" 2>"$work/stderr"; then
    echo "run_bench: $tool failed:" >&2
    tail -n 5 "$work/stderr" >&2
  fi
  t1=$(date +%s%N)
  local cpu rss jpegs
  cpu=$(awk 'END { printf "%.3f", $1 + $2 }' "$work/cpu")
  rss=$(awk 'END { printf "%.1f", $3 / 1024 }' "$work/cpu")
  jpegs=$(find "$out" -maxdepth 1 -name '*.jpg' | wc -l)
  if [[ ($tool == pelloran || $tool == before) && -n $(ls -A "$work/temp") ]]; then
    echo "run_bench: $tool left files in TEMP: $(ls "$work/temp" | head -5 | tr '\n' ' ')" >&2
  fi
  awk -v a="$t0" -v b="$t1" -v c="$cpu" -v j="$jpegs" -v m="$rss" 'BEGIN { printf "%.3f %s %s %s\n", (b - a) / 1e9, c, j, m }'
}

stats() {  # numbers on stdin -> "min median"
  sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f\n", v[1], m }'
}

echo "# Pelloran conversion benchmark  $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "# $(nproc) cores, $(uname -r), load average now: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# $reps repetitions; wall and CPU (user+sys, children included) in seconds"
[[ -n $results ]] && printf "class\ttool\trep\twall_s\tcpu_s\tjpegs\texpected\tpeak_rss_mib\n" >"$results"

declare -A WMIN WMED CMIN CMED RMED
status=0
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "n/a" }'; }
goal() {  # name value op limit -> one line with met / MISSED
  local verdict
  verdict=$(awk -v r="$2" -v op="$3" -v l="$4" 'BEGIN { ok = (op == "<=") ? r <= l : (op == ">=") ? r >= l : r > l; print (r != "n/a" && ok) ? "met" : "MISSED" }')
  echo "$1: median $2 (goal $3 $4: $verdict)"
}
for class in $classes; do
  mapfile -t files < <(files_of "$class")
  expected=$(pages_of "${files[@]}")
  declare -A walls=() cpus=() rsss=()
  read -r -a order <<<"$tools"
  for ((r = 1; r <= reps; r++)); do
    # Interleaved, so that a burst of load hits every tool alike; each repetition starts one
    # tool further on, so that no tool always runs first after the heaviest ones (whose
    # hundreds of MiB the kernel reclaims while the next tool runs: 5 % on that tool).
    for ((k = 0; k < ${#order[@]}; k++)); do
      tool=${order[$(((k + r - 1) % ${#order[@]}))]}
      read -r wall cpu jpegs rss < <(run_tool "$tool" "$work/out-$tool" "${files[@]}")
      walls[$tool]+="$wall "
      cpus[$tool]+="$cpu "
      rsss[$tool]+="$rss "
      [[ -n $results ]] && printf "%s\t%s\t%d\t%s\t%s\t%s\t%s\t%s\n" "$class" "$tool" "$r" "$wall" "$cpu" "$jpegs" "$expected" "$rss" >>"$results"
      if [[ $jpegs != "$expected" ]]; then
        echo "run_bench: $class/$tool wrote $jpegs JPEGs, expected $expected" >&2
        status=1
      fi
    done
  done
  echo
  echo "## $class: ${#files[@]} files, $expected pages  (load now: $(cut -d' ' -f1-3 /proc/loadavg))"
  printf "%-9s %9s %9s %9s %9s %9s %9s\n" tool wall_min wall_med cpu_min cpu_med cores rss_mib
  for tool in $tools; do
    read -r wmin wmed < <(tr ' ' '\n' <<<"${walls[$tool]}" | grep . | stats)
    read -r cmin cmed < <(tr ' ' '\n' <<<"${cpus[$tool]}" | grep . | stats)
    read -r _ rmed < <(tr ' ' '\n' <<<"${rsss[$tool]}" | grep . | stats)
    WMIN[$class.$tool]=$wmin; WMED[$class.$tool]=$wmed; CMIN[$class.$tool]=$cmin; CMED[$class.$tool]=$cmed; RMED[$class.$tool]=$rmed
    printf "%-9s %9s %9s %9s %9s %9s %9s\n" "$tool" "$wmin" "$wmed" "$cmin" "$cmed" "$(ratio "$cmed" "$wmed")" "$rmed"
  done
  has() { [[ " $tools " == *" $1 "* ]]; }
  if has pelloran && has loop; then
    case $class in all) limit=0.75 ;; small) limit=2 ;; *) limit=0.65 ;; esac
    if [[ $class == singles ]]; then  # no goal of its own
      echo "pelloran/loop wall: median $(ratio "${WMED[$class.pelloran]}" "${WMED[$class.loop]}")"
    else
      goal "pelloran/loop wall" "$(ratio "${WMED[$class.pelloran]}" "${WMED[$class.loop]}")" "<=" "$limit"
    fi
    echo "  (min $(ratio "${WMIN[$class.pelloran]}" "${WMIN[$class.loop]}"))"
  fi
  if has pelloran && has before; then
    echo "pelloran/before wall: median $(ratio "${WMED[$class.pelloran]}" "${WMED[$class.before]}"), CPU: median $(ratio "${CMED[$class.pelloran]}" "${CMED[$class.before]}")"
  fi
  if has pelloran && [[ $class == all ]]; then
    goal "pelloran cores busy (CPU/wall)" "$(ratio "${CMED[$class.pelloran]}" "${WMED[$class.pelloran]}")" ">=" 1.6
  fi
  if has pelloran && has gm && [[ $class == singles ]]; then
    echo "gm/pelloran wall: median $(ratio "${WMED[$class.gm]}" "${WMED[$class.pelloran]}")"
  elif has pelloran && has gm; then
    goal "gm/pelloran wall" "$(ratio "${WMED[$class.gm]}" "${WMED[$class.pelloran]}")" ">=" 3
  fi
  if has pelloran && has vips && [[ $class == singles ]]; then
    echo "vips/pelloran wall: median $(ratio "${WMED[$class.vips]}" "${WMED[$class.pelloran]}")"
  elif has pelloran && has vips; then
    goal "vips/pelloran wall" "$(ratio "${WMED[$class.vips]}" "${WMED[$class.pelloran]}")" ">" 1
  fi
done
echo
echo "# load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
[[ $keep == 1 ]] && echo "# work folder kept: $work"
exit $status
