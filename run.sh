#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pelloran.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh build
exec build/pelloran
