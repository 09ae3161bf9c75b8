#!/usr/bin/env bash
# The local cloud service after kill -9 (of itself, then of its PostgreSQL): a start on the
# same data folder stops the PostgreSQL a dead service left running, serves every
# acknowledged row, and leaves no socket folder of the dead run behind.
set -euo pipefail
source "$(dirname "$0")/service.sh"

call() {
  curl -s -o "$work/body" -w '%{http_code}' -X "$1" "$url$2" -H "apikey: $key" \
    -H 'Content-Type: application/json' ${4:+-H "Authorization: Bearer $4"} ${3:+--data "$3"}
}
socket_dir() { cat "$work/data/socket-dir"; }

start
[[ "$(call POST /auth/v1/signup '{"email":"a@example.com","password":"secret-1"}')" == 200 ]] || fail "signup"
token=$(jq -r .access_token "$work/body")
for i in 1 2 3; do
  [[ "$(call POST /rest/v1/sync_changes "[{\"change_uuid\":\"c$i\",\"device_uuid\":\"d\",\"entity_table\":\"orders\",\"entity_id\":\"$i\",\"op\":\"upsert\",\"payload\":{},\"changed_at\":\"2026-12-14T00:00:00.000Z\"}]" "$token")" == 201 ]] \
    || fail "insert $i: $(cat "$work/body")"
done

# Signs in again and finds the three acknowledged rows; sets $token.
expect_every_row() {
  [[ "$(call POST '/auth/v1/token?grant_type=password' '{"email":"a@example.com","password":"secret-1"}')" == 200 ]] \
    || fail "sign-in $1: $(cat "$work/body")"
  token=$(jq -r .access_token "$work/body")
  [[ "$(call GET '/rest/v1/sync_changes?select=change_uuid&order=id.asc' '' "$token")" == 200 ]] || fail "read $1"
  [[ "$(jq -c 'map(.change_uuid)' "$work/body")" == '["c1","c2","c3"]' ]] || fail "rows $1: $(cat "$work/body")"
}

for trial in 1 2; do
  old_key=$key
  dead=$(socket_dir)
  kill -9 "$pid"
  wait "$pid" 2>/dev/null || true
  start
  expect_every_row "after crash $trial"
  [[ ! -e "$dead" && -d "$(socket_dir)" ]] || fail "socket folder of the dead run left: $dead"
  # The anon key of the earlier run (a new one is signed at each start, unless in the same
  # second), sent as a user's token, is no sign-in.
  if [[ "$old_key" != "$key" ]]; then
    [[ "$(call GET '/rest/v1/sync_changes?select=id' '' "$old_key")" == 401 ]] || fail "old anon key: $(cat "$work/body")"
  fi
done

# kill -9 of its PostgreSQL: the service is stopped and started again on the same folder.
kill -9 "$(head -n 1 "$work/data/pg/postmaster.pid")"
sleep 0.5
stop
start
expect_every_row "after PostgreSQL was killed"
last=$(socket_dir)
stop
[[ ! -e "$last" ]] || fail "socket folder left after stop: $last"
echo "local cloud crash: restarts after kill -9 twice with every row, nothing left in /tmp"
