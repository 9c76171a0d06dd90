#!/usr/bin/env bash
# Makes the Windows Media fixtures written by GStreamer's muxer, which states the used bytes
# of each data packet as its length and the rest as padding. Run by hand when a fixture is
# added; the tests never run it.
#
# Beside each file goes GStreamer's own account of what it muxed: one line per buffer that
# reached the muxer, in order, "<kind> <bytes> <md5>" (kind video or audio), taken from a
# tee in front of the muxer that writes every buffer to a file of its own.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p wmv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# mux OUT PIPELINE: runs the pipeline text, in which the muxer's output is "SINK" and the
# encoded streams pass "KEEP(kind)" on their way to the muxer, and records the buffers.
mux() {
    local out=$1 pipeline=$2
    rm -rf "$out" "$work"/*
    pipeline=${pipeline//SINK/filesink location=$out}
    for kind in video audio; do
        pipeline=${pipeline//KEEP($kind)/tee name=t$kind ! queue}
        if [[ $pipeline == *"tee name=t$kind"* ]]; then
            mkdir -p "$work/$kind"
            pipeline="$pipeline t$kind. ! queue ! multifilesink location=$work/$kind/%05d.bin"
        fi
    done
    # shellcheck disable=SC2086 # the pipeline is a list of words
    timeout 60 gst-launch-1.0 -q $pipeline >/dev/null
    : >"$out.buffers"
    for kind in video audio; do
        [[ -d $work/$kind ]] || continue
        for f in "$work/$kind"/*.bin; do
            echo "$kind $(wc -c <"$f") $(md5sum <"$f" | cut -d' ' -f1)" >>"$out.buffers"
        done
    done
    echo "$out: $(wc -c <"$out") bytes, $(wc -l <"$out.buffers") buffers"
}

VIDEO="videotestsrc pattern=ball num-buffers=50 ! video/x-raw,width=160,height=120,framerate=25/1 ! videoconvert ! avenc_wmv2 bitrate=200000"
AUDIO="audiotestsrc num-buffers=40 ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! avenc_wmav2"

# Video only, the muxer's default packet size (4800 bytes).
mux wmv/gst_video.wmv "$VIDEO ! KEEP(video) ! asfmux preroll=500 ! SINK"
# Video and sound. (The muxer stores the video at the encoder's own timestamps, which
# start at 1000 hours, and the sound from 0.)
mux wmv/gst_av.wmv "$VIDEO ! KEEP(video) ! asfmux name=m preroll=500 ! SINK $AUDIO ! KEEP(audio) ! m."
# Sound, streamable: no play duration in the header (0).
mux wmv/gst_streamable.wma "$AUDIO ! KEEP(audio) ! asfmux preroll=500 streamable=true ! SINK"
# Sound only.
mux wmv/gst_audio.wma "$AUDIO ! KEEP(audio) ! asfmux preroll=500 ! SINK"
# Ten small frames, all in one data packet.
mux wmv/gst_one_packet.wmv "videotestsrc pattern=black num-buffers=10 ! video/x-raw,width=64,height=48,framerate=25/1 ! videoconvert ! avenc_wmv2 ! KEEP(video) ! asfmux preroll=0 packet-size=16384 ! SINK"
