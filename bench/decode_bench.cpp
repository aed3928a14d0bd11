// Decoder throughput and memory, and the cost of flushing staged files.
//
//   decode_bench prepare MIB DIR [short]
//                                  writes DIR/source, DIR/streams (the five delta
//                                  streams back to back), DIR/params and
//                                  DIR/expected: a realistic command mix (long
//                                  copies, many short copies with tails, inserts
//                                  in both modes, copies from the output);
//                                  "short" makes the long copies 256 B to 4 KiB
//   decode_bench decode DIR        rebuilds DIR/output; prints time, MB/s, peak RSS
//   decode_bench flush N KIB DIR   writes N files of KIB each, without and with a
//                                  flush before closing; prints both times
//
// bench/decode_bench.sh runs them with a plain copy beside for comparison.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "engine/delta_decoder.h"
#include "maker/format/delta_writer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace ztx;

// Wall time since `since` on the steady clock, in seconds, so a clock adjustment during a run
// cannot skew the figures.
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// ru_maxrss is the process's peak resident set so far, counted in kilobytes on Linux; the zeroed
// struct leaves 0 if getrusage fills nothing.
long PeakRssKib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Seeding the generator with `mib` makes the same size always produce the same source, commands
// and output, so decode runs can be compared.
int Prepare(std::uint32_t mib, const std::string& dir, bool short_copies) {
  const std::uint32_t size = mib << 20;
  std::mt19937_64 rng(mib);
  auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  // A source with structure: repeated records with varying fields, like a
  // program's tables and code.
  std::string source(size, '\0');
  // A deterministic byte pattern; then every 4096th byte is made random, so no match runs unbroken
  // across a whole page.
  for (std::uint32_t i = 0; i < size; ++i) source[i] = static_cast<char>((i * 7 + (i >> 9)) ^ (i >> 17));
  for (std::uint32_t i = 0; i < size; i += 4096) source[i] = static_cast<char>(rng());

  DeltaParameters p;
  p.source_size = size;
  p.tail_length_period = 4;
  p.delta_flags = 0;
  p.insert_block_size = 32;
  std::string out;
  out.reserve(size + size / 8);
  std::vector<DeltaCommand> commands;
  // Copy addresses are written relative to the end of the previous copy (a - last_address -
  // last_length below), so these carry the previous copy. period_left counts the copies left
  // before a new tail length is drawn.
  std::int64_t last_address = 0, last_length = 0, period_left = 0;
  std::size_t tail_length = 0;
  std::int64_t cursor = 0;  // where in the source the new version goes on
  // Copies and diff inserts address one space: below `size` the source, from `size` on the output
  // already made. For example, with size 1 MiB, address size + 10 is out[10].
  auto at = [&](std::int64_t a) -> std::uint8_t {
    return a < size ? source[a] : out[a - size];
  };
  while (out.size() < size) {
    // 0..84 makes a copy: below 25 a long one, else 16..256 bytes. 75..81 takes a random source
    // address, and 82..84 an address in the output once there is one. 85..99 makes an insert,
    // plain from 95 on.
    const int what = static_cast<int>(pick(0, 99));
    if (what < 85) {
      // A copy: mostly the next stretch of the source, sometimes from elsewhere
      // in it, sometimes from the output already written.
      const std::int64_t long_copy = short_copies ? pick(256, 4 << 10) : pick(16 << 10, 512 << 10);
      std::int64_t n = what < 25 ? long_copy : pick(16, 256);
      std::int64_t a = cursor;
      if (what >= 75) a = pick(0, size - 1);
      if (what >= 82 && !out.empty()) a = size + pick(0, static_cast<std::int64_t>(out.size()) - 1);
      const std::int64_t space = size + static_cast<std::int64_t>(out.size());
      // The 8-byte margin keeps the up-to-6 tail bytes read at a+n+k inside what exists. A copy
      // with nothing left to take is dropped and the draw repeated.
      n = std::min<std::int64_t>(n, space - a - 8);
      if (n <= 0) continue;
      // The tail length is drawn once per tail_length_period (4) copies and reused in between.
      const std::size_t tl = period_left == 0 ? static_cast<std::size_t>(pick(0, 6)) : tail_length;
      std::string tail;
      for (std::int64_t k = 0; k < n; ++k) out += static_cast<char>(at(a + k));
      for (std::size_t k = 0; k < tl; ++k) {
        // About three tail bytes in four are 0; each output byte is the tail byte added, modulo
        // 256, to the byte after the copy.
        const auto d = static_cast<std::uint8_t>(pick(0, 3) == 0 ? pick(1, 255) : 0);
        tail += static_cast<char>(d);
        out += static_cast<char>(d + at(a + n + k));
      }
      if (period_left == 0) {
        tail_length = tl;
        period_left = p.tail_length_period;
      }
      --period_left;
      commands.push_back(DeltaCommand::Copy(static_cast<std::int32_t>(n),
                                            static_cast<std::int32_t>(a - last_address - last_length), tail));
      last_address = a;
      last_length = n;
      // Only source copies move the cursor, past the copy and its tail. It is clamped to size-1 so
      // the next sequential copy still starts in the source.
      if (a < size) cursor = std::min<std::int64_t>(a + n + static_cast<std::int64_t>(tl), size - 1);
    } else {
      const bool plain = what >= 95;
      const auto m = static_cast<std::uint32_t>(plain ? pick(16, 256) : pick(32, 512));
      // Diff-mode insert bytes add to the bytes after the last copy and its tail; when those do
      // not all exist yet, the insert is dropped. Plain inserts store their bytes as they are.
      const std::int64_t base = last_address + last_length + static_cast<std::int64_t>(tail_length);
      if (!plain && base + m > size + static_cast<std::int64_t>(out.size())) continue;
      std::string stored, made;
      std::vector<bool> modes;
      std::uint32_t offset = 0;
      // One mode flag per chunk that InsertChunks yields, all the same within an insert.
      for (std::uint32_t c : InsertChunks(m, p.insert_block_size)) {
        modes.push_back(plain);
        for (std::uint32_t k = 0; k < c; ++k) {
          const auto b = static_cast<std::uint8_t>(plain ? pick(0, 255) : (pick(0, 4) == 0 ? pick(1, 255) : 0));
          stored += static_cast<char>(b);
          made += static_cast<char>(plain ? b : b + at(base + offset + k));
        }
        offset += c;
      }
      out += made;
      commands.push_back(DeltaCommand::Insert(stored, modes));
    }
  }
  // The last command may overshoot `size`, so the real output length is recorded.
  p.output_size = static_cast<std::uint32_t>(out.size());
  const auto streams = WriteDeltaStreams(p, commands);
  std::string all;
  std::string lengths;
  // The streams are stored back to back; their lengths go into params after the five header
  // numbers, in the order Decode reads them.
  for (const std::string& s : streams) {
    all += s;
    lengths += std::to_string(s.size()) + " ";
  }
  WriteFile(dir + "/source", source);
  WriteFile(dir + "/streams", all);
  WriteFile(dir + "/expected", out);
  WriteFile(dir + "/params", std::to_string(p.source_size) + " " + std::to_string(p.output_size) + " " +
                                 std::to_string(p.tail_length_period) + " " + std::to_string(p.delta_flags) +
                                 " " + std::to_string(p.insert_block_size) + " " + lengths + "\n");
  std::printf("prepared %u MiB: %zu commands, streams %zu bytes\n", mib, commands.size(), all.size());
  return 0;
}

