#pragma once

// Sets the allocator up for a run, once per process.
//
// Its share of the address space: on Linux each thread that allocates gets an
// arena of its own, up to eight for each core, and each arena reserves 64 MiB
// of address space at once. On a machine of many cores a run's workers would
// reserve more than a process has under a limit of its address space
// (ulimit -v, prlimit --as), and run out of memory with little of it in use.
// The run's workers share two arenas instead, whatever the machine.
//
// Its reuse of memory: a big file's pieces (a megabyte read, up to a few
// converted) are allocated and freed all the time. Left to itself the
// allocator maps each anew and gives it back at once, and every page of every
// piece costs a fault: on a virtual machine, half the time of converting a
// big file. Blocks up to 32 MiB come from the arenas instead, and the arenas
// keep up to 128 MiB that was freed, as much as the pieces in hand take.
void TuneAllocatorForRuns();
