/*
 * Sets glibc's arena count and its mmap and trim thresholds through mallopt, inside the
 * initialiser of a local static.
 */
#include "jobs/Allocator.h"

#include <malloc.h>
#include <sys/resource.h>

namespace {

bool AddressSpaceLimited() {
    struct rlimit limit;
    // A limit that cannot be read counts as none.
    return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

} // namespace

void TuneAllocatorForRuns(TAllocatorUse use) {
    static const bool tuned = [use] {
        ::mallopt(M_ARENA_MAX, use == TAllocatorUse::CutsOnly && !AddressSpaceLimited() ? 8 : 2);
        ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
        return true;
    }();
    (void)tuned;
}
