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


# The ASF muxer target reads a file description and samples from its bytes (see the head of
# tests/asfwrite/AsfMuxFuzz.cpp); these seeds spell out a few sensible ones.
def u16(v):
    return struct.pack("<H", v)


def text(s):
    return bytes([len(s)]) + s.encode("ascii")


def wave_format(tag, channels, rate, byte_rate, block_align, bits, extra=b""):
    return struct.pack("<HHIIHHH", tag, channels, rate, byte_rate, block_align, bits, len(extra)) + extra


def video_format(width, height, fourcc):
    bih = struct.pack("<IiiHH4sIiiII", 40, width, height, 1, 24, fourcc, width * height * 3, 0, 0, 0, 0)
    return struct.pack("<IIBH", width, height, 2, len(bih)) + bih


def stream(number, kind, type_specific, bitrate=0, window=0, frame=0):
    return bytes([number - 1, kind, len(type_specific)]) + type_specific + u16(bitrate) + u16(window) + u16(frame)


def sample(which, key, step_ms, size, fill, jump=False):
    return bytes([which, (1 if key else 0) | (2 if jump else 0)]) + u16(step_ms) + u16(size - 1) + bytes([fill])


def mux_seed(name, streams, packet_size, interval, preroll, attributes=b"\0", codecs=b"\0", scripts=b"\0",
             samples=b""):
    data = bytes([len(streams) - 1]) + b"".join(streams) + u16(packet_size) + bytes([interval, preroll])
    open("tests/asfwrite/corpus/" + name, "wb").write(data + attributes + codecs + scripts + samples)


pcm = wave_format(1, 2, 44100, 176400, 4, 16)
wma = wave_format(0x161, 2, 44100, 16000, 2973, 16, bytes(10))
wmv2 = video_format(320, 240, b"WMV2")
title = bytes([0, 0]) + text("Title") + bytes([6]) + "Ab\0".encode("utf-16-le")
mux_seed("audio_video", [stream(1, 0, pcm, 1411), stream(2, 1, wmv2, 5000, 3000, 333)], 3200, 9, 0xFF,
         attributes=bytes([2]) + title + bytes([2, 3]) + text("Rank") + bytes([4, 7, 0, 0, 0]),
         codecs=bytes([1, 1, 0]) + text("WMV2") + text("video") + bytes([4]) + b"WMV2",
         scripts=bytes([1]) + text("URL") + text("http://a") + u16(500),
         samples=b"".join(sample(i % 2, i % 4 == 1, 33, 700 + 300 * (i % 3), i) for i in range(12)))
mux_seed("video_small_packets", [stream(5, 1, wmv2)], 256, 4, 10,
         samples=b"".join(sample(0, i % 3 == 0, 40, 2000 + 100 * i, 7 * i) for i in range(8)))
mux_seed("wma_and_commands", [stream(1, 0, wma, 160), stream(3, 2, b"")], 1500, 0, 30,
         samples=b"".join(sample(i % 2, True, 46, 2973 if i % 2 == 0 else 20, i) for i in range(10)))
mux_seed("time_overflow", [stream(1, 1, wmv2)], 3200, 9, 0,
         samples=sample(0, True, 0, 100, 1) + sample(0, False, 40, 100, 2, jump=True) + sample(0, False, 1, 1, 3, jump=True))
mux_seed("stream_numbers_clash", [stream(2, 0, pcm), stream(2, 1, wmv2)], 3200, 9, 0, samples=sample(0, True, 0, 10, 1))
mux_seed("packet_too_small", [stream(1, 0, pcm)], 20, 9, 0, samples=sample(0, True, 0, 10, 1))
