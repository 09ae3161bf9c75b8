#!/usr/bin/env bash
# The local cloud service while its PostgreSQL is down and after it is back: 503 (a client
# retries a 5xx) instead of a 4xx, and the same answers as before once it is reachable.
set -euo pipefail
source "$(dirname "$0")/service.sh"

call() {
  curl -s -o "$work/body" -w '%{http_code}' -X "$1" "$url$2" -H "apikey: $key" \
    -H 'Content-Type: application/json' ${4:+-H "Authorization: Bearer $4"} ${3:+--data "$3"}
}
as_postgres() { if [[ $(id -u) -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi; }
pgdata="$work/data/pg"
pg_ctl=/usr/lib/postgresql/15/bin/pg_ctl

start
[[ "$(call POST /auth/v1/signup '{"email":"a@example.com","password":"secret-1"}')" == 200 ]] || fail "signup"
token=$(jq -r .access_token "$work/body")
row='[{"change_uuid":"c1","device_uuid":"d","entity_table":"orders","entity_id":"1","op":"upsert","payload":{},"changed_at":"2026-12-14T00:00:00.000Z"}]'
[[ "$(call POST /rest/v1/sync_changes "$row" "$token")" == 201 ]] || fail "insert"

opts=$(cat "$pgdata/postmaster.opts")
port=$(grep -o '"-p" "[0-9]*"' <<<"$opts" | grep -o '[0-9][0-9]*')
socket=$(grep -o '"-k" "[^"]*"' <<<"$opts" | cut -d'"' -f4)
as_postgres "$pg_ctl" -D "$pgdata" -m immediate -w stop >/dev/null

r=$(call GET '/rest/v1/sync_changes?select=change_uuid' '' "$token")
[[ "$r" == 503 ]] || fail "REST while down: $r $(cat "$work/body")"
r=$(call POST '/auth/v1/token?grant_type=password' '{"email":"a@example.com","password":"secret-1"}')
[[ "$r" == 503 ]] || fail "sign-in while down: $r $(cat "$work/body")"

as_postgres "$pg_ctl" -D "$pgdata" -l "$work/data/pg.log" -w \
  -o "-p $port -k $socket -c listen_addresses='' -c wal_level=logical" start >/dev/null
r=$(call GET '/rest/v1/sync_changes?select=change_uuid' '' "$token")
[[ "$r" == 200 && "$(jq -r '.[0].change_uuid' "$work/body")" == c1 ]] || fail "REST after: $r $(cat "$work/body")"
[[ "$(call POST '/auth/v1/token?grant_type=password' '{"email":"a@example.com","password":"secret-1"}')" == 200 ]] \
  || fail "sign-in after: $(cat "$work/body")"
stop
echo "local cloud with PostgreSQL down: 503 while down, served again once back, clean stop"
