/*
 * Enlarges the row buffer, at least doubling it; the old block is freed, so pointers from earlier
 * room calls become invalid.
 */
#include "writer/cell_text_writers.h"

#include <algorithm>

namespace vorpane {

void RowText::grow(size_t n) {
  const size_t capacity = std::max({size_ + n, capacity_ * 2, size_t{4096}});
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

}  // namespace vorpane
