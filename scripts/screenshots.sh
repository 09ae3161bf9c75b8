#!/usr/bin/env bash
# Takes the README's pictures (docs/images/) from the real executable on the large
# generated data set: the dashboard, a product page, the order form and the year-end page in
# the light look, and the dashboard in the dark look. The clock is set to the day after the
# set's last order (faketime), so the pictures show the same figures on any day.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/dev"
"$root/scripts/bootstrap.sh"
[[ -f "$build/build.ninja" ]] || "$root/scripts/configure.sh"
cmake --build "$build" --target korvela-finance korvela_bench_books >/dev/null
books=$("$build/bench/korvela_bench_books")  # generated once per build folder
out="$root/docs/images"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One session: a copy of the books in the given look, then the given steps.
session() {
  local theme="$1" steps="$2"
  local config="$work/$theme/config/com.korvela.finance"
  mkdir -p "$config"
  cp "$books" "$config/korvela-finance.db"
  sqlite3 "$config/korvela-finance.db" "INSERT OR REPLACE INTO settings (key, value) VALUES
    ('companyName', 'KORVELA STORE'), ('currency', 'JPY'), ('fiscalStartMonth', '1'),
    ('logoPath', ''), ('themeMode', '$theme'), ('backupSchedule', 'none'),
    ('backupRetention', '30'), ('setupComplete', 'true');"
  cat >"$work/session.sh" <<SESSION
#!/usr/bin/env bash
set -euo pipefail
openbox >/dev/null 2>&1 &
sleep 1
XDG_CONFIG_HOME="$work/$theme/config" XDG_DATA_HOME="$work/$theme/data" \\
  XDG_CACHE_HOME="$work/$theme/cache" TZ=Asia/Tokyo QT_QPA_PLATFORM=xcb \\
  faketime '2026-12-28 18:00:00' "$build/korvela-finance" >"$work/$theme.log" 2>&1 &
app=\$!
win=\$(xdotool search --sync --onlyvisible --name "KORVELA Finance" | head -1)
xdotool windowsize "\$win" 1280 820
xdotool windowmove "\$win" 0 0
xdotool windowactivate --sync "\$win"
sleep 6
nav() { xdotool mousemove 58 "\$1" click 1; sleep 3; }  # a sidebar entry by its height
shot() { import -window "\$win" "$out/\$1.png"; }
$steps
kill \$app
wait \$app 2>/dev/null || true
SESSION
  chmod +x "$work/session.sh"
  xvfb-run -a -s "-screen 0 1400x900x24" "$work/session.sh"
}

session light '
shot dashboard
nav 196; xdotool mousemove 380 260 click 1; sleep 3; shot product
nav 266; xdotool mousemove 850 468 click 1; sleep 3  # the locked page: はい
xdotool mousemove 1222 55 click 1; sleep 2; shot order-form  # 注文を追加
xdotool key Escape; sleep 1
nav 371; xdotool mousemove 900 54 click 1; sleep 1; xdotool key Up Return; sleep 2  # 2026年
shot year-end
'
session dark 'shot dashboard-dark'
echo "screenshots: $(ls "$out" | tr "\n" " ")"
