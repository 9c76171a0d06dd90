#!/usr/bin/env bash
# Makes the FLV fixtures of the cut and join cases: a file with a single key frame, and
# hand-built layouts that no tool here writes (tags without body, a clock that steps back,
# header flags that do not tell the streams). Run by hand when a fixture is added; the
# tests never run it. The hand layouts are rearranged ffmpeg files.
#
# mencoder's FLV output (-of lavf -lavfopts format=flv) puts every picture into one tag on
# this machine's build, so the single-key-frame file comes from ffmpeg with a long GOP.
set -euo pipefail
cd "$(dirname "$0")/flv"

ff() { ffmpeg -v error -y -bitexact "$@"; }
V="-f lavfi -i testsrc=size=160x120:rate=15"
A44="-f lavfi -i sine=frequency=660:sample_rate=44100"

# Sorenson H.263 + MP3, 3 s, one key frame at the start.
ff $V $A44 -t 3 -c:v flv -g 1000 -q:v 8 -c:a libmp3lame -b:a 32k -ac 1 flv1_one_key.flv

# Joins: AAC from two encoders (ffmpeg's and GStreamer's voaacenc, whose configurations
# differ in bytes but not in meaning), a second GStreamer B-frame clip of the same pipeline
# (its estimated frame rate differs from the first one's), and H.264 of another picture size.
ff $A44 -t 1 -c:a aac -b:a 48k -ac 2 aac_ffmpeg.flv
gst-launch-1.0 -q flvmux name=m ! filesink location=aac_voaacenc.flv \
  audiotestsrc num-buffers=44 ! audio/x-raw,rate=44100,channels=2 ! voaacenc bitrate=48000 ! aacparse ! m.
gst-launch-1.0 -q flvmux name=m ! filesink location=gst_flvmux_bframes_b.flv \
  videotestsrc num-buffers=30 pattern=ball ! video/x-raw,width=160,height=120,framerate=15/1 \
    ! x264enc key-int-max=15 bframes=2 bitrate=64 ! h264parse ! m.
ff -f lavfi -i testsrc=size=96x64:rate=15 $A44 -t 1 -c:v libx264 -preset veryfast -g 15 -crf 32 -bf 0 \
   -c:a aac -b:a 32k -ac 1 h264_aac_96x64.flv

python3 - <<'PY'
import struct

def tags(path):
    d = open(path, 'rb').read()
    head = d[:int.from_bytes(d[5:9], 'big')]
    off = len(head) + 4
    out = []
    while off + 11 <= len(d):
        size = int.from_bytes(d[off + 1:off + 4], 'big')
        out.append(bytearray(d[off:off + 11 + size]))
        off += 11 + size + 4
    return bytearray(head), out

def ts(tag):
    return int.from_bytes(tag[4:7], 'big') | (tag[7] << 24)

def set_ts(tag, ms):
    tag[4:7] = (ms & 0xFFFFFF).to_bytes(3, 'big')
    tag[7] = (ms >> 24) & 0xFF

def write(path, head, body):
    with open(path, 'wb') as f:
        f.write(head + b'\0\0\0\0')
        for t in body:
            f.write(t + struct.pack('>I', len(t)))

def empty(kind, ms):
    t = bytearray([kind, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0])
    set_ts(t, ms)
    return t

# Tags without body: an audio and a video tag of DataSize 0 after the first second.
head, body = tags('flv1_mp3.flv')
out, placed = [], False
for t in body:
    if not placed and t[0] in (8, 9) and ts(t) >= 1000:
        out += [empty(8, ts(t)), empty(9, ts(t))]
        placed = True
    out.append(t)
write('flv1_mp3_empty_tags.flv', head, out)

# A clock that steps back: the second half of the file stamped from 0 again, as a muxer
# that restarted would write it.
head, body = tags('flv1_mp3.flv')
media = [t for t in body if t[0] in (8, 9)]
for t in media:
    if ts(t) >= 1500:
        set_ts(t, ts(t) - 1500)
write('flv1_mp3_backward.flv', head, [t for t in body if t[0] == 18] + media)

# Header flags that do not tell the streams: sound only announced over sound and video,
# and sound and video announced over video alone.
head, body = tags('flv1_mp3.flv')
head[4] = 0x04
write('flv1_mp3_flags_audio.flv', head, body)
head, body = tags('video_only.flv')
head[4] = 0x05
write('video_only_flags_av.flv', head, body)
PY

ls -l aac_ffmpeg.flv aac_voaacenc.flv gst_flvmux_bframes_b.flv h264_aac_96x64.flv flv1_one_key.flv flv1_mp3_empty_tags.flv flv1_mp3_backward.flv flv1_mp3_flags_audio.flv video_only_flags_av.flv
