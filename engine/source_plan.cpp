#include "engine/source_plan.h"

#include <algorithm>
#include <cstring>

namespace ztx {
namespace {

// The reference stage reads up to 3 bytes before a cover and 8 after it.
constexpr std::uint32_t kMarginBefore = 3;
constexpr std::uint32_t kMarginAfter = 8;
// Stretches closer than this are read in one read, with the gap: reading the
// gap costs less than another read.
constexpr std::uint32_t kJoinGap = 64 * 1024;
// The most one such read takes, and what it is read into first.
constexpr std::uint32_t kReadPiece = 256 * 1024;

}  // namespace

SourcePlan::SourcePlan(FileLayer& files, FileHandle source, std::int64_t available)
    : files_(files),
      source_(source),
      available_(static_cast<std::uint32_t>(std::clamp<std::int64_t>(available, 0, 0xFFFFFFFF))) {}

std::uint32_t SourcePlan::LengthLimit(const std::vector<CoverSpan>& covers, size_t* taken) const {
  std::vector<std::uint32_t> count(kLongCover + 1, 0);
  for (const CoverSpan& c : covers) {
    if (c.length <= kLongCover && c.address < available_) ++count[c.length];
  }
  std::uint64_t bytes = 0, ranges = 0;
  std::uint32_t limit = 0;
  for (std::uint32_t length = 1; length <= kLongCover; ++length) {
    if (count[length] == 0) continue;
    bytes += std::uint64_t{count[length]} * (kMarginBefore + length + kMarginAfter);
    ranges += count[length];
    if (bytes > kMaxBytes || ranges > kMaxRanges) break;
    limit = length;
    *taken = ranges;
  }
  return limit;
}

void SourcePlan::Load(const std::vector<CoverSpan>& covers) {
  ranges_.clear();
  // A file this small is read whole, in one read: every read of the step then
  // comes from here, the long covers' too.
  if (available_ <= kWholeFile) {
    if (available_ == 0) return;
    bytes_ = AllocateLargeBuffer(available_);
    if (bytes_ == nullptr) return;
    ranges_.push_back({0, available_, 0});
    ReadRanges();
    return;
  }
  size_t taken = 0;
  const std::uint32_t limit = LengthLimit(covers, &taken);
  if (limit == 0) return;
  ranges_.reserve(taken);
  for (const CoverSpan& c : covers) {
    if (c.length > limit || c.address >= available_) continue;
    const std::uint32_t begin = c.address - std::min(c.address, kMarginBefore);
    const auto end = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(available_, std::uint64_t{c.address} + c.length + kMarginAfter));
    ranges_.push_back({begin, end, 0});
  }
  std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
  // Overlapping and touching stretches are one. Their bytes are at most what
  // LengthLimit counted.
  size_t kept = 0;
  for (const Range& r : ranges_) {
    if (kept > 0 && r.begin <= ranges_[kept - 1].end) {
      ranges_[kept - 1].end = std::max(ranges_[kept - 1].end, r.end);
    } else {
      ranges_[kept++] = r;
    }
  }
  ranges_.resize(kept);
  std::uint32_t at = 0;
  for (Range& r : ranges_) {
    r.at = at;
    at += r.end - r.begin;
  }
  bytes_ = AllocateLargeBuffer(at);
  if (bytes_ == nullptr) {
    ranges_.clear();
    return;
  }
  ReadRanges();
}

// In address order; near stretches are read together into a piece and copied
// out of it. A stretch whose read fails is dropped from the plan.
void SourcePlan::ReadRanges() {
  std::vector<std::uint8_t> piece;
  size_t kept = 0;
  for (size_t i = 0; i < ranges_.size();) {
    const std::uint32_t begin = ranges_[i].begin;
    size_t j = i + 1;
    while (j < ranges_.size() && ranges_[j].begin - ranges_[j - 1].end <= kJoinGap &&
           ranges_[j].end - begin <= kReadPiece) {
      ++j;
    }
    bool read = files_.SeekTo(source_, begin);
    if (j == i + 1) {
      read = read && files_.ReadBytes(source_, bytes_.get() + ranges_[i].at, ranges_[i].end - begin);
    } else {
      const std::uint32_t length = ranges_[j - 1].end - begin;
      if (piece.size() < length) piece.resize(length);
      read = read && files_.ReadBytes(source_, piece.data(), length);
      for (size_t k = i; read && k < j; ++k) {
        std::memcpy(bytes_.get() + ranges_[k].at, piece.data() + (ranges_[k].begin - begin),
                    ranges_[k].end - ranges_[k].begin);
      }
    }
    for (; i < j; ++i) {
      if (read) ranges_[kept++] = ranges_[i];
    }
  }
  ranges_.resize(kept);
}

bool SourcePlan::Read(std::int64_t at, std::uint32_t n, std::uint8_t* out) const {
  if (at < 0 || at >= available_) return false;
  auto after = std::upper_bound(ranges_.begin(), ranges_.end(), at,
                                [](std::int64_t a, const Range& r) { return a < r.begin; });
  if (after == ranges_.begin()) return false;
  const Range& r = *(after - 1);
  if (at + n > r.end) return false;
  std::memcpy(out, bytes_.get() + r.at + (at - r.begin), n);
  return true;
}

}  // namespace ztx
