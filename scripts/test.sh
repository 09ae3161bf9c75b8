#!/usr/bin/env bash
# Builds everything and runs every test (unit, widget on the offscreen platform, and the
# end-to-end run of the real executable under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/configure.sh
cmake --build build/dev
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build/dev --output-on-failure -j "$(nproc)" "$@"
