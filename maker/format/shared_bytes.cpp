#include "maker/format/shared_bytes.h"

namespace ztx {

void SharedBytes::Append(std::string bytes) {
  if (!bytes.empty()) Append(std::make_shared<const std::string>(std::move(bytes)));
}

void SharedBytes::Append(std::shared_ptr<const std::string> bytes) {
  if (!bytes || bytes->empty()) return;
  size_ += bytes->size();
  pieces_.push_back(std::move(bytes));
}

void SharedBytes::Append(const SharedBytes& more) {
  for (const auto& piece : more.pieces_) Append(piece);
}

std::string SharedBytes::ToString() const {
  std::string out;
  out.reserve(size_);
  for (const auto& piece : pieces_) out += *piece;
  return out;
}

}  // namespace ztx
