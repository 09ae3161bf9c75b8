# Sourced by the cloud tests: a scratch folder, and the local cloud service started on a
# random port (start, with the run command's options) and stopped by SIGTERM (stop).
# After start: $url and $key from its ready line. Everything goes away on exit.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work=$(mktemp -d)
chmod 0755 "$work"  # the server runs as postgres when we are root
# Below the ephemeral range (32768 and up), where client sockets of other tests may sit.
port=$((20000 + RANDOM % 12000))
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

start() {
  "$root/cloud/local/run" --port "$port" --data "$work/data" "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 1 150); do
    if grep -q '^ready ' "$work/out"; then break; fi
    kill -0 "$pid" 2>/dev/null || fail "service ended: $(cat "$work/err")"
    sleep 0.2
  done
  read -r _ url key <"$work/out"
  [[ "$url" == "http://127.0.0.1:$port" ]] || fail "ready line: $(cat "$work/out")"
  [[ "$(wc -l <"$work/out")" == "1" ]] || fail "more than the ready line"
}

stop() {
  kill -TERM "$pid"
  wait "$pid" || fail "exit status $?"
  pid=""
}
