#pragma once

#include "wmf/AsfMux.h"
#include "AsfTestReader.h"

#include <string>
#include <vector>

// The compressed samples of a fixture, taken out with the test reader, with times and
// durations as a writer gets them, and the muxer description of its streams.
namespace asftest {

struct Source {
    asftest::File file;
    clipwerk::wmf::AsfFileDesc desc;
    struct Item {
        uint16_t stream;
        uint64_t time;
        uint64_t duration;
        bool key;
        const std::vector<uint8_t>* data;
    };
    std::vector<Item> items;
    uint64_t end = 0; // largest time + duration
};

Source LoadSource(const std::string& fixture);

} // namespace asftest
