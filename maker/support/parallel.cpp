/*
 * Supplies the maker's default thread count and a parallel loop. Workers share an atomic counter
 * that hands out indices one at a time, and a failure stops further claims. The exception of the
 * lowest failing index is kept for the caller.
 */
#include "maker/support/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace ztx {

unsigned DefaultThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& task) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  size_t failed_at = count;
  std::exception_ptr failure;
  auto work = [&] {
    for (size_t i; !failed && (i = next++) < count;) {
      try {
        task(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (i < failed_at) {
          failed_at = i;
          failure = std::current_exception();
        }
        failed = true;
      }
    }
  };
  std::vector<std::thread> helpers;
  // There are never more threads than tasks, and the caller's thread counts as one of them; with
  // count 0 no helper starts and work() returns at once.
  const size_t wanted = std::min<size_t>(std::max(threads, 1u), count);
  for (size_t t = 1; t < wanted; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace ztx
