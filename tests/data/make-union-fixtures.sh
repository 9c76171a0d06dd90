#!/usr/bin/env bash
# Makes the WAV fixtures of the AVI union's sound: MP3 from ffmpeg in a WAV file, VBR (its
# nAvgBytesPerSec 0), a quiet tone then loud noise, so that its frames' sizes vary widely.
# Run by hand when a fixture is added; the tests never run it. Needs ffmpeg.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p wav
ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1.5" \
    -f lavfi -i "anoisesrc=color=white:sample_rate=44100:amplitude=0.8:duration=1.5:seed=7" \
    -filter_complex "[0:a][1:a]concat=n=2:v=0:a=1" -ac 1 -c:a libmp3lame -q:a 2 wav/union_mp3_vbr.wav
