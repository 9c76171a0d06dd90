#!/usr/bin/env python3
"""Hand-built MP4 layouts that no tool here writes, made from ffmpeg's files:

- co64.mp4       64-bit chunk offsets (and stz2 16-bit sample sizes for the video)
- gpmd.mp4       a telemetry-like data track ('meta' handler, 'gpmd' samples) beside video and sound
- chapter01..10  one camera recording split in chapters: video, sound, a timecode track that
                 continues from chapter to chapter, and a gpmd-like data track
Usage: make-mp4-layouts.py OUTDIR (run by make-mp4-fixtures.sh)."""

import os
import struct
import subprocess
import sys


def boxes(data, pos=0, end=None):
    end = len(data) if end is None else end
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            header = 16
        elif size == 0:
            size = end - pos
        yield kind.decode("latin1"), data[pos:pos + size], header
        pos += size


def child(box, kind, skip=0):
    for k, b, h in boxes(box, 8 + skip):
        if k == kind:
            return b
    return None


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind.encode("latin1")) + payload


def full(kind, version, flags, payload):
    return box(kind, struct.pack(">I", (version << 24) | flags) + payload)


class Track:
    """One track of a plain (unfragmented) file: its boxes and its samples."""

    def __init__(self, trak, data):
        self.tkhd = child(trak, "tkhd")
        self.edts = child(trak, "edts")
        mdia = child(trak, "mdia")
        self.mdhd = child(mdia, "mdhd")
        self.hdlr = child(mdia, "hdlr")
        minf = child(mdia, "minf")
        self.header = [b for k, b, h in boxes(minf, 8) if k in ("vmhd", "smhd", "gmhd", "nmhd")][0]
        stbl = child(minf, "stbl")
        self.stsd = child(stbl, "stsd")
        sizes = self.table(stbl, "stsz")
        chunks = self.offsets(stbl)
        stsc = self.entries(child(stbl, "stsc"), 3)
        stts = self.entries(child(stbl, "stts"), 2)
        ctts = self.entries(child(stbl, "ctts"), 2) if child(stbl, "ctts") else []
        stss = child(stbl, "stss")
        keys = set(self.entries(stss, 1)) if stss else None
        self.samples = []   # [bytes, duration, cts, key]
        n = 0
        for c, offset in enumerate(chunks):
            per = [e[1] for e in stsc if e[0] <= c + 1][-1]
            for _ in range(per):
                if n >= len(sizes):
                    break
                self.samples.append([data[offset:offset + sizes[n]], 0, 0, keys is None or (n + 1) in keys])
                offset += sizes[n]
                n += 1
        i = 0
        for count, delta in stts:
            for _ in range(count):
                self.samples[i][1] = delta
                i += 1
        i = 0
        for count, offset in ctts:
            for _ in range(count):
                self.samples[i][2] = offset
                i += 1

    @staticmethod
    def entries(b, width):
        count = struct.unpack(">I", b[12:16])[0]
        values = struct.unpack(">%dI" % (count * width), b[16:16 + 4 * count * width])
        return [values[i] if width == 1 else tuple(values[i:i + width]) for i in range(0, len(values), width)]

    @staticmethod
    def table(stbl, kind):
        b = child(stbl, kind)
        constant, count = struct.unpack(">II", b[12:20])
        return [constant] * count if constant else list(struct.unpack(">%dI" % count, b[20:20 + 4 * count]))

    @staticmethod
    def offsets(stbl):
        b = child(stbl, "stco")
        count = struct.unpack(">I", b[12:16])[0]
        return list(struct.unpack(">%dI" % count, b[16:16 + 4 * count]))

    @property
    def timescale(self):
        version = self.mdhd[8]
        return struct.unpack(">I", self.mdhd[(28 if version else 20):(32 if version else 24)])[0]


def read_movie(path):
    data = open(path, "rb").read()
    top = {k: b for k, b, h in boxes(data)}
    moov = top["moov"]
    mvhd = child(moov, "mvhd")
    tracks = [Track(b, data) for k, b, h in boxes(moov, 8) if k == "trak"]
    return top["ftyp"], mvhd, tracks


