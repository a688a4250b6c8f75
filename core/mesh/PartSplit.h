// How the mesh code splits a job into parts for RunParts: how many threads a
// job of a given size gets, and where each part starts.
#ifndef KUBRIX_PART_SPLIT_H
#define KUBRIX_PART_SPLIT_H

#include <cstddef>

// Threads for a job of Items items: one for small jobs (Mesh.cpp).
int ThreadsFor(size_t Items);

// First item of part p when Count items are split into Parts parts.
size_t PartBegin(size_t Count, int p, int Parts);

#endif
