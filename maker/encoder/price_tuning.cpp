#include "maker/encoder/price_tuning.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "maker/encoder/coded_size.h"
#include "maker/format/cover_writer.h"
#include "maker/support/parallel.h"

namespace ztx {
namespace {

// The sample: a small file whole, else slices spread over it.
constexpr Index kWholeBelow = 768 << 10;
constexpr Index kSlices = 8;
constexpr Index kSliceBytes = 64 << 10;
// Whether copies from the past pay is told, in a file large enough, on
// slices twice as long, parsed once with them and once without: what they
// cost or save shows over longer stretches than the prices do. On the
// slices above a MinGW DLL's sample picked the wrong side (3 %) and a Go
// executable's saw 0.4 % where the whole file gained 18 % without them; on
// these both came out right (the Go one by 0.7 %), and twelve other
// executables kept their side. In a smaller file the two parses would cost
// more than the file's own.
constexpr Index kPastSliceBytes = 128 << 10;
constexpr Index kPastSampleFrom = 4 * kSlices * kPastSliceBytes;

// Prices to start from: what a text file's parse and a machine code file's
// parse cost, roughly. Plain text is cheap to insert and its differences
// are not; machine code is dear to insert, and the differences of code that
// moved are mostly zero, more so in some files than in others.
struct Profile {
  double plain_byte, nonzero_difference, zero_starting_run, zero_in_run;
};
constexpr Profile kProfiles[] = {
    {2.0, 12.0, 4.0, 0.1}, {5.0, 6.0, 2.0, 0.03}, {8.0, 4.0, 1.0, 0.03}};
constexpr size_t kTextProfiles = 1;
// In the cover coding a text file also tries the first machine code profile:
// minified JavaScript, whose minifier renames short names all through a file,
// codes 3 to 17 % smaller with the differences of its renamed names added
// over long covers. (The format's coding keeps the text profile alone: its
// patches stay the bytes they were.) Machine code tries the two machine code
// profiles.
constexpr size_t kMachineCodeProfiles = 2;
// Number prices are fitted to a parse at the prices before.
constexpr int kNumberRounds = 1;
// The cover coding's zero runs, as the sample is weighed, all apart: short
// runs in line ranked a JavaScript file's parses wrongly (3.5 %), and make
// larger scripts that take the coder longer.
constexpr std::uint32_t kWeighedZeroRun = kShortestZeroRun;

// What the coder makes of a parse's streams.
size_t Coded(const std::array<std::string, kStreamCount>& streams) {
  std::string joined;
  for (const std::string& stream : streams) joined += stream;
  return LzmaEstimate(joined);
}

// Mostly printable ASCII: text, for which the first starting prices suit.
bool LooksLikeText(const std::string& bytes) {
  // Every 61st byte is enough to tell.
  size_t text = 0, seen = 0;
  for (size_t i = 0; i < bytes.size(); i += 61, ++seen) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    text += (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r';
  }
  return seen > 0 && text * 10 >= seen * 8;
}

}  // namespace

std::vector<Prices> StartingPrices(const DeltaParameters& p) {
  std::vector<Prices> out;
  for (const Profile& profile : kProfiles) {
    Prices prices(AllowedWidth(p));
    prices.plain_byte = profile.plain_byte;
    prices.nonzero_difference = profile.nonzero_difference;
    prices.zero_starting_run = profile.zero_starting_run;
    prices.zero_in_run = profile.zero_in_run;
    out.push_back(prices);
  }
  return out;
}

std::vector<Range> SampleOf(Index new_size, Index slice_bytes) {
  if (new_size <= std::max(kWholeBelow, kSlices * slice_bytes)) return {{0, new_size}};
  std::vector<Range> slices;
  for (Index i = 0; i < kSlices; ++i) {
    const Index start = new_size / kSlices * i;
    slices.push_back({start, start + slice_bytes});
  }
  return slices;
}

SampleParse ParseSample(const Matcher& matcher, const DeltaParameters& p, const ParseSettings& settings,
                        const std::vector<Range>& sample, const Prices& prices, const MatchMemo* memo,
                        WeighedCoding coding) {
  const Space& s = matcher.space();
  SampleParse out;
  for (const Range& r : sample) {
    std::vector<DeltaCommand> commands = LowerCopies(s, ParseCopies(matcher, prices, p, settings, r, memo), prices, p, r);
    const auto start = static_cast<std::uint32_t>(r.start), end = static_cast<std::uint32_t>(r.end);
    const std::array<std::string, kStreamCount> streams =
        coding == WeighedCoding::kFormat
            ? WriteDeltaStreams(p, commands)
            : WriteCoverStreamsOfPart(s.from, s.to, CoversOf(p, commands, start), kWeighedZeroRun, start, end);
    for (int i = 0; i < kStreamCount; ++i) out.streams[i] += streams[i];
    std::move(commands.begin(), commands.end(), std::back_inserter(out.commands));
  }
  return out;
}

TunedParse TunePrices(const Matcher& matcher, const DeltaParameters& p, const ParseSettings& settings,
                      WeighedCoding coding, unsigned threads) {
  const std::vector<Range> sample = SampleOf(matcher.space().new_size(), kSliceBytes);
  const MatchMemo memo(matcher, sample, threads);
  std::vector<Prices> start = StartingPrices(p);
  const bool text = LooksLikeText(matcher.space().to);
  const size_t first = text ? 0 : kTextProfiles;
  const size_t count = !text ? kMachineCodeProfiles : coding == WeighedCoding::kCover ? kTextProfiles + 1 : kTextProfiles;
  // Machine code is weighed in the format's streams whatever the coding: its
  // zeros in line, as the cover coding keeps the short runs of Go and MSVC
  // builds. Weighed with every zero run apart, a Go executable's tuning chose
  // a parse 17 % larger in the cover coding.
  if (!text) coding = WeighedCoding::kFormat;
  start = std::vector<Prices>(start.begin() + first, start.begin() + first + count);
  // Each starting price's tuning on a thread of its own.
  std::vector<TunedParse> tuned(start.size());
  ParallelFor(start.size(), threads, [&](size_t k) {
    Prices prices = start[k];
    SampleParse t;
    for (int round = 0; round <= kNumberRounds; ++round) {
      t = ParseSample(matcher, p, settings, sample, prices, &memo, coding);
      if (round < kNumberRounds) FitNumbers(t.commands, p, &prices);
    }
    tuned[k] = {prices, settings, Coded(t.streams), std::move(t.commands)};
  });
  TunedParse best = std::move(*std::min_element(tuned.begin(), tuned.end(), [](const TunedParse& a, const TunedParse& b) {
    return a.sample_coded < b.sample_coded;
  }));
  if (settings.copy_from_past) {
    ParseSettings without_past = settings;
    without_past.copy_from_past = false;
    if (matcher.space().new_size() < kPastSampleFrom) {
      // The prices' sample, whose parse with copies from the past is the
      // winner's (for a small file, the whole file).
      SampleParse t = ParseSample(matcher, p, without_past, sample, best.prices, &memo, coding);
      const size_t coded = Coded(t.streams);
      if (coded < best.sample_coded) best = {best.prices, without_past, coded, std::move(t.commands)};
    } else {
      const std::vector<Range> past_sample = SampleOf(matcher.space().new_size(), kPastSliceBytes);
      const std::array<ParseSettings, 2> sides = {settings, without_past};
      std::array<size_t, 2> coded{};
      ParallelFor(sides.size(), threads, [&](size_t k) {
        coded[k] = Coded(ParseSample(matcher, p, sides[k], past_sample, best.prices, nullptr, coding).streams);
      });
      if (coded[1] < coded[0]) best.settings = without_past;
      // The prices' sample no longer tells what the chosen side makes of the file.
      best.commands.clear();
    }
  }
  // A sample of slices says nothing of the bytes between them. (Fitting the
  // winner's numbers once more to its own parse made the tree pair 2 %
  // larger: each fit leans further towards the copies the last parse chose.)
  if (sample.size() > 1) best.commands.clear();
  return best;
}

}  // namespace ztx
