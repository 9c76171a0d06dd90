#!/bin/sh
# Makes the MP4/MOV fixtures in tests/data/mp4: files from ffmpeg and GStreamer, and
# hand-built layouts (make-mp4-layouts.py) for what no tool here writes. Small on purpose:
# 160x120 pictures, 2 s, a few KB each. Run from anywhere; needs ffmpeg, gst-launch-1.0, python3.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/mp4"
mkdir -p "$out"
cd "$out"
ff="ffmpeg -v error -y -bitexact"
video="-f lavfi -i testsrc=size=160x120:rate=10:duration=2"
sound="-f lavfi -i sine=frequency=440:sample_rate=22050:duration=2"
x264="-c:v libx264 -preset veryfast -g 10 -pix_fmt yuv420p"

# moov at the end (ffmpeg's default) and at the start.
$ff $video $sound $x264 -bf 0 -c:a aac -b:a 32k moov_end.mp4
$ff $video $sound $x264 -bf 0 -c:a aac -b:a 32k -movflags +faststart faststart.mp4
# B-frames: ctts and an edit list hiding the reordering delay; AAC priming in the sound's edit.
$ff $video $sound $x264 -bf 2 -c:a aac -b:a 32k bframes.mp4
# Sections: 4 s with a key frame every 0.5 s, so that several sections cut apart.
$ff -f lavfi -i testsrc=size=160x120:rate=10:duration=4 -f lavfi -i sine=frequency=440:sample_rate=22050:duration=4 \
  $x264 -g 5 -keyint_min 5 -sc_threshold 0 -bf 2 -c:a aac -b:a 32k sections.mp4
# Sound that ends at 1 s, the picture at 2 s: a section after 1 s has no sound.
$ff $video -f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 $x264 -bf 0 -c:a aac -b:a 32k short_sound.mp4
$ff $video $sound $x264 -bf 0 -c:a libmp3lame -b:a 32k h264_mp3.mp4
$ff $video $sound -c:v mpeg4 -q:v 8 -g 10 -c:a pcm_s16le pcm.mov
$ff $video $sound $x264 -bf 0 -c:a pcm_s16le -timecode 01:00:00:00 tmcd.mov
$ff $sound -c:a aac -b:a 32k audio_only.m4a
$ff $video $x264 -bf 0 video_only.mp4
# Sound alone as ffmpeg stores it: MP3 whose priming hides one frame and part of the next,
# and PCM, one sample per 91 us, every one of which a whole extract and a split must keep once.
$ff $sound -c:a libmp3lame -b:a 32k mp3_only.mp4
$ff -f lavfi -i sine=frequency=440:sample_rate=11025:duration=1.5 -c:a pcm_s16le pcm_only.mov
# 29.97 frames a second: key frames between milliseconds, the sound PCM at 8 kHz.
$ff -f lavfi -i testsrc=size=160x120:rate=30000/1001:duration=2 -f lavfi -i sine=frequency=440:sample_rate=8000:duration=2 \
  $x264 -bf 0 -c:a pcm_s16le ntsc_pcm.mov
$ff $video $sound $x264 -bf 0 -c:a aac -b:a 32k -movflags frag_keyframe+empty_moov fragmented.mp4
$ff $video $sound $x264 -bf 0 -c:a aac -b:a 32k -movflags frag_keyframe+empty_moov+dash fragmented_dash.mp4
# The same encode counted in other time units: joins convert it.
$ff $video $sound $x264 -bf 0 -c:a aac -b:a 32k -video_track_timescale 90000 timescale90k.mp4
# Different picture size and sound rate: joins refused.
$ff -f lavfi -i testsrc=size=176x144:rate=10:duration=1 $sound $x264 -bf 0 -c:a aac -b:a 32k -t 1 other_size.mp4
$ff $video -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 $x264 -bf 0 -c:a aac -b:a 32k other_rate.mp4

# GStreamer's muxers.
gst-launch-1.0 -q videotestsrc num-buffers=20 ! video/x-raw,width=160,height=120,framerate=10/1 ! \
  x264enc key-int-max=10 bframes=0 pass=quant quantizer=40 ! h264parse ! mp4mux name=m ! filesink location=gst_mp4mux.mp4 \
  audiotestsrc num-buffers=40 samplesperbuffer=1102 ! audio/x-raw,rate=22050,channels=1 ! voaacenc ! aacparse ! m.
gst-launch-1.0 -q videotestsrc num-buffers=20 ! video/x-raw,width=160,height=120,framerate=10/1 ! \
  x264enc key-int-max=10 bframes=0 pass=quant quantizer=40 ! h264parse ! qtmux name=m ! filesink location=gst_qtmux.mov \
  audiotestsrc num-buffers=40 samplesperbuffer=400 ! audio/x-raw,rate=8000,channels=1,format=S16LE ! m.

# Hand-built layouts: co64, a telemetry-like data track, camera chapters, damage.
[ -f "$here/make-mp4-layouts.py" ] && python3 "$here/make-mp4-layouts.py" "$out"
