// The progress display of ztx make, driven with a clock the test sets: what
// a terminal shows (and how often), what --verbose writes, and nothing else.
#include "tools/progress_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ztx {
namespace {

using Phase = MakeProgress::Phase;

MakeProgress At(Phase phase, const std::string& item, std::uint64_t done, std::uint64_t total, std::uint32_t item_done,
                std::uint32_t items) {
  MakeProgress p;
  p.phase = phase;
  p.item = item;
  p.done = done;
  p.total = total;
  p.items_done = item_done;
  p.items_total = items;
  return p;
}

// What the view wrote for the events, each at its time.
std::string Shown(ProgressView::Mode mode, const std::vector<std::pair<double, MakeProgress>>& events) {
  std::FILE* out = std::tmpfile();
  double now = 0;
  {
    ProgressView view(out, mode, [&now] { return now; }, 100);
    for (const auto& [time, p] : events) {
      now = time;
      view.Show(p);
    }
  }
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  return text;
}

TEST(ProgressViewTest, LineHasBarPercentBytesTimeLeftAndItem) {
  struct Case {
    double elapsed;
    MakeProgress p;
    std::string line;
  };
  const Case cases[] = {
      // A quarter done after 2 s: 6 s left.
      {2.0, At(Phase::kEncoding, "bin/app.dat", 256 << 20, 1024u << 20, 2, 12),
       "encoding    [#####---------------]  25%  256.0 MiB / 1.0 GiB  0:06 left  3/12  bin/app.dat"},
      // Too early in a phase for an estimate.
      {0.5, At(Phase::kCompressing, "", 512, 2048, 0, 0),
       "compressing [#####---------------]  25%  512 B / 2.0 KiB"},
      // Done: no time left; a total not known: bytes only.
      {9.0, At(Phase::kVerifying, "releases/1.0", 10, 10, 0, 2),
       "verifying   [####################] 100%  10 B / 10 B  1/2  releases/1.0"},
      {3.0, At(Phase::kCompressing, "", 3 << 10, 0, 0, 0), "compressing 3.0 KiB"},
      // An hour and more.
      {3600.0, At(Phase::kEncoding, "", 1, 3, 0, 1), "encoding    [######--------------]  33%  1 B / 3 B  2:00:00 left"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressView::Line(c.p, c.elapsed, 200), c.line);
  // Fitted to the terminal, so that it can be redrawn in place.
  EXPECT_EQ(ProgressView::Line(cases[0].p, 2.0, 30).size(), 29u);
}

TEST(ProgressViewTest, TerminalRedrawsAtMostTenTimesASecondAndClearsAtTheEnd) {
  const std::string shown = Shown(ProgressView::Mode::kTerminal,
                                  {{0.00, At(Phase::kEncoding, "a", 0, 100, 0, 3)},
                                   {0.05, At(Phase::kEncoding, "b", 10, 100, 1, 3)},   // too soon
                                   {0.20, At(Phase::kEncoding, "c", 50, 100, 2, 3)},   // drawn
                                   {0.21, At(Phase::kCompressing, "", 0, 40, 0, 0)}}); // a new phase: drawn
  EXPECT_EQ(shown,
            "\r\033[Kencoding    [--------------------]   0%  0 B / 100 B  1/3  a"
            "\r\033[Kencoding    [##########----------]  50%  50 B / 100 B  3/3  c"
            "\r\033[Kcompressing [--------------------]   0%  0 B / 40 B"
            "\r\033[K");
}

TEST(ProgressViewTest, VerboseWritesALinePerPhaseAndFile) {
  const std::string shown = Shown(ProgressView::Mode::kLines,
                                  {{0.0, At(Phase::kEncoding, "a", 0, 2048, 0, 2)},
                                   {0.1, At(Phase::kEncoding, "a", 100, 2048, 0, 2)},
                                   {0.2, At(Phase::kEncoding, "b", 1024, 2048, 1, 2)},
                                   {0.3, At(Phase::kCompressing, "", 0, 4096, 0, 0)}});
  EXPECT_EQ(shown, "encoding 2.0 KiB\n  a (1/2)\n  b (2/2)\ncompressing 4.0 KiB\n");
}

TEST(ProgressViewTest, SilentShowsNothing) {
  EXPECT_EQ(Shown(ProgressView::Mode::kSilent, {{0.0, At(Phase::kEncoding, "a", 0, 1, 0, 1)}}), "");
}

}  // namespace
}  // namespace ztx
