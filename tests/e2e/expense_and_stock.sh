#!/usr/bin/env bash
# The real executable under Xvfb with a window manager, by keyboard where a person would
# type: a common expense with manual ratios (Ctrl+Shift+N) and a stock movement on the
# gated inventory page; after a restart both are on screen and in the file.
set -euo pipefail
exe="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db="$work/config/com.korvela.finance/korvela-finance.db"
here=$(cd "$(dirname "$0")" && pwd)

cat >"$work/session.sh" <<SESSION
#!/usr/bin/env bash
set -euo pipefail
openbox >/dev/null 2>&1 &
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export E2E_EXE="$exe" E2E_DB="$db" E2E_LOG="$work/app.log"
source "$here/desktop.sh"

first_start_with_settings "INSERT INTO products (id, name, price, created_at, updated_at) VALUES
  (4096, 'Tシャツ', 4400, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z'),
  (8192, 'トートバッグ', 2800, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z');"
start
trap 'kill \$pid 2>/dev/null || true' EXIT
small_window

# 1. Ctrl+Shift+N: the amount takes the typing; on to the switch, the method two down to
#    "商品ごとに手動", then one ratio per product; Enter in a field saves.
xdotool key ctrl+shift+n
sleep 1
xdotool type 12000
xdotool key Tab Tab Tab Tab Tab space
sleep 0.2
xdotool key Tab Down Down
sleep 0.3
xdotool key Tab
xdotool type 70
xdotool key Tab
xdotool type 30
sleep 0.3
shot e2e-expense-form
xdotool key Return
waitfor "SELECT COUNT(*) FROM expenses" 1 || true
sleep 0.5

# 2. The inventory page asks first ("いいえ" has the focus, "はい" is next); then a
#    movement of 12 pieces: the quantity takes the typing, the product is one back.
open_inventory() {
  xdotool mousemove --window \$win 58 231 click 1
  sleep 0.8
  xdotool key Tab space
  sleep 0.8
}
open_inventory
xdotool mousemove --window \$win \$((WIDTH - 81)) 46 click 1
sleep 0.8
xdotool type 12
xdotool key shift+Tab Down Tab
sleep 0.3
shot e2e-stock-dialog
xdotool key Return
waitfor "SELECT COUNT(*) FROM inventory_entries" 1 || true
sleep 0.5

# 3. After a restart both are shown.
kill \$pid; wait \$pid 2>/dev/null || true
start
small_window
xdotool mousemove --window \$win 58 161 click 1
sleep 0.8
shot e2e-expenses-after-restart
open_inventory
shot e2e-stock-after-restart
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1300x850x24" "$work/session.sh"

fail() { echo "FAIL: $*" >&2; cat "$work/app.log" >&2 || true; exit 1; }
q() { sqlite3 "$db" "$1"; }
[[ "$(q "SELECT amount, is_common, allocation_method, allocation_ratios FROM expenses")" == '12000|1|manual|{"4096":70,"8192":30}' ]] || fail "expense: $(q 'SELECT * FROM expenses')"
[[ "$(q "SELECT product_id, type, quantity FROM inventory_entries")" == "4096|in|12" ]] || fail "movement: $(q 'SELECT * FROM inventory_entries')"
echo "common expense and stock movement: stored and shown after a restart"
