#!/usr/bin/env bash
# Kills a database backup and a restore with SIGKILL at random moments, TRIALS times each.
# After every kill the live database opens, passes integrity_check and holds either the
# old books or the restored ones, never a mix; every recorded backup, and every file in the
# backups folder under a backup's name (the restore's backup of the replaced books among
# them), is a sound database.
set -euo pipefail
tool="$1"
trials="${TRIALS:-30}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/app"
mkdir -p "$root"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The restored books ("new") as a backup in the backups folder, where the application keeps
# them (it copies from nowhere else); the old books ("old") in the live file.
live=$("$tool" "$root" seed new 3000)
"$tool" "$root" backup 1 >/dev/null
restored="$(dirname "$live")/backups/restore-source.db"
mv "$(sqlite3 "$live" "SELECT file_path FROM backups")" "$restored"
sqlite3 "$live" "DELETE FROM backups"
"$tool" "$root" seed old 3000 >/dev/null
sqlite3 "$live" "PRAGMA wal_checkpoint(TRUNCATE); VACUUM" >/dev/null
cp "$live" "$work/old.db"

books() { sqlite3 "$live" "SELECT group_concat(DISTINCT substr(name, 1, 3)) || ':' || COUNT(*) FROM products"; }
sound() { [[ "$(sqlite3 "$1" "PRAGMA integrity_check")" == ok ]]; }
# The tool starts in about 50 ms and a restore or a backup takes about as long again (more
# on a busy machine): the kills fall before, during and after the work.
pause() { sleep "0.$(printf '%03d' $((RANDOM % 300)))"; }

killed=0
restores=0
for i in $(seq 1 "$trials"); do
  rm -f "$live" "$live-wal" "$live-shm" "$live.restoring"
  cp "$work/old.db" "$live"
  "$tool" "$root" restore "$restored" >"$work/out" 2>&1 &
  pid=$!
  pause
  if kill -9 "$pid" 2>/dev/null; then killed=$((killed + 1)); fi
  wait "$pid" 2>/dev/null || true
  sound "$live" || fail "restore trial $i: integrity"
  kept=0
  for file in "$(dirname "$live")"/backups/korvela-finance-*.db; do
    [[ -e "$file" ]] || continue
    sound "$file" || fail "restore trial $i: $file is not sound"
    [[ "$(sqlite3 "$file" "SELECT COUNT(*) FROM products")" == 3000 ]] ||
      fail "restore trial $i: $file does not hold the replaced books"
    kept=$((kept + 1))
  done
  [[ "$(books)" != new:3000 || $kept == 1 ]] || fail "restore trial $i: replaced books not kept"
  rm -f "$(dirname "$live")"/backups/korvela-finance-*
  [[ "$(books)" == new:3000 ]] && restores=$((restores + 1))
  case "$(books)" in
    old:3000 | new:3000) ;;
    *) fail "restore trial $i: books are $(books)" ;;
  esac
done
# And one restore left to finish: it must put the restored books in place.
rm -f "$live" "$live-wal" "$live-shm" "$live.restoring"
cp "$work/old.db" "$live"
"$tool" "$root" restore "$restored" >"$work/out" 2>&1 || fail "restore: $(cat "$work/out")"
sound "$live" || fail "finished restore: integrity"
[[ "$(books)" == new:3000 ]] || fail "finished restore: books are $(books)"
echo "restore: $trials trials, $killed killed while running, $restores completed; every time old or restored"

rm -f "$live" "$live-wal" "$live-shm"
cp "$work/old.db" "$live"
killed=0
for i in $(seq 1 "$trials"); do
  sqlite3 "$live" "DELETE FROM backups"
  find "$(dirname "$live")/backups" -name 'korvela-finance-*' -delete
  "$tool" "$root" backup 50 >/dev/null 2>&1 &
  pid=$!
  pause
  if kill -9 "$pid" 2>/dev/null; then killed=$((killed + 1)); fi
  wait "$pid" 2>/dev/null || true
  sound "$live" || fail "backup trial $i: integrity"
  [[ "$(books)" == old:3000 ]] || fail "backup trial $i: books are $(books)"
  while IFS= read -r file; do
    sound "$file" || fail "backup trial $i: recorded backup $file is not sound"
  done < <(sqlite3 "$live" "SELECT file_path FROM backups")
done
echo "backup: $trials trials, $killed killed while running; live file and recorded copies sound"