def synthetic_track(track_id, handler, entry, samples, timescale, name):
    """A track of our own: a timecode or data track with the given samples."""
    t = Track.__new__(Track)
    t.tkhd = full("tkhd", 0, 3, struct.pack(">IIIII", 0, 0, track_id, 0, 0) + bytes(8) +
                  struct.pack(">hhhh", 0, 0, 0, 0) +
                  struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000) + bytes(8))
    t.edts = None
    t.mdhd = full("mdhd", 0, 0, struct.pack(">IIIIHH", 0, 0, timescale, 0, 0x55C4, 0))
    t.hdlr = full("hdlr", 0, 0, struct.pack(">I4s", 0, handler.encode()) + bytes(12) + name.encode() + b"\0")
    t.header = full("nmhd", 0, 0, b"") if handler == "meta" else box(
        "gmhd", full("gmin", 0, 0, struct.pack(">HHHHhH", 0x40, 0x8000, 0x8000, 0x8000, 0, 0)))
    t.stsd = full("stsd", 0, 0, struct.pack(">I", 1) + entry)
    t.samples = samples
    return t


def write_movie(path, ftyp, mvhd, tracks, co64=False, stz2_video=False):
    """mdat first (one chunk per sample), then the moov with the tables."""
    payload = b""
    offsets = []
    base = len(ftyp) + (16 if co64 else 8)
    for t in tracks:
        t_offsets = []
        for s in t.samples:
            t_offsets.append(base + len(payload))
            payload += s[0]
        offsets.append(t_offsets)
    if co64:
        mdat = struct.pack(">I4sQ", 1, b"mdat", 16 + len(payload)) + payload
    else:
        mdat = box("mdat", payload)
    traks = b""
    movie_scale = struct.unpack(">I", mvhd[20:24])[0]
    longest = 0
    for t, t_offsets in zip(tracks, offsets):
        n = len(t.samples)
        duration = sum(s[1] for s in t.samples)
        shown = duration * movie_scale // t.timescale
        longest = max(longest, shown)
        stts = []
        for s in t.samples:
            if stts and stts[-1][1] == s[1]:
                stts[-1][0] += 1
            else:
                stts.append([1, s[1]])
        tables = t.stsd + full("stts", 0, 0, struct.pack(">I", len(stts)) + b"".join(struct.pack(">II", *e) for e in stts))
        if any(s[2] for s in t.samples):
            tables += full("ctts", 0, 0, struct.pack(">I", n) + b"".join(struct.pack(">II", 1, s[2]) for s in t.samples))
        if not all(s[3] for s in t.samples):
            keys = [i + 1 for i, s in enumerate(t.samples) if s[3]]
            tables += full("stss", 0, 0, struct.pack(">I", len(keys)) + struct.pack(">%dI" % len(keys), *keys))
        tables += full("stsc", 0, 0, struct.pack(">IIII", 1, 1, 1, 1))
        sizes = [len(s[0]) for s in t.samples]
        if stz2_video and t.hdlr[16:20] == b"vide":
            tables += full("stz2", 0, 0, struct.pack(">I", 16) + struct.pack(">I", n) + struct.pack(">%dH" % n, *sizes))
        else:
            tables += full("stsz", 0, 0, struct.pack(">II", 0, n) + struct.pack(">%dI" % n, *sizes))
        if co64:
            tables += full("co64", 0, 0, struct.pack(">I", n) + struct.pack(">%dQ" % n, *t_offsets))
        else:
            tables += full("stco", 0, 0, struct.pack(">I", n) + struct.pack(">%dI" % n, *t_offsets))
        dinf = box("dinf", full("dref", 0, 0, struct.pack(">I", 1) + full("url ", 0, 1, b"")))
        minf = box("minf", t.header + dinf + box("stbl", tables))
        mdhd = bytearray(t.mdhd)
        version = mdhd[8]
        if version == 0:
            struct.pack_into(">I", mdhd, 24, duration)
        tkhd = bytearray(t.tkhd)
        if tkhd[8] == 0:
            struct.pack_into(">I", tkhd, 28, shown)
        traks += box("trak", bytes(tkhd) + (t.edts or b"") + box("mdia", bytes(mdhd) + t.hdlr + minf))
    mvhd = bytearray(mvhd)
    struct.pack_into(">I", mvhd, 24, longest)
    struct.pack_into(">I", mvhd, len(mvhd) - 4, len(tracks) + 1)
    moov = box("moov", bytes(mvhd) + traks)
    with open(path, "wb") as f:
        f.write(ftyp + mdat + moov)


