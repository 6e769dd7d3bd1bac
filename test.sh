#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (headless).
set -euo pipefail
cd "$(dirname "$0")"
extra=()
if [ "${CI:-}" = "true" ]; then extra+=(-DPELLORAN_WERROR=ON); fi
scripts/setup.sh build "${extra[@]}"
export QT_QPA_PLATFORM=offscreen
cd build
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" "$@"
