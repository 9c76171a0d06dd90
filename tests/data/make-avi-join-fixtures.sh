#!/usr/bin/env bash
# Makes the fixtures of AVI and WAV joins: parts that differ from mpeg4_mp3.avi (or from
# pcm16.wav, mjpeg_pcm.avi, ntsc_gop45.avi) in what a decoder needs, parts that differ only
# harmlessly (MP3 bitrate, VBR against CBR storage, a rounded frame rate), and parts whose
# sound is shorter or longer than their video or missing, for keeping joins in sync. Run by
# hand when a fixture is added; the tests never run it. Needs ffmpeg, mencoder, sox and
# python3.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p avi wav
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -v error -y -bitexact "$@"; }
V="-f lavfi -i testsrc=size=160x120:rate=15"
A="-f lavfi -i sine=frequency=440:sample_rate=22050"
MP3="-c:a libmp3lame -b:a 32k -ac 1"

# --- against mpeg4_mp3.avi (MPEG-4 160x120 at 15 fps, MP3 22,050 Hz mono) ----------------
# Harmless: another bitrate; VBR (ffmpeg stores nAvgBytesPerSec 0); mencoder's CBR layout
# (dwSampleSize 1, several frames a chunk).
ff $V $A -t 1 -c:v mpeg4 -g 15 -q:v 8 -c:a libmp3lame -b:a 64k -ac 1 avi/join_mp3_64k.avi
ff $V $A -t 1 -c:v mpeg4 -g 15 -q:v 8 -c:a libmp3lame -q:a 6 -ac 1 avi/join_mp3_vbr.avi
ff -f lavfi -i testsrc=size=160x120:rate=15 -t 1 -pix_fmt yuv420p "$tmp/v15.y4m"
sox -n -r 22050 -c 1 "$tmp/a22.wav" synth 1 sine 440 vol 0.5
mencoder -really-quiet "$tmp/v15.y4m" -audiofile "$tmp/a22.wav" -oac mp3lame -lameopts cbr:br=32 \
    -ovc lavc -lavcopts vcodec=mpeg4:keyint=15 -o avi/join_mp3_cbr_mencoder.avi >/dev/null 2>&1
# Refused: another video codec, picture size, frame rate; another sound format, channel
# count, rate.
ff $V $A -t 1 -c:v mjpeg -q:v 20 $MP3 avi/join_mjpeg.avi
ff -f lavfi -i testsrc=size=32x24:rate=15 $A -t 1 -c:v mpeg4 -q:v 8 $MP3 avi/join_small.avi
ff -f lavfi -i testsrc=size=160x120:rate=10 $A -t 1 -c:v mpeg4 -q:v 8 $MP3 avi/join_10fps.avi
ff $V $A -t 1 -c:v mpeg4 -q:v 8 -c:a ac3 -ac 1 -ar 32000 avi/join_ac3.avi
ff $V $A -t 1 -c:v mpeg4 -q:v 8 -c:a libmp3lame -b:a 32k -ac 2 avi/join_mp3_stereo.avi
ff $V -f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 -c:v mpeg4 -q:v 8 $MP3 avi/join_mp3_44k.avi
ff $V $A -t 1 -c:v mpeg4 -q:v 8 -c:a pcm_s16le -ac 1 avi/join_pcm.avi
# Against mjpeg_pcm.avi (16-bit PCM): 8-bit PCM.
ff -f lavfi -i testsrc=size=96x64:rate=10 $A -t 1 -c:v mjpeg -q:v 10 -c:a pcm_u8 -ac 1 avi/join_pcm8.avi
# Against ntsc_gop45.avi (30000/1001): the same rate rounded to 2997/100, patched by hand.
ff -f lavfi -i testsrc=size=32x24:rate=30000/1001 -t 1 -c:v mpeg4 -g 45 -q:v 31 avi/join_ntsc_2997.avi
python3 - avi/join_ntsc_2997.avi <<'EOF'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
at = data.index(b'strh') + 8  # the first stream header: the video's
assert data[at:at + 4] == b'vids'
struct.pack_into('<II', data, at + 20, 100, 2997)  # dwScale, dwRate
open(path, 'wb').write(data)
EOF

# --- AC-3 with empty chunks: ffmpeg writes an empty chunk for every frame missing from a
# stream stored one frame per chunk (here frames 1 and 2 dropped before muxing). ------------
ff -f lavfi -i testsrc=size=32x24:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -c:v mpeg4 -q:v 8 \
    -c:a ac3 -ac 2 "$tmp/ac3.mkv"
ff -i "$tmp/ac3.mkv" -c copy -bsf:a "noise=drop=between(n\,1\,2)" avi/join_ac3_empty_chunks.avi

# --- parts for keeping joins in sync --------------------------------------------------------
# Sound that ends 0.3 s before the video (PCM, MP3), and a tiny part (0.5 s) whose MP3
# sound runs past its video, for joins of hundreds of parts.
ff $V $A -t 1 -c:v mpeg4 -g 15 -q:v 8 -af atrim=end=0.7 -c:a pcm_s16le -ac 1 avi/join_short_pcm.avi
ff $V $A -t 1 -c:v mpeg4 -g 15 -q:v 8 -af atrim=end=0.7 $MP3 avi/join_short_mp3.avi
ff -f lavfi -i testsrc=size=16x16:rate=10 $A -t 0.5 -c:v mpeg4 -g 5 -q:v 31 $MP3 avi/join_tiny_mp3.avi

# --- WAV: against pcm16.wav (22,050 Hz mono 16-bit) and mp3.wav (44,100 Hz mono 64k) ------
ff $A -t 0.2 -ac 2 -c:a pcm_s16le wav/join_pcm16_stereo.wav
ff -f lavfi -i sine=frequency=440:sample_rate=44100 -t 0.2 -c:a pcm_s16le wav/join_pcm16_44k.wav
ff $A -t 0.2 -c:a adpcm_ms -block_size 512 wav/join_ms_adpcm_512.wav
ff -f lavfi -i sine=frequency=660:sample_rate=44100 -t 0.5 -c:a libmp3lame -b:a 128k wav/join_mp3_128k.wav
ff -f lavfi -i sine=frequency=660:sample_rate=44100 -t 0.5 -c:a libmp3lame -q:a 6 wav/join_mp3_vbr.wav
# sox's GSM 6.10: its last block is partial.
sox -n -r 8000 -c 1 -e gsm-full-rate wav/join_gsm_sox.wav synth 0.33 sine 440 vol 0.5

# RF64 (ffmpeg, forced for a small file) and BW64 (the same file with its form renamed: the
# ITU layout differs only there).
ff -f lavfi -i sine=frequency=440:sample_rate=22050 -t 0.5 -c:a pcm_s16le -rf64 always wav/join_rf64.wav
python3 - wav/join_rf64.wav wav/join_bw64.wav <<'EOF'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
assert data[0:4] == b'RF64'
data[0:4] = b'BW64'
open(sys.argv[2], 'wb').write(data)
EOF

ls -l avi/join_* wav/join_*
