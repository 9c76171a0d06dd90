#!/usr/bin/env python3
"""Cuts small fuzz seeds out of the committed fixtures of other muxers.

The seeds stay under 20 KB, so each fuzz run starts from files that reach the H.264/AAC,
ASF and unindexed/zero-run AVI paths without spending its time on bulk payload.
Run from the source root: scripts/make-fuzz-seeds.py
"""
import struct

LIMIT = 20 * 1024


def flv_first_tags(src, dst, limit=LIMIT):
    """Header plus the tags that fit in limit bytes, cut at a tag boundary."""
    open(dst, "wb").write(flv_head(src, limit))


def flv_head(src, limit):
    data = open(src, "rb").read()
    offset = struct.unpack(">I", data[5:9])[0]
    end = offset + 4
    pos = end
    while pos + 11 <= len(data):
        size = int.from_bytes(data[pos + 1:pos + 4], "big")
        nxt = pos + 11 + size + 4
        if nxt > len(data) or nxt > limit:
            break
        pos = end = nxt
    return data[:end]


def head(src, dst, limit=LIMIT):
    """The first limit bytes: a file whose index and last packets are gone."""
    open(dst, "wb").write(open(src, "rb").read()[:limit])


def with_zero_run(src, dst, at, length, limit=LIMIT):
    """The first limit bytes with a run of zeros over the data, as a damaged disk leaves it."""
    data = bytearray(open(src, "rb").read()[:limit])
    data[at:at + length] = bytes(min(length, max(0, len(data) - at)))
    open(dst, "wb").write(bytes(data))


flv = "tests/data/flv/"
# A few frames are enough to pass the sequence headers, the first key frame and a cut.
for name in ("h264_aac", "h264_bframes", "h264_mp3", "h264_aac_late_video", "gst_flvmux_bframes",
             "flv1_alaw", "flv1_pcm"):
    flv_first_tags(flv + name + ".flv", "tests/flv/corpus/seed_" + name + ".flv", 8 * 1024)
# Two files in one seed: the FLV target joins the part from the second signature on to the first.
for first, second in (("h264_aac", "h264_bframes"), ("h264_aac", "h264_mp3"),
                      ("h264_aac_late_video", "gst_flvmux_bframes"), ("flv1_alaw", "h264_aac")):
    open("tests/flv/corpus/seed_join_%s_%s.flv" % (first, second), "wb").write(
        flv_head(flv + first + ".flv", 4096) + flv_head(flv + second + ".flv", 4096))

wmv = "tests/data/wmv/"
head(wmv + "gst_av.wmv", "tests/asf/corpus/gst_av_head.asf")
head(wmv + "gst_audio.wma", "tests/asf/corpus/gst_audio_head.asf")

avi = "tests/data/avi/"
for name in ("gst_mpeg4_alaw", "mencoder_mpeg4_gsm"):
    head(avi + name + ".avi", "tests/avifile/corpus/" + name + ".avi")
for name in ("mencoder_x264_mp3vbr", "gst_pcm_late_sound", "gst_mpeg4_mp3vbr"):
    head(avi + name + ".avi", "tests/avifile/corpus/" + name + "_head.avi")
with_zero_run(avi + "gst_mpeg4_alaw.avi", "tests/avifile/corpus/gst_mpeg4_alaw_zeros.avi", 6000, 3000)
