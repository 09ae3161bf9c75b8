#!/usr/bin/env bash
# Makes the Debian package from the build, unpacks it into a scratch root as dpkg would
# install it, checks the desktop entry and the AppStream metadata there, and starts the
# installed program with an empty configuration folder until its main window is up.
set -euo pipefail
build="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; cat "$work/app.log" 2>/dev/null >&2 || true; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/out/*.deb)
dpkg-deb -f "$deb" Depends | grep -q 'qt6-translations-l10n' || fail "Qt's translations are no dependency"
root="$work/root"
dpkg -x "$deb" "$root"

share="$root/usr/share"
desktop-file-validate "$share/applications/com.korvela.finance.desktop" || fail "desktop entry"
grep -qx 'Categories=Office;Finance;' "$share/applications/com.korvela.finance.desktop" ||
  fail "desktop categories"
grep -q '^Name\[ja\]=' "$share/applications/com.korvela.finance.desktop" || fail "no Japanese name"
appstreamcli validate --no-net "$share/metainfo/com.korvela.finance.metainfo.xml" >"$work/as.log" ||
  { cat "$work/as.log" >&2; fail "AppStream metadata"; }
for size in 16 32 48 128 256 512; do
  [[ -s "$share/icons/hicolor/${size}x${size}/apps/com.korvela.finance.png" ]] || fail "no ${size}px icon"
done
[[ -s "$share/icons/hicolor/scalable/apps/com.korvela.finance.svg" ]] || fail "no scalable icon"

# The installed program finds its faces beside its prefix, not in the build tree.
exe="$root/usr/bin/korvela-finance"
paths=$(HOME="$work/home" "$exe" --paths)
grep -qx "resources: $share/korvela-finance (report faces: found)" <<<"$paths" ||
  fail "resources: $paths"
grep -q "(qtbase_ja: found)" <<<"$paths" || fail "translations: $paths"

cat >"$work/session.sh" <<SESSION
#!/usr/bin/env bash
set -euo pipefail
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  "$exe" >"$work/app.log" 2>&1 &
pid=\$!
for _ in \$(seq 1 100); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"KORVELA Finance": ("korvela-finance"'; then break; fi
  sleep 0.2
done
xwininfo -root -tree | grep '"KORVELA Finance": ("korvela-finance"' >"$work/window.txt" || true
kill \$pid
wait \$pid || true
SESSION
chmod +x "$work/session.sh"
xvfb-run -a -s "-screen 0 1400x900x24" "$work/session.sh"
grep -q '1280x820' "$work/window.txt" || fail "no main window: $(cat "$work/window.txt")"
[[ -f "$work/config/com.korvela.finance/korvela-finance.db" ]] || fail "no database in the empty folder"
echo "package: $(basename "$deb") installs, validates and starts"
