#!/usr/bin/env python3
"""Makes the folder-scan corpus: COUNT tagged audio files in mixed formats (MP3 with ID3v2, M4A,
Ogg Vorbis, WAV with an ID3 chunk, and some untagged MP3s named like real tracks), spread over
nested folders. Usage: make_library_corpus.py OUT_DIR [COUNT]. Built from the committed test fixtures,
so it needs nothing but Python."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures", "library")
sys.path.insert(0, os.path.join(HERE, "..", "scripts"))
from make_library_fixtures import id3v2, text_frame, wav_with_id3_chunk  # noqa: E402


def read(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    mp3 = read("plain.mp3")
    wav = read("plain.wav")
    m4a = read("title.m4a")
    ogg = read("vorbis_upper.ogg")
    for i in range(count):
        folder = os.path.join(out, "Disc %d" % (i // 250), "Part %d" % (i // 50 % 5))
        os.makedirs(folder, exist_ok=True)
        kind = i % 5
        if kind == 0:
            name, data = "%03d - Artist - Song %d.mp3" % (i, i), id3v2([text_frame("TIT2", "Tagged Song %d" % i)]) + mp3
        elif kind == 1:
            name, data = "%03d - Song %d.m4a" % (i, i), m4a
        elif kind == 2:
            name, data = "%03d Song %d.ogg" % (i, i), ogg
        elif kind == 3:
            name, data = "%03d Wave %d.wav" % (i, i), wav_with_id3_chunk(wav, id3v2([text_frame("TIT2", "Wave %d" % i)]))
        else:
            name, data = "12A - %02d - Untagged %d (Live).mp3" % (i % 100, i), mp3
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        if i % 100 == 0:
            with open(os.path.join(folder, "cover %d.jpg" % i), "wb") as f:
                f.write(b"not audio")


if __name__ == "__main__":
    main()
