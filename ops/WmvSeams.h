#pragma once

#include "wmf/WmfCore.h"

#include <algorithm>

// Where the parts of a Windows Media join go in the output, one after the other: a part's
// earliest sample lies where the samples written before it end (the later-ending stream),
// and after the last of them even when that one has no duration, never by what a header
// states. Within a part every stream keeps its offset to the others. Used by the join of
// files and by the join of one file's sections alike.
namespace clipwerk::ops {

class CWmvSeams {
public:
    // The next part, whose earliest sample has the time first in the part's own times (0
    // for a part that keeps its own times: the first one). Before anything is written the
    // part goes to the output's start.
    void BeginPart(wmf::QWORD first)
    {
        constexpr wmf::QWORD kOneMs = 10'000;   // the files' time step
        m_partFirst = first;
        m_seam = m_wroteAny ? std::max(m_writtenEnd, m_lastWritten + kOneMs) : 0;
    }
    // The output time of a sample of the current part.
    wmf::QWORD Place(wmf::QWORD time) const { return m_seam + (time > m_partFirst ? time - m_partFirst : 0); }
    // A sample written at the output time at, lasting duration.
    void Written(wmf::QWORD at, wmf::QWORD duration)
    {
        m_lastWritten = std::max(m_lastWritten, at);
        m_writtenEnd = std::max(m_writtenEnd, at + duration);
        m_wroteAny = true;
    }
    // Where the current part begins in the output.
    wmf::QWORD Seam() const { return m_seam; }

private:
    wmf::QWORD m_partFirst = 0;
    wmf::QWORD m_seam = 0;
    // Of the samples written so far: the latest time, and the latest end (time + duration).
    wmf::QWORD m_lastWritten = 0;
    wmf::QWORD m_writtenEnd = 0;
    bool m_wroteAny = false;
};

} // namespace clipwerk::ops
