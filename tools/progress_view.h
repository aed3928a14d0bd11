// How `ztx make` shows its progress, on standard error (standard output keeps
// the results, and --json, clean):
// - on a terminal: one line redrawn in place, at most ten times a second, with
//   the phase, a bar, the percentage, bytes done and in all, the time left once
//   it can be estimated, and the file being worked on; cleared when done;
// - with --verbose: a line when a phase begins and one per file encoded and
//   per old tree proved, terminal or not, for logs;
// - otherwise (not a terminal, or --quiet): nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "maker/support/make_progress.h"

namespace ztx {

class ProgressView {
 public:
  enum class Mode { kSilent, kTerminal, kLines };
  using Clock = std::function<double()>;  // seconds, from any start

  ProgressView(std::FILE* out, Mode mode, Clock clock, int width = 80);
  ~ProgressView() { Finish(); }

  // The maker's sink (maker/support/make_progress.h); cheap when it draws nothing.
  void Show(const MakeProgress& p);
  // Clears the line drawn on a terminal.
  void Finish();
  // Whether a terminal line is showing, unended: for the interrupt's watcher
  // (platform/interrupt_cleanup.h), which ends it.
  const std::atomic<bool>& showing() const { return drawn_; }

  // The terminal line for `p`, `elapsed` seconds into its phase, fitted to `width`.
  static std::string Line(const MakeProgress& p, double elapsed, int width);

 private:
  std::FILE* out_;
  Mode mode_;
  Clock clock_;
  int width_;
  std::atomic<bool> drawn_{false};  // a terminal line is showing
  bool started_ = false;            // a phase has begun
  MakeProgress::Phase phase_{};     // the phase of the last call
  std::uint32_t items_done_ = 0;    // the items finished, as the last call told
  double phase_start_ = 0, last_draw_ = 0;
};

// "12.3 MiB", "512 B": bytes as a person reads them.
std::string ShownBytes(std::uint64_t bytes);

}  // namespace ztx
