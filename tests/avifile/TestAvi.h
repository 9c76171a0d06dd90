#pragma once

#include "avifile/AviFile.h"
#include "RiffBuilder.h"

#include <string>
#include <vector>

// A small two-stream AVI built by hand: video "00dc" frames of odd, even and zero sizes with
// a known key-frame pattern, and 16-bit mono PCM "01wb" chunks, interleaved.
namespace avitest {

enum class IndexKind {
    Idx1Relative,  // idx1 offsets from the "movi" FOURCC
    Idx1Absolute,  // idx1 offsets from the file start
    Missing,       // no index at all
    Damaged,       // idx1 whose offsets point nowhere
    OpenDml,       // indx super indexes, ix## chunk indexes, a RIFF AVIX extent, no idx1
    OpenDmlBroken, // as OpenDml, but the super index points at the wrong place
};

struct TestAvi {
    static inline const std::vector<size_t> frameSizes = {5, 0, 7, 12, 3, 9};
    static inline const std::vector<bool> frameKeys = {true, false, false, true, false, false};
    static inline const std::vector<size_t> audioSizes = {6, 4, 10}; // bytes; 2-byte samples

    static Bytes Frame(size_t i) { return Payload(frameSizes[i], static_cast<int>(i)); }
    static Bytes Audio(size_t i) { return Payload(audioSizes[i], 100 + static_cast<int>(i)); }
    static Bytes AllAudio()
    {
        Bytes all;
        for (size_t i = 0; i < audioSizes.size(); ++i) {
            const Bytes a = Audio(i);
            all.insert(all.end(), a.begin(), a.end());
        }
        return all;
    }
};

struct BuiltChunk {
    int stream;
    size_t number;
    size_t pos; // chunk header
    bool key;
};

// Chunk order: a0 v0 v1 | a1 v2 v3 | a2 v4 v5 (each group a "rec " list when asked).
inline Bytes BuildAvi(IndexKind kind, bool recLists = false, bool junkInMovi = false)
{
    const bool odml = kind == IndexKind::OpenDml || kind == IndexKind::OpenDmlBroken;
    CRiffBuilder b;
    b.Open("RIFF", "AVI ");
    b.Open("LIST", "hdrl");
    b.Chunk("avih", Le32({100000, 0, 0, 0x10, 6, 0, 2, 0, 16, 16, 0, 0, 0, 0}));
    size_t indxAt[2] = {0, 0};
    const Bytes superIndex = [] {
        Bytes s = Le32({0x00000004u, 2, 0, 0, 0, 0});
        s.resize(24 + 2 * 16, 0);
        return s;
    }();
    b.Open("LIST", "strl");
    b.Chunk("strh", Strh("vids", "TEST", 1, 10, 6, 0));
    b.Chunk("strf", BitmapInfo(16, 16, "TEST"));
    if (odml) {
        indxAt[0] = b.Chunk("indx", superIndex) + 8;
        b.Put32At(indxAt[0] + 8, Id("00dc"));
    }
    b.Close();
    b.Open("LIST", "strl");
    b.Chunk("strh", Strh("auds", "\0\0\0\0", 2, 16000, 10, 2));
    b.Chunk("strf", WaveFormat(1, 1, 8000, 2, 16));
    b.Chunk("strn", Bytes{'S', 'o', 'u', 'n', 'd', 0});
    if (odml) {
        indxAt[1] = b.Chunk("indx", superIndex) + 8;
        b.Put32At(indxAt[1] + 8, Id("01wb"));
    }
    b.Close();
    b.Close();
    b.Chunk("JUNK", Bytes(3, 0)); // odd size: a pad byte follows

    std::vector<BuiltChunk> chunks;
    std::vector<size_t> recPos;
    size_t riffPos[2] = {0, 0};
    size_t moviPos[2] = {0, 0};
    std::vector<BuiltChunk> segment[2];
    auto writeGroup = [&](size_t g, int seg) {
        if (recLists) {
            recPos.push_back(b.Open("LIST", "rec "));
        }
        const BuiltChunk a{1, g, b.Chunk("01wb", TestAvi::Audio(g)), true};
        const BuiltChunk v0{0, 2 * g, b.Chunk("00dc", TestAvi::Frame(2 * g)), TestAvi::frameKeys[2 * g]};
        const BuiltChunk v1{0, 2 * g + 1, b.Chunk("00dc", TestAvi::Frame(2 * g + 1)), TestAvi::frameKeys[2 * g + 1]};
        for (const BuiltChunk& c : {a, v0, v1}) {
            chunks.push_back(c);
            segment[seg].push_back(c);
        }
        if (recLists) {
            b.Close();
        }
    };
    // ix## chunk index of one stream for one segment; returns its position.
    auto writeChunkIndex = [&](int stream, int seg) {
        Bytes ix = Le32({0x01000002u, 0, Id(stream == 0 ? "00dc" : "01wb"), 0, 0, 0});
        uint64_t base = riffPos[seg];
        clipwerk::io::PutLE64(ix.data() + 12, base);
        uint32_t n = 0;
        for (const BuiltChunk& c : segment[seg]) {
            if (c.stream == stream) {
                const size_t size = stream == 0 ? TestAvi::frameSizes[c.number] : TestAvi::audioSizes[c.number];
                const Bytes e = Le32({static_cast<uint32_t>(c.pos + 8 - base),
                                      static_cast<uint32_t>(size) | (c.key ? 0u : 0x80000000u)});
                ix.insert(ix.end(), e.begin(), e.end());
                ++n;
            }
        }
        clipwerk::io::PutLE32(ix.data() + 4, n);
        return b.Chunk(stream == 0 ? "ix00" : "ix01", ix);
    };

    moviPos[0] = b.Open("LIST", "movi");
    writeGroup(0, 0);
    if (junkInMovi) {
        b.Chunk("JUNK", Bytes(5, 0));
    }
    writeGroup(1, 0);
    if (!odml) {
        writeGroup(2, 0);
    }
    size_t ixPos[2][2] = {};
    if (odml) {
        ixPos[0][0] = writeChunkIndex(0, 0);
        ixPos[1][0] = writeChunkIndex(1, 0);
    }
    b.Close();

    if (kind == IndexKind::Idx1Relative || kind == IndexKind::Idx1Absolute || kind == IndexKind::Damaged) {
        const size_t base = kind == IndexKind::Idx1Absolute ? 0 : moviPos[0] + 8;
        Bytes idx;
        size_t rec = 0;
        for (size_t i = 0; i < chunks.size(); ++i) {
            if (recLists && i % 3 == 0) {
                const Bytes e = Le32({Id("rec "), 0x01, static_cast<uint32_t>(recPos[rec++] - base), 0});
                idx.insert(idx.end(), e.begin(), e.end());
            }
            const BuiltChunk& c = chunks[i];
            const size_t size = c.stream == 0 ? TestAvi::frameSizes[c.number] : TestAvi::audioSizes[c.number];
            const uint32_t offset = static_cast<uint32_t>(c.pos - base) + (kind == IndexKind::Damaged ? 3 : 0);
            const Bytes e = Le32({Id(c.stream == 0 ? "00dc" : "01wb"), c.key ? 0x10u : 0u, offset, static_cast<uint32_t>(size)});
            idx.insert(idx.end(), e.begin(), e.end());
        }
        b.Chunk("idx1", idx);
    }
    b.Close();

    if (odml) {
        riffPos[1] = b.Open("RIFF", "AVIX");
        moviPos[1] = b.Open("LIST", "movi");
        writeGroup(2, 1);
        ixPos[0][1] = writeChunkIndex(0, 1);
        ixPos[1][1] = writeChunkIndex(1, 1);
        b.Close();
        b.Close();
        for (int s = 0; s < 2; ++s) {
            b.Put32At(indxAt[s] + 4, 2);
            for (int seg = 0; seg < 2; ++seg) {
                const size_t e = indxAt[s] + 24 + 16 * static_cast<size_t>(seg);
                const uint64_t at = kind == IndexKind::OpenDmlBroken && seg == 1 ? moviPos[0] : ixPos[s][seg];
                b.Put64At(e, at);
                b.Put32At(e + 8, 0);
                b.Put32At(e + 12, s == 0 ? 2 : static_cast<uint32_t>(TestAvi::audioSizes[2] / 2));
            }
        }
    }
    return b.bytes;
}

} // namespace avitest
