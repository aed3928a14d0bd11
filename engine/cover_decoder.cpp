// The cover coding's decoder (the coding is described in cover_decoder.h).
//
// State: the end address of the cover before, and where the decoding stands
// in the current pair of runs (zero differences left, then differences left).
// A cover is moved in pieces no longer than what exists at its address, so a
// cover of the output's own past never reads ahead of what is written. Every
// count read from a stream is checked before it is used: against what the
// output may still take, against what its stream holds, or by the address
// space itself.
#include "engine/cover_decoder.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/varint.h"
#include "engine/delta_space.h"
#include "engine/pe_layout.h"
#include "engine/reference_predictor.h"
#include "engine/source_plan.h"

namespace ztx {
namespace {

constexpr std::uint32_t kBufferSize = DeltaSpace::kBufferSize;

class CoverDecoder {
 public:
  CoverDecoder(FileLayer& files, const DeltaFiles& io, const SourceVersion& v, std::uint32_t output_size,
               UiHooks& ui)
      : version_(v),
        space_(files, io.source, io.output, v.size, output_size, ui),
        placement_(*io.streams[kCoverPlacement]),
        addresses_(*io.streams[kCoverAddresses]),
        runs_(*io.streams[kDifferenceRuns]),
        differences_(*io.streams[kDifferenceBytes]),
        uncovered_(*io.streams[kUncoveredBytes]),
        buffer_(kBufferSize),
        added_(kBufferSize),
        plan_(files, io.source, space_.source_available()) {}

  DeltaResult Run() { return space_.Finish(Decode()); }

 private:
  MessageId Decode() {
    // Sizes are signed 32-bit in the format; the other parameters are unused.
    const std::uint8_t flags = version_.delta_flags;
    if (version_.size > 0x7FFFFFFF || space_.output_size() > 0x7FFFFFFF ||
        (flags != delta_flags::kCoverCoding &&
         flags != (delta_flags::kCoverCoding | delta_flags::kPredictedReferences)) ||
        version_.tail_length_period != 0 || version_.insert_block_size != 0) {
      return msg::kPatchDamaged;
    }
    if (flags & delta_flags::kPredictedReferences) {
      if (MessageId r = ReadCoversAhead()) return r;
      plan_.Load(predictor_->covers());
      std::uint32_t written = 0;
      for (const CoverSpan& c : predictor_->covers()) {
        if (MessageId r = Uncovered(c.new_position - written)) return r;
        if (MessageId r = Cover(c.address, c.length, &c)) return r;
        written = c.new_position + c.length;
      }
    } else {
      std::int64_t end_address = 0;
      Placed c;
      while (placement_.remaining() > 0) {
        if (!NextCover(&end_address, &c)) return msg::kPatchDamaged;
        if (MessageId r = Uncovered(c.gap)) return r;
        if (MessageId r = Cover(c.address, c.length, nullptr)) return r;
      }
    }
    if (MessageId r = Uncovered(uncovered_.remaining())) return r;
    if (addresses_.remaining() > 0 || runs_.remaining() > 0 || differences_.remaining() > 0 ||
        zeros_left_ > 0 || differences_left_ > 0) {
      return msg::kPatchDamaged;
    }
    return space_.output_length() == space_.output_size() ? msg::kOk : msg::kCrcMismatch;
  }

  // A cover as streams 0 and 1 place it.
  struct Placed {
    std::uint32_t gap = 0;  // uncovered bytes before it
    std::uint32_t length = 0;
    std::int64_t address = 0;  // as read; the space checks it when the cover is made
  };

  bool NextCover(std::int64_t* end_address, Placed* c) {
    std::uint32_t address_difference = 0;
    if (!NextVarint(placement_, &c->gap) || !NextVarint(placement_, &c->length) || c->length == 0 ||
        !NextVarint(addresses_, &address_difference)) {
      return false;
    }
    c->address = *end_address + Unzigzag(address_difference);
    *end_address = c->address + c->length;
    return true;
  }

  // The reference stage needs every cover before the first is made: a
  // reference's target may lie in any of them. The old file's layout is read
  // from it; a step that predicts references of a file that is no image is
  // damaged.
  MessageId ReadCoversAhead() {
    PeLayout new_layout, old_layout;
    std::vector<std::uint32_t> relocations;
    if (!ReadLayoutHeader(placement_, &new_layout) ||
        !ReadPeLayout(read_old_, static_cast<std::uint32_t>(version_.size), &old_layout, &relocations)) {
      return msg::kPatchDamaged;
    }
    std::int64_t end_address = 0, position = 0;
    // Each cover takes two bytes of stream 0 at least: room for them all at
    // once, rather than copies that touch twice the memory as the row grows.
    std::vector<CoverSpan> ahead;
    ahead.reserve(std::min<std::uint64_t>(kMaxPredictedCovers, placement_.remaining() / 2));
    Placed c;
    while (placement_.remaining() > 0) {
      if (ahead.size() == kMaxPredictedCovers || !NextCover(&end_address, &c)) return msg::kPatchDamaged;
      position += c.gap;
      if (position + c.length > space_.output_size()) return msg::kCrcMismatch;
      // No address of the space lies outside 32 bits.
      if (c.address < 0 || c.address > 0x7FFFFFFF) return msg::kPatchDamaged;
      ahead.push_back({static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(c.address), c.length});
      position += c.length;
    }
    predictor_ = std::make_unique<ReferencePredictor>(std::move(old_layout), std::move(relocations),
                                                      std::move(new_layout), std::move(ahead),
                                                      static_cast<std::uint32_t>(version_.size));
    return msg::kOk;
  }

