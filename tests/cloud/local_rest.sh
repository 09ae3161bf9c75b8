#!/usr/bin/env bash
# REST on sync_changes and devices through the local cloud service, executed as the
# token's user under row-level security: two users never see each other's rows, pages of
# 500, the changed_at text kept byte for byte, a device upserted twice is one row.
set -euo pipefail
source "$(dirname "$0")/service.sh"
start

# call METHOD PATH BODY TOKEN [PREFER]: prints "STATUS BODY"
call() {
  curl -s -o "$work/body" -w '%{http_code}' -X "$1" "$url$2" -H "apikey: $key" \
    -H 'Content-Type: application/json' -H "Authorization: Bearer $4" ${5:+-H "Prefer: $5"} \
    ${3:+--data-binary "@$3"} >"$work/status"
  echo "$(cat "$work/status") $(cat "$work/body")"
}
token_of() {
  printf '{"email":"%s","password":"secret-1"}' "$1" >"$work/cred"
  call POST /auth/v1/signup "$work/cred" "$key" | cut -d' ' -f2- | jq -r .access_token
}
rows() {  # rows FROM COUNT: JSON array of COUNT change rows
  jq -n --argjson from "$1" --argjson n "$2" \
    '[range($from; $from + $n) | {change_uuid: ("c\(.)"), device_uuid: "d1", entity_table: "orders",
      entity_id: (. | tostring), op: "upsert", payload: {id: .}, changed_at: "2026-12-14T05:04:44.123Z"}]'
}

a=$(token_of a@example.com)
b=$(token_of b@example.com)
c=$(token_of c@example.com)

rows 1 2 >"$work/a.json"
r=$(call POST '/rest/v1/sync_changes?select=id' "$work/a.json" "$a" return=representation)
[[ "$r" == 201* && "$(jq length <<<"${r#* }")" == "2" ]] || fail "insert returning ids: $r"
rows 10 1 >"$work/b.json"
r=$(call POST /rest/v1/sync_changes "$work/b.json" "$b")
[[ "$r" == "201 " ]] || fail "insert without representation: $r"

q='/rest/v1/sync_changes?select=id,device_uuid,entity_table,entity_id,op,payload,changed_at&id=gt.0&order=id.asc&limit=500'
r=$(call GET "$q" "" "$a")
[[ "$(jq -r '[.[].entity_id] | join(",")' <<<"${r#* }")" == "1,2" ]] || fail "a reads: $r"
[[ "$(jq -r '.[0].changed_at' <<<"${r#* }")" == "2026-12-14T05:04:44.123Z" ]] || fail "changed_at text"
[[ "$(jq -r '.[0].payload.id' <<<"${r#* }")" == "1" ]] || fail "payload as an object"
r=$(call GET "$q" "" "$b")
[[ "$(jq -r '[.[].entity_id] | join(",")' <<<"${r#* }")" == "10" ]] || fail "b reads: $r"
[[ "$(call GET "$q" "" "$key" | cut -d' ' -f1)" == "401" ]] || fail "anonymous read"

# 1,200 rows come back as pages of 500, 500 and 200.
rows 100 1200 >"$work/c.json"
[[ "$(call POST /rest/v1/sync_changes "$work/c.json" "$c" | cut -d' ' -f1)" == "201" ]] || fail "bulk insert"
cursor=0
pages=""
while :; do
  r=$(call GET "/rest/v1/sync_changes?select=id&id=gt.$cursor&order=id.asc&limit=500" "" "$c")
  n=$(jq length <<<"${r#* }")
  [[ "$n" == "0" ]] && break
  pages="$pages$n "
  cursor=$(jq '.[-1].id' <<<"${r#* }")
done
[[ "$pages" == "500 500 200 " ]] || fail "pages: $pages"

# Another user's id, an unknown column and an unknown filter are refused.
jq '.[0] + {user_id: "00000000-0000-4000-8000-000000000000"} | [.]' "$work/a.json" >"$work/forged.json"
[[ "$(call POST /rest/v1/sync_changes "$work/forged.json" "$a" | cut -d' ' -f1)" == "403" ]] || fail "row for another user"
echo '[{"drop":"x"}]' >"$work/bad.json"
[[ "$(call POST /rest/v1/sync_changes "$work/bad.json" "$a" | cut -d' ' -f1)" == "400" ]] || fail "unknown column"
[[ "$(call GET '/rest/v1/sync_changes?id=gt.0;drop' "" "$a" | cut -d' ' -f1)" == "400" ]] || fail "bad filter value"

# A device upserted twice stays one row with the newer name.
user_a=$(curl -s "$url/auth/v1/user" -H "apikey: $key" -H "Authorization: Bearer $a" | jq -r .id)
for name in MacBook "MacBook Pro"; do
  jq -n --arg u "$user_a" --arg n "$name" \
    '[{user_id: $u, device_uuid: "d1", name: $n, platform: "macOS", last_seen: "2026-12-14T05:04:44.123Z"}]' >"$work/dev.json"
  r=$(call POST '/rest/v1/devices?on_conflict=user_id,device_uuid' "$work/dev.json" "$a" resolution=merge-duplicates)
  [[ "$r" == 201* ]] || fail "device upsert: $r"
done
r=$(call GET '/rest/v1/devices?select=name' "" "$a")
[[ "${r#* }" == '[{"name":"MacBook Pro"}]' ]] || fail "devices: $r"
[[ "$(call GET '/rest/v1/devices?select=name' "" "$b")" == "200 []" ]] || fail "b sees a's device"
echo "local cloud REST: per-user rows, pages 500/500/200, device upsert"
