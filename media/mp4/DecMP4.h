#pragma once

#include "io/FileIo.h"
#include "Mp4Movie.h"

#include <string>

// The MP4/MOV reader: the whole box structure and sample index of one file, read with every
// size checked against its parent and the file. ftyp, moov and mdat may come in any order;
// fragmented files (moof after moof) become one flat index per track. Opening walks only
// the boxes, never the media; the file stays open for the writer to copy samples from.
namespace clipwerk::mp4 {

class CDecMP4 {
public:
    CDecMP4() = default;
    CDecMP4(const CDecMP4&) = delete;
    CDecMP4& operator=(const CDecMP4&) = delete;

    // 0 or a code of Mp4Errors.h. A file whose samples lie past its end (cut off) is
    // refused with kMp4SamplesPastEnd.
    int Open(const std::wstring& path);
    void Close();

    const CMp4Movie& Movie() const { return m_movie; }
    const io::CFileReader& File() const { return m_file; }
    const std::wstring& Path() const { return m_path; }

private:
    io::CFileReader m_file;
    CMp4Movie m_movie;
    std::wstring m_path;
};

} // namespace clipwerk::mp4
