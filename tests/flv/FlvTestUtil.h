#pragma once

// Hand-built FLV files for the unit tests, and a view of a CFlvFile's inner lists.

#include "tests/support/FileSizeLimit.h"
#include "flv/src/FlvHeader.h"
#include "flv/src/FlvMetaData.h"
#include "flv/src/FlvTag.h"
#include "tests/support/MediaProbe.h"
#include "flv/include/Tagloom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace flvtest {

// A fresh folder for the running test alone: ctest runs tests in parallel processes.
inline std::filesystem::path TestDir(const std::string& area)
{
    static std::map<std::string, std::filesystem::path> made;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = area + "_" + info->test_suite_name() + "_" + info->name();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
            c = '_';
        }
    }
    auto it = made.find(name);
    if (it == made.end()) {
        it = made.emplace(name, testsupport::TempDir(name)).first;
    }
    return it->second;
}

using Bytes = std::string;

inline Bytes BE(uint32_t v, int n)
{
    Bytes b;
    for (int i = n - 1; i >= 0; --i) {
        b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    return b;
}

inline Bytes Raw(std::initializer_list<int> bytes)
{
    Bytes b;
    for (int v : bytes) {
        b.push_back(static_cast<char>(v));
    }
    return b;
}

// Builds a file tag by tag; every tag is followed by its PreviousTagSize.
class FlvBuilder {
public:
    static constexpr uint8_t kAudio = 0x04;
    static constexpr uint8_t kVideo = 0x01;

    explicit FlvBuilder(uint8_t flags, const Bytes& extra = Bytes())
    {
        m_bytes = "FLV";
        m_bytes.push_back(1);
        m_bytes.push_back(static_cast<char>(flags));
        m_bytes += BE(9 + static_cast<uint32_t>(extra.size()), 4) + extra + BE(0, 4);
    }

    FlvBuilder& Tag(uint8_t type, uint32_t ms, const Bytes& body)
    {
        m_bytes.push_back(static_cast<char>(type));
        m_bytes += BE(static_cast<uint32_t>(body.size()), 3) + BE(ms & 0xFFFFFF, 3);
        m_bytes.push_back(static_cast<char>(ms >> 24));
        m_bytes += BE(0, 3) + body + BE(11 + static_cast<uint32_t>(body.size()), 4);
        return *this;
    }

    // MP3, 44 kHz, 16-bit, mono unless told otherwise.
    FlvBuilder& Audio(uint32_t ms, const Bytes& payload, uint8_t header = 0x2E)
    {
        return Tag(8, ms, Bytes(1, static_cast<char>(header)) + payload);
    }

    // Sorenson H.263 with a fixed 176 x 144 picture header and the given payload.
    FlvBuilder& H263(uint32_t ms, bool key, const Bytes& payload = "frame")
    {
        return Video(ms, key, 2, Raw({0x00, 0x00, 0x84, 0x01, 0x80}) + payload);
    }

    // Any video body: header byte from frame type and codec, then the packet bytes.
    FlvBuilder& Video(uint32_t ms, bool key, int codec, const Bytes& packet)
    {
        const int frameType = key ? 1 : 2;
        return Tag(9, ms, Bytes(1, static_cast<char>((frameType << 4) | codec)) + packet);
    }

    // H.264: AVCPacketType (0 record, 1 frame, 2 end of sequence), 24-bit composition time,
    // then the data.
    FlvBuilder& Avc(uint32_t ms, bool key, int packetType, const Bytes& data, int32_t cts = 0)
    {
        return Video(ms, key, 7, Bytes(1, static_cast<char>(packetType)) + BE(static_cast<uint32_t>(cts) & 0xFFFFFF, 3) + data);
    }

    // AAC, 44 kHz 16-bit stereo header: AACPacketType (0 AudioSpecificConfig, 1 frame), data.
    FlvBuilder& Aac(uint32_t ms, int packetType, const Bytes& data)
    {
        return Audio(ms, Bytes(1, static_cast<char>(packetType)) + data, 0xAF);
    }

    FlvBuilder& Append(const Bytes& raw)
    {
        m_bytes += raw;
        return *this;
    }

    const Bytes& bytes() const { return m_bytes; }

    std::filesystem::path Write(const std::filesystem::path& path) const { return WriteBytes(path, m_bytes); }
    static std::filesystem::path WriteBytes(const std::filesystem::path& path, const Bytes& bytes)
    {
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    Bytes m_bytes;
};

// A configuration record with 4-byte NAL lengths, one SPS (67 64 00 0C) and one PPS (68 EE 3C 80).
inline Bytes AvcRecord(int spsLastByte = 0x0C)
{
    return Raw({0x01, 0x64, 0x00, 0x0C, 0xFF, 0xE1, 0x00, 0x04, 0x67, 0x64, 0x00, spsLastByte, 0x01, 0x00, 0x04, 0x68,
                0xEE, 0x3C, 0x80});
}

// AudioSpecificConfig: AAC LC, 44.1 kHz (index 4), the given channel configuration.
inline Bytes AacConfig(int channels = 2)
{
    return Raw({0x12, 0x00 | (channels << 3)});
}

// H.264 with AAC: the two sequence headers, then frames every 40 ms (key every fourth) and
// sound every 23 ms, frames named "v<ms>" and "a<ms>".
inline FlvBuilder AvcAac(int frames = 8, const Bytes& record = AvcRecord(), const Bytes& config = AacConfig())
{
    FlvBuilder b(0x05);
    b.Avc(0, true, 0, record).Aac(0, 0, config);
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<uint32_t>(40 * i);
        const auto a = static_cast<uint32_t>(23 * i);
        // Appended piecewise: GCC 12 warns falsely on string + literal + string here.
        Bytes frame = BE(3, 4);
        frame += 'v';
        frame += BE(v, 2);
        b.Avc(v, i % 4 == 0, 1, frame);
        Bytes sound(1, 'a');
        sound += BE(a, 2);
        b.Aac(a, 1, sound);
    }
    return b;
}

inline Bytes Slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::wstring W(const std::filesystem::path& p)
{
    return p.wstring();
}

// Reads the protected lists of a file, as a derived class may.
class CFlvFileView : public CFlvFile {
public:
    using CFlvFile::GetAudioTagArray;
    using CFlvFile::GetFlvHeader;
    using CFlvFile::GetFlvMetaData;
    using CFlvFile::GetFlvTagArray;
    using CFlvFile::GetVideoTagArray;

    std::vector<uint32_t> TimeStamps(const std::vector<CFlvTag*>& tags) const
    {
        std::vector<uint32_t> t;
        for (const CFlvTag* tag : tags) {
            t.push_back(tag->GetTimeStamp());
        }
        return t;
    }

    std::vector<uint32_t> Durations(const std::vector<CFlvTag*>& tags) const
    {
        std::vector<uint32_t> d;
        for (const CFlvTag* tag : tags) {
            d.push_back(tag->duration);
        }
        return d;
    }
};

// Records every progress call and stops after a given index.
class Progress : public CFlvProcess {
public:
    explicit Progress(int stopAt = -1) : m_stopAt(stopAt) {}
    bool OnProgress(int index, int count) override
    {
        calls.emplace_back(index, count);
        return index == m_stopAt;
    }
    std::vector<std::pair<int, int>> calls;

private:
    int m_stopAt;
};

// The tags of a written file, read back byte by byte.
struct ParsedTag {
    int type = 0;
    uint32_t dataSize = 0;
    uint32_t timestamp = 0;
    uint32_t streamId = 0;
    Bytes body;
    uint32_t previousTagSize = 0; // the size field that follows the tag
    size_t offset = 0;            // of the tag in the file
};

inline uint32_t GetBE(const Bytes& b, size_t at, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        v = (v << 8) | static_cast<uint8_t>(b.at(at + static_cast<size_t>(i)));
    }
    return v;
}

