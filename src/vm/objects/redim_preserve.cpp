#include "vm/objects/redim_preserve.h"

#include "types/vba_array.h"
#include "types/work_meter.h"

#include <algorithm>

namespace vorpane {

Result<void> check_redim_preserve_bounds(const VbaArray& old_array, std::span<const ArrayBound> new_bounds) {
  if (new_bounds.size() != old_array.bounds.size()) return fail(kMsgSubscriptOutOfRange);
  for (size_t d = 0; d < new_bounds.size(); ++d) {
    const ArrayBound o = old_array.bounds[d];
    const ArrayBound n = new_bounds[d];
    const bool last = d + 1 == new_bounds.size();
    if (n.lower != o.lower || (!last && n.upper != o.upper)) return fail(kMsgSubscriptOutOfRange);
  }
  return {};
}

Result<VbaArray> redim_preserve(const VbaArray& old_array, std::vector<ArrayBound> new_bounds, const Value& fill) {
  if (new_bounds.empty()) return vba_array_new(std::move(new_bounds));
  if (auto checked = check_redim_preserve_bounds(old_array, new_bounds); !checked) {
    return fail(std::move(checked.error()));
  }
  // Up to millions of elements are made and copied: charged a slice at a time, so that the run's
  // deadline or a cancellation stops the statement part way (the old array is untouched).
  auto made = vba_array_new(std::move(new_bounds), fill);
  if (!made) return made;
  VbaArray& out = *made;
  constexpr uint64_t kSlice = uint64_t{kWorkPollUnits} / kWorkUnitsPerCell;
  // Every dimension but the last is the same in both, so the arrays have the same rows (the
  // subscripts of all dimensions but the last) and a row differs only in its length: each row keeps
  // its first min(old, new) elements, in place.
  const uint64_t old_len = array_bound_len(old_array.bounds.back());
  const uint64_t new_len = array_bound_len(out.bounds.back());
  if (old_len == 0 || new_len == 0) return made;
  const uint64_t keep = std::min(old_len, new_len);
  const uint64_t rows = out.elements.size() / new_len;
  for (uint64_t r = 0; r < rows; ++r) {
    const uint64_t from = r * old_len;
    // An array whose element list disagrees with its bounds never reads past its list.
    if (from >= old_array.elements.size()) break;
    const uint64_t n = std::min<uint64_t>(keep, old_array.elements.size() - from);
    for (uint64_t at = 0; at < n; at += kSlice) {
      const uint64_t piece = std::min(kSlice, n - at);
      if (work_must_stop(piece * kWorkUnitsPerCell)) return fail(work_stop_message());
      std::copy_n(old_array.elements.begin() + static_cast<ptrdiff_t>(from + at), piece,
                  out.elements.begin() + static_cast<ptrdiff_t>(r * new_len + at));
    }
  }
  return made;
}

}  // namespace vorpane
