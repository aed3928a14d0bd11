/*
 * Holds a row of byte pieces through shared pointers and keeps a running total of their size.
 * Appending never copies a piece, and null or empty pieces are dropped, so every piece held has
 * bytes.
 */
#include "maker/format/shared_bytes.h"

#include <algorithm>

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

// Pieces that end at or before start are skipped; from each later piece, bytes are appended until
// length is reached. For pieces "abc" and "def", Slice(2, 3) appends "c" and then "de".
std::string SharedBytes::Slice(size_t start, size_t length) const {
  std::string out;
  size_t piece_start = 0;
  for (const auto& piece : pieces_) {
    const size_t piece_end = piece_start + piece->size();
    if (piece_end > start && out.size() < length) {
      const size_t from = std::max(start, piece_start) - piece_start;
      out.append(*piece, from, length - out.size());
    }
    piece_start = piece_end;
  }
  return out;
}

}  // namespace ztx
