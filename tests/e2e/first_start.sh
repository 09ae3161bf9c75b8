#!/usr/bin/env bash
# Starts the real executable under Xvfb with an empty configuration folder and checks the
# window and the database the first start leaves behind.
set -euo pipefail
exe="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What an earlier installation left readable by everyone: tightened at the start.
app_dir="$work/config/com.korvela.finance"
mkdir -p "$app_dir/backups" "$app_dir/images"
echo old >"$app_dir/backups/old.db"
chmod 755 "$app_dir" "$app_dir/backups" "$app_dir/images"
chmod 644 "$app_dir/backups/old.db"

cat >"$work/session.sh" <<SESSION
#!/usr/bin/env bash
set -euo pipefail
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  "$exe" >"$work/app.log" 2>&1 &
pid=\$!
db="$work/config/com.korvela.finance/korvela-finance.db"
for _ in \$(seq 1 100); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"KORVELA Finance": ("korvela-finance"'; then break; fi
  sleep 0.2
done
xwininfo -root -tree | grep '"KORVELA Finance": ("korvela-finance"' >"$work/window.txt" || true
for _ in \$(seq 1 100); do
  if [[ -f "\$db" ]] && sqlite3 "\$db" "SELECT COUNT(*) FROM _korvela_migrations" 2>/dev/null | grep -qx 11; then break; fi
  sleep 0.2
done
if [[ -n "\${KORVELA_SCREENSHOTS:-}" ]]; then import -window root "\$KORVELA_SCREENSHOTS/first-start.png"; fi
kill \$pid
wait \$pid || true
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1400x900x24" "$work/session.sh"

fail() { echo "FAIL: $*" >&2; cat "$work/app.log" >&2 || true; exit 1; }
grep -q '1280x820' "$work/window.txt" || fail "no 1280x820 window titled KORVELA Finance: $(cat "$work/window.txt")"
db="$work/config/com.korvela.finance/korvela-finance.db"
[[ -f "$db" ]] || fail "no database at $db"
q() { sqlite3 "$db" "$1"; }
[[ "$(q 'SELECT group_concat(version) FROM (SELECT version FROM _korvela_migrations WHERE success = 1 ORDER BY version)')" == "1,2,3,4,5,6,7,8,9,10,11" ]] || fail "migrations"
[[ "$(q 'SELECT COUNT(*), MIN(id), MAX(id) FROM expense_categories')" == "19|1|19" ]] || fail "categories"
[[ "$(q "SELECT COUNT(*) FROM sqlite_master WHERE type = 'view' AND name = 'sales'")" == "1" ]] || fail "sales view"
[[ "$(q "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND (name GLOB 'trg_*_upsert' OR name GLOB 'trg_*_update' OR name GLOB 'trg_*_delete')")" == "39" ]] || fail "triggers"
for path in "$app_dir" "$app_dir/backups" "$app_dir/images"; do
  [[ "$(stat -c %a "$path")" == "700" ]] || fail "$path is $(stat -c %a "$path"), not 700"
done
[[ "$(stat -c %a "$app_dir/backups/old.db")" == "600" ]] || fail "old.db is not 600"
echo "first start: window, database, 19 categories, sales view, 39 triggers, owner-only files"
