#pragma once

// The allocator's share of the address space. On Linux each thread that
// allocates gets an arena of its own, up to eight for each core, and each
// arena reserves 64 MiB of address space at once: on a machine of many cores
// a run's workers would reserve more than a process has under a limit of its
// address space (ulimit -v, prlimit --as), and run out of memory with little
// of it in use. The run's workers share two arenas instead, whatever the
// machine.
void ShareAllocatorArenas();
