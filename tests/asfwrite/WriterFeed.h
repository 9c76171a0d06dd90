#pragma once

#include "FixtureSamples.h"
#include "wmf/WmfInterfaces.h"

#include <filesystem>

// A writer set up the way the media layer sets one up (profile from the source's streams,
// every input off, output file named), fed with a fixture's samples.
namespace asftest {

struct WriterSession {
    WriterSession(const Source& src, const std::filesystem::path& out);

    // SetProfile, SetInputProps(null) for every input, SetOutputFilename.
    clipwerk::wmf::HRESULT Open();
    // One sample as a compressed stream sample, key frames flagged as clean points.
    clipwerk::wmf::HRESULT Write(const Source::Item& item);

    std::filesystem::path out;
    clipwerk::wmf::ComPtr<clipwerk::wmf::IWMProfile> profile;
    clipwerk::wmf::ComPtr<clipwerk::wmf::IWMWriter> writer;
    clipwerk::wmf::ComPtr<clipwerk::wmf::IWMWriterAdvanced> advanced;
    clipwerk::wmf::ComPtr<clipwerk::wmf::IWMHeaderInfo> header;
};

} // namespace asftest
