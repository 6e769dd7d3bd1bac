#!/usr/bin/env bash
# Installs what is missing, builds, and runs the everyday tests (headless). The tests
# labelled "long" (the slowest, such as the 18,000-page run) are left out; .ci/run runs
# them, and so does `(cd build && ctest -L long)`. Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")"
extra=()
if [ "${CI:-}" = "true" ]; then extra+=(-DPELLORAN_WERROR=ON); fi
scripts/setup.sh build "${extra[@]}"
export QT_QPA_PLATFORM=offscreen
cd build
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" --label-exclude long "$@"
