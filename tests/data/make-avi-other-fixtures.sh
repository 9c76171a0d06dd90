#!/usr/bin/env bash
# Makes the AVI fixtures written by muxers other than ffmpeg (GStreamer's avimux and
# mencoder), in the layouts people's files have: sound stored one compressed frame per
# chunk (dwSampleSize 0, nBlockAlign 1152), sound ahead of the video or preloaded, A-law
# and GSM 6.10 sound, and sound whose stream header starts late (dwStart > 0, patched by
# hand into an avimux file), and sox's WAV files whose length is no whole number of
# milliseconds. Run by hand when a fixture is added; the tests never run it.
# Needs gst-launch-1.0 (plugins good, ugly, libav), mencoder, sox, ffmpeg and python3.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p avi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

gst() { gst-launch-1.0 -q "$@"; }

# 10 s at 30000/1001 fps, MPEG-4 with a key frame every 25 frames, VBR MP3 at 44.1 kHz one
# frame per chunk; avimux writes the sound ahead of the video.
gst videotestsrc num-buffers=300 ! video/x-raw,width=32,height=24,framerate=30000/1001 \
    ! avenc_mpeg4 gop-size=25 bitrate=40000 ! queue ! avimux name=m ! filesink location=avi/gst_mpeg4_mp3vbr.avi \
    audiotestsrc num-buffers=431 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=1 \
    ! lamemp3enc target=quality quality=9 ! audio/mpeg,rate=44100 ! mpegaudioparse ! queue ! m.

# 25 fps H.264 with a key frame every 25 frames and no B-frames, VBR MP3 one frame per
# chunk with 20 chunks of preload.
ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=25 -t 4 -pix_fmt yuv420p "$tmp/v25.y4m"
sox -n -r 44100 -c 1 "$tmp/a44.wav" synth 4 sine 440 vol 0.5
mencoder -really-quiet "$tmp/v25.y4m" -audiofile "$tmp/a44.wav" -oac mp3lame -lameopts vbr=2:q=7 \
    -ovc x264 -x264encopts keyint=25:bframes=0:threads=1 -o avi/mencoder_x264_mp3vbr.avi >/dev/null 2>&1

# A-law (avimux) and GSM 6.10 (sox's WAV muxed by mencoder) beside a tiny MPEG-4 video.
gst videotestsrc num-buffers=20 ! video/x-raw,width=16,height=16,framerate=10/1 ! avenc_mpeg4 gop-size=10 \
    ! queue ! avimux name=m ! filesink location=avi/gst_mpeg4_alaw.avi \
    audiotestsrc num-buffers=16 samplesperbuffer=1024 ! audio/x-raw,rate=8000,channels=1 ! alawenc ! queue ! m.
ffmpeg -v error -y -f lavfi -i testsrc=size=16x16:rate=10 -t 2 -pix_fmt yuv420p "$tmp/v10.y4m"
sox -n -r 8000 -c 1 -e gsm-full-rate "$tmp/gsm.wav" synth 2 sine 440 vol 0.5
mencoder -really-quiet "$tmp/v10.y4m" -audiofile "$tmp/gsm.wav" -oac copy -ovc lavc -lavcopts vcodec=mpeg4:keyint=10 \
    -o avi/mencoder_mpeg4_gsm.avi >/dev/null 2>&1

# 16-bit PCM at 11,025 Hz (dwScale 1, dwRate 11025, dwSampleSize 2) whose stream header is
# patched to start the sound at sample 5,513 (0.5 s), 2 s of 10 fps MPEG-4.
gst videotestsrc num-buffers=20 ! video/x-raw,width=16,height=16,framerate=10/1 ! avenc_mpeg4 gop-size=10 \
    ! queue ! avimux name=m ! filesink location=avi/gst_pcm_late_sound.avi \
    audiotestsrc num-buffers=16 samplesperbuffer=1024 ! audio/x-raw,format=S16LE,rate=11025,channels=1 ! queue ! m.
python3 - avi/gst_pcm_late_sound.avi <<'EOF'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
at = data.index(b'auds')
while data[at - 8:at - 4] != b'strh':
    at = data.index(b'auds', at + 1)
struct.pack_into('<I', data, at + 28, 5513)  # dwStart of the sound's stream header
open(path, 'wb').write(data)
EOF

# WAV files from sox whose length in whole milliseconds ends inside the last block (IMA and
# MS ADPCM) or before the last sample frames (PCM).
mkdir -p wav
sox -n -r 22050 -c 1 -e ima-adpcm wav/sox_ima_adpcm.wav synth 0.7 sine 440 vol 0.5
sox -n -r 22050 -c 1 -e ms-adpcm wav/sox_ms_adpcm.wav synth 0.7 sine 440 vol 0.5
sox -n -r 8000 -c 1 -b 16 wav/sox_pcm16.wav synth 0.7003 sine 440 vol 0.5

ls -l avi/gst_* avi/mencoder_* wav/sox_*
