// The maker's progress, told to a ProgressSink (maker/support/make_progress.h) from
// whichever thread advances it, one call at a time.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "maker/support/make_progress.h"

namespace ztx {

class ProgressMeter {
 public:
  // `sink` may be empty: then nothing is told.
  ProgressMeter(ProgressSink sink, MakeProgress::Phase phase, std::uint64_t total, std::uint32_t items_total);

  // `bytes` more of the phase done, while working on `item`.
  void Advance(std::uint64_t bytes, const std::string& item);
  // An item finished; `bytes` of it not told before.
  void ItemDone(std::uint64_t bytes, const std::string& item);
  // Done up to `done` bytes of the phase in all; told only when that is more
  // than before (and always the first time, to announce the phase).
  void Reach(std::uint64_t done);

 private:
  void Add(std::uint64_t bytes);
  void Tell();

  ProgressSink sink_;
  std::mutex mutex_;
  MakeProgress progress_;
  bool told_ = false;
};

}  // namespace ztx
