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

work=$(mktemp -d)
chmod 0755 "$work"  # the server runs as postgres when we are root
port=$((40000 + RANDOM % 20000))
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$root/cloud/local/run" --port "$port" --data "$work/data" >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 1 150); do
  grep -q '^ready ' "$work/out" && break
  kill -0 "$pid" 2>/dev/null || { echo "service ended: $(cat "$work/err")" >&2; exit 1; }
  sleep 0.2
done
read -r _ url key <"$work/out"
timeout 120 node "$modules/${1:-supabase-js}.mjs" "$url" "$key"
