#pragma once

#include <cstddef>

// The largest single allocation of this test program since the last reset: an index sized by
// a field instead of by its entries shows here. The counting operator new lives in its own
// file, so that no caller is compiled with a view of its malloc.
namespace avitest {
void ResetLargestAllocation();
size_t LargestAllocation();
} // namespace avitest
