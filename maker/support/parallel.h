// Work spread over threads, with results that never depend on how many.
#pragma once

#include <cstddef>
#include <functional>

namespace ztx {

// The threads the maker uses when the caller names no number: one per core.
unsigned DefaultThreads();

// Runs task(i) for every i in [0, count) on up to `threads` threads, the
// caller's among them, and returns once all have ended. When tasks throw, the
// exception of the lowest i is rethrown; tasks not yet started then do not start.
void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& task);

}  // namespace ztx
