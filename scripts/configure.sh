#!/usr/bin/env bash
# Installs what is missing, then configures build/dev once; later builds re-configure
# themselves when a CMakeLists.txt changes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
if [[ ! -f build/dev/build.ninja ]]; then
  cmake --preset dev >/dev/null
fi
