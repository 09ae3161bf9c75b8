#!/usr/bin/env bash
# supabase-js, from the npm registry, against the local cloud service; with an argument,
# that script of tests/cloud/js instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${KORVELA_BUILD_DIR:-$root/build/dev}"
modules="$build/npm-cloud-js"
if [[ ! -d "$modules/node_modules/@supabase/supabase-js" ]]; then
  mkdir -p "$modules"
  cp "$root/tests/cloud/js/package.json" "$modules/"
  (cd "$modules" && npm install --no-audit --no-fund --loglevel=error >/dev/null)
fi
cp "$root/tests/cloud/js/"*.mjs "$modules/"

source "$(dirname "$0")/service.sh"
start
timeout 120 node "$modules/${1:-supabase-js}.mjs" "$url" "$key"
