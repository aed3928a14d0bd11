#include "core/script_unpacker.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "core/crc32.h"
#include "core/lzma_decoder.h"

namespace ztx {
namespace {

// Pieces of 64 KiB: the script of a large patch unpacks in a few hundred
// writes, not tens of thousands.
constexpr std::uint32_t kChunkSize = 64 * 1024;

// How long a reader waits between two looks at the window's messages.
constexpr std::uint32_t kPumpMilliseconds = 20;

std::uint32_t U32At(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Frees the inflater however the extraction ends.
struct Inflater {
  z_stream z{};
  bool ready = false;
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kChunkSize);
  Inflater() { ready = inflateInit2(&z, -15) == Z_OK; }  // raw DEFLATE, 32 KB window
  ~Inflater() {
    if (ready) inflateEnd(&z);
  }
};

// One call of inflate into the whole output buffer, with what it produced
// written to the script. *progress tells whether it consumed or produced anything.
MessageId InflateStep(Inflater& inf, int flush, ScriptUnpacker& sink, int* ret, bool* progress) {
  std::uint8_t* out = inf.out.data();
  const uInt avail_in = inf.z.avail_in;
  inf.z.next_out = out;
  inf.z.avail_out = kChunkSize;
  *ret = inflate(&inf.z, flush);
  const std::uint32_t produced = kChunkSize - inf.z.avail_out;
  *progress = produced > 0 || inf.z.avail_in != avail_in;
  // A data error (corrupt body), a dictionary request (not raw DEFLATE) or a
  // stream error is damage; Z_BUF_ERROR only means no progress was possible.
  if (*ret != Z_OK && *ret != Z_STREAM_END && *ret != Z_BUF_ERROR) return msg::kPatchDamaged;
  return produced > 0 ? sink.Append(out, produced) : msg::kOk;
}

MessageId InflateBody(Session& s, std::int64_t remaining, ScriptUnpacker& sink) {
  Inflater inf;
  if (!inf.ready) return msg::kScratchFull;
  std::vector<std::uint8_t> buffer(kChunkSize);
  std::uint8_t* in = buffer.data();
  int ret = Z_OK;
  bool progress = true;
  while (remaining > 0 && ret != Z_STREAM_END) {
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(remaining, kChunkSize));
    if (!s.files.ReadBytes(s.container_file.get(), in, n)) return msg::kPatchDamaged;
    inf.z.next_in = in;
    inf.z.avail_in = n;
    // Bytes that follow the end of the stream in this chunk, and the chunks
    // after it, are not read: a patch maker writes none.
    while (inf.z.avail_in > 0 && ret != Z_STREAM_END) {
      if (MessageId r = InflateStep(inf, Z_SYNC_FLUSH, sink, &ret, &progress)) return r;
      if (!progress) return msg::kPatchDamaged;
    }
    remaining -= n;
  }
  // Output still held back by a full buffer comes out now. A stream that never
  // reaches its end is a truncated body.
  while (ret != Z_STREAM_END) {
    inf.z.next_in = in;
    inf.z.avail_in = 0;
    if (MessageId r = InflateStep(inf, Z_FINISH, sink, &ret, &progress)) return r;
    if (!progress && ret != Z_STREAM_END) return msg::kPatchDamaged;
  }
  return msg::kOk;
}

MessageId CopyBody(Session& s, std::int64_t remaining, ScriptUnpacker& sink) {
  std::vector<std::uint8_t> pieces(kChunkSize);
  std::uint8_t* buffer = pieces.data();
  while (remaining > 0) {
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(remaining, kChunkSize));
    if (!s.files.ReadBytes(s.container_file.get(), buffer, n)) return msg::kPatchDamaged;
    if (MessageId r = sink.Append(buffer, n)) return r;
    remaining -= n;
  }
  return msg::kOk;
}

