#pragma once

// A second, deliberately small reading of an MP4/MOV file's sample tables, written apart from
// the program's reader so that the tests do not judge that reader by itself: every track's
// samples as (decode time, duration, MD5 of the bytes). Only what unfragmented files hold
// (stsz/stz2, stsc, stco/co64, stts, ctts, elst) is read; anything odd makes it return false.
#include "Md5.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

struct Mp4TestTrack {
    std::string handler;               // "vide", "soun", "tmcd", "meta", …
    std::string codec;                 // the first sample description's type
    uint32_t timescale = 0;
    std::vector<long long> dts;
    std::vector<long long> duration;
    std::vector<long long> cts;        // composition offsets
    std::vector<std::string> md5;
    // (duration in movie units, media time) of each edit.
    std::vector<std::pair<long long, long long>> edits;
};

struct Mp4TestMovie {
    uint32_t timescale = 0;
    std::vector<Mp4TestTrack> tracks;
    std::string majorBrand;            // ftyp's, empty without one
    std::string topLevel;              // the top-level box types in order, "ftyp moov mdat"
};

namespace mp4test {

inline uint64_t Be(const std::string& d, size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = (v << 8) | static_cast<uint8_t>(d.at(at + static_cast<size_t>(i)));
    }
    return v;
}

struct Box {
    std::string type;
    size_t body = 0;
    size_t end = 0;
};

inline std::vector<Box> Children(const std::string& d, size_t from, size_t to)
{
    std::vector<Box> out;
    while (from + 8 <= to) {
        uint64_t size = Be(d, from, 4);
        size_t header = 8;
        if (size == 1) {
            size = Be(d, from + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = to - from;
        }
        if (size < header || from + size > to) {
            break;
        }
        out.push_back({d.substr(from + 4, 4), from + header, from + static_cast<size_t>(size)});
        from += static_cast<size_t>(size);
    }
    return out;
}

inline const Box* Find(const std::vector<Box>& boxes, const std::string& type)
{
    for (const Box& b : boxes) {
        if (b.type == type) {
            return &b;
        }
    }
    return nullptr;
}

} // namespace mp4test

