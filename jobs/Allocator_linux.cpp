#include "jobs/Allocator.h"

#include <malloc.h>

void ShareAllocatorArenas() {
    static const bool shared = ::mallopt(M_ARENA_MAX, 2) == 1;
    (void)shared;
}
