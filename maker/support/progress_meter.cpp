/*
 * Accumulates one phase's progress under a mutex and calls the sink while still holding it, so
 * calls from different threads never overlap. Every public method does nothing when the sink is
 * empty.
 */
#include "maker/support/progress_meter.h"

#include <algorithm>

namespace ztx {

ProgressMeter::ProgressMeter(ProgressSink sink, MakeProgress::Phase phase, std::uint64_t total,
                             std::uint32_t items_total)
    : sink_(std::move(sink)) {
  progress_.phase = phase;
  progress_.total = total;
  progress_.items_total = items_total;
}

void ProgressMeter::Advance(std::uint64_t bytes, const std::string& item) {
  if (!sink_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  Add(bytes);
  progress_.item = item;
  Tell();
}

void ProgressMeter::ItemDone(std::uint64_t bytes, const std::string& item) {
  if (!sink_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  Add(bytes);
  progress_.item = item;
  ++progress_.items_done;
  Tell();
}

void ProgressMeter::Reach(std::uint64_t done) {
  if (!sink_) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  // The first call always tells, even Reach(0), which announces the phase; after that, a value at
  // or below the last one is dropped. For example, with done at 40, Reach(70) adds 30.
  if (told_ && done <= progress_.done) return;
  Add(done - std::min(done, progress_.done));
  Tell();
}

// Never past the total, when there is one: an estimate of the time left
// would go below nothing.
void ProgressMeter::Add(std::uint64_t bytes) {
  progress_.done += bytes;
  if (progress_.total > 0) progress_.done = std::min(progress_.done, progress_.total);
}

void ProgressMeter::Tell() {
  told_ = true;
  sink_(progress_);
}

}  // namespace ztx