  // A length the output cannot take is refused before a byte of it is
  // written: a hostile length cannot fill the disk.
  bool Fits(std::uint32_t n) const { return n <= space_.output_size() - space_.output_length(); }

  MessageId Uncovered(std::uint32_t n) {
    if (!Fits(n)) return msg::kCrcMismatch;
    while (n > 0) {
      const std::uint32_t piece = std::min(n, kBufferSize);
      if (!uncovered_.Read(buffer_.data(), piece)) return msg::kPatchDamaged;
      if (MessageId r = space_.Write(buffer_.data(), piece)) return r;
      n -= piece;
    }
    return msg::kOk;
  }

  // `span` is the cover as the reference stage sees it, or null without the stage.
  MessageId Cover(std::int64_t address, std::uint32_t length, const CoverSpan* span) {
    if (!Fits(length)) return msg::kCrcMismatch;
    const bool predicted = span != nullptr && predictor_->Scans(*span);
    ReferencePredictor::Scan scan = predicted ? predictor_->Start(*span) : ReferencePredictor::Scan{};
    for (std::uint32_t done = 0; done < length;) {
      const std::int64_t at = address + done;
      const std::int64_t available = space_.Available(at);
      if (available <= 0) return msg::kPatchDamaged;
      const auto piece = static_cast<std::uint32_t>(std::min<std::int64_t>({length - done, kBufferSize, available}));
      if (MessageId r = ReadSpace(at, piece, buffer_.data())) return r;
      if (predicted) predictor_->Predict(*span, scan, done, buffer_.data(), piece, read_old_);
      if (MessageId r = AddDifferences(buffer_.data(), piece)) return r;
      if (MessageId r = space_.Write(buffer_.data(), piece)) return r;
      done += piece;
    }
    return msg::kOk;
  }

  // Old bytes come from the planned reads where they hold them.
  MessageId ReadSpace(std::int64_t at, std::uint32_t n, std::uint8_t* out) {
    return plan_.Read(at, n, out) ? msg::kOk : space_.Read(at, n, out);
  }

  MessageId AddDifferences(std::uint8_t* bytes, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n;) {
      if (zeros_left_ == 0 && differences_left_ == 0) {
        if (!NextVarint(runs_, &zeros_left_) || !NextVarint(runs_, &differences_left_) ||
            (zeros_left_ == 0 && differences_left_ == 0)) {
          return msg::kPatchDamaged;
        }
      }
      if (zeros_left_ > 0) {
        const std::uint32_t skip = std::min(zeros_left_, n - i);
        zeros_left_ -= skip;
        i += skip;
        continue;
      }
      const std::uint32_t take = std::min(differences_left_, n - i);
      if (!differences_.Read(added_.data(), take)) return msg::kPatchDamaged;
      for (std::uint32_t k = 0; k < take; ++k) bytes[i + k] = static_cast<std::uint8_t>(bytes[i + k] + added_[k]);
      differences_left_ -= take;
      i += take;
    }
    return msg::kOk;
  }

  const SourceVersion& version_;
  DeltaSpace space_;
  ByteSource& placement_;
  ByteSource& addresses_;
  ByteSource& runs_;
  ByteSource& differences_;
  ByteSource& uncovered_;
  std::uint32_t zeros_left_ = 0;        // of the current pair of runs
  std::uint32_t differences_left_ = 0;
  std::vector<std::uint8_t> buffer_;  // a piece of a cover or of uncovered bytes
  std::vector<std::uint8_t> added_;   // its differences
  // The reference stage, which holds the covers read ahead.
  std::unique_ptr<ReferencePredictor> predictor_;
  // The old bytes of the step's short covers, with the stage.
  SourcePlan plan_;
  const ReadAt read_old_ = [this](std::uint32_t at, std::uint32_t n, std::uint8_t* out) {
    return std::uint64_t{at} + n <= static_cast<std::uint64_t>(space_.source_size()) &&
           ReadSpace(at, n, out) == msg::kOk;
  };
};

}  // namespace

DeltaResult ApplyCoverDelta(FileLayer& files, const DeltaFiles& io, const SourceVersion& version,
                            std::uint32_t output_size, UiHooks& ui) {
  CoverDecoder decoder(files, io, version, output_size, ui);
  return decoder.Run();
}

}  // namespace ztx
