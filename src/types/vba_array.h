// Operations on VBA arrays. Failures are message texts the engine maps to VBA run-time errors.
#pragma once

#include "types/result.h"
#include "types/value.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vorpane {

// Largest element count of one array.
inline constexpr int64_t kMaxArrayElements = 10'000'000;

inline constexpr char kMsgNoDimension[] = "array must have at least one dimension";
inline constexpr char kMsgOutOfMemory[] = "Out of memory";
inline constexpr char kMsgSubscriptOutOfRange[] = "Subscript out of range";

// upper - lower + 1, or 0 when upper is below lower (the difference wraps and reads unsigned; a
// difference of 2^63 - 1 or more counts as 0).
uint64_t array_bound_len(ArrayBound b);

// Every element a copy of `fill` (Empty by default). Checks the element limit before allocating
// anything; the elements are made a slice at a time, each charged to the thread's work meter, so
// that a deadline or a cancellation stops the making part way.
Result<VbaArray> vba_array_new(std::vector<ArrayBound> bounds, const Value& fill = Value());
// One dimension 0 .. n-1 (0 .. -1 for no elements).
VbaArray vba_array_from_vec(std::vector<Value> elements);

// Row-major position of the subscripts within the bounds. A dimension whose length counts as 0
// (see array_bound_len) admits no subscript at all.
Result<uint64_t> flat_index_for_subscripts(std::span<const ArrayBound> bounds,
                                           std::span<const int64_t> subscripts);
Result<uint64_t> vba_array_flat_index(const VbaArray& array, std::span<const int64_t> subscripts);
Result<const Value*> vba_array_element(const VbaArray& array, std::span<const int64_t> subscripts);
Result<Value*> vba_array_element_mut(VbaArray& array, std::span<const int64_t> subscripts);
// (Both also refuse a position past the element list, should an array's fields disagree.)
// Dimension is 1-based.
Result<int64_t> vba_array_lbound(const VbaArray& array, uint64_t dimension);
Result<int64_t> vba_array_ubound(const VbaArray& array, uint64_t dimension);

}  // namespace vorpane
