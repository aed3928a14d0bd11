// Makes the patch script for one old and one new folder, as `ztx make` does,
// and prints what the patch data comes to with each body: LZMA (the default)
// and DEFLATE, each coded as `ztx make` codes it. The patch data is the coded
// script plus the 86 bytes of header and trailer. Usage:
// script_bench OLD_DIR NEW_DIR
#include <chrono>
#include <cstdio>

#include "maker/container_writer.h"
#include "maker/patch_maker.h"
#include "maker/strongest_body.h"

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
  constexpr size_t kHeaderAndTrailer = 78 + 8;
  std::printf("script %zu bytes, made in %.2f s; patch data: LZMA %zu, DEFLATE %zu\n", script.size(),
              encoding.count(), ztx::CompressBodyStrongest(script, ztx::BodyKind::kLzma).size() + kHeaderAndTrailer,
              ztx::CompressBodyStrongest(script, ztx::BodyKind::kDeflate).size() + kHeaderAndTrailer);
  return 0;
}
