// Bytes held as a row of pieces that other rows may share: the patch script
// keeps one copy of a twin file's content however many records carry it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ztx {

class SharedBytes {
 public:
  SharedBytes() = default;
  SharedBytes(std::string bytes) { Append(std::move(bytes)); }  // NOLINT(google-explicit-constructor): bytes as they are

  void Append(std::string bytes);
  void Append(std::shared_ptr<const std::string> bytes);
  void Append(const SharedBytes& more);

  size_t size() const { return size_; }
  const std::vector<std::shared_ptr<const std::string>>& pieces() const { return pieces_; }
  std::string ToString() const;
  // Bytes [start, start + length) of the row, cut short at its end.
  std::string Slice(size_t start, size_t length) const;

 private:
  std::vector<std::shared_ptr<const std::string>> pieces_;
  size_t size_ = 0;
};

}  // namespace ztx