inline bool ReadMp4TestMovie(const std::filesystem::path& file, Mp4TestMovie& movie)
{
    using namespace mp4test;
    std::ifstream in(file, std::ios::binary);
    const std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<Box> top = Children(d, 0, d.size());
    for (const Box& b : top) {
        movie.topLevel += (movie.topLevel.empty() ? "" : " ") + b.type;
        if (b.type == "ftyp") {
            movie.majorBrand = d.substr(b.body, 4);
        }
    }
    const Box* moov = Find(top, "moov");
    if (moov == nullptr) {
        return false;
    }
    const std::vector<Box> moovKids = Children(d, moov->body, moov->end);
    const Box* mvhd = Find(moovKids, "mvhd");
    if (mvhd == nullptr) {
        return false;
    }
    movie.timescale = static_cast<uint32_t>(Be(d, mvhd->body + (d[mvhd->body] == 1 ? 20 : 12), 4));
    for (const Box& trak : moovKids) {
        if (trak.type != "trak") {
            continue;
        }
        Mp4TestTrack t;
        const std::vector<Box> trakKids = Children(d, trak.body, trak.end);
        if (const Box* edts = Find(trakKids, "edts")) {
            const std::vector<Box> e = Children(d, edts->body, edts->end);
            if (const Box* elst = Find(e, "elst")) {
                const bool v1 = d[elst->body] == 1;
                const size_t n = Be(d, elst->body + 4, 4);
                for (size_t i = 0; i < n; ++i) {
                    const size_t at = elst->body + 8 + i * (v1 ? 20 : 12);
                    const long long dur = static_cast<long long>(Be(d, at, v1 ? 8 : 4));
                    const long long media = v1 ? static_cast<long long>(Be(d, at + 8, 8))
                                               : static_cast<int32_t>(Be(d, at + 4, 4));
                    t.edits.emplace_back(dur, media);
                }
            }
        }
        const Box* mdia = Find(trakKids, "mdia");
        if (mdia == nullptr) {
            return false;
        }
        const std::vector<Box> mdiaKids = Children(d, mdia->body, mdia->end);
        const Box* mdhd = Find(mdiaKids, "mdhd");
        const Box* hdlr = Find(mdiaKids, "hdlr");
        const Box* minf = Find(mdiaKids, "minf");
        if (mdhd == nullptr || hdlr == nullptr || minf == nullptr) {
            return false;
        }
        t.timescale = static_cast<uint32_t>(Be(d, mdhd->body + (d[mdhd->body] == 1 ? 20 : 12), 4));
        t.handler = d.substr(hdlr->body + 8, 4);
        const std::vector<Box> minfKids = Children(d, minf->body, minf->end);
        const Box* stbl = Find(minfKids, "stbl");
        if (stbl == nullptr) {
            return false;
        }
        const std::vector<Box> s = Children(d, stbl->body, stbl->end);
        const Box* stsd = Find(s, "stsd");
        const Box* stsz = Find(s, "stsz");
        const Box* stz2 = Find(s, "stz2");
        const Box* stsc = Find(s, "stsc");
        const Box* stco = Find(s, "stco");
        const Box* co64 = Find(s, "co64");
        const Box* stts = Find(s, "stts");
        const Box* ctts = Find(s, "ctts");
        if (stsd == nullptr || (stsz == nullptr && stz2 == nullptr) || stsc == nullptr || stts == nullptr ||
            (stco == nullptr && co64 == nullptr)) {
            return false;
        }
        t.codec = d.substr(stsd->body + 12, 4);
        std::vector<uint64_t> sizes;
        if (stsz != nullptr) {
            const uint64_t constant = Be(d, stsz->body + 4, 4);
            const size_t n = Be(d, stsz->body + 8, 4);
            for (size_t i = 0; i < n; ++i) {
                sizes.push_back(constant != 0 ? constant : Be(d, stsz->body + 12 + 4 * i, 4));
            }
        } else {
            const int bits = static_cast<uint8_t>(d[stz2->body + 7]);
            const size_t n = Be(d, stz2->body + 8, 4);
            for (size_t i = 0; i < n; ++i) {
                if (bits == 4) {
                    const uint64_t byte = Be(d, stz2->body + 12 + i / 2, 1);
                    sizes.push_back(i % 2 == 0 ? byte >> 4 : byte & 15);
                } else {
                    sizes.push_back(Be(d, stz2->body + 12 + i * static_cast<size_t>(bits / 8), bits / 8));
                }
            }
        }
        std::vector<uint64_t> chunks;
        const Box* offsets = stco != nullptr ? stco : co64;
        const int width = stco != nullptr ? 4 : 8;
        for (size_t i = 0, n = Be(d, offsets->body + 4, 4); i < n; ++i) {
            chunks.push_back(Be(d, offsets->body + 8 + static_cast<size_t>(width) * i, width));
        }
        const size_t runs = Be(d, stsc->body + 4, 4);
        size_t sample = 0;
        for (size_t c = 0; c < chunks.size() && sample < sizes.size(); ++c) {
            size_t per = 0;
            for (size_t r = 0; r < runs; ++r) {
                if (Be(d, stsc->body + 8 + 12 * r, 4) <= c + 1) {
                    per = Be(d, stsc->body + 8 + 12 * r + 4, 4);
                }
            }
            uint64_t pos = chunks[c];
            for (size_t k = 0; k < per && sample < sizes.size(); ++k, ++sample) {
                if (pos + sizes[sample] > d.size()) {
                    return false;
                }
                t.md5.push_back(Md5Hex(reinterpret_cast<const uint8_t*>(d.data() + pos), sizes[sample]));
                pos += sizes[sample];
            }
        }
        if (sample != sizes.size()) {
            return false;
        }
        long long time = 0;
        for (size_t i = 0, n = Be(d, stts->body + 4, 4); i < n; ++i) {
            const uint64_t count = Be(d, stts->body + 8 + 8 * i, 4);
            const long long delta = static_cast<long long>(Be(d, stts->body + 12 + 8 * i, 4));
            for (uint64_t k = 0; k < count; ++k) {
                t.dts.push_back(time);
                t.duration.push_back(delta);
                time += delta;
            }
        }
        t.cts.assign(t.dts.size(), 0);
        if (ctts != nullptr) {
            size_t at = 0;
            for (size_t i = 0, n = Be(d, ctts->body + 4, 4); i < n; ++i) {
                const uint64_t count = Be(d, ctts->body + 8 + 8 * i, 4);
                const auto offset = static_cast<int32_t>(Be(d, ctts->body + 12 + 8 * i, 4));
                for (uint64_t k = 0; k < count && at < t.cts.size(); ++k) {
                    t.cts[at++] = offset;
                }
            }
        }
        if (t.dts.size() != t.md5.size()) {
            return false;
        }
        movie.tracks.push_back(std::move(t));
    }
    return true;
}

} // namespace testsupport
