#!/usr/bin/env bash
# The real executable under Xvfb with a window manager: on a 1024x700 screen the window
# opens within it; on a larger one, a size and place the owner gave it come back at the
# next start.
set -euo pipefail
exe="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export E2E_EXE="$exe" E2E_DB="$work/config/com.korvela.finance/korvela-finance.db"
export E2E_LOG="$work/app.log" E2E_WORK="$work" E2E_HERE
E2E_HERE=$(cd "$(dirname "$0")" && pwd)

cat >"$work/common.sh" <<'COMMON'
set -euo pipefail
openbox >/dev/null 2>&1 &
sleep 0.5
source "$E2E_HERE/desktop.sh"
# The application window's place and size, as the window manager placed it, into $1.
measure() {
  local win
  win=$(xdotool search --sync --onlyvisible --name "KORVELA Finance" | head -1)
  # xwininfo: xdotool counts a reparenting manager's frame twice in the place.
  xwininfo -id "$win" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}' >"$1"
}
COMMON

cat >"$work/small.sh" <<'SESSION'
source "$E2E_WORK/common.sh"
first_start_with_settings
start
measure "$E2E_WORK/small.txt"
shot window-small-screen
kill "$pid"; wait "$pid" 2>/dev/null || true
SESSION

cat >"$work/again.sh" <<'SESSION'
source "$E2E_WORK/common.sh"
start
win=$(xdotool search --sync --onlyvisible --name "KORVELA Finance" | head -1)
xdotool windowsize "$win" 1100 760
xdotool windowmove "$win" 60 40
sleep 0.5
xdotool windowactivate --sync "$win" key alt+F4
wait "$pid" 2>/dev/null || true
start
measure "$E2E_WORK/again.txt"
kill "$pid"; wait "$pid" 2>/dev/null || true
SESSION

xvfb-run -a -s "-screen 0 1024x700x24" bash "$work/small.sh"
xvfb-run -a -s "-screen 0 1400x900x24" bash "$work/again.sh"

fail() { echo "FAIL: $*" >&2; cat "$work/app.log" >&2 || true; exit 1; }
read -r _ y w h <"$work/small.txt"
(( w <= 1024 && y + h <= 700 )) || fail "the window leaves a 1024x700 screen: $(cat "$work/small.txt")"
read -r _ _ w h <"$work/again.txt"
[[ "$w $h" == "1100 760" ]] || fail "the size was not kept: $(cat "$work/again.txt")"
[[ -f "$work/config/com.korvela.finance/window-geometry" ]] || fail "no place was kept"
echo "window: within a 1024x700 screen; 1100x760 kept between starts"
