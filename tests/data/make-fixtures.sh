#!/usr/bin/env bash
# Makes the small media fixtures the tests read. Run by hand when a fixture is added;
# the tests never run it. Every file is made by ffmpeg from its synthetic sources, so
# the fixtures are files written by a tool that is not ours.
set -euo pipefail
cd "$(dirname "$0")"

ff() { ffmpeg -v error -y -bitexact "$@"; }
V="-f lavfi -i testsrc=size=160x120:rate=15"
V25="-f lavfi -i testsrc=size=160x120:rate=25"
A="-f lavfi -i sine=frequency=440:sample_rate=22050"
A44="-f lavfi -i sine=frequency=660:sample_rate=44100"
STEREO="-f lavfi -i sine=frequency=440:sample_rate=22050 -filter_complex [1:a][1:a]amerge=inputs=2[s] -map 0:v -map [s]"

mkdir -p avi wav wmv flv

# --- AVI ---------------------------------------------------------------------------
# MPEG-4 part 2 + MP3, 4 s, key frame every 15 frames.
ff $V $A -t 4 -c:v mpeg4 -g 15 -q:v 8 -c:a libmp3lame -b:a 32k -ac 1 avi/mpeg4_mp3.avi
# Second clip of the same formats, for joins.
ff -f lavfi -i testsrc2=size=160x120:rate=15 $A -t 2 -c:v mpeg4 -g 15 -q:v 8 -c:a libmp3lame -b:a 32k -ac 1 avi/mpeg4_mp3_b.avi
# MJPEG + 16-bit PCM, every frame a key frame.
ff -f lavfi -i testsrc=size=96x64:rate=10 $A -t 2 -c:v mjpeg -q:v 10 -c:a pcm_s16le -ac 1 avi/mjpeg_pcm.avi
# Video only.
ff $V -t 2 -c:v mpeg4 -g 10 -q:v 10 avi/mpeg4_only.avi
# ffmpeg switches to OpenDML extents only past 1 GiB, so no small OpenDML fixture can be
# made here; the OpenDML tests build their files by hand or generate a large one in build/.

# --- WAV ---------------------------------------------------------------------------
ff $A -t 1 -c:a pcm_u8 wav/pcm8.wav
ff $A -t 1 -c:a pcm_s16le wav/pcm16.wav
ff $A -t 1 -c:a pcm_s24le wav/pcm24.wav
ff -f lavfi -i sine=frequency=880:sample_rate=22050 -t 1 -c:a pcm_s16le wav/pcm16_b.wav
ff $A44 -t 1 -ac 2 -c:a pcm_s16le wav/pcm16_stereo44.wav
ff $A -t 1 -c:a adpcm_ima_wav wav/ima_adpcm.wav
ff $A -t 1 -c:a adpcm_ms wav/ms_adpcm.wav
ff $A44 -t 1 -c:a libmp3lame -b:a 64k wav/mp3.wav
# PCM in WAVE_FORMAT_EXTENSIBLE (ffmpeg writes it for more than two channels).
ff -f lavfi -i "sine=frequency=440:sample_rate=8000" -t 1 -af "pan=3c|c0=c0|c1=c0|c2=c0" -c:a pcm_s16le wav/extensible.wav
# A LIST/INFO chunk before the data.
ff $A -t 1 -metadata title=Fixture -c:a pcm_s16le wav/with_list.wav

# --- Windows Media ------------------------------------------------------------------
ff $V $A44 -t 3 -c:v wmv2 -g 15 -q:v 8 -c:a wmav2 -b:a 32k -ac 1 \
   -metadata title="Fixture Title" -metadata author="Fixture Author" -metadata copyright="Fixture Copyright" \
   -metadata comment="Fixture Comment" wmv/wmv2_wmav2.wmv
