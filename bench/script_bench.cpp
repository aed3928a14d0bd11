// Makes the patch script for one old and one new folder, as `ztx make` does,
// and prints what the patch data comes to with each body, LZMA (the default)
// and DEFLATE, each coded as `ztx make` codes it, with the time each step of
// the make took: the encoding of the files, then each body's coding. The
// patch data is the coded script plus the 86 bytes of header and trailer.
// Usage: script_bench OLD_DIR NEW_DIR [THREADS]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "maker/format/container_writer.h"
#include "maker/patch_maker.h"
#include "maker/body/strongest_body.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: script_bench OLD_DIR NEW_DIR [THREADS]\n");
    return 1;
  }
  ztx::MakeOptions options;
  options.old_trees = {argv[1]};
  options.new_tree = argv[2];
  if (argc == 4) options.threads = static_cast<unsigned>(std::atoi(argv[3]));
  constexpr size_t kHeaderAndTrailer = 78 + 8;
  auto start = std::chrono::steady_clock::now();
  const std::string script = ztx::BuildScript(ztx::MakePatchContent(options));
  std::printf("script %zu bytes, encoded in %.2f s\n", script.size(), SecondsSince(start));
  for (const auto& [name, kind] : {std::pair{"LZMA", ztx::BodyKind::kLzma}, std::pair{"DEFLATE", ztx::BodyKind::kDeflate}}) {
    start = std::chrono::steady_clock::now();
    const size_t size = ztx::CompressBodyStrongest(script, kind).size() + kHeaderAndTrailer;
    std::printf("patch data with the %s body: %zu bytes, body coded in %.2f s\n", name, size, SecondsSince(start));
  }
  return 0;
}
