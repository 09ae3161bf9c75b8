#!/usr/bin/env bash
# The real executable under Xvfb with a window manager, used as a person would: an order
# form with 15 lines scrolls and saves; Enter on a focused "キャンセル" stores nothing; the
# wheel over an unfocused choice moves the form, not the choice.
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
orders() { sqlite3 "$db" "SELECT COUNT(*) FROM orders"; }

# A first start makes the file; the settings and two products arrive as from another device.
first_start_with_settings "INSERT INTO products (id, name, price, created_at, updated_at) VALUES
  (4096, 'Tシャツ', 4400, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z'),
  (8192, 'トートバッグ', 2800, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z');"
start
trap 'kill \$pid 2>/dev/null || true' EXIT
small_window

h=\$HEIGHT
# Quick-add menu → "注文を追加" (the last entry, one Up from the top); then date → status →
# channel → payment → customer → "明細を追加", where Space adds 14 more lines.
order_form_with_15_lines() {
  xdotool mousemove --window \$win 110 \$((h - 56)) click 1
  sleep 0.5
  xdotool key Up Return
  sleep 0.8
  xdotool key Tab Tab Tab Tab Tab
  for _ in \$(seq 1 14); do xdotool key space; sleep 0.2; done
  sleep 0.3
}

# 1. An order of 15 lines, entered by keyboard.
order_form_with_15_lines
# Each line: product (Down picks the first), quantity, unit price, remove button.
for _ in \$(seq 1 15); do xdotool key --delay 60 Tab Down Tab Tab Tab; sleep 0.1; done
xdotool key shift+Tab
sleep 0.3
shot dialogs-order-15-lines
xdotool key Return
for _ in \$(seq 1 25); do [[ "\$(orders)" == 1 ]] && break; sleep 0.2; done
sleep 0.5
shot dialogs-order-saved

# 2. Quick sale: a product chosen, then Enter on the focused "キャンセル" stores nothing.
xdotool key ctrl+n
sleep 0.8
xdotool key Tab Tab Tab Down
for _ in \$(seq 1 8); do xdotool key Tab; done
sleep 0.3
shot dialogs-cancel-focused
xdotool key Return
sleep 1
shot dialogs-after-cancel

# 3. The wheel over an unfocused choice of a long form scrolls the form.
order_form_with_15_lines
xdotool mousemove --window \$win 300 320
for _ in \$(seq 1 6); do xdotool click 5; sleep 0.1; done
sleep 0.3
shot dialogs-wheel
# No line has a product: saving is refused and stores nothing.
xdotool key Tab Return
sleep 1
shot dialogs-wheel-refused
sqlite3 "$db" "SELECT COUNT(*) FROM orders" >"$work/orders-after"
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1280x800x24" "$work/session.sh"

fail() { echo "FAIL: $*" >&2; cat "$work/app.log" >&2 || true; exit 1; }
q() { sqlite3 "$db" "$1"; }
[[ "$(q "SELECT COUNT(*) FROM orders")" == "1" ]] || fail "orders: $(q 'SELECT order_number FROM orders')"
[[ "$(q "SELECT COUNT(*) FROM order_items")" == "15" ]] || fail "lines: $(q 'SELECT COUNT(*) FROM order_items')"
[[ "$(cat "$work/orders-after")" == "1" ]] || fail "the wheel or cancel stored an order"
echo "dialogs: 15 lines saved, cancel by Enter stored nothing, the wheel left the choices alone"