struct ParsedFlv {
    Bytes header; // the 9 bytes and any extra bytes up to the data offset
    uint32_t firstPreviousTagSize = 0xFFFFFFFF;
    std::vector<ParsedTag> tags;
    bool complete = false; // the last size field ends exactly at the end of the file
};

inline ParsedFlv ParseFlv(const Bytes& b)
{
    ParsedFlv f;
    const uint32_t offset = GetBE(b, 5, 4);
    f.header = b.substr(0, offset);
    f.firstPreviousTagSize = GetBE(b, offset, 4);
    size_t at = offset + 4;
    while (at + 11 <= b.size()) {
        ParsedTag t;
        t.type = static_cast<uint8_t>(b[at]);
        t.dataSize = GetBE(b, at + 1, 3);
        t.timestamp = (GetBE(b, at + 7, 1) << 24) | GetBE(b, at + 4, 3);
        t.streamId = GetBE(b, at + 8, 3);
        t.offset = at;
        if (at + 11 + t.dataSize + 4 > b.size()) {
            return f;
        }
        t.body = b.substr(at + 11, t.dataSize);
        t.previousTagSize = GetBE(b, at + 11 + t.dataSize, 4);
        at += 11 + t.dataSize + 4;
        f.tags.push_back(std::move(t));
    }
    f.complete = at == b.size();
    return f;
}

