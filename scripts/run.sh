#!/usr/bin/env bash
# Builds and starts KORVELA Finance.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/configure.sh
cmake --build build/dev --target korvela-finance
exec build/dev/korvela-finance
