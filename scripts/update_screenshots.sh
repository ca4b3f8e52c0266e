#!/usr/bin/env bash
# Refreshes the README's pictures from the tests' screenshot step: the console, the Guest Screen at
# TV size and a printed card sheet, as the test programs draw them into build/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
(cd build && ctest -R 'Screenshots\.|FrameScaling\.ScreenshotsAtThreeSizes|Browser\.PhonePage' --output-on-failure)
mkdir -p docs/screenshots
for f in main_window.png guest_screen_1920x1080_reveal.png guest_screen_1920x1080_winner_check.png card_sheet.png phone.png players_panel.png; do
  cp "build/screenshots/$f" "docs/screenshots/$f"
done
echo "docs/screenshots/ updated"
