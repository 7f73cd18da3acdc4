#pragma once

// Chooses how this process runs its regular expressions; called first thing
// in main, before any expression is built, since Qt settles it once for the
// whole process at the first one it compiles.
//
// The cut and the conversion match expressions on the run's worker threads.
// On a long page the compiled (JIT) matcher of Qt 6.4 asks for a bigger
// stack, which Qt keeps for each thread and frees as the thread ends. Built
// with MinGW-w64 for Windows, that freeing faults when a worker ends: under
// Wine the process then never exits, on Windows the fault ends the program.
// There the expressions are interpreted instead, which gives the same
// matches. Linux keeps the compiled matcher.
void ChooseRegularExpressionMatcher();
