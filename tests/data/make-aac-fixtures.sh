#!/usr/bin/env bash
# Makes the fixtures of raw AAC sound in AVI and WAV files: ffmpeg's and GStreamer's AVI
# (one raw frame per chunk, the AudioSpecificConfig in the format's extra bytes), the same
# ffmpeg file with the configuration's channel field set to 0 (a program config element,
# which no ADTS header carries), and ffmpeg's WAV of raw AAC (the frames back to back, their
# boundaries lost). And a 3 s VBR MP3 WAV whose nAvgBytesPerSec is 0, for cuts that must
# follow the frames' own times. Run by hand when a fixture is added; the tests never run it.
# Needs ffmpeg, gst-launch-1.0 (plugins good, bad, libav) and python3.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p avi wav

ff() { ffmpeg -v error -y -bitexact "$@"; }

ff -f lavfi -i testsrc=size=32x24:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 \
    -c:v mpeg4 -g 25 -q:v 12 -c:a aac -b:a 32k -ac 1 avi/aac_ffmpeg.avi
gst-launch-1.0 -q audiotestsrc num-buffers=40 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=2 \
    ! avenc_aac bitrate=48000 ! aacparse ! avimux ! filesink location=avi/aac_gst_stereo.avi

python3 - avi/aac_ffmpeg.avi avi/aac_no_adts_config.avi <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.index(b'strf', data.index(b'auds')) + 8   # the sound's WAVEFORMATEX
assert struct.unpack_from('<H', data, at)[0] == 0xFF and struct.unpack_from('<H', data, at + 16)[0] >= 2
config = at + 18
assert data[config:config + 2] == b'\x12\x08'        # AAC LC, 44,100 Hz, 1 channel
data[config + 1] = 0x00                              # channel configuration 0
open(sys.argv[2], 'wb').write(data)
PY

ff -i avi/aac_ffmpeg.avi -vn -c:a copy wav/aac_raw_ffmpeg.wav
# Noise, then a tone: large frames for 1.5 s, then small ones, so that the time of a byte
# at the average rate is far from the time of its frame.
ff -f lavfi -i "anoisesrc=d=1.5:a=0.2:r=44100:seed=7[n];sine=frequency=660:sample_rate=44100:d=1.5[s];[n][s]concat=v=0:a=1" \
    -c:a libmp3lame -q:a 6 -ac 1 wav/mp3_vbr_3s.wav

ls -l avi/aac_* wav/aac_* wav/mp3_vbr_3s.wav
