#!/usr/bin/env bash
# The real executable under Xvfb with a window manager, on a small window: a product made
# with the form by keyboard, a picture chosen in the file dialog, a lot added on its page;
# the page then shows the unit cost that the lot gives.
set -euo pipefail
exe="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db="$work/config/com.korvela.finance/korvela-finance.db"
here=$(cd "$(dirname "$0")" && pwd)
convert -size 64x64 xc:'#1f7a8c' "$work/tee.png"

cat >"$work/session.sh" <<SESSION
#!/usr/bin/env bash
set -euo pipefail
openbox >/dev/null 2>&1 &
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export E2E_EXE="$exe" E2E_DB="$db" E2E_LOG="$work/app.log"
source "$here/desktop.sh"

first_start_with_settings
start
trap 'kill \$pid 2>/dev/null || true' EXIT
small_window
w=\$WIDTH

# "商品" in the sidebar, then "商品追加" at the top right.
xdotool mousemove --window \$win 58 196 click 1
sleep 0.6
xdotool mousemove --window \$win \$((w - 74)) 55 click 1
sleep 0.8
# Name (focused), seven fields on to the price, the cost method one down (lots), five on
# to "画像を選択".
xdotool type "E2E Tee"
xdotool key Tab Tab Tab Tab Tab Tab Tab
xdotool type 3000
xdotool key Tab Down Tab Tab Tab Tab Tab
sleep 0.3
xdotool key space
sleep 1.5
shot e2e-product-file-dialog
xdotool type "$work/tee.png"
xdotool key Return
sleep 1
shot e2e-product-form
# Back to the price field, where Enter saves.
xdotool key shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab Return
waitfor "SELECT COUNT(*) FROM products" 1 || true
sleep 0.8
shot e2e-product-list
# The card opens the product's page.
xdotool mousemove --window \$win 385 243 click 1
sleep 0.8
shot e2e-product-page
# The wheel brings the editors into view.
xdotool mousemove --window \$win 630 400
for _ in \$(seq 1 10); do xdotool click 5; sleep 0.05; done
sleep 0.5
shot e2e-product-editors
# "ロットを追加": name (focused), quantity, the day (today), then "項目を追加" by Space.
xdotool mousemove --window \$win 703 591 click 1
sleep 0.8
xdotool type "Lot 1"
xdotool key Tab
xdotool type 100
xdotool key Tab Tab space
sleep 0.3
# The new row takes the typing; Enter in a field saves.
xdotool type Production
xdotool key Tab
xdotool type 130000
sleep 0.3
shot e2e-lot-dialog
xdotool key Return
waitfor "SELECT COUNT(*) FROM production_batches" 1 || true
sleep 1
shot e2e-product-with-lot
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1300x850x24" "$work/session.sh"

fail() { echo "FAIL: $*" >&2; cat "$work/app.log" >&2 || true; exit 1; }
q() { sqlite3 "$db" "$1"; }
[[ "$(q "SELECT name, price, cost_method FROM products")" == "E2E Tee|3000|weighted" ]] || fail "product: $(q 'SELECT name, price, cost_method, image_path FROM products')"
image=$(q "SELECT image_path FROM products")
[[ "$image" == "$work/config/com.korvela.finance/images/product-"*.png && -f "$image" ]] || fail "picture: $image"
[[ "$(q "SELECT batch_name, quantity FROM production_batches")" == "Lot 1|100" ]] || fail "lot: $(q 'SELECT * FROM production_batches')"
[[ "$(q "SELECT label, amount FROM batch_cost_items")" == "Production|130000" ]] || fail "lot cost: $(q 'SELECT * FROM batch_cost_items')"
echo "product with a picture and a lot of 100 pieces for ¥130,000: stored"
