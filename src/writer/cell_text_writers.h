// The small writers of the worksheet cell loop: a growable text of raw bytes that a row is written
// into, and the decimal numbers and cell references written straight into it. A cell costs no
// allocation and no formatting call: the writer asks for room once, then writes bytes through a
// pointer.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace vorpane {

// Bytes appended at the end, reused from row to row: `room(n)` makes sure n more bytes fit and
// returns where they go, `commit(end)` takes everything written up to `end`.
class RowText {
 public:
  char* room(size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return data_.get() + size_;
  }
  void commit(const char* end) { size_ = static_cast<size_t>(end - data_.get()); }
  void append(std::string_view text) {
    char* at = room(text.size());
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    size_ += text.size();
  }
  void clear() { size_ = 0; }
  [[nodiscard]] std::string_view view() const { return {data_.get(), size_}; }

 private:
  void grow(size_t n);

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Copies the text to `out`; returns its end.
inline char* put_text(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// The most bytes a number or a reference below takes.
inline constexpr size_t kDecimalMaxSize = 20;
inline constexpr size_t kCellRefMaxSize = 17;  // seven letters, ten digits

inline char* write_decimal(char* out, uint64_t v) { return std::to_chars(out, out + kDecimalMaxSize, v).ptr; }
inline char* write_decimal(char* out, int64_t v) { return std::to_chars(out, out + kDecimalMaxSize, v).ptr; }

// "B7": the column letters (1 is A, 27 is AA: bijective base 26), then the row.
inline char* write_cell_ref(char* out, uint32_t row, uint32_t col) {
  if (col <= 26) {
    *out++ = static_cast<char>('A' + col - 1);
  } else {
    char letters[8];
    size_t n = 0;
    for (uint32_t c = col; c > 0; c = (c - 1) / 26) letters[n++] = static_cast<char>('A' + (c - 1) % 26);
    while (n > 0) *out++ = letters[--n];
  }
  return write_decimal(out, uint64_t{row});
}

}  // namespace vorpane
