#include "WMVSection.h"

namespace clipwerk::wmv {

CWmvSection::CWmvSection(QWORD start, QWORD end, const std::vector<WORD>& streams, const std::vector<WORD>& keyStreams,
                         QWORD readOn)
    : m_start(start), m_end(end), m_lastUseful(end > kNoEnd - readOn ? kNoEnd : end + readOn)
{
    for (WORD number : streams) {
        if (number < m_streams.size() && !m_streams[number].known) {
            m_streams[number].known = true;
            ++m_streamCount;
        }
    }
    for (WORD number : keyStreams) {
        if (number < m_streams.size()) {
            m_streams[number].needsKey = true;
        }
    }
}

QWORD CWmvSection::ReadOnBound(QWORD largestWindowHns, QWORD prerollHns)
{
    return largestWindowHns > kNoEnd - prerollHns ? kNoEnd : largestWindowHns + prerollHns;
}

CWmvSection::Verdict CWmvSection::Take(WORD stream, QWORD time, bool keyFrame)
{
    if (m_end != kNoEnd && time > m_lastUseful) {
        return Verdict::End;
    }
    if (stream >= m_streams.size() || !m_streams[stream].known) {
        return Verdict::Skip;
    }
    CStream& s = m_streams[stream];
    if (m_end != kNoEnd && time >= m_end) {
        if (!s.passedEnd) {
            s.passedEnd = true;
            ++m_passed;
        }
        return m_passed == m_streamCount ? Verdict::End : Verdict::Skip;
    }
    if (time < m_start) {
        return Verdict::Skip;
    }
    if (s.needsKey && !s.started) {
        if (!keyFrame) {
            return Verdict::Skip;
        }
        s.started = true;
    }
    return Verdict::Keep;
}

} // namespace clipwerk::wmv
