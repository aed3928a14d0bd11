// Makes the patch script for one old and one new folder, as `ztx make` does,
// and prints what it costs coded both ways: raw LZMA1 (the lc of a few that
// codes it smallest, preset 9 extreme, 8 MiB dictionary) and raw DEFLATE
// (libdeflate 12 in parts, as `ztx make` codes it today). The patch data is
// the coded script plus the 86 bytes of header and trailer. Usage:
// script_bench OLD_DIR NEW_DIR
#include <chrono>
#include <cstdio>

#include "maker/coded_size.h"
#include "maker/container_writer.h"
#include "maker/parallel_deflate.h"
#include "maker/patch_maker.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: script_bench OLD_DIR NEW_DIR\n");
    return 1;
  }
  ztx::MakeOptions options;
  options.old_trees = {argv[1]};
  options.new_tree = argv[2];
  const auto start = std::chrono::steady_clock::now();
  const std::string script = ztx::BuildScript(ztx::MakePatchContent(options));
  const std::chrono::duration<double> encoding = std::chrono::steady_clock::now() - start;
  const size_t deflated = ztx::DeflateRawStrongest(script).size();
  const ztx::LzmaChoice lzma = ztx::BestLzmaSettings(script);
  constexpr size_t kHeaderAndTrailer = 78 + 8;
  std::printf("script %zu bytes, made in %.2f s; patch data: LZMA %zu (lc %u), DEFLATE %zu\n", script.size(),
              encoding.count(), lzma.size + kHeaderAndTrailer, lzma.settings.lc, deflated + kHeaderAndTrailer);
  return 0;
}
