#!/usr/bin/env bash
# The real executable under Xvfb: first start with an empty configuration folder, the
# first-run setup by mouse, then a quick sale by keyboard (Ctrl+N), checked in the file.
set -euo pipefail
exe="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db="$work/config/com.korvela.finance/korvela-finance.db"

cat >"$work/session.sh" <<SESSION
#!/usr/bin/env bash
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/desktop.sh"
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  "$exe" >"$work/app.log" 2>&1 &
pid=\$!
trap 'kill \$pid 2>/dev/null || true' EXIT
for _ in \$(seq 1 100); do
  if [[ -f "$db" ]] && sqlite3 "$db" "SELECT COUNT(*) FROM _korvela_migrations" 2>/dev/null | grep -qx 11; then break; fi
  sleep 0.2
done
sleep 1
# The product screens come later: a product arrives in the file as if from another device.
sqlite3 -cmd ".timeout 5000" "$db" "INSERT INTO products (id, name, price, created_at, updated_at)
  VALUES (4096, 'Tシャツ', 4400, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')"
shot() { if [[ -n "\${KORVELA_SCREENSHOTS:-}" ]]; then import -window root "\$KORVELA_SCREENSHOTS/\$1.png"; fi; }
shot e2e-setup
# "次へ" four times, then "開始する" in the same place.
for _ in 1 2 3 4 5; do
  xdotool mousemove 863 551 click 1
  sleep 0.4
done
for _ in \$(seq 1 50); do
  if sqlite3 "$db" "SELECT value FROM settings WHERE key = 'setupComplete'" 2>/dev/null | grep -q true; then break; fi
  sleep 0.2
done
sleep 1
shot e2e-main
quick_sale_of_two
shot e2e-sale
xdotool key Return
for _ in \$(seq 1 50); do
  if sqlite3 "$db" "SELECT COUNT(*) FROM orders" 2>/dev/null | grep -q 1; then break; fi
  sleep 0.2
done
sleep 0.5
shot e2e-after-sale
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1300x850x24" "$work/session.sh"

fail() { echo "FAIL: $*" >&2; cat "$work/app.log" >&2 || true; exit 1; }
q() { sqlite3 "$db" "$1"; }
[[ "$(q "SELECT value FROM settings WHERE key = 'setupComplete'")" == "true" ]] || fail "setup not stored"
[[ "$(q "SELECT COUNT(*) FROM settings")" == "8" ]] || fail "not all eight settings"
[[ "$(q "SELECT order_number, status FROM orders")" == "#1|paid" ]] || fail "order: $(q 'SELECT * FROM orders')"
[[ "$(q "SELECT product_id, quantity, unit_price FROM order_items")" == "4096|2|4400" ]] || fail "line: $(q 'SELECT * FROM order_items')"
# The order (first without, then with its line) and the line's own change.
[[ "$(q "SELECT COUNT(*) FROM sync_outbox WHERE entity_table IN ('orders', 'order_items')")" == "3" ]] || fail "outbox"
echo "setup and quick sale: settings stored, order #1 paid with 2 × 4400"
