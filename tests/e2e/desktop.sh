# Sourced by the end-to-end sessions that use the application as a person on a desktop:
# E2E_EXE, E2E_DB and E2E_LOG name the executable, its database and its log.

# Starts the application and waits until its database is migrated and the window is up.
start() {
  "$E2E_EXE" >>"$E2E_LOG" 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do
    if [[ -f "$E2E_DB" ]] && sqlite3 "$E2E_DB" "SELECT COUNT(*) FROM _korvela_migrations" 2>/dev/null | grep -qx 11; then break; fi
    sleep 0.2
  done
  sleep 1.5
}

# Stops the first start and stores what another device would have: settings with the
# setup done, and any further SQL given.
first_start_with_settings() {
  start
  kill "$pid"; wait "$pid" 2>/dev/null || true
  sqlite3 "$E2E_DB" "INSERT INTO settings (key, value) VALUES ('companyName', 'KORVELA'),
    ('currency', 'JPY'), ('fiscalStartMonth', '1'), ('logoPath', ''), ('themeMode', 'light'),
    ('backupSchedule', 'none'), ('backupRetention', '30'), ('setupComplete', 'true'); ${1:-}"
}

# The window at the smallest size the application allows, focused; sets win, WIDTH, HEIGHT.
small_window() {
  win=$(xdotool search --sync --onlyvisible --name "KORVELA Finance" | head -1)
  xdotool windowsize "$win" 1024 700
  xdotool windowactivate --sync "$win"
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$win")"
}

shot() { if [[ -n "${KORVELA_SCREENSHOTS:-}" ]]; then import -window root "$KORVELA_SCREENSHOTS/$1.png"; fi; }

# Waits until the query gives the expected text; false after ten seconds.
waitfor() {
  for _ in $(seq 1 50); do
    [[ "$(sqlite3 "$E2E_DB" "$1" 2>/dev/null)" == "$2" ]] && return 0
    sleep 0.2
  done
  return 1
}

# A quick sale typed with the keyboard (Ctrl+N): date → channel → payment → product, the
# first product, quantity 2; left open for Enter.
quick_sale_of_two() {
  xdotool key ctrl+n
  sleep 1
  xdotool key Tab Tab Tab Down
  sleep 0.3
  xdotool key Tab ctrl+a
  xdotool type 2
  sleep 0.3
}
