#include "formula/functions/lookup_search.h"

#include "formula/criteria.h"
#include "types/coercion.h"
#include "types/unicode_case.h"

#include <fmt/format.h>

#include <cmath>

namespace vorpane {
namespace {

constexpr char kMsgUnsupportedMatchMode[] = "{}: unsupported match_mode {}";
// How many cells the approximate search's walk passes over between two charges to the work meter.
constexpr uint64_t kWalkChargeEvery = 256;

// The number of a value without building a message for the common numeric kinds.
Result<double> to_number(const Value& v) {
  if (v.is_integer()) return static_cast<double>(v.as_integer());
  if (v.is_float()) return v.as_float();
  return formula_value_to_number(v);
}

}  // namespace

std::string unsupported_match_mode_message(std::string_view name, int32_t mode) {
  return fmt::format(kMsgUnsupportedMatchMode, name, mode);
}

std::optional<double> lookup_key_number(const Value& v) {
  if (v.is_integer()) return static_cast<double>(v.as_integer());
  if (v.is_float()) return v.as_float();
  auto x = formula_value_to_number(v);
  return x ? std::optional<double>(*x) : std::nullopt;
}

std::optional<int32_t> lookup_mode_from_value(const Value& v) {
  auto x = formula_value_to_number(v);
  if (!x) return std::nullopt;
  const double n = *x;
  if (!std::isfinite(n) || std::trunc(n) != n || n < -2147483648.0 || n > 2147483647.0) return std::nullopt;
  return static_cast<int32_t>(n);
}

Result<bool> lookup_values_are_sorted(std::span<const Value> values, bool ascending) {
  if (values.size() < 2) return true;
  for (size_t i = 0; i + 1 < values.size(); ++i) {
    auto earlier = to_number(values[i]);
    if (!earlier) return fail(std::move(earlier.error()));
    auto later = to_number(values[i + 1]);
    if (!later) return fail(std::move(later.error()));
    if (std::isnan(*earlier) || std::isnan(*later)) return fail(kMsgCompareNaN);
    if (ascending ? *later < *earlier : *later > *earlier) return false;
  }
  return true;
}

Result<std::optional<size_t>> lookup_binary_search(std::span<const Value> values, const Value& lookup, bool ascending,
                                                   int32_t match_mode, std::string_view function_name) {
  if (values.empty()) return std::optional<size_t>{};
  size_t lo = 0;
  size_t hi = values.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    auto element = to_number(values[mid]);
    if (!element) return fail(std::move(element.error()));
    auto key = to_number(lookup);
    if (!key) return fail(std::move(key.error()));
    if (std::isnan(*element) || std::isnan(*key)) return fail(kMsgCompareNaN);
    const bool go_right = ascending ? *key > *element : *key < *element;
    if (go_right) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const size_t p = lo;
  const bool valid = p < values.size();
  const bool equal = valid && formula_values_equal(values[p], lookup);
  // The side on which a near match lies before p: ascending with -1, descending with 1.
  const auto before_p = [&]() -> std::optional<size_t> {
    if (equal) return p;
    if (p > 0) return p - 1;
    return std::nullopt;
  };
  const auto at_p = [&]() -> std::optional<size_t> { return valid ? std::optional<size_t>(p) : std::nullopt; };
  switch (match_mode) {
    case static_cast<int32_t>(LookupMatchMode::Exact):
      return equal ? std::optional<size_t>(p) : std::nullopt;
    case static_cast<int32_t>(LookupMatchMode::ExactOrNextSmaller):
      return ascending ? before_p() : at_p();
    case static_cast<int32_t>(LookupMatchMode::ExactOrNextLarger):
      return ascending ? at_p() : before_p();
    default:
      return fail(unsupported_match_mode_message(function_name, match_mode));
  }
}

Result<std::optional<size_t>> lookup_linear_search(std::span<const Value> values, const Value& lookup,
                                                   int32_t match_mode, int32_t search_mode,
                                                   std::string_view function_name) {
  return lookup_linear_search_in(each_of(values), lookup, match_mode, search_mode, function_name);
}

std::optional<size_t> match_exact_position(std::span<const Value> values, const Value& lookup) {
  return match_exact_position_in(each_of(values), lookup);
}

std::optional<std::string> lookup_wildcard_pattern(const Value& lookup) {
  if (!lookup.is_str() || lookup.as_str().find_first_of("*?") == std::string_view::npos) return std::nullopt;
  return unicode_to_upper(lookup.as_str());
}

std::optional<uint64_t> approximate_bisect(const LookupKeyLine& keys, const Value& lookup, bool ascending) {
  const LookupKind kind = lookup_kind(lookup);
  if (kind == LookupKind::None) return std::nullopt;
  std::optional<uint64_t> found;
  uint64_t lo = 0;
  uint64_t hi = keys.size();
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    // The probe: the nearest key of the lookup's kind at or before mid, not before lo. Each step
    // moves down by at least one position, and the cells it reads count as work, so a long run of
    // keys of another kind is bounded and answers the deadline.
    std::optional<uint64_t> probe;
    std::partial_ordering order = std::partial_ordering::unordered;
    uint64_t walked = 0;
    for (uint64_t i = mid;;) {
      const Value* v = keys.at(i);
      if (v != nullptr && lookup_kind(*v) == kind) {
        probe = i;
        order = lookup_order(*v, lookup, kind);
        break;
      }
      const uint64_t run_start = v == nullptr ? keys.absent_run_start(i, lo) : i;
      if (run_start <= lo || run_start > i) break;
      i = run_start - 1;
      if (++walked % kWalkChargeEvery == 0 && work_must_stop(kWalkChargeEvery * kWorkUnitsPerCell)) return std::nullopt;
    }
    if (work_must_stop((walked % kWalkChargeEvery + 1) * kWorkUnitsPerCell)) return std::nullopt;
    if (!probe) {
      // Nothing of the kind in lo..mid: the answer, if any, lies above mid.
      lo = mid + 1;
      continue;
    }
    if (ascending ? order <= 0 : order >= 0) {
      found = probe;
      lo = mid + 1;
    } else {
      hi = *probe;
    }
  }
  return found;
}

}  // namespace vorpane
