#!/usr/bin/env bash
# The real executable under Xvfb with the local cloud service, used with the mouse and the
# keyboard. 1: books synced with one account, signed in to another: nothing crosses until the
# owner chooses to send these books, then both sides hold both. 2: a session the service will
# not renew: nothing is sent; signing in again in the settings resumes without a restart.
# 3: signed in to a third account, the owner replaces these books with its books, after a
# backup of them.
set -euo pipefail
exe="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../cloud/service.sh"
start --token-ttl 3600

account() {
  curl -s -X POST "$url/auth/v1/signup" -H "apikey: $key" -H 'Content-Type: application/json' \
    --data "{\"email\":\"$1\",\"password\":\"secret-12\"}" >/dev/null
}
signin() {
  curl -s -X POST "$url/auth/v1/token?grant_type=password" -H "apikey: $key" \
    -H 'Content-Type: application/json' --data "{\"email\":\"$1\",\"password\":\"secret-12\"}" |
    jq -c '. + {expires_at: ((now | floor) + .expires_in)}'
}
# changes EMAIL: the products in that account's change log, by name.
products_in() {
  local token
  token=$(signin "$1" | jq -r .access_token)
  curl -s "$url/rest/v1/sync_changes?select=payload&entity_table=eq.products" -H "apikey: $key" \
    -H "Authorization: Bearer $token" | jq -r '[.[].payload.name] | unique | join(",")'
}
account new@example.com
account lost@example.com
account other@example.com
# held EMAIL ID NAME: a product in that account's books, made by another device.
held() {
  local token
  token=$(signin "$1" | jq -r .access_token)
  curl -s -X POST "$url/rest/v1/sync_changes" -H "apikey: $key" -H "Authorization: Bearer $token" \
    -H 'Content-Type: application/json' --data "[{\"change_uuid\":\"c$2\",\"device_uuid\":\"elsewhere\",
    \"entity_table\":\"products\",\"entity_id\":\"$2\",\"op\":\"upsert\",\"changed_at\":\"2026-01-01T00:00:00.000Z\",
    \"payload\":{\"id\":$2,\"name\":\"$3\",\"price\":3000,\"created_at\":\"2026-01-01T00:00:00.000Z\",
    \"updated_at\":\"2026-01-01T00:00:00.000Z\",\"lines\":[]}}]" >/dev/null
}
held new@example.com 8192 アカウントの商品
held other@example.com 8193 別のアカウントの商品

app="$work/config/com.korvela.finance"
export E2E_EXE="$exe" E2E_DB="$app/korvela-finance.db" E2E_LOG="$work/app.log"
session() {  # session JSON: the stored sign-in of the application
  mkdir -p "$app/session"
  chmod 0700 "$app/session"
  jq -n --arg s "$1" '{"sb-127-auth-token": $s}' >"$app/session/auth-session.json"
  chmod 0600 "$app/session/auth-session.json"
}

cat >"$work/session.sh" <<SESSION
#!/usr/bin/env bash
set -euo pipefail
source "$here/desktop.sh"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
openbox >/dev/null 2>&1 &
wm=\$!
trap 'kill \$wm \${pid:-} 2>/dev/null || true' EXIT
q() { sqlite3 -cmd ".timeout 5000" "$app/korvela-finance.db" "\$1"; }
window() {
  win=\$(xdotool search --sync --onlyvisible --name "KORVELA Finance" | head -1)
  xdotool windowsize "\$win" 1280 820
  xdotool windowmove "\$win" 0 0
  xdotool windowactivate --sync "\$win"
  sleep 1
}
click() { xdotool mousemove --window "\$win" "\$1" "\$2" click 1; sleep 0.5; }
# The sidebar's sync indicator opens the sync card, past the page lock's question.
open_sync_card() {
  click 115 708
  xdotool key Tab Return
  sleep 1
}

