// Jobs done on several threads, their results taken in job order: what comes
// out never depends on how many threads did the work or which finished first.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ztx {

// Runs make(i) for every i in [0, count) on `workers` threads, and hands each
// result to take(i, result) on the calling thread, in the order of i, as soon
// as it and every result before it are there. Jobs start in the order of i,
// each once the memory that the running jobs and the results not yet taken
// are expected to hold, `cost(i)` each, leaves room for it under `budget`
// (a job that runs alone always starts).
//
// An exception from make(i) is rethrown where take(i) would have been called;
// from take, at once. Either way no further job starts, and the running ones
// end before the call returns.
template <class Result>
void RunInOrder(size_t count, unsigned workers, const std::function<std::uint64_t(size_t)>& cost,
                std::uint64_t budget, const std::function<Result(size_t)>& make,
                const std::function<void(size_t, Result&)>& take) {
  struct Slot {
    std::optional<Result> result;
    std::exception_ptr failure;
  };
  std::vector<Slot> slots(count);
  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0;           // the next job to start
  std::uint64_t held = 0;    // the cost of the jobs started and not yet taken
  bool stopping = false;

  auto work = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || next >= count || held == 0 || held + cost(next) <= budget; });
      if (stopping || next >= count) return;
      const size_t i = next++;
      held += cost(i);
      lock.unlock();
      Slot done;
      try {
        done.result.emplace(make(i));
      } catch (...) {
        done.failure = std::current_exception();
      }
      lock.lock();
      slots[i] = std::move(done);
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < std::max(workers, 1u); ++t) threads.emplace_back(work);
  auto stop = [&] {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    for (std::thread& t : threads) t.join();
  };
  try {
    for (size_t i = 0; i < count; ++i) {
      Slot slot;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return slots[i].result || slots[i].failure; });
        slot = std::move(slots[i]);
      }
      if (slot.failure) std::rethrow_exception(slot.failure);
      take(i, *slot.result);
      {
        const std::lock_guard<std::mutex> lock(mutex);
        held -= cost(i);
      }
      changed.notify_all();
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
}

}  // namespace ztx
