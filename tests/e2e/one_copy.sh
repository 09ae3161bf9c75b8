#!/usr/bin/env bash
# The real executable under Xvfb with a window manager: after the automatic backup at
# start, a second copy on the same configuration folder is refused with a message; a sale
# made afterwards in the first copy is in the file after it exits.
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
  (4096, 'Tシャツ', 4400, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z');
  UPDATE settings SET value = 'daily' WHERE key = 'backupSchedule';"
start
trap 'kill \$pid 2>/dev/null || true' EXIT
waitfor "SELECT COUNT(*) FROM backups WHERE kind = 'db'" 1 || echo "no automatic backup" >"$work/failed"

# A second copy: its message is answered with Enter; it ends without opening the books.
"$exe" >"$work/second.log" 2>&1 &
second=\$!
for _ in \$(seq 1 50); do
  kill -0 \$second 2>/dev/null || break
  box=\$(xdotool search --all --pid \$second --onlyvisible --name "KORVELA" 2>/dev/null | head -1 || true)
  if [[ -n "\$box" ]]; then
    shot one-copy-refused
    xdotool windowactivate --sync "\$box" key Return || true
  fi
  sleep 0.2
done
kill \$second 2>/dev/null || true  # still running: it was not refused
status=0
wait \$second || status=\$?
echo "\$status" >"$work/second.status"

win=\$(xdotool search --all --pid \$pid --onlyvisible --name "KORVELA Finance" | head -1)
xdotool windowactivate --sync "\$win"
sleep 0.5
quick_sale_of_two
xdotool key Return
waitfor "SELECT COUNT(*) FROM orders" 1 || echo "sale not stored" >"$work/failed"
xdotool key ctrl+q || true
sleep 1
kill \$pid 2>/dev/null || true
wait \$pid 2>/dev/null || true

# A relaunch (after a restore): the copy that relaunches leaves its mark, and the new copy
# waits for it to end instead of refusing to start.
start
touch "$work/config/com.korvela.finance/korvela-finance.relaunch"
"$exe" >"$work/relaunched.log" 2>&1 &
relaunched=\$!
sleep 2
kill \$pid 2>/dev/null || true
wait \$pid 2>/dev/null || true
for _ in \$(seq 1 100); do
  if xdotool search --all --pid \$relaunched --onlyvisible --name "KORVELA Finance" >/dev/null 2>&1; then
    echo up >"$work/relaunched.window"; break
  fi
  sleep 0.2
done
shot relaunched
kill \$relaunched 2>/dev/null || true
wait \$relaunched 2>/dev/null || true
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1400x900x24" "$work/session.sh"

fail() { echo "FAIL: $*" >&2; cat "$work/app.log" "$work/second.log" >&2 || true; exit 1; }
[[ ! -f "$work/failed" ]] || fail "$(cat "$work/failed")"
[[ "$(cat "$work/second.status")" == "1" ]] || fail "the second copy ended with $(cat "$work/second.status")"
grep -q "already running" "$work/second.log" || fail "the second copy did not say why"
q() { sqlite3 "$db" "$1"; }
[[ "$(q "SELECT order_number, status FROM orders")" == "#1|paid" ]] || fail "the sale is gone: $(q 'SELECT * FROM orders')"
[[ "$(q "PRAGMA integrity_check")" == "ok" ]] || fail "integrity"
[[ -f "$work/relaunched.window" ]] || fail "the relaunched copy showed no window: $(cat "$work/relaunched.log")"
! grep -q "already running" "$work/relaunched.log" || fail "the relaunched copy was refused"
[[ ! -f "$work/config/com.korvela.finance/korvela-finance.relaunch" ]] || fail "the relaunch mark stayed"
echo "one copy: the second was refused after the automatic backup; the sale stayed; a relaunch waited"
