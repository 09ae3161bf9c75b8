#!/usr/bin/env bash
# Applies cloud/schema.sql, unchanged and twice, to a real PostgreSQL 15 after the local
# prelude, and checks that each signed-in user inserts and reads only their own rows.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin=/usr/lib/postgresql/15/bin
work=$(mktemp -d)
port=$((20000 + RANDOM % 12000))  # below the ephemeral range
as_pg=()
if [[ $(id -u) -eq 0 ]]; then
  chown postgres "$work"
  as_pg=(runuser -u postgres --)
fi
cleanup() {
  "${as_pg[@]}" "$bin/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

"${as_pg[@]}" "$bin/initdb" -D "$work/data" -U postgres -A trust -E UTF8 >/dev/null
"${as_pg[@]}" "$bin/pg_ctl" -D "$work/data" -l "$work/pg.log" -w \
  -o "-p $port -k $work -c listen_addresses='' -c wal_level=logical" start >/dev/null
psql_() { PGOPTIONS='-c client_min_messages=warning' psql -X -q -v ON_ERROR_STOP=1 -h "$work" -p "$port" -U postgres -d postgres "$@"; }

psql_ -f "$root/cloud/local/prelude.sql"
psql_ -f "$root/cloud/schema.sql"
psql_ -f "$root/cloud/schema.sql"  # a second run changes nothing

a=11111111-1111-4111-8111-111111111111
b=22222222-2222-4222-8222-222222222222
psql_ -c "insert into auth.users (id, email, encrypted_password) values
  ('$a', 'a@example.com', 'x'), ('$b', 'b@example.com', 'x')"

# Runs SQL as the signed-in user $1 in one transaction, printing bare values.
as_user() {
  psql_ -A -t -c "begin; set local role authenticated;
    select set_config('request.jwt.claims', '{\"sub\":\"$1\",\"role\":\"authenticated\"}', true);
    $2; commit;" | sed '/^$/d' | tail -n +2
}

fail() { echo "FAIL: $*" >&2; exit 1; }
changed_at='2026-12-14T05:04:44.123Z'
as_user "$a" "insert into public.sync_changes (change_uuid, device_uuid, entity_table, entity_id, op, payload, changed_at)
  values ('c1', 'd1', 'orders', '42', 'upsert', '{\"id\":42}', '$changed_at'),
         ('c2', 'd1', 'orders', '42', 'delete', '{}', '$changed_at')" >/dev/null
as_user "$b" "insert into public.sync_changes (change_uuid, device_uuid, entity_table, entity_id, op, changed_at)
  values ('c3', 'd2', 'draws', '7', 'upsert', '$changed_at')" >/dev/null

[[ "$(as_user "$a" "select count(*) from public.sync_changes")" == "2" ]] || fail "a sees other rows"
[[ "$(as_user "$b" "select string_agg(change_uuid, ',') from public.sync_changes")" == "c3" ]] || fail "b sees other rows"
[[ "$(as_user "$a" "select changed_at from public.sync_changes order by id limit 1")" == "$changed_at" ]] || fail "changed_at not kept as sent"
[[ "$(as_user "$a" "select user_id from public.sync_changes order by id limit 1")" == "$a" ]] || fail "user_id default"

# Rows for another account, a wrong op and anonymous reads are refused.
if as_user "$a" "insert into public.sync_changes (user_id, change_uuid, device_uuid, entity_table, entity_id, op, changed_at)
    values ('$b', 'c4', 'd1', 'orders', '1', 'upsert', '$changed_at')" >/dev/null 2>&1; then fail "insert for another user"; fi
if as_user "$a" "insert into public.sync_changes (change_uuid, device_uuid, entity_table, entity_id, op, changed_at)
    values ('c5', 'd1', 'orders', '1', 'merge', '$changed_at')" >/dev/null 2>&1; then fail "op outside the two"; fi
if psql_ -c "set role anon; select count(*) from public.sync_changes" >/dev/null 2>&1; then fail "anon reads"; fi

# Upserting a device twice leaves one row with the newer values.
upsert="insert into public.devices (user_id, device_uuid, name, platform, last_seen)
  values ('$a', 'd1', 'NAME', 'macOS', now())
  on conflict (user_id, device_uuid) do update set name = excluded.name, last_seen = excluded.last_seen"
as_user "$a" "${upsert/NAME/MacBook}" >/dev/null
as_user "$a" "${upsert/NAME/MacBook Pro}" >/dev/null
[[ "$(as_user "$a" "select count(*) || ' ' || max(name) from public.devices")" == "1 MacBook Pro" ]] || fail "device upsert"
[[ "$(as_user "$b" "select count(*) from public.devices")" == "0" ]] || fail "b sees a's device"

[[ "$(psql_ -A -t -c "select count(*) from pg_publication_tables where pubname = 'supabase_realtime' and tablename = 'sync_changes'")" == "1" ]] || fail "publication"
echo "cloud schema: applied twice; rows, devices and the realtime publication are per user"