ff -f lavfi -i testsrc2=size=160x120:rate=15 $A44 -t 2 -c:v wmv2 -g 15 -q:v 8 -c:a wmav2 -b:a 32k -ac 1 wmv/wmv2_wmav2_b.wmv
ff $V $A44 -t 2 -c:v wmv1 -g 15 -q:v 8 -c:a wmav1 -b:a 32k -ac 1 wmv/wmv1_wmav1.wmv
ff $V $A44 -t 2 -c:v msmpeg4 -g 15 -q:v 8 -c:a wmav2 -b:a 32k -ac 1 -f asf wmv/msmpeg4v3.asf
ff $A44 -t 3 -c:a wmav2 -b:a 32k -ac 1 -metadata title="Sound Title" wmv/wmav2_only.wma
ff -f lavfi -i sine=frequency=880:sample_rate=44100 -t 2 -c:a wmav2 -b:a 32k -ac 1 wmv/wmav2_only_b.wma
# Chapters, which ffmpeg stores as the ASF marker object: at 0.5, 1.5 and 2.5 s.
chapters=$(mktemp)
printf ';FFMETADATA1\n' >"$chapters"
for c in "500 1500 Opening" "1500 2500 Middle" "2500 3000 Closing"; do
  set -- $c
  printf '[CHAPTER]\nTIMEBASE=1/1000\nSTART=%s\nEND=%s\ntitle=%s\n' "$1" "$2" "$3" >>"$chapters"
done
ff $V $A44 -i "$chapters" -map 0:v -map 1:a -map_chapters 2 -t 3 -c:v wmv2 -g 15 -q:v 8 -c:a wmav2 -b:a 32k -ac 1 \
   wmv/wmv2_chapters.wmv
rm -f "$chapters"
# Another picture size, for the joins that must be refused.
ff -f lavfi -i testsrc=size=64x48:rate=15 $A44 -t 1 -c:v wmv2 -g 15 -q:v 8 -c:a wmav2 -b:a 32k -ac 1 wmv/wmv2_64x48.wmv
# Long GOPs: WMV1 (which decodes nothing before a key frame), a key frame every 10 s of 12 s.
ff -f lavfi -i testsrc=size=96x64:rate=5 $A44 -t 12 -c:v wmv1 -g 50 -q:v 20 -c:a wmav2 -b:a 32k -ac 1 wmv/wmv1_gop10s.wmv

# --- FLV ---------------------------------------------------------------------------
ff $V $A44 -t 3 -c:v flv -g 15 -q:v 8 -c:a libmp3lame -b:a 32k -ac 1 flv/flv1_mp3.flv
ff -f lavfi -i testsrc2=size=160x120:rate=15 $A44 -t 2 -c:v flv -g 15 -q:v 8 -c:a libmp3lame -b:a 32k -ac 1 flv/flv1_mp3_b.flv
ff $V -f lavfi -i sine=frequency=440:sample_rate=11025 -t 2 -c:v flv -g 15 -q:v 8 -c:a pcm_s16le -ac 1 flv/flv1_pcm.flv
ff $V -f lavfi -i sine=frequency=440:sample_rate=22050 -t 2 -c:v flv -g 15 -q:v 8 -c:a adpcm_swf -ac 1 flv/flv1_adpcm.flv
ff -f lavfi -i testsrc=size=64x48:rate=10 -t 2 -c:v flashsv -g 10 flv/screen.flv
ff $A44 -t 2 -c:a libmp3lame -b:a 32k -ac 1 flv/audio_only.flv
ff $V -t 2 -c:v flv -g 15 -q:v 8 flv/video_only.flv

# --- AVI service --------------------------------------------------------------------
# Uncompressed video with two sound streams: 8-bit PCM whose last chunk has an odd size (a
# pad byte follows it) and IMA ADPCM blocks.
ff -f lavfi -i testsrc=size=32x24:rate=15 -f lavfi -i sine=frequency=440:sample_rate=11025 \
   -f lavfi -i sine=frequency=880:sample_rate=8000 -t 1 -map 0 -map 1 -map 2 -c:v rawvideo -pix_fmt bgr24 \
   -c:a:0 pcm_u8 -c:a:1 adpcm_ima_wav -ac 1 avi/raw_two_audio.avi

# --- Operations ----------------------------------------------------------------------
# 30000/1001 fps with a key frame every 45 frames: a section from 5 s starts at frame 150,
# which moves on to the key frame 180 (6.006 s).
ff -f lavfi -i testsrc=size=32x24:rate=30000/1001 -t 10.5 -c:v mpeg4 -g 45 -q:v 31 avi/ntsc_gop45.avi
# Two video streams and no sound: a separation keeps the later stream; there is no sound.
ff -f lavfi -i testsrc=size=64x48:rate=15 -f lavfi -i testsrc2=size=64x48:rate=15 -t 1 -map 0:v -map 1:v \
   -c:v wmv2 -g 15 -q:v 10 -f asf wmv/two_video.wmv

ls -l avi wav wmv flv
