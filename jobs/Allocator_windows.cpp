// The process heap on Windows is one for all threads and reserves no address
// space for each of them: nothing to share.
#include "jobs/Allocator.h"

void TuneAllocatorForRuns(TAllocatorUse) {}
