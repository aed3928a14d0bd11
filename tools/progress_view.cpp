#include "tools/progress_view.h"

#include <algorithm>
#include <cmath>

namespace ztx {
namespace {

constexpr double kRedrawInterval = 0.1;  // seconds between two terminal lines
constexpr double kEstimateAfter = 1.0;   // no time left shown before this much of a phase
constexpr int kBarWidth = 20;

const char* PhaseName(MakeProgress::Phase phase) {
  switch (phase) {
    case MakeProgress::Phase::kEncoding: return "encoding";
    case MakeProgress::Phase::kCompressing: return "compressing";
    case MakeProgress::Phase::kVerifying: return "verifying";
  }
  return "working";
}

// The line --verbose writes when a phase begins: the bytes to encode or
// compress; for the proof, the old trees it is made on.
std::string Heading(const MakeProgress& p) {
  std::string heading = PhaseName(p.phase);
  if (p.phase == MakeProgress::Phase::kVerifying) {
    return heading + " on " + std::to_string(p.items_total) + (p.items_total == 1 ? " old tree" : " old trees");
  }
  return p.total > 0 ? heading + " " + ShownBytes(p.total) : heading;
}

std::string Duration(double seconds) {
  const long s = std::lround(seconds);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

}  // namespace

std::string ShownBytes(std::uint64_t bytes) {
  static const char* kUnits[] = {"KiB", "MiB", "GiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 2) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

ProgressView::ProgressView(std::FILE* out, Mode mode, Clock clock, int width)
    : out_(out), mode_(mode), clock_(std::move(clock)), width_(std::max(width, 20)) {}

std::string ProgressView::Line(const MakeProgress& p, double elapsed, int width) {
  char head[160];
  std::string line = PhaseName(p.phase);
  line.resize(12, ' ');
  if (p.total > 0) {
    const double fraction = std::min(1.0, static_cast<double>(p.done) / static_cast<double>(p.total));
    const int filled = static_cast<int>(fraction * kBarWidth);
    std::snprintf(head, sizeof head, "[%s%s] %3d%%  %s / %s", std::string(filled, '#').c_str(),
                  std::string(kBarWidth - filled, '-').c_str(), static_cast<int>(fraction * 100),
                  ShownBytes(p.done).c_str(), ShownBytes(p.total).c_str());
    line += head;
    if (elapsed >= kEstimateAfter && p.done > 0 && p.done < p.total) {
      line += "  " + Duration(elapsed * static_cast<double>(p.total - p.done) / static_cast<double>(p.done)) + " left";
    }
  } else {
    line += ShownBytes(p.done);
  }
  if (p.items_total > 1) {
    std::snprintf(head, sizeof head, "  %u/%u", std::min(p.items_done + 1, p.items_total), p.items_total);
    line += head;
  }
  if (!p.item.empty()) line += "  " + p.item;
  // Fitted to the terminal: a line that wraps cannot be redrawn in place.
  if (static_cast<int>(line.size()) > width - 1) line.resize(width - 1);
  return line;
}

void ProgressView::Show(const MakeProgress& p) {
  if (mode_ == Mode::kSilent) return;
  const double now = clock_();
  const bool new_phase = !started_ || p.phase != phase_;
  // Files are encoded on several threads at once: a file's line is written
  // when it is finished, which the maker tells once per file, with its name.
  const bool item_done = (new_phase ? 0 : items_done_) < p.items_done;
  if (new_phase) phase_start_ = now;
  started_ = true;
  phase_ = p.phase;
  items_done_ = p.items_done;
  if (mode_ == Mode::kLines) {
    if (new_phase) std::fprintf(out_, "%s\n", Heading(p).c_str());
    if (item_done && !p.item.empty()) std::fprintf(out_, "  %s (%u/%u)\n", p.item.c_str(), p.items_done, p.items_total);
    std::fflush(out_);
    return;
  }
  if (!new_phase && drawn_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  std::fprintf(out_, "\r\033[K%s", Line(p, now - phase_start_, width_).c_str());
  std::fflush(out_);
  drawn_ = true;
}

void ProgressView::Finish() {
  if (!drawn_) return;
  std::fprintf(out_, "\r\033[K");
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace ztx
