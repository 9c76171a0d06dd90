#!/usr/bin/env python3
"""Makes the AVI fixtures of 8-bit video whose palette changes during play ("##pc" chunks,
each an AVIPALCHANGE: first entry, entry count (0 = 256), a reserved word, then red, green,
blue and flags per entry), stored before the frame they first apply to.

- pal_ffmpeg.avi, pal_ffmpeg_b.avi: ffmpeg's raw pal8 video with a new palette every frame
  (ffmpeg writes a whole-table change before each frame and lists it in idx1 with
  AVIIF_NO_TIME), with 8 kHz 8-bit PCM sound; the two start with different palettes.
- pal_hand_indexed.avi, pal_hand_unindexed.avi, pal_hand_noindex.avi: one hand-built layout
  of 16x8 DIB frames whose strf holds 16 entries, with partial changes: before frame 0
  (entries 0-3), before frame 4 (4-11), before frame 7 (16-31, past the format's table),
  before frame 9 (all 256) and one after the last frame. The three differ only in the
  index: idx1 listing the changes, idx1 leaving them out (the stream header saying that
  the palette changes), and no index at all.
- pal_hand_odml.avi: the same chunks indexed by an OpenDML super index and one ix00 chunk
  index that lists the palette changes among the frames, non-key, as ffmpeg's muxer does
  in the files it writes past 1 GiB.

Run by hand when a fixture is added; the tests never run it. Needs ffmpeg and python3.
"""
import os
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "avi")


def ffmpeg_fixtures():
    def make(name, source, seconds):
        subprocess.run(
            ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source,
             "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=8000:duration={seconds}",
             "-filter_complex",
             "[0:v]split[a][b];[a]palettegen=stats_mode=single:max_colors=32[p];[b][p]paletteuse=new=1[v]",
             "-map", "[v]", "-map", "1:a", "-c:v", "rawvideo", "-pix_fmt", "pal8",
             "-c:a", "pcm_u8", "-ac", "1", os.path.join(OUT, name)],
            check=True)

    make("pal_ffmpeg.avi", "testsrc=size=32x24:rate=10:duration=3,hue=H=2*PI*t/3", 3)
    make("pal_ffmpeg_b.avi", "mandelbrot=size=32x24:rate=10,trim=duration=2", 2)


def chunk(fourcc, payload):
    data = fourcc + struct.pack("<I", len(payload)) + payload
    return data + (b"\0" if len(payload) & 1 else b"")


def lst(kind, payload):
    return chunk(b"LIST", kind + payload)


def colour(i, salt):
    return ((i * 37 + salt * 91) & 0xFF, (i * 73 + salt * 29) & 0xFF, (i * 151 + salt * 53) & 0xFF)


def pal_change(first, count, salt):
    """An AVIPALCHANGE for entries first..first+count-1 (count 256 is stored as 0)."""
    data = struct.pack("<BBH", first, count & 0xFF, 0)
    for i in range(first, first + count):
        r, g, b = colour(i, salt)
        data += bytes([r, g, b, 0])
    return data


def hand_fixtures():
    width, height, frames, colours = 16, 8, 12, 16
    # Palette changes by the frame they come before; frame 12 is after the last frame.
    changes = {0: pal_change(0, 4, 1), 4: pal_change(4, 8, 2), 7: pal_change(16, 16, 3),
               9: pal_change(0, 256, 4), 12: pal_change(0, 2, 5)}
    bih = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, width * height, 0, 0, colours, 0)
    table = b"".join(bytes([b, g, r, 0]) for r, g, b in (colour(i, 0) for i in range(colours)))
    strf = bih + table

    def frame(k):
        return bytes(((x + 2 * y + 3 * k) % 32) for y in range(height) for x in range(width))

    def build(index, flags):
        movi = b""
        entries = []
        pos = 4  # idx1 offsets count from the "movi" FOURCC
        for k in range(frames + 1):
            if k in changes:
                c = chunk(b"00pc", changes[k])
                entries.append((b"00pc", 0x100, pos, len(changes[k])))
                movi += c
                pos += len(c)
            if k < frames:
                c = chunk(b"00db", frame(k))
                entries.append((b"00db", 0x10, pos, width * height))
                movi += c
                pos += len(c)
        if index == "unindexed":
            entries = [e for e in entries if e[0] != b"00pc"]
        if index == "odml":
            # The chunk index ends the movi list; its entries point at the payloads, counted
            # from the "movi" FOURCC, with bit 31 set for chunks that are no key frame.
            ix = struct.pack("<HBBI4sQI", 2, 0, 1, len(entries), b"00db", 0, 0)
            for _, entry_flags, at, size in entries:
                ix += struct.pack("<II", at + 8, size | (0 if entry_flags & 0x10 else 0x80000000))
            ix_at = pos
            movi += chunk(b"ix00", ix)
        strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"\0\0\0\0", flags, 0, 0, 0, 1, 10, 0, frames,
                           width * height, 0xFFFFFFFF, 0, 0, 0, width, height)
        avih = struct.pack("<IIIIIIIIIIIIII", 100000, 0, 0, 0x10 if index != "noindex" else 0, frames, 0, 1,
                           width * height, width, height, 0, 0, 0, 0)
        strl = chunk(b"strh", strh) + chunk(b"strf", strf)
        if index == "odml":
            strl += chunk(b"indx", b"\0" * (24 + 16))  # filled in below, once positions are known
        hdrl = lst(b"hdrl", chunk(b"avih", avih) + lst(b"strl", strl))
        body = bytearray(b"AVI " + hdrl + lst(b"movi", movi))
        if index == "odml":
            movi_at = 8 + body.index(b"movi")  # file offset of the "movi" FOURCC
            ix_file = movi_at + ix_at
            qw_base = ix_file - 8 + 8 + 12  # in body, which starts at file offset 8
            body[qw_base:qw_base + 8] = struct.pack("<Q", movi_at)
            indx = struct.pack("<HBBI4sIII", 4, 0, 0, 1, b"00db", 0, 0, 0)
            indx += struct.pack("<QII", ix_file, 8 + len(ix), frames)
            at = body.index(b"indx") + 8
            body[at:at + len(indx)] = indx
        if index not in ("noindex", "odml"):
            body += chunk(b"idx1", b"".join(struct.pack("<4sIII", *e) for e in entries))
        return b"RIFF" + struct.pack("<I", len(body)) + bytes(body)

    # AVISF_VIDEO_PALCHANGES (0x10000): the stream's palette changes.
    for name, index, flags in (("pal_hand_indexed.avi", "indexed", 0x10000),
                               ("pal_hand_unindexed.avi", "unindexed", 0x10000),
                               ("pal_hand_noindex.avi", "noindex", 0),
                               ("pal_hand_odml.avi", "odml", 0x10000)):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(build(index, flags))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    ffmpeg_fixtures()
    hand_fixtures()