# 1. These books were synced with another account; the stored sign-in is the new one.
first_start_with_settings "
  INSERT OR REPLACE INTO sync_meta (key, value) VALUES ('sync_enabled', '1'),
    ('supabase_url', '$url'), ('supabase_anon_key', '$key'), ('device_name', 'PC'),
    ('books_account', '$url someone-else'), ('books_account_email', 'shop@example.com');
  INSERT INTO products (id, name, price, created_at, updated_at)
    VALUES (4096, 'この端末の商品', 4400, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')"
SESSION
cat >>"$work/session.sh" <<SESSION
$(declare -f session)
app="$app"
session '$(signin new@example.com)'
start
window
sleep 3
shot e2e-account-changed
[[ "\$(q "SELECT COUNT(*) FROM products WHERE id = 8192")" == 0 ]] || { echo "FAIL: pulled before the choice" >&2; exit 1; }
# The sync card's first choice sends these books.
open_sync_card
shot e2e-account-choice
click 433 399
for _ in \$(seq 1 75); do
  [[ "\$(q "SELECT COUNT(*) FROM products WHERE id = 8192")" == 1 ]] && break
  sleep 0.2
done
sleep 2
shot e2e-account-sent
kill \$pid; wait \$pid 2>/dev/null || true

# 2. A sign-in the service will not renew (expired, its refresh token unknown).
q "UPDATE sync_meta SET value = 'lost@example.com' WHERE key = 'account_email'"
session '{"access_token":"x","refresh_token":"revoked","expires_at":1000,"expires_in":3600,"token_type":"bearer","user":{"id":"00000000-0000-0000-0000-000000000000","email":"lost@example.com"}}'
q "INSERT INTO products (id, name, price, created_at, updated_at)
   VALUES (4097, '再ログイン後の商品', 1200, '2026-01-02T00:00:00.000Z', '2026-01-02T00:00:00.000Z')"
start
window
sleep 2
open_sync_card
shot e2e-session-lost
# The sign-in box of the sync card: e-mail, password, ログイン.
click 750 378
xdotool key ctrl+a
xdotool type --delay 20 new@example.com
click 750 444
xdotool type --delay 20 secret-12
click 335 487
for _ in \$(seq 1 75); do
  [[ "\$(q "SELECT COUNT(*) FROM sync_outbox WHERE entity_table = 'products'")" == 0 ]] && break
  sleep 0.2
done
sleep 1
shot e2e-session-resumed
kill \$pid; wait \$pid 2>/dev/null || true
cp "$app/korvela-finance.db" "$work/before-replace.db"

# 3. Another account again, and this time its books replace these (after a backup).
session '$(signin other@example.com)'
start
window
sleep 2
open_sync_card
click 705 399
for _ in \$(seq 1 75); do
  [[ "\$(q "SELECT group_concat(name) FROM products")" == "別のアカウントの商品" ]] && break
  sleep 0.2
done
sleep 1
shot e2e-account-replaced
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1400x900x24" "$work/session.sh"

fail() { echo "FAIL: $*" >&2; tail -n 30 "$work/app.log" >&2 || true; exit 1; }
q() { sqlite3 -cmd ".timeout 5000" "$app/korvela-finance.db" "$1"; }
before() { sqlite3 "$work/before-replace.db" "$1"; }
[[ "$(before "SELECT group_concat(name) FROM (SELECT name FROM products ORDER BY id)")" == "この端末の商品,再ログイン後の商品,アカウントの商品" ]] ||
  fail "products after sending and signing in again: $(before 'SELECT name FROM products')"
[[ "$(products_in new@example.com)" == "この端末の商品,アカウントの商品,再ログイン後の商品" ]] ||
  fail "the new account holds: $(products_in new@example.com)"
[[ "$(q "SELECT COUNT(*) FROM sync_log WHERE kind = 'account'")" == 2 ]] || fail "account choices in the sync log"
[[ "$(q "SELECT group_concat(name) FROM products")" == "別のアカウントの商品" ]] ||
  fail "after replacing: $(q 'SELECT name FROM products')"
[[ "$(products_in other@example.com)" == "別のアカウントの商品" ]] || fail "the replaced books were sent: $(products_in other@example.com)"
# The books replaced are in the backup made first.
backup=$(ls "$app"/backups/*.db | head -1)
[[ "$(sqlite3 "$backup" "SELECT COUNT(*) FROM products")" == 3 ]] || fail "backup: $(ls "$app"/backups)"
echo "account change: nothing crossed before a choice; sent, both held both; replaced, a backup kept these; a lost session resumed after signing in"
