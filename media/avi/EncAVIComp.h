#pragma once

#include "EncAVI.h"

namespace clipwerk::media {

// The writer level that would drive a frame compressor. No operation of this program
// compresses, so it adds nothing; it keeps the writer family's shape.
class CEncAVI_Comp : public CEncAVI {
public:
    using CEncAVI::CEncAVI;
};

} // namespace clipwerk::media