// An onMetaData body: its top-level numbers and booleans (as 0 or 1) in order, and the
// arrays of its "keyframes" object.
struct ParsedMeta {
    uint32_t arrayCount = 0;
    std::vector<std::pair<std::string, double>> properties;
    bool hasKeyFrames = false;
    std::vector<double> times;
    std::vector<double> filePositions;
    bool wellFormed = false; // every value parsed and the object end found
};

inline double GetDouble(const Bytes& body, size_t at)
{
    const uint64_t bits = (uint64_t(GetBE(body, at, 4)) << 32) | GetBE(body, at + 4, 4);
    double v = 0;
    std::memcpy(&v, &bits, 8);
    return v;
}

inline ParsedMeta ParseMeta(const Bytes& body)
{
    ParsedMeta m;
    size_t at = 1 + 2 + 10 + 1;
    if (body.size() < at + 4) {
        return m;
    }
    m.arrayCount = GetBE(body, at, 4);
    at += 4;
    auto name = [&](std::string& out) {
        const uint32_t len = GetBE(body, at, 2);
        out = body.substr(at + 2, len);
        at += 2 + len;
    };
    while (at + 3 <= body.size()) {
        if (body.compare(at, 3, Bytes("\0\0\x09", 3)) == 0) {
            m.wellFormed = at + 3 == body.size();
            return m;
        }
        std::string key;
        name(key);
        const auto marker = static_cast<uint8_t>(body.at(at++));
        if (marker == 0x00) {
            m.properties.emplace_back(key, GetDouble(body, at));
            at += 8;
        } else if (marker == 0x01) {
            m.properties.emplace_back(key, body.at(at) != 0 ? 1.0 : 0.0);
            at += 1;
        } else if (marker == 0x03 && key == "keyframes") {
            m.hasKeyFrames = true;
            while (at + 3 <= body.size() && body.compare(at, 3, Bytes("\0\0\x09", 3)) != 0) {
                std::string array;
                name(array);
                if (static_cast<uint8_t>(body.at(at)) != 0x0A) {
                    return m;
                }
                const uint32_t n = GetBE(body, at + 1, 4);
                at += 5;
                std::vector<double>& into = array == "times" ? m.times : m.filePositions;
                for (uint32_t i = 0; i < n; ++i) {
                    if (body.at(at) != 0x00) {
                        return m;
                    }
                    into.push_back(GetDouble(body, at + 1));
                    at += 9;
                }
            }
            at += 3;
        } else {
            return m;
        }
    }
    return m;
}

// The top-level property names and values of an onMetaData body, in order.
inline std::vector<std::pair<std::string, double>> MetaProperties(const Bytes& body, uint32_t* arrayCount = nullptr)
{
    const ParsedMeta m = ParseMeta(body);
    if (arrayCount) {
        *arrayCount = m.arrayCount;
    }
    return m.properties;
}

inline std::string Narrow(const std::wstring& w)
{
    std::string s;
    for (wchar_t c : w) {
        auto cp = static_cast<uint32_t>(c);
        if (cp < 0x80) {
            s.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return s;
}

// A save onto a disk with no room left (the process's file-size limit at 0 bytes): the
// failure is reported and nothing is left under the output name.
inline int SaveFull(CFlvFile& f, int (CFlvFile::*save)(const std::wstring&, CFlvProcess*))
{
    const auto out = std::filesystem::path(testsupport::TempDir("flv_full")) / "full.out";
    int result = 0;
    {
        const testsupport::CFileSizeLimit full(0);
        result = (f.*save)(out.wstring(), nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_TRUE(testsupport::TempFilesBeside(out).empty());
    return result;
}

} // namespace flvtest
