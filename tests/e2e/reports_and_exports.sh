#!/usr/bin/env bash
# The real executable under Xvfb on books of 2,000 orders: every page opened from the
# sidebar, every dashboard range chosen, and a PDF and a workbook saved from the dashboard
# and from the reports page through the save dialog.
set -euo pipefail
exe="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db="$work/config/com.korvela.finance/korvela-finance.db"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/out"

# 2,000 orders over the last 400 days, one or two lines each, and a year of expenses.
books="INSERT INTO products (id, name, price, created_at, updated_at) VALUES
  (4096, 'Tシャツ', 4400, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z'),
  (8192, 'トートバッグ', 2800, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z'),
  (12288, 'キャップ', 3500, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z');
INSERT INTO product_cost_items (product_id, label, unit_amount) VALUES
  (4096, '本体', 1500), (8192, '本体', 900), (12288, '本体', 1200);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO orders (id, order_number, order_date, status, discount, shipping_income, payment_fee)
  SELECT i, '#' || (1000 + i), date('now', 'localtime', '-' || (i % 400) || ' days'),
         CASE WHEN i % 37 = 0 THEN 'refunded' ELSE 'paid' END, (i % 5) * 100, 800, 150 FROM n;
INSERT INTO order_items (order_id, product_id, quantity, unit_price)
  SELECT id, CASE id % 3 WHEN 0 THEN 4096 WHEN 1 THEN 8192 ELSE 12288 END, 1 + id % 3, 3000
  FROM orders;
INSERT INTO order_items (order_id, product_id, quantity, unit_price)
  SELECT id, 8192, 1, 2800 FROM orders WHERE id % 4 = 0;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120)
INSERT INTO expenses (expense_date, amount, category_id, payee)
  SELECT date('now', 'localtime', '-' || (i * 3) || ' days'), 2000 + i * 10, 1 + i % 8, 'E2E' FROM n;"

cat >"$work/session.sh" <<SESSION
#!/usr/bin/env bash
set -euo pipefail
openbox >/dev/null 2>&1 &
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export E2E_EXE="$exe" E2E_DB="$db" E2E_LOG="$work/app.log"
source "$here/desktop.sh"

first_start_with_settings "$books"
start
trap 'kill \$pid 2>/dev/null || true' EXIT
win=\$(xdotool search --sync --onlyvisible --name "KORVELA Finance" | head -1)
xdotool windowsize "\$win" 1280 820
xdotool windowactivate --sync "\$win"
sleep 1

# Saves through the open save dialog under the given name.
save_as() {
  sleep 1.2
  xdotool key ctrl+a
  xdotool type "$work/out/\$1"
  xdotool key Return
  for _ in \$(seq 1 50); do [[ -s "$work/out/\$1" ]] && break; sleep 0.2; done
  sleep 0.5
}

shot e2e-dashboard-2000
# Every range of the trend card, left to right.
for x in 907 957 1014 1074 1128 1184; do
  xdotool mousemove --window \$win \$x 545 click 1
  sleep 0.5
done
shot e2e-dashboard-all-dates
# "Excel" and "PDF" in the header.
xdotool mousemove --window \$win 935 55 click 1
save_as dashboard.xlsx
xdotool mousemove --window \$win 1001 55 click 1
save_as dashboard.pdf

# Every page of the sidebar; the locked ones ask first ("はい" is one Tab away).
for y in 126 161 196 301 336 371; do
  xdotool mousemove --window \$win 58 \$y click 1
  sleep 0.8
done
for y in 231 266 406 441; do
  xdotool mousemove --window \$win 58 \$y click 1
  sleep 0.8
  xdotool key Tab space
  sleep 0.8
done
xdotool mousemove --window \$win 58 266 click 1
sleep 0.8
shot e2e-orders-2000
xdotool mousemove --window \$win 58 126 click 1
sleep 0.8
shot e2e-sales-2000

# The reports page: the whole period, then "Excel" and "PDFを出力".
xdotool mousemove --window \$win 58 336 click 1
sleep 0.8
xdotool mousemove --window \$win 1001 232 click 1
sleep 0.5
shot e2e-reports-2000
xdotool mousemove --window \$win 1051 55 click 1
save_as reports.xlsx
xdotool mousemove --window \$win 1200 55 click 1
save_as reports.pdf
shot e2e-after-exports
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1300x900x24" "$work/session.sh"

fail() { echo "FAIL: $*" >&2; ls -l "$work/out" >&2; tail -20 "$work/app.log" >&2 || true; exit 1; }
[[ "$(sqlite3 "$db" "SELECT COUNT(*) FROM orders")" == 2000 ]] || fail "orders"
for f in dashboard.xlsx reports.xlsx; do
  [[ "$(head -c 2 "$work/out/$f" 2>/dev/null)" == PK ]] || fail "$f is not a workbook"
done
for f in dashboard.pdf reports.pdf; do
  [[ "$(head -c 5 "$work/out/$f" 2>/dev/null)" == %PDF- ]] || fail "$f is not a PDF"
done
text=$(pdftotext "$work/out/reports.pdf" -)
grep -q "月次レポート" <<<"$text" || fail "reports PDF title: $text"
grep -q "全期間" <<<"$text" || fail "reports PDF period"
grep -q "損益レポート" < <(pdftotext "$work/out/dashboard.pdf" -) || fail "dashboard PDF title"
echo "2,000 orders: every page opened, every range chosen, two PDFs and two workbooks saved"
