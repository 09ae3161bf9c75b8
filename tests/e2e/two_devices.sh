#!/usr/bin/env bash
# Two installations of one account: the real executable twice under Xvfb (two configuration
# folders, side by side) with the local cloud service. A quick sale made by keyboard in the
# first window reaches the second one, whose sales list then shows it.
set -euo pipefail
exe="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../cloud/service.sh"
start --token-ttl 3600

# One account; each installation signs in on its own (a refresh token is good once).
signin() {
  curl -s -X POST "$url/auth/v1/token?grant_type=password" -H "apikey: $key" \
    -H 'Content-Type: application/json' --data '{"email":"two@example.com","password":"secret-12"}' |
    jq -c '. + {expires_at: ((now | floor) + .expires_in)}'
}
curl -s -X POST "$url/auth/v1/signup" -H "apikey: $key" -H 'Content-Type: application/json' \
  --data '{"email":"two@example.com","password":"secret-12"}' >/dev/null

for d in a b; do
  app="$work/$d/config/com.korvela.finance"
  mkdir -p "$app/session"
  chmod 0700 "$app/session"
  jq -n --arg s "$(signin)" '{"sb-127-auth-token": $s}' >"$app/session/auth-session.json"
  chmod 0600 "$app/session/auth-session.json"
done
dba="$work/a/config/com.korvela.finance/korvela-finance.db"
dbb="$work/b/config/com.korvela.finance/korvela-finance.db"

cat >"$work/session.sh" <<SESSION
#!/usr/bin/env bash
set -euo pipefail
source "$here/desktop.sh"
pids=()
trap 'kill \${pids[@]} 2>/dev/null || true; wait 2>/dev/null || true' EXIT
# A window manager, so that a window takes the keyboard when it is activated.
openbox >/dev/null 2>&1 &
pids+=(\$!)
# launch NAME: the installation in folder NAME, in the background.
launch() {
  XDG_CONFIG_HOME="$work/\$1/config" XDG_DATA_HOME="$work/\$1/data" XDG_CACHE_HOME="$work/\$1/cache" \
    "$exe" >>"$work/\$1.log" 2>&1 &
  pids+=(\$!)
  last=\$!
}
migrated() {
  for _ in \$(seq 1 100); do
    if [[ -f "\$1" ]] && sqlite3 "\$1" "SELECT COUNT(*) FROM _korvela_migrations" 2>/dev/null | grep -qx 11; then return 0; fi
    sleep 0.2
  done
  return 1
}
# First start of each: the database is made; then the setup is stored and sync turned on.
for d in a b; do
  launch \$d
  migrated "$work/\$d/config/com.korvela.finance/korvela-finance.db"
  sleep 1
  kill \$last; wait \$last 2>/dev/null || true
  sqlite3 "$work/\$d/config/com.korvela.finance/korvela-finance.db" "
    INSERT INTO settings (key, value) VALUES ('companyName', 'KORVELA'), ('currency', 'JPY'),
      ('fiscalStartMonth', '1'), ('logoPath', ''), ('themeMode', 'light'),
      ('backupSchedule', 'none'), ('backupRetention', '30'), ('setupComplete', 'true');
    INSERT OR REPLACE INTO sync_meta (key, value) VALUES ('sync_enabled', '1'),
      ('supabase_url', '$url'), ('supabase_anon_key', '$key'), ('device_name', '\$d')"
done
# A product of the first installation, which it uploads at start.
sqlite3 "$dba" "INSERT INTO products (id, name, price, created_at, updated_at)
  VALUES (4096, 'Tシャツ', 4400, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')"

# The second first, so that the first comes up last and holds the keyboard.
launch b
pidb=\$last
launch a
pida=\$last
wina=\$(xdotool search --all --sync --onlyvisible --pid \$pida --name "KORVELA Finance" | head -1)
winb=\$(xdotool search --all --sync --onlyvisible --pid \$pidb --name "KORVELA Finance" | head -1)
xdotool windowsize \$wina 1024 700
xdotool windowmove \$wina 0 0
xdotool windowsize \$winb 1024 700
xdotool windowmove \$winb 1300 0
# Both online: each has synced once; the product reaches the second.
for _ in \$(seq 1 150); do
  if [[ "\$(sqlite3 "$dbb" "SELECT COUNT(*) FROM products WHERE id = 4096" 2>/dev/null)" == 1 ]]; then break; fi
  sleep 0.2
done
sleep 2
shot e2e-two-devices-online

# The quick sale in the first window, by keyboard (as in the setup-and-sale session).
# The first window should hold the keyboard; make sure before typing.
sell_in_first() {
  for _ in \$(seq 1 25); do
    xdotool windowactivate --sync \$wina
    xdotool mousemove --window \$wina 500 30 click 1
    sleep 0.2
    [[ "\$(xdotool getactivewindow)" == "\$wina" ]] && break
  done
  sleep 0.5
  quick_sale_of_two
  shot e2e-two-devices-typed
  xdotool key Return
  for _ in \$(seq 1 100); do
    [[ "\$(sqlite3 "$dba" "SELECT COUNT(*) FROM orders" 2>/dev/null)" == 1 ]] && return 0
    sleep 0.2
  done
  return 1
}
sell_in_first || true
# Uploaded at the first window's next poll; the insert notice wakes the second at once.
for _ in \$(seq 1 250); do
  if [[ "\$(sqlite3 "$dbb" "SELECT COUNT(*) FROM orders" 2>/dev/null)" == 1 ]]; then break; fi
  sleep 0.2
done
sleep 1.5
# The second window's sales list.
xdotool windowactivate --sync \$winb
xdotool mousemove --window \$winb 58 126 click 1
sleep 1
shot e2e-two-devices-sale
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 2400x720x24" "$work/session.sh"

q() { sqlite3 -cmd ".timeout 5000" "$1" "$2"; }
report() { echo "FAIL: $*" >&2; tail -n 20 "$work/a.log" "$work/b.log" >&2 || true; exit 1; }
[[ "$(q "$dba" "SELECT order_number, status FROM orders")" == "#1|paid" ]] || report "no sale in the first: $(q "$dba" 'SELECT * FROM orders')"
[[ "$(q "$dbb" "SELECT order_number, status FROM orders")" == "#1|paid" ]] || report "the sale did not reach the second"
[[ "$(q "$dbb" "SELECT product_id, quantity, unit_price FROM order_items")" == "4096|2|4400" ]] || report "line: $(q "$dbb" 'SELECT * FROM order_items')"
# Made in the first: the cloud holds the order from the first installation's device.
devicea=$(q "$dba" "SELECT value FROM sync_meta WHERE key = 'device_uuid'")
token=$(signin | jq -r .access_token)
from=$(curl -s "$url/rest/v1/sync_changes?select=device_uuid&entity_table=eq.orders" -H "apikey: $key" \
  -H "Authorization: Bearer $token" | jq -r '[.[].device_uuid] | unique | .[]')
[[ "$from" == "$devicea" ]] ||
  report "the order came from $from, not from the first ($devicea; the second is $(q "$dbb" "SELECT value FROM sync_meta WHERE key = 'device_uuid'"))"
# Applied under the gate: the second does not send the sale back.
[[ "$(q "$dbb" "SELECT COUNT(*) FROM sync_outbox WHERE entity_table IN ('orders', 'order_items')")" == 0 ]] || report "echoed"
echo "two devices: a quick sale in one window reached the other window's books and sales list"