int Decode(const std::string& dir) {
  std::ifstream params(dir + "/params");
  SourceVersion v;
  std::uint32_t output_size = 0, period = 0, flags = 0, block = 0;
  params >> v.size >> output_size >> period >> flags >> block;
  for (std::uint32_t& length : v.stream_lengths) params >> length;
  v.tail_length_period = static_cast<std::uint16_t>(period);
  v.delta_flags = static_cast<std::uint8_t>(flags);
  v.insert_block_size = static_cast<std::uint8_t>(block);

  std::unique_ptr<Os> os = MakeNativeOs();
  FileLayer files(*os);
  // Clears a previous run's output before the output file is created anew.
  std::remove((dir + "/output").c_str());
  // The timing includes opening the files and setting up the readers, not reading params.
  const auto start = Clock::now();
  ScopedFile source(files, files.OpenForRead(dir + "/source"));
  PatchScript script(files);
  script.Attach(files.OpenForRead(dir + "/streams"));
  ScopedFile output(files, files.CreateNewFile(dir + "/output"));
  // Reserving kStreamCount means emplace_back never reallocates, so the pointers kept in
  // io.streams stay valid.
  std::vector<ScriptRangeReader> readers;
  readers.reserve(kStreamCount);
  DeltaFiles io{source.get(), output.get(), {}};
  std::uint32_t offset = 0;
  // Each reader covers its own window of the streams file: the offsets are running sums of the
  // lengths, e.g. lengths 10, 20 give windows at 0 and 10.
  for (int i = 0; i < kStreamCount; ++i) {
    readers.emplace_back(script, offset, v.stream_lengths[i]);
    io.streams[i] = &readers.back();
    offset += v.stream_lengths[i];
  }
  UiHooks no_window;
  const DeltaResult r = ApplyDelta(files, io, v, output_size, no_window);
  // Closing the output before the clock stops counts the close in the time.
  output.Reset();
  const double seconds = Seconds(start);
  std::printf("decode: result %d, %u bytes in %.3f s = %.0f MB/s, peak RSS %ld KiB\n", r.result,
              r.output_length, seconds, r.output_length / seconds / 1e6, PeakRssKib());
  // Success means result 0 and the full length; the bytes are not compared with DIR/expected here.
  return r.result == 0 && r.output_length == output_size ? 0 : 1;
}

// The same files are written twice, first without a flush, then with one. The "a"/"b" suffix keeps
// the second round from meeting the first round's files.
int Flush(int count, int kib, const std::string& dir) {
  std::unique_ptr<Os> os = MakeNativeOs();
  FileLayer files(*os);
  const std::string content(static_cast<std::size_t>(kib) << 10, 'x');
  for (bool flush : {false, true}) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
      const std::string path = dir + "/f" + std::to_string(i) + (flush ? "b" : "a");
      ScopedFile f(files, files.CreateNewFile(path));
      files.WriteBytes(f.get(), content.data(), static_cast<std::uint32_t>(content.size()));
      if (flush) files.Flush(f.get());
    }
    std::printf("%d files of %d KiB %s flush: %.3f s\n", count, kib, flush ? "with" : "without",
                Seconds(start));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The first argument picks the mode, and the argument count must match it. Anything else prints
  // the usage and exits with 2.
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "prepare" && (argc == 4 || argc == 5)) {
    return Prepare(static_cast<std::uint32_t>(std::stoul(argv[2])), argv[3],
                   argc == 5 && std::string(argv[4]) == "short");
  }
  if (what == "decode" && argc == 3) return Decode(argv[2]);
  if (what == "flush" && argc == 5) return Flush(std::stoi(argv[2]), std::stoi(argv[3]), argv[4]);
  std::fprintf(stderr, "usage: decode_bench prepare MIB DIR [short] | decode DIR | flush N KIB DIR\n");
  return 2;
}
