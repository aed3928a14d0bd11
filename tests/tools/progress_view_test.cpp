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

// A line per file once it is finished, however the threads that encode take
// turns.
TEST(ProgressViewTest, VerboseWritesALinePerPhaseAndFile) {
  const std::string shown = Shown(ProgressView::Mode::kLines,
                                  {{0.0, At(Phase::kEncoding, "a", 0, 2048, 0, 2)},
                                   {0.1, At(Phase::kEncoding, "b", 100, 2048, 0, 2)},  // on two threads
                                   {0.1, At(Phase::kEncoding, "a", 200, 2048, 0, 2)},
                                   {0.2, At(Phase::kEncoding, "a", 1024, 2048, 1, 2)},  // a done
                                   {0.2, At(Phase::kEncoding, "b", 1500, 2048, 1, 2)},
                                   {0.2, At(Phase::kEncoding, "b", 2048, 2048, 2, 2)},  // b done
                                   {0.3, At(Phase::kCompressing, "", 0, 4096, 0, 0)}});
  EXPECT_EQ(shown, "encoding 2.0 KiB\n  a (1/2)\n  b (2/2)\ncompressing 4.0 KiB\n");
}

// Each phase of a make as the terminal line shows it halfway through, 4 s into
// the phase (the bar, the time left, the file or the old tree), and the line
// --verbose heads it with when it begins.
TEST(ProgressViewTest, EveryPhaseHasItsLineAndItsHeading) {
  struct Case {
    MakeProgress p;
    std::string line, heading;
  };
  const Case cases[] = {
      {At(Phase::kEncoding, "bin/app.exe", 5 << 20, 10 << 20, 1, 3),
       "encoding    [##########----------]  50%  5.0 MiB / 10.0 MiB  0:04 left  2/3  bin/app.exe",
       "encoding 10.0 MiB\n"},
      {At(Phase::kCompressing, "", 3 << 20, 6 << 20, 0, 0),
       "compressing [##########----------]  50%  3.0 MiB / 6.0 MiB  0:04 left", "compressing 6.0 MiB\n"},
      {At(Phase::kVerifying, "releases/1.1", 30 << 20, 60 << 20, 1, 2),
       "verifying   [##########----------]  50%  30.0 MiB / 60.0 MiB  0:04 left  2/2  releases/1.1",
       "verifying on 2 old trees\n"},
      {At(Phase::kVerifying, "releases/1.0", 15 << 20, 30 << 20, 0, 1),
       "verifying   [##########----------]  50%  15.0 MiB / 30.0 MiB  0:04 left  releases/1.0",
       "verifying on 1 old tree\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressView::Line(c.p, 4.0, 200), c.line);
    const MakeProgress start = At(c.p.phase, c.p.item, 0, c.p.total, 0, c.p.items_total);
    EXPECT_EQ(Shown(ProgressView::Mode::kLines, {{0.0, start}}), c.heading);
  }
}

// The phases one after the other, as --verbose logs a make.
TEST(ProgressViewTest, VerboseLogsAWholeMake) {
  const std::string shown = Shown(ProgressView::Mode::kLines,
                                  {{0.0, At(Phase::kEncoding, "a", 0, 2048, 0, 1)},
                                   {0.1, At(Phase::kEncoding, "a", 2048, 2048, 1, 1)},
                                   {0.2, At(Phase::kCompressing, "", 0, 1024, 0, 0)},
                                   {0.3, At(Phase::kCompressing, "", 1024, 1024, 0, 0)},
                                   {0.4, At(Phase::kVerifying, "v1", 0, 9000, 0, 2)},
                                   {0.5, At(Phase::kVerifying, "v1", 4500, 9000, 1, 2)},
                                   {0.6, At(Phase::kVerifying, "v2", 4500, 9000, 1, 2)},
                                   {0.7, At(Phase::kVerifying, "v2", 9000, 9000, 2, 2)}});
  EXPECT_EQ(shown,
            "encoding 2.0 KiB\n  a (1/1)\n"
            "compressing 1.0 KiB\n"
            "verifying on 2 old trees\n  v1 (1/2)\n  v2 (2/2)\n");
}

// A terminal line drawn and not yet cleared is what an interrupt must end.
TEST(ProgressViewTest, SaysWhileALineShows) {
  std::FILE* out = std::tmpfile();
  double now = 0;
  ProgressView view(out, ProgressView::Mode::kTerminal, [&now] { return now; }, 100);
  EXPECT_FALSE(view.showing());
  view.Show(At(Phase::kCompressing, "", 1, 2, 0, 0));
  EXPECT_TRUE(view.showing());
  view.Finish();
  EXPECT_FALSE(view.showing());
  std::fclose(out);
}

TEST(ProgressViewTest, SilentShowsNothing) {
  EXPECT_EQ(Shown(ProgressView::Mode::kSilent, {{0.0, At(Phase::kEncoding, "a", 0, 1, 0, 1)}}), "");
}

}  // namespace
}  // namespace ztx
