// How the checker may use the machine, set once by the program before the
// first check.
#pragma once

// Threads beside the scan's own that read and screen the runs of a big table
// ahead of it (0, the default: none). The scan's results are the same.
void SetCheckerThreads(unsigned threads);
// What the program sets: of the CPUs the process may use, one is left to the
// scan's thread; a few threads more (more do not keep up with one scan), none
// on one CPU.
unsigned DefaultCheckerThreads();
