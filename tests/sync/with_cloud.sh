#!/usr/bin/env bash
# Runs a test binary with the local cloud service started for it.
set -euo pipefail
binary="$1"
shift
source "$(dirname "$0")/../cloud/service.sh"
start --token-ttl 3600
KORVELA_CLOUD_URL="$url" KORVELA_CLOUD_KEY="$key" QT_QPA_PLATFORM=offscreen "$binary" "$@"
