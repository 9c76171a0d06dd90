#pragma once

#include "wmf/WmfCore.h"

#include <cstdint>
#include <vector>

namespace clipwerk::wmv {

using clipwerk::wmf::QWORD;
using clipwerk::wmf::WORD;

// Which samples of a section an extraction keeps, decided one sample at a time in the order
// the file sends them (times in 100-ns units, without preroll):
// - a sample is kept when its time lies in [start, end);
// - a stream that must start at a key frame (video) keeps nothing before its first key frame
//   at or after the start, so the output decodes from its first frame;
// - the delivery ends once every stream has sent a sample at or past the end, or once a
//   sample comes that lies further past the end than any stream can be sent ahead of
//   another (the read-on bound): ASF lets a stream run ahead of the others by up to its
//   buffer window, so the first sample past the end of one stream says nothing about the
//   others.
// The same rule serves the plan made before a run and the run itself, so both keep the
// same samples.
class CWmvSection {
public:
    static constexpr QWORD kNoEnd = UINT64_MAX;

    enum class Verdict { Skip, Keep, End };

    CWmvSection() = default;
    // streams: every stream number the file delivers; keyStreams: those that start at a key
    // frame. readOn: how far past the end a sample of the section may still be sent.
    CWmvSection(QWORD start, QWORD end, const std::vector<WORD>& streams, const std::vector<WORD>& keyStreams,
                QWORD readOn);

    Verdict Take(WORD stream, QWORD time, bool keyFrame);

    QWORD Start() const { return m_start; }
    QWORD End() const { return m_end; }
    // Whether a time lies in [start, end): the script commands and markers a section keeps.
    bool Holds(QWORD time) const { return time >= m_start && (m_end == kNoEnd || time < m_end); }

    // How far past its time a sample may be sent after another stream's sample of the same
    // time: the largest buffer window (a stream sent ahead) plus the preroll.
    static QWORD ReadOnBound(QWORD largestWindowHns, QWORD prerollHns);

private:
    struct CStream {
        bool known = false;
        bool needsKey = false;
        bool started = false;
        bool passedEnd = false;
    };

    QWORD m_start = 0;
    QWORD m_end = kNoEnd;
    QWORD m_lastUseful = kNoEnd;   // end + read-on bound
    std::vector<CStream> m_streams = std::vector<CStream>(128);
    size_t m_streamCount = 0;
    size_t m_passed = 0;
};

} // namespace clipwerk::wmv
