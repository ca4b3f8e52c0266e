#!/usr/bin/env bash
# Refreshes the README's pictures from the tests' screenshot step: the console, the Guest Screen at
# TV size and a printed card sheet, as the test programs draw them into build/screenshots/. The same step
# leaves the Guest Screen at 800 x 600 and 3840 x 2160, the TV replugged and the console on screens of
# several sizes there too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
(cd build && ctest -R 'Screenshots\.|FrameScaling\.ScreenshotsAtThreeSizes|\.ScreenshotsOf|CardScripts\.TitlesPrintInside|Browser\.PhonePage' --output-on-failure)
mkdir -p docs/screenshots
for f in main_window.png guest_screen_1920x1080_reveal.png guest_screen_1920x1080_winner_check.png \
  guest_screen_1920x1080_credits.png guest_screen_1920x1080_long_title.png tv_replugged_1920x1080.png \
  console_on_1366x768_screen.png card_sheet.png card_sheet_scripts.png phone.png players_panel.png; do
  cp "build/screenshots/$f" "docs/screenshots/$f"
done
echo "docs/screenshots/ updated"
