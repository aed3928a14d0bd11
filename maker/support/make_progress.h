// What `ztx make` tells its caller while it works, for a progress display. The
// maker calls the sink from one thread at a time (never two calls at once),
// often: a sink that draws must decide itself how often it draws.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ztx {

struct MakeProgress {
  enum class Phase {
    kEncoding,     // the files of the new tree into records
    kCompressing,  // the script into the patch data's body
    kVerifying,    // the patch applied to copies of the old trees
  };
  Phase phase = Phase::kEncoding;
  std::string item;          // what is being worked on: a file of the new tree, an old tree
  std::uint64_t done = 0;    // bytes of this phase done (new files' bytes while encoding)
  std::uint64_t total = 0;   // bytes of this phase in all; 0 when not known
  std::uint32_t items_done = 0, items_total = 0;  // files or trees
};

using ProgressSink = std::function<void(const MakeProgress&)>;

}  // namespace ztx
