// Encodes one old/new pair with the delta encoder and prints the time, the
// chosen parameters and each stream's size, raw and compressed, so that the
// encoder's choices can be judged on real files: in the format's coding, then
// in ztx's cover coding. Usage: encode_bench OLD NEW
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/whole_file.h"
#include "maker/encoder/coded_size.h"
#include "maker/encoder/delta_encoder.h"
#include "maker/body/strongest_body.h"

using ztx::bench::ReadAll;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: encode_bench OLD NEW\n");
    return 1;
  }
  const std::string from = ReadAll(argv[1]), to = ReadAll(argv[2]);
  using Coding = ztx::EncodeOptions::Coding;
  for (const Coding coding : {Coding::kFormat, Coding::kCover}) {
    const auto start = std::chrono::steady_clock::now();
    const ztx::VersionSpec v = ztx::EncodeDelta(from, to, {.coding = coding});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::string all;
    for (const std::string& s : v.streams) all += s;
    auto coded = [](const std::string& bytes, ztx::BodyKind kind) {
      return ztx::CompressBodyStrongest(bytes, kind).size();
    };
    std::printf("%sold %zu new %zu: %.2f s; block %u, period %u, flags %u; DEFLATE %zu, LZMA %zu (estimate %zu)\n",
                coding == Coding::kCover ? "cover coding: " : "", from.size(), to.size(), took.count(),
                v.insert_block_size, v.tail_length_period, v.delta_flags, coded(all, ztx::BodyKind::kDeflate),
                coded(all, ztx::BodyKind::kLzma), ztx::LzmaEstimate(all));
    const char* format_names[] = {"numbers", "flags A", "flags B", "inserts", "tails"};
    const char* cover_names[] = {"placing", "address", "runs", "diffs", "new"};
    for (int i = 0; i < 5; ++i) {
      std::printf("  %-8s %10zu raw %10zu DEFLATE %10zu LZMA\n",
                  coding == Coding::kCover ? cover_names[i] : format_names[i], v.streams[i].size(),
                  coded(v.streams[i], ztx::BodyKind::kDeflate), coded(v.streams[i], ztx::BodyKind::kLzma));
    }
  }
  return 0;
}
