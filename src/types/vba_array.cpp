/*
 * Builds VBA arrays and turns subscripts into positions in their flat element list. Length,
 * creation and indexing all count a dimension through array_bound_len, so they agree on which
 * dimensions are empty. Both element accessors go through the same index calculation, then check
 * the position against the real list. Failures come back as a Result carrying a message.
 */
#include "types/vba_array.h"

#include "types/work_meter.h"

#include <algorithm>

namespace vorpane {

uint64_t array_bound_len(ArrayBound b) {
  if (b.upper < b.lower) return 0;
  // Subtracted as unsigned, because the signed difference of extreme bounds could overflow. For -5
  // To 5 this gives 10, hence length 11.
  const uint64_t diff = static_cast<uint64_t>(b.upper) - static_cast<uint64_t>(b.lower);
  // A length that a signed 64-bit count cannot hold counts as none.
  constexpr uint64_t kLimit = (uint64_t{1} << 63) - 1;
  return diff >= kLimit ? 0 : diff + 1;
}

Result<VbaArray> vba_array_new(std::vector<ArrayBound> bounds, const Value& fill) {
  if (bounds.empty()) return fail(kMsgNoDimension);
  int64_t count = 1;
  for (const ArrayBound& b : bounds) {
    const auto len = static_cast<int64_t>(array_bound_len(b));  // below 2^63 by construction
    // Checked after every dimension, so an oversized leading dimension fails even if a later one
    // is empty. An empty one makes the count 0.
    if (__builtin_mul_overflow(count, len, &count) || count > kMaxArrayElements) return fail(kMsgOutOfMemory);
  }
  VbaArray out;
  out.bounds = std::move(bounds);
  constexpr size_t kSlice = static_cast<size_t>(kWorkPollUnits / kWorkUnitsPerCell);
  const auto total = static_cast<size_t>(count);
  // Reserving up front keeps the later slices from moving elements already made; a small array is
  // filled by a single resize.
  if (total > kSlice) out.elements.reserve(total);
  for (size_t made = 0; made < total;) {
    made = std::min(total, made + kSlice);
    // Polled before each slice of a large array, so a long fill can be stopped; the partial array
    // is then discarded.
    if (total > kSlice && work_must_stop(kWorkPollUnits)) return fail(work_stop_message());
    out.elements.resize(made, fill);
  }
  return out;
}

VbaArray vba_array_from_vec(std::vector<Value> elements) {
  VbaArray out;
  // An empty list gets the bounds 0 To -1, whose length is 0, so every subscript is rejected.
  out.bounds.push_back({0, static_cast<int64_t>(elements.size()) - 1});
  out.elements = std::move(elements);
  return out;
}

Result<uint64_t> flat_index_for_subscripts(std::span<const ArrayBound> bounds,
                                           std::span<const int64_t> subscripts) {
  if (subscripts.size() != bounds.size()) return fail(kMsgSubscriptOutOfRange);
  uint64_t position = 0;
  for (size_t d = 0; d < bounds.size(); ++d) {
    const ArrayBound b = bounds[d];
    const int64_t s = subscripts[d];
    const uint64_t len = array_bound_len(b);
    // A dimension counted as empty holds no element, even where its bounds would admit the
    // subscript (a span too long to count).
    if (s < b.lower || s > b.upper || len == 0) return fail(kMsgSubscriptOutOfRange);
    // For bounds (1 To 2, 0 To 2), subscripts (2, 1) give 0 * 2 + 1 = 1, then 1 * 3 + 1 = 4.
    position = position * len + (static_cast<uint64_t>(s) - static_cast<uint64_t>(b.lower));
  }
  return position;
}

Result<uint64_t> vba_array_flat_index(const VbaArray& array, std::span<const int64_t> subscripts) {
  return flat_index_for_subscripts(array.bounds, subscripts);
}

Result<const Value*> vba_array_element(const VbaArray& array, std::span<const int64_t> subscripts) {
  auto position = vba_array_flat_index(array, subscripts);
  if (!position) return fail(std::move(position.error()));
  // The fields are public, so an array whose element list disagrees with its bounds can exist;
  // it never reads past the list.
  if (*position >= array.elements.size()) return fail(kMsgSubscriptOutOfRange);
  return &array.elements[*position];
}

Result<Value*> vba_array_element_mut(VbaArray& array, std::span<const int64_t> subscripts) {
  auto position = vba_array_flat_index(array, subscripts);
  if (!position) return fail(std::move(position.error()));
  if (*position >= array.elements.size()) return fail(kMsgSubscriptOutOfRange);
  // Points into the array's own list, so resizing that list can invalidate it.
  return &array.elements[*position];
}

namespace {

Result<const ArrayBound*> dimension_bound(const VbaArray& array, uint64_t dimension) {
  // Dimensions count from 1; rejecting 0 first keeps the subtraction below from wrapping.
  if (dimension == 0 || dimension > array.bounds.size()) return fail(kMsgSubscriptOutOfRange);
  return &array.bounds[dimension - 1];
}

}  // namespace

Result<int64_t> vba_array_lbound(const VbaArray& array, uint64_t dimension) {
  auto b = dimension_bound(array, dimension);
  if (!b) return fail(std::move(b.error()));
  return (*b)->lower;
}

Result<int64_t> vba_array_ubound(const VbaArray& array, uint64_t dimension) {
  auto b = dimension_bound(array, dimension);
  if (!b) return fail(std::move(b.error()));
  return (*b)->upper;
}

}  // namespace vorpane
