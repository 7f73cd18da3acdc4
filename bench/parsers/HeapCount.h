#pragma once

#include <cstdint>

// The bytes the process holds on the heap, counted at every allocation, so
// that what one parse of one page costs at its highest can be told: reset the
// peak, parse, read the peak.
std::int64_t HeapLive();
void ResetHeapPeak();
std::int64_t HeapPeak();
