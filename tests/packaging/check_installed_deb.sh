#!/usr/bin/env bash
# The .deb installs and the installed program starts, with its pictures, from any current folder.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null)
deb=$(ls "$work"/pkg/*.deb)
echo "package: $(basename "$deb")"
dpkg-deb --info "$deb" | grep -E 'Package|Version|Depends' | sed 's/^/  /'
dpkg -x "$deb" "$work/root"

exe="$work/root/usr/bin/qel_music_bingo"
test -x "$exe" || { echo "FAIL: no executable in the package"; exit 1; }
for f in logo.png qrcode.png Host_check_in.png tv_background.jpg win.wav; do
  test -s "$work/root/usr/share/qel-music-bingo/resources/$f" || { echo "FAIL: $f missing"; exit 1; }
done
# The decoding helper is installed beside the program and decodes a clip on its own.
helper="$work/root/usr/bin/qel_music_bingo_decoder"
test -x "$helper" || { echo "FAIL: no decoding helper beside the program"; exit 1; }
fixtures=$(cd "$(dirname "$0")/../fixtures/play" && pwd)
bytes=$(printf 'QELREQ2 2 1 10000\n%s' "$fixtures/seconds.ogg" | "$helper" | wc -c)
# the 16-byte answer header, then one second of stereo s16
test "$bytes" -eq $((16 + 44100 * 4)) || { echo "FAIL: the installed helper gave $bytes bytes for one second"; exit 1; }
echo "decoding helper: one second of PCM"
test -s "$work/root/usr/share/applications/qel-music-bingo.desktop" || { echo "FAIL: no .desktop entry"; exit 1; }
test -s "$work/root/usr/share/icons/hicolor/256x256/apps/qel-music-bingo.png" || { echo "FAIL: no icon"; exit 1; }

mkdir -p "$work/home" "$work/elsewhere"
cat > "$work/probe.sh" <<PROBE
#!/usr/bin/env bash
cd "$work/elsewhere"
HOME="$work/home" SDL_AUDIODRIVER=dummy strace -f -qq -e trace=openat -o "$work/trace" "$exe" &
pid=\$!
for i in \$(seq 1 60); do
  # The window can be mapped before the header pictures are read: wait for both.
  if xwininfo -root -tree 2>/dev/null | grep -q '"QEL Games - Music Bingo System (v6.8.1)"' &&
     grep -q 'resources/logo.png' "$work/trace" 2>/dev/null; then
    echo "window: QEL Games - Music Bingo System (v6.8.1)"
    pkill -KILL -f "$exe" 2>/dev/null || true
    wait \$pid 2>/dev/null || true
    exit 0
  fi
  sleep 0.5
done
pkill -KILL -f "$exe" 2>/dev/null || true
echo "FAIL: the main window did not appear with its logo read"
exit 1
PROBE
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/probe.sh"

# The logo was read from the installed resources, not from the current folder.
if grep -E "openat\(.*/usr/share/qel-music-bingo/resources/logo.png\", O_RDONLY[^)]*\) = [0-9]+" "$work/trace" >/dev/null; then
  echo "logo: read from the installed resources"
else
  echo "FAIL: the logo was not read from the installed resources"
  grep logo "$work/trace" || true
  exit 1
fi
test -d "$work/home/Desktop/QEL_Music_Bingo" || { echo "FAIL: no data folder in the fresh HOME"; exit 1; }
echo "PASS"
