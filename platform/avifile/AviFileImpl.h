#pragma once

#include "AviFile.h"
#include "io/FileIo.h"
#include "MediaWriter.h"
#include "RiffParse.h"

#include <memory>
#include <string>

// What the handles of AviFile.h hold: an open file is either being read (its parsed
// headers and index) or being written (a writer).
namespace clipwerk::avifile {

class CAviFile {
public:
    CAviFile() = default;
    CAviFile(const CAviFile&) = delete;
    CAviFile& operator=(const CAviFile&) = delete;
    ~CAviFile()
    {
        if (writer) {
            writer->Finish();
        }
    }

    std::wstring path;
    io::CFileReader reader;
    ParsedFile parsed;
    std::unique_ptr<CMediaWriter> writer;
};

// Whether a file created under this name (or kind name) is a WAV file: it ends in ".wav".
bool NamesWavFile(const std::wstring& path);

class CAviStream {
public:
    PAVIFILE file;
    int index = 0;

    bool IsWriting() const { return file->writer != nullptr; }
    const ReadStream& Read() const { return file->parsed.streams[static_cast<size_t>(index)]; }
};

} // namespace clipwerk::avifile
