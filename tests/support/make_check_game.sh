#!/usr/bin/env bash
# Makes the pre-show check's fixture game in folder $1 with ffmpeg: clean tracks in the four formats
# and one track for each fault the check must find. Every clean clip window (30 s to 72 s) holds a
# steady tone at the same loudness; "loud" is the same tone 12 dB up.
set -euo pipefail
out="$1"
mkdir -p "$out"
cd "$out"
tone() { # name seconds frequency volume_db [extra filter]
  local filter="volume=${4}dB${5:+,$5}"
  ffmpeg -v error -y -f lavfi -i "sine=frequency=$3:sample_rate=44100:duration=$2" -ac 2 -af "$filter" "$1"
}
tone clean_a.mp3 80 440 -14
tone clean_b.ogg 80 440 -14
tone clean_c.m4a 80 440 -14
tone clean_d.wav 80 440 -14
tone cyrillic.mp3 80 440 -14
tone dup_1.mp3 80 440 -14
tone dup_2.ogg 80 440 -14
tone loud.mp3 80 440 -2
tone short.mp3 10 440 -14
tone ends_early.mp3 50 440 -14
# Six seconds of silence inside the clip window.
tone silent_gap.mp3 80 440 -14 "volume=enable='between(t,40,46)':volume=0"
printf 'This is a text file, not a song.\n' > text_file.mp3
