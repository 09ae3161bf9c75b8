#!/usr/bin/env bash
# Installs the Debian packages the build, the application and the tests need.
# Quick when everything is present: one dpkg-query, no apt call.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-svg-dev qt6-charts-dev
  libqt6opengl6-dev qt6-httpserver-dev qcoro-qt6-dev libgl-dev
  libsqlite3-dev sqlite3 nlohmann-json3-dev libxlsxwriter-dev
  fonts-noto-cjk fontconfig qt6-translations-l10n python3-fonttools qt6-image-formats-plugins
  libgtest-dev libgmock-dev libbenchmark-dev
  curl jq
  xvfb xauth x11-utils x11-apps xdotool imagemagick poppler-utils openbox
  python3-openpyxl libreoffice-calc-nogui
  desktop-file-utils appstream faketime
  postgresql libpq-dev
)

# The cloud tests run the official JavaScript client; Debian's Node.js only when none is there.
command -v node >/dev/null 2>&1 || PACKAGES+=(nodejs npm)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "bootstrap: installing ${missing[*]}" >&2
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
