#!/usr/bin/env bash
# Makes the FLV fixtures with H.264 video and AAC or G.711 sound. Run by hand when a
# fixture is added; the tests never run it. The files come from ffmpeg and GStreamer, and
# one is an ffmpeg file with a hand-appended tag.
set -euo pipefail
cd "$(dirname "$0")/flv"

ff() { ffmpeg -v error -y -bitexact "$@"; }
V="-f lavfi -i testsrc=size=160x120:rate=15"
A44="-f lavfi -i sine=frequency=660:sample_rate=44100"
A8="-f lavfi -i sine=frequency=440:sample_rate=8000"
X264="-c:v libx264 -preset veryfast -g 15 -crf 32"

# H.264 + AAC, no B-frames; ffmpeg ends the video with an end-of-sequence packet.
ff $V $A44 -t 2 $X264 -bf 0 -c:a aac -b:a 32k -ac 1 h264_aac.flv
# H.264 + MP3.
ff $V $A44 -t 2 $X264 -bf 0 -c:a libmp3lame -b:a 32k -ac 1 h264_mp3.flv
# Sorenson H.263 + AAC.
ff $V $A44 -t 2 -c:v flv -g 15 -q:v 8 -c:a aac -b:a 32k -ac 1 flv1_aac.flv
# H.264 with B-frames: composition times differ from the decoding times.
ff $V -t 2 $X264 -bf 2 -an h264_bframes.flv
# Video that starts 200 ms after the sound, for joins that must keep that offset.
ff -itsoffset 0.2 $V $A44 -t 1.5 $X264 -bf 0 -c:a aac -b:a 32k -ac 1 h264_aac_late_video.flv
# G.711 sound, which the sound cut writes as WAV.
ff $V $A8 -t 2 -c:v flv -g 15 -q:v 10 -c:a pcm_alaw flv1_alaw.flv
ff $V $A8 -t 2 -c:v flv -g 15 -q:v 10 -c:a pcm_mulaw flv1_mulaw.flv

# GStreamer's flvmux, with its own metadata and its end-of-sequence tag.
gst-launch-1.0 -q flvmux name=m ! filesink location=gst_flvmux.flv \
  videotestsrc num-buffers=30 ! video/x-raw,width=160,height=120,framerate=15/1 \
    ! x264enc key-int-max=15 bframes=0 bitrate=64 ! h264parse ! m. \
  audiotestsrc num-buffers=90 ! audio/x-raw,rate=44100,channels=1 ! avenc_aac ! aacparse ! m.
# GStreamer with B-frames: its first frames share decoding time 0 and show later.
gst-launch-1.0 -q flvmux name=m ! filesink location=gst_flvmux_bframes.flv \
  videotestsrc num-buffers=45 ! video/x-raw,width=160,height=120,framerate=15/1 \
    ! x264enc key-int-max=15 bframes=2 bitrate=64 ! h264parse ! m.

# The H.264 + AAC file with a final video tag of the one-byte video header alone (0x17),
# as some muxers end a stream: tag header (type 9, size 1, timestamp 2000 ms), body, size 12.
cp h264_aac.flv h264_aac_final_header_tag.flv
printf '\x09\x00\x00\x01\x00\x07\xd0\x00\x00\x00\x00\x17\x00\x00\x00\x0c' >> h264_aac_final_header_tag.flv

ls -l h264_*.flv flv1_aac.flv flv1_alaw.flv flv1_mulaw.flv gst_flvmux*.flv