// An LZMA body: the 13-byte LZMA header (core/lzma_decoder.h), then the stream,
// which ends exactly where the body ends and where the declared size is out.
MessageId LzmaBody(Session& s, std::int64_t remaining, std::uint32_t expected_size, ScriptUnpacker& sink) {
  std::uint8_t header_bytes[kLzmaHeaderSize];
  LzmaHeader header;
  if (remaining < kLzmaHeaderSize || !s.files.ReadBytes(s.container_file.get(), header_bytes, kLzmaHeaderSize) ||
      !ParseLzmaHeader(header_bytes, &header) || header.unpacked_size != expected_size) {
    return msg::kPatchDamaged;
  }
  remaining -= kLzmaHeaderSize;
  LzmaDecoder decoder;
  if (decoder.Start(header) != LzmaDecoder::Status::kMore) return msg::kScratchFull;
  std::vector<std::uint8_t> buffer(kChunkSize);
  LzmaDecoder::Status status = LzmaDecoder::Status::kMore;
  // A script of size 0 still has the stream's first five bytes to check.
  while (status == LzmaDecoder::Status::kMore && remaining > 0) {
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(remaining, kChunkSize));
    if (!s.files.ReadBytes(s.container_file.get(), buffer.data(), n)) return msg::kPatchDamaged;
    remaining -= n;
    const std::uint8_t* in = buffer.data();
    std::size_t left = n;
    while (left > 0 && status == LzmaDecoder::Status::kMore) {
      std::size_t consumed = left;
      const std::uint8_t* out = nullptr;
      std::size_t produced = 0;
      status = decoder.Decode(in, &consumed, &out, &produced);
      if (status == LzmaDecoder::Status::kDamaged) return msg::kPatchDamaged;
      if (produced > 0) {
        if (MessageId r = sink.Append(out, static_cast<std::uint32_t>(produced))) return r;
      }
      if (consumed == 0 && produced == 0 && status == LzmaDecoder::Status::kMore) return msg::kPatchDamaged;
      in += consumed;
      left -= consumed;
    }
    // The stream ends with the body: bytes behind it are damage, not padding.
    if (status == LzmaDecoder::Status::kFinished && (left > 0 || remaining > 0)) return msg::kPatchDamaged;
  }
  return status == LzmaDecoder::Status::kFinished ? msg::kOk : msg::kPatchDamaged;
}

}  // namespace

ScriptUnpacker::ScriptUnpacker(Session& session, BodyKind body, std::int64_t length)
    : s_(session),
      body_(body),
      length_(length),
      size_declared_(HasZtxSignature(session.header)),
      declared_size_(U32At(session.header.bytes.data() + kScriptSizeOffset)),
      monitor_(session.files.os().MakeMonitor()) {}

ScriptUnpacker::~ScriptUnpacker() {
  stop_ = true;
  thread_.reset();  // waits for the thread
}

MessageId ScriptUnpacker::RunHere() {
  End(Run());
  return result_;
}

void ScriptUnpacker::Start() {
  thread_ = s_.files.os().StartThread(&ScriptUnpacker::ThreadMain, this);
  if (!thread_) RunHere();
}

void ScriptUnpacker::ThreadMain(void* self) {
  auto* unpacker = static_cast<ScriptUnpacker*>(self);
  unpacker->End(unpacker->Run());
}

MessageId ScriptUnpacker::Finish() {
  WaitFor(~std::uint64_t{0});
  Lock();
  const MessageId result = ended_ ? result_ : msg::kCancelled;
  Unlock();
  return result;
}

std::uint64_t ScriptUnpacker::WaitFor(std::uint64_t end) {
  for (;;) {
    Lock();
    if (end > written_ && !ended_) monitor_->Wait(kPumpMilliseconds);
    const std::uint32_t there = written_;
    // A confirmed cancel ends the wait: the read falls short, and Finish
    // tells the driver why.
    const bool done = end <= there || ended_ || s_.ui.CancelRequested();
    Unlock();
    if (done) return there;
    s_.ui.PumpMessages();
  }
}

bool ScriptUnpacker::Reaches(std::uint64_t end) {
  if (size_declared_) return end <= declared_size_;
  return WaitFor(end) >= end;
}

MessageId ScriptUnpacker::Append(const void* data, std::uint32_t count) {
  if (stop_ || count > kMaxScriptSize - written_) return msg::kPatchDamaged;
  crc_ = Crc32Update(crc_, data, count);
  Lock();
  const FileHandle script = s_.script.handle();
  const bool ok = s_.files.SeekTo(script, written_) && s_.files.WriteBytes(script, data, count);
  if (ok) written_ += count;
  monitor_->Notify();
  Unlock();
  return ok ? msg::kOk : msg::kScratchFull;
}

void ScriptUnpacker::End(MessageId result) {
  Lock();
  ended_ = true;
  result_ = result;
  monitor_->Notify();
  Unlock();
}

MessageId ScriptUnpacker::Run() {
  const std::uint8_t* h = s_.header.bytes.data();
  MessageId result = msg::kOk;
  switch (body_) {
    case BodyKind::kStored: result = CopyBody(s_, length_, *this); break;
    case BodyKind::kDeflate: result = InflateBody(s_, length_, *this); break;
    case BodyKind::kLzma: result = LzmaBody(s_, length_, U32At(h + kScriptSizeOffset), *this); break;
  }
  if (result != msg::kOk) return result;
  // A patch of ours says what its script unpacks to, and repeats its fields.
  if (HasZtxSignature(s_.header) &&
      (U32At(h + kScriptCrcOffset) != crc_ || U32At(h + kScriptSizeOffset) != written_ ||
       h[kFieldCopyOffset] != h[9] || !std::equal(h + 74, h + 78, h + kFieldCopyOffset + 1))) {
    return msg::kPatchDamaged;
  }
  return msg::kOk;
}

}  // namespace ztx
