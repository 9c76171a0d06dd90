#include "FixtureSamples.h"

#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <map>

using namespace clipwerk::wmf;

namespace asftest {

Source LoadSource(const std::string& fixture)
{
    Source src;
    src.file = Read(testsupport::Fixture(fixture));
    EXPECT_EQ(src.file.error, "") << fixture;
    src.desc.prerollMs = static_cast<int64_t>(src.file.prerollMs);
    for (const Stream& s : src.file.streams) {
        AsfStreamDesc d;
        d.number = s.number;
        d.streamType = GuidFromBytes(s.type.data());
        d.typeSpecific = s.typeSpecific;
        d.bufferWindow = static_cast<uint32_t>(src.file.prerollMs);
        src.desc.streams.push_back(d);
    }
    // A sample lasts until the next one of its stream; the last one as long as the one before.
    std::map<uint16_t, size_t> previous;
    for (const Sample& s : src.file.samples) {
        const uint64_t time = (s.presentationMs - src.file.prerollMs) * 10'000ULL;
        if (auto it = previous.find(s.stream); it != previous.end()) {
            src.items[it->second].duration = time - src.items[it->second].time;
        }
        previous[s.stream] = src.items.size();
        src.items.push_back({s.stream, time, 0, s.key, &s.data});
    }
    for (auto& [stream, last] : previous) {
        for (size_t i = last; i-- > 0;) {
            if (src.items[i].stream == stream) {
                src.items[last].duration = src.items[i].duration;
                break;
            }
        }
    }
    for (const auto& it : src.items) {
        src.end = std::max(src.end, it.time + it.duration);
    }
    return src;
}

} // namespace asftest
