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

Result<std::optional<size_t>> lookup_binary_search(std::span<const Value> values, const Value& lookup, bool ascending,
                                                   int32_t match_mode, std::string_view function_name) {
  const auto as_position = [](std::optional<uint64_t> p) {
    return p ? std::optional<size_t>(static_cast<size_t>(*p)) : std::nullopt;
  };
  const LookupKeyLine keys(values);
  // Where the wanted key lies in sorted keys: the next key toward the front of the line (the next
  // smaller in ascending keys, the next larger in descending ones) is the last key an equal one
  // sends right past; the next key away from the front, and an exact match, the first that sends
  // the search left (so the first of equal keys).
  const bool toward_front = (match_mode == static_cast<int32_t>(LookupMatchMode::ExactOrNextSmaller)) == ascending;
  switch (match_mode) {
    case static_cast<int32_t>(LookupMatchMode::Exact): {
      const auto p = probe_search(keys, lookup, false, ascending).last_left;
      const bool equal = p && lookup_order(values[*p], lookup, lookup_kind(lookup)) == 0;
      return equal ? as_position(p) : std::nullopt;
    }
    case static_cast<int32_t>(LookupMatchMode::ExactOrNextSmaller):
    case static_cast<int32_t>(LookupMatchMode::ExactOrNextLarger): {
      const ProbeSearch found = probe_search(keys, lookup, toward_front, ascending);
      return as_position(toward_front ? found.last_right : found.last_left);
    }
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

ProbeSearch probe_search(const LookupKeyLine& keys, const Value& lookup, bool right_when_equal, bool ascending) {
  ProbeSearch out;
  const LookupKind kind = lookup_kind(lookup);
  if (kind == LookupKind::None || keys.size() == 0) return out;
  // Bounds inclusive: lo and hi are the first and last positions still in play.
  uint64_t lo = 0;
  uint64_t hi = keys.size() - 1;
  for (;;) {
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
      if (++walked % kWalkChargeEvery == 0 && work_must_stop(kWalkChargeEvery * kWorkUnitsPerCell)) return {};
    }
    if (work_must_stop((walked % kWalkChargeEvery + 1) * kWorkUnitsPerCell)) return {};
    // Descending keys turn the order round; NaN (unordered) goes left.
    const std::partial_ordering toward = ascending ? order : 0 <=> order;
    const bool right = !probe || toward < 0 || (right_when_equal && toward == 0);
    if (right) {
      if (probe) out.last_right = probe;
      if (mid == hi) break;
      lo = mid + 1;
    } else {
      out.last_left = probe;
      if (*probe == lo) break;
      hi = *probe - 1;
    }
    if (lo > hi) break;
  }
  return out;
}

std::optional<uint64_t> approximate_bisect(const LookupKeyLine& keys, const Value& lookup, bool ascending) {
  return probe_search(keys, lookup, true, ascending).last_right;
}

}  // namespace vorpane
