#pragma once

// Sets the allocator up for runs, once per process: the first call decides.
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
// keep up to 128 MiB that was freed, as much as the pieces in hand take. Each
// arena keeps its own: with more of them, converting a big file holds more.
//
// A process that only cuts pages decides thousands of small pages side by
// side, each with many small blocks, and its workers waited for each other on
// two arenas. It gives them eight, unless its address space is limited.
enum class TAllocatorUse {
    AnyRun,   // big files converted among them
    CutsOnly, // cuts of pages: a big page's front is copied in the kernel
};
void TuneAllocatorForRuns(TAllocatorUse use = TAllocatorUse::AnyRun);
