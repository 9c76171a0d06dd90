#!/usr/bin/env bash
# Makes the fixtures of the section-extraction table: 5 s of 25 fps MPEG-4 with a key frame
# every 40 frames (0, 1.6, 3.2 and 4.8 s), with MP3 or AC-3 sound as three writers store it:
# ffmpeg one compressed frame per chunk (dwSampleSize 0), GStreamer's avimux and mencoder's
# CBR MP3 as a byte stream (dwSampleSize 1, one frame per chunk), and a hand-built file
# whose MP3 byte stream is cut into 500-byte chunks, so that frames straddle chunks as no
# tool here writes them. And ffmpeg's MP3 and AC-3 in WAV files, whose nBlockAlign (1152,
# 3840) does not follow the frames either. Run by hand when a fixture is added; the tests
# never run it. Needs ffmpeg, gst-launch-1.0 (plugins good, ugly, libav), mencoder, sox
# and python3.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p avi wav
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -v error -y -bitexact "$@"; }
gst() { gst-launch-1.0 -q "$@"; }
V="-f lavfi -i testsrc=size=32x24:rate=25"
VC="-t 5 -c:v mpeg4 -g 40 -q:v 12"

ff $V -f lavfi -i sine=frequency=440:sample_rate=32000 $VC -c:a libmp3lame -b:a 32k avi/cut_ffmpeg_mp3.avi
ff $V -f lavfi -i sine=frequency=440:sample_rate=48000 $VC -c:a ac3 -b:a 64k avi/cut_ffmpeg_ac3.avi

gst videotestsrc num-buffers=125 ! video/x-raw,width=32,height=24,framerate=25/1 \
    ! avenc_mpeg4 gop-size=40 bitrate=20000 ! queue ! avimux name=m ! filesink location=avi/cut_gst_mp3cbr.avi \
    audiotestsrc num-buffers=157 samplesperbuffer=1024 ! audio/x-raw,rate=32000,channels=1 \
    ! lamemp3enc target=bitrate cbr=true bitrate=32 ! queue ! m.
gst videotestsrc num-buffers=125 ! video/x-raw,width=32,height=24,framerate=25/1 \
    ! avenc_mpeg4 gop-size=40 bitrate=20000 ! queue ! avimux name=m ! filesink location=avi/cut_gst_ac3.avi \
    audiotestsrc num-buffers=235 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=1 \
    ! avenc_ac3 bitrate=64000 ! queue ! m.

ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=25 -t 5 -pix_fmt yuv420p "$tmp/v.y4m"
sox -n -r 32000 -c 1 "$tmp/a.wav" synth 5 sine 440 vol 0.5
mencoder -really-quiet "$tmp/v.y4m" -audiofile "$tmp/a.wav" -oac mp3lame -lameopts cbr:br=32 \
    -ovc lavc -lavcopts vcodec=mpeg4:keyint=40 -o avi/cut_mencoder_mp3cbr.avi >/dev/null 2>&1

# The avimux file's video chunks and MP3 bytes, laid out again: 500-byte sound chunks, each
# after the video chunk of its time, an idx1 index, the headers as they were.
python3 - avi/cut_gst_mp3cbr.avi avi/cut_hand_mp3_split.avi <<'EOF'
import struct, sys
src = open(sys.argv[1], 'rb').read()

def chunks(data, start, end):
    while start + 8 <= end:
        cid, size = data[start:start + 4], struct.unpack('<I', data[start + 4:start + 8])[0]
        yield cid, start, size
        start += 8 + size + (size & 1)

riff = list(chunks(src, 12, len(src)))
hdrl = next(o for c, o, s in riff if c == b'LIST' and src[o + 8:o + 12] == b'hdrl')
movi = next((o, s) for c, o, s in riff if c == b'LIST' and src[o + 8:o + 12] == b'movi')
video, sound = [], b''
for cid, o, size in chunks(src, movi[0] + 12, movi[0] + 8 + movi[1]):
    if cid == b'LIST':
        for c2, o2, s2 in chunks(src, o + 12, o + 8 + size):
            if c2[2:] in (b'dc', b'db'): video.append(src[o2 + 8:o2 + 8 + s2])
            elif c2[2:] == b'wb': sound += src[o2 + 8:o2 + 8 + s2]
    elif cid[2:] in (b'dc', b'db'): video.append(src[o + 8:o + 8 + size])
    elif cid[2:] == b'wb': sound += src[o + 8:o + 8 + size]
idx1 = next(o for c, o, s in riff if c == b'idx1')
keys = [struct.unpack('<I', src[o + 4:o + 8])[0] & 0x10 for o in range(idx1 + 8, idx1 + 8 + struct.unpack('<I', src[idx1 + 4:idx1 + 8])[0], 16)
        if src[o:o + 4][2:] in (b'dc', b'db')]
header = bytearray(src[hdrl:hdrl + 8 + struct.unpack('<I', src[hdrl + 4:hdrl + 8])[0]])
# The sound's strh: dwLength and dwSuggestedBufferSize of the new layout.
at = header.index(b'strh', header.index(b'auds') - 8)
struct.pack_into('<II', header, at + 8 + 32, len(sound), 500)
per_frame = len(sound) / len(video)
body, index, sent = bytearray(b'movi'), bytearray(), 0
def put(cid, payload, flags):
    global body, index
    index += cid + struct.pack('<III', flags, len(body), len(payload))
    body += cid + struct.pack('<I', len(payload)) + payload + (b'\0' if len(payload) & 1 else b'')
for n, frame in enumerate(video):
    put(b'00dc', frame, keys[n])
    while sent < min(len(sound), (n + 1) * per_frame):
        put(b'01wb', sound[sent:sent + 500], 0x10)
        sent += 500
while sent < len(sound):
    put(b'01wb', sound[sent:sent + 500], 0x10)
    sent += 500
out = bytes(header) + b'LIST' + struct.pack('<I', len(body)) + bytes(body) + b'idx1' + struct.pack('<I', len(index)) + bytes(index)
open(sys.argv[2], 'wb').write(b'RIFF' + struct.pack('<I', 4 + len(out)) + b'AVI ' + out)
EOF

ff -f lavfi -i sine=frequency=440:sample_rate=32000 -t 3 -c:a libmp3lame -b:a 32k wav/cut_ffmpeg_mp3.wav
ff -f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 -c:a ac3 -b:a 64k wav/cut_ffmpeg_ac3.wav

ls -l avi/cut_* wav/cut_*