def gpmd_entry():
    return box("gpmd", bytes(6) + struct.pack(">H", 1))


def tmcd_entry(fps):
    # reserved, data reference index, reserved, flags, timescale, frame duration, frames, reserved
    return box("tmcd", bytes(6) + struct.pack(">HIIIIBB", 1, 0, 0, fps, 1, fps, 0) + bytes(0))


def gpmd_samples(first, count, per_second_scale):
    return [[b"DEVC" + struct.pack(">I", 8) + b"STMP" + struct.pack(">I", first + i), per_second_scale, 0, True]
            for i in range(count)]


def main():
    out = sys.argv[1]
    src = os.path.join(out, "moov_end.mp4")
    ftyp, mvhd, tracks = read_movie(src)
    write_movie(os.path.join(out, "co64.mp4"), ftyp, mvhd, tracks, co64=True, stz2_video=True)

    data = synthetic_track(3, "meta", gpmd_entry(), gpmd_samples(0, 2, 1000), 1000, "GoPro MET")
    write_movie(os.path.join(out, "gpmd.mp4"), ftyp, mvhd, tracks + [data])

    # One recording of 10 s split in 1 s chapters at its key frames, as a camera splits a long
    # recording: the first chapter keeps the recording's edit lists (the sound's priming),
    # the others start plainly; each chapter gets a timecode track starting where the last
    # one ended and one telemetry sample.
    work = os.path.join(out, "recording.tmp.mp4")
    subprocess.check_call(["ffmpeg", "-v", "error", "-y", "-bitexact", "-f", "lavfi", "-i",
                           "testsrc=size=64x48:rate=10:duration=10", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=8000:duration=10", "-c:v", "libx264", "-preset",
                           "veryfast", "-g", "10", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
                           "12k", work])
    ftyp, mvhd, tracks = read_movie(work)
    os.remove(work)
    video, sound = tracks
    for k in range(1, 11):
        parts = []
        for t in (video, sound):
            part = Track.__new__(Track)
            part.__dict__.update(t.__dict__)
            part.edts = None
            # A sample belongs to the chapter in which it is shown (the sound's priming to the first).
            skip = 0
            if t.edts:
                skip = struct.unpack(">i", child(t.edts, "elst")[20:24])[0]
            start = -skip
            picked = []
            for s in t.samples:
                if (k - 1) * t.timescale <= max(start, 0) < k * t.timescale:
                    picked.append(s)
                start += s[1]
            part.samples = picked
            if k == 1 and skip:
                scale = struct.unpack(">I", mvhd[20:24])[0]
                shown = (sum(s[1] for s in picked) - skip) * scale // t.timescale
                part.edts = box("edts", full("elst", 0, 0, struct.pack(">IIiI", 1, shown, skip, 0x10000)))
            parts.append(part)
        start_frame = 10 * (k - 1)
        timecode = synthetic_track(3, "tmcd", tmcd_entry(10), [[struct.pack(">I", start_frame), 10, 0, True]], 10,
                                   "Timecode")
        telemetry = synthetic_track(4, "meta", gpmd_entry(), gpmd_samples(k * 100, 1, 1000), 1000, "GoPro MET")
        write_movie(os.path.join(out, "chapter%02d.mp4" % k), ftyp, mvhd, parts + [timecode, telemetry])

if __name__ == "__main__":
    main()
