// How many threads the core's parallel work runs on: one process-wide
// setting that the front ends set and the simulator, the STL code and
// surface extraction read.
#ifndef KUBRIX_THREAD_COUNT_H
#define KUBRIX_THREAD_COUNT_H

#include <cstddef>

// The hardware threads of this machine, at least 1.
int HardwareThreads();

// Threads parallel work may use (0 or less: one per hardware thread, the
// default). Results never depend on it; only the speed does.
void SetParallelThreads(int Threads);
// The setting in force, at least 1.
int ParallelThreads();

// Threads for a job of Items items: 1 below MinItems, where starting threads
// costs more than they save; otherwise ParallelThreads(), at most Cap.
int ThreadsForJob(double Items, double MinItems, int Cap);

#endif
