// Encodes one old/new pair in the cover coding and codes its streams with the
// LZMA body at several settings, printing each body's size and time: for
// weighing the body coder's speed against its size. Usage: body_bench OLD NEW
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/whole_file.h"
#include "maker/encoder/delta_encoder.h"
#include "maker/format/lzma_encoder.h"

using ztx::bench::ReadAll;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: body_bench OLD NEW\n");
    return 1;
  }
  const std::string from = ReadAll(argv[1]), to = ReadAll(argv[2]);
  const ztx::VersionSpec v = ztx::EncodeDelta(from, to, {.coding = ztx::EncodeOptions::Coding::kCover});
  std::string all;
  for (const std::string& s : v.streams) all += s;
  std::printf("script %zu bytes\n", all.size());
  for (const int nice : {273, 128, 64, 32}) {
    for (const int pb : {0, 2}) {
      ztx::LzmaSettings s;
      s.nice_length = nice;
      s.pb = pb;
      const auto start = std::chrono::steady_clock::now();
      const size_t size = ztx::LzmaBody(ztx::SharedBytes(all), s).size();
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      std::printf("nice %3d pb %d: %zu bytes, %.2f s\n", nice, pb, size, took.count());
    }
  }
  return 0;
}
