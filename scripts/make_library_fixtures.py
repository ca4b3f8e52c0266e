#!/usr/bin/env python3
"""Makes the tiny audio files that the library tests read titles from.

Audio comes from the ffmpeg command-line tool (a tenth of a second of silence); ID3 tags and the WAV
"id3 " chunk are written here byte by byte, so each file holds exactly the tag the test is about.
Run from anywhere; writes into tests/fixtures/library. The output is committed, so tests need no ffmpeg.
"""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "fixtures", "library")


def ffmpeg(args, suffix):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "out" + suffix)
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "anullsrc=r=8000:cl=mono", "-t", "0.1", "-fflags", "+bitexact", "-flags:a", "+bitexact",
                        "-map_metadata", "-1"] + args + [path], check=True)
        with open(path, "rb") as f:
            return f.read()


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def text_frame(frame_id, text, encoding=3):
    if encoding == 0:
        body = b"\x00" + text.encode("latin-1")
    elif encoding == 1:
        body = b"\x01" + text.encode("utf-16")  # with byte-order mark
    else:
        body = b"\x03" + text.encode("utf-8")
    # ID3v2.4 frame sizes are syncsafe.
    return frame_id.encode() + syncsafe(len(body)) + b"\x00\x00" + body


def id3v2(frames):
    body = b"".join(frames)
    return b"ID3\x04\x00\x00" + syncsafe(len(body)) + body


def id3v1(title):
    raw = title.encode("latin-1")[:30].ljust(30, b"\x00")
    return b"TAG" + raw + b"\x00" * 30 + b"\x00" * 30 + b"2024" + b"\x00" * 30 + b"\xff"


def wav_with_id3_chunk(wav, tag):
    assert wav[:4] == b"RIFF" and wav[8:12] == b"WAVE"
    chunk = b"id3 " + struct.pack("<I", len(tag)) + tag + (b"\x00" if len(tag) % 2 else b"")
    body = wav[8:] + chunk
    return b"RIFF" + struct.pack("<I", len(body)) + body


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    mp3 = ffmpeg(["-c:a", "libmp3lame", "-b:a", "8k", "-id3v2_version", "0", "-write_xing", "0", "-f", "mp3"], ".mp3")
    m4a = ffmpeg(["-c:a", "aac", "-b:a", "16k", "-metadata", "title=  MP4 Title  ", "-f", "ipod"], ".m4a")
    m4a_untitled = ffmpeg(["-c:a", "aac", "-b:a", "16k", "-metadata", "artist=Only Artist", "-f", "ipod"], ".m4a")
    ogg_upper = ffmpeg(["-c:a", "libvorbis", "-metadata", "TITLE=Upper Vorbis", "-f", "ogg"], ".ogg")
    ogg_lower = ffmpeg(["-c:a", "libvorbis", "-metadata", "title=lower vorbis", "-f", "ogg"], ".ogg")
    opus = ffmpeg(["-c:a", "libopus", "-ar", "48000", "-metadata", "Title=Opus Title", "-f", "ogg"], ".ogg")
    wav = ffmpeg(["-c:a", "pcm_u8", "-f", "wav"], ".wav")

    write("padded_title.mp3", id3v2([text_frame("TIT2", "  Padded Title  ")]) + mp3)
    write("empty_title.mp3", id3v2([text_frame("TIT2", "")]) + mp3)
    write("blank_title.mp3", id3v2([text_frame("TIT2", " \t  ")]) + mp3)
    write("no_title.mp3", id3v2([text_frame("TPE1", "Some Artist")]) + mp3)
    write("utf16_title.mp3", id3v2([text_frame("TIT2", "Caf\u00e9 \U0001F3B5", encoding=1)]) + mp3)
    write("id3v1_only.mp3", mp3 + id3v1("V1 Title  "))
    write("v2_wins_over_v1.mp3", id3v2([text_frame("TIT2", "V2 Title")]) + mp3 + id3v1("V1 Title"))
    write("plain.mp3", mp3)
    write("title.m4a", m4a)
    write("untitled.m4a", m4a_untitled)
    write("m4a_named.mp3", m4a)
    write("vorbis_upper.ogg", ogg_upper)
    write("vorbis_lower.ogg", ogg_lower)
    write("vorbis_named.m4a", ogg_lower)
    write("opus.ogg", opus)
    write("with_id3.wav", wav_with_id3_chunk(wav, id3v2([text_frame("TIT2", "Wave Title")])))
    write("plain.wav", wav)
    write("not_audio.mp3", b"This is a text file that only pretends to be audio.\n" * 4)
    write("truncated.m4a", m4a[:40])
    write("empty.ogg", b"")


if __name__ == "__main__":
    main()
