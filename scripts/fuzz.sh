#!/usr/bin/env bash
# fuzz.sh SECONDS: builds the libFuzzer targets of the tools (fuzz/) with clang, ASan and
# UBSan into build-fuzz/, then runs each for SECONDS on a copy of the seeds (fuzz/seeds/).
# Fails when a target crashes, leaks or times out; its input is kept in
# build-fuzz/runs/<target>/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TOOL="${1:-60}"
case "$SECONDS_PER_TOOL" in
  '' | *[!0-9]*) echo "usage: scripts/fuzz.sh SECONDS" >&2; exit 2 ;;
esac

# clang 14 with its libFuzzer runtime (libclang_rt.fuzzer), besides the build's own packages.
source scripts/install_packages.sh
install_packages cmake make pkg-config clang libclang-rt-14-dev \
  libtiff-dev libjpeg62-turbo-dev zlib1g-dev liblcms2-dev qt6-base-dev libgl-dev

BUILD_DIR=build-fuzz
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DPELLORAN_FUZZ=ON -DPELLORAN_SANITIZE=ON \
  -DPELLORAN_STATIC_TOOLS=OFF -DPELLORAN_BUILD_TESTS=OFF -DPELLORAN_BUILD_BENCH=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$BUILD_DIR" -j 2 --target fuzz_pagesplit fuzz_page2jpeg

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in fuzz_pagesplit fuzz_page2jpeg; do
  work="$BUILD_DIR/runs/$target"
  rm -rf "$work/corpus"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp fuzz/seeds/* "$work/corpus/"
  echo "-- $target: ${SECONDS_PER_TOOL} s"
  if ! "$BUILD_DIR/$target" -max_total_time="$SECONDS_PER_TOOL" -rss_limit_mb=512 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" 2>"$work/log"; then
    status=1
    tail -n 60 "$work/log" >&2
    echo "fuzz: $target failed; input kept in $work/artifacts/" >&2
  else
    grep -E '^#[0-9]+[[:space:]]+(DONE|INITED)|^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' \
      "$work/log" || true
  fi
done
exit "$status"
