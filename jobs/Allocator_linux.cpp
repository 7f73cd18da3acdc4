#include "jobs/Allocator.h"

#include <malloc.h>

void TuneAllocatorForRuns() {
    static const bool tuned = [] {
        ::mallopt(M_ARENA_MAX, 2);
        ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
        return true;
    }();
    (void)tuned;
}
