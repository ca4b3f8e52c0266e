#!/usr/bin/env bash
# Sets up, builds and starts QEL Music Bingo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MSG
No desktop display was found, so the window cannot be shown here.
Start it from a desktop session, or under a virtual display:
  xvfb-run -a -s "-screen 0 1920x1080x24" ./build/qel_music_bingo
MSG
  exit 2
fi
exec ./build/qel_music_bingo
