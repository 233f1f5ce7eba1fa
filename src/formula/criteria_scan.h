// The pass that the conditional functions (COUNTIF, SUMIF, the *IFS family, AVERAGEIFS) share:
// their (values, criterion) pairs and their target walked side by side, a window of 64 positions
// at a time, each criterion tested over the window in a tight loop. A pair is read only where some
// position of the window is still selected, and the target only where one is left, so the later
// pairs and the target cost little when the first criteria select few cells. Nothing is allocated
// per cell and no list of flags is kept.
#pragma once

#include "formula/arg_collect.h"
#include "formula/criteria.h"
#include "types/work_meter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorpane {

struct CriteriaPair {
  const ArgValues* values;
  const Criterion* criterion;
};

inline constexpr size_t kCriteriaWindow = 64;

// Walks the positions [0, count) a window at a time. In each window every pair in turn clears the
// positions whose value fails its criterion (the positions past a shorter pair's end stay
// selected); then on_window(mask, targets, n) is called with bit k of mask set when position
// start + k is selected, and targets[k] the target's value there (filled only when some position
// is selected and a target is given; target's size at least count). on_window returns false to
// stop. Charges the work meter per window; false when on_window or the meter stopped the walk.
template <class OnWindow>
bool scan_criteria_windows(uint64_t count, std::span<const CriteriaPair> pairs, const ArgValues* target,
                           OnWindow&& on_window) {
  using criterion_detail::window_mask;
  std::vector<ArgValues::Reader> readers;
  std::vector<CriterionWindowTest> tests;
  readers.reserve(pairs.size());
  tests.reserve(pairs.size());
  for (const CriteriaPair& p : pairs) {
    readers.emplace_back(*p.values);
    tests.emplace_back(*p.criterion);
  }
  std::optional<ArgValues::Reader> target_reader;
  if (target != nullptr) target_reader.emplace(*target);
  const Value* window[kCriteriaWindow];
  const Value* targets[kCriteriaWindow];
  const uint64_t units = kWorkUnitsPerCell * (pairs.size() + (target != nullptr ? 1 : 0));
  for (uint64_t start = 0; start < count; start += kCriteriaWindow) {
    const auto n = static_cast<size_t>(std::min<uint64_t>(kCriteriaWindow, count - start));
    if (work_must_stop(n * units)) return false;
    uint64_t mask = window_mask(n);
    for (size_t i = 0; i < pairs.size(); ++i) {
      const uint64_t size = pairs[i].values->size();
      const size_t have = size <= start ? 0 : static_cast<size_t>(std::min<uint64_t>(n, size - start));
      if (have == 0) continue;
      const uint64_t inside = window_mask(have);
      if ((mask & inside) == 0) {
        readers[i].skip(have);
        continue;
      }
      uint64_t kept = 0;
      if (const Value* run = readers[i].read_run(have)) {
        kept = tests[i](run, have, mask & inside);
      } else {
        readers[i].read(window, have);
        kept = tests[i](static_cast<const Value* const*>(window), have, mask & inside);
      }
      mask = (mask & ~inside) | kept;
    }
    if (target_reader) {
      if (mask != 0) {
        target_reader->read(targets, n);
      } else {
        target_reader->skip(n);
      }
    }
    if (!on_window(mask, static_cast<const Value* const*>(targets), n)) return false;
  }
  return true;
}

// Calls f(k) for every set bit k of mask, lowest first, until f returns false; false when stopped.
template <class F>
bool each_selected(uint64_t mask, F&& f) {
  for (; mask != 0; mask &= mask - 1) {
    if (!f(static_cast<size_t>(std::countr_zero(mask)))) return false;
  }
  return true;
}

}  // namespace vorpane
