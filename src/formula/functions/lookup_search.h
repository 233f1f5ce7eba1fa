// The matching and searching pieces that the lookup worksheet functions share: the match and
// search mode codes of XLOOKUP and XMATCH, the numeric order check, the bisection of the binary
// modes (also used by the VBA WorksheetFunction lookups), the linear search of XLOOKUP and XMATCH,
// and MATCH's exact scan. All of them work on values already evaluated; none reads cells.
#pragma once

#include "types/result.h"
#include "types/value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vorpane {

// The match_mode argument. Other integers are kept as they are and refused where a search meets them.
enum class LookupMatchMode : int32_t { Exact = 0, ExactOrNextSmaller = -1, ExactOrNextLarger = 1, Wildcard = 2 };
// The search_mode argument. Other integers are kept as they are.
enum class LookupSearchMode : int32_t { FirstToLast = 1, LastToFirst = -1, BinaryAscending = 2, BinaryDescending = -2 };

inline constexpr char kMsgCompareNaN[] = "Cannot compare NaN values";

// The number of a key for the approximate scans, without building a message for the numeric
// kinds; nothing when it does not convert.
std::optional<double> lookup_key_number(const Value& v);

// A mode argument as a 32-bit integer: the value must convert to a finite whole number within the
// 32-bit signed range; nothing otherwise. The code itself is not range-checked.
std::optional<int32_t> lookup_mode_from_value(const Value& v);

// Whether the values are in ascending (descending) numeric order; equal neighbours pass. Stops at
// the first pair that decides; a conversion failure or a NaN met before that is a message.
Result<bool> lookup_values_are_sorted(std::span<const Value> values, bool ascending);

// Bisection over values in numeric order (checked by the caller). The element and then the lookup
// value are converted at every step. Match mode 0 wants an equal element, -1 and 1 the exact or
// next smaller / larger one; any other mode fails with "{name}: unsupported match_mode {}" once the
// bisection has run (never over an empty list).
Result<std::optional<size_t>> lookup_binary_search(std::span<const Value> values, const Value& lookup, bool ascending,
                                                   int32_t match_mode, std::string_view function_name);

// The linear search of XLOOKUP and XMATCH (search mode 1 or -1). Exact and wildcard modes honour
// the direction; the approximate modes scan the whole list and prefer the front among equal best
// candidates.
Result<std::optional<size_t>> lookup_linear_search(std::span<const Value> values, const Value& lookup,
                                                   int32_t match_mode, int32_t search_mode,
                                                   std::string_view function_name);

// MATCH's exact scan: a lookup text holding *, ? or ~ matches text elements as a pattern (both
// upper-cased); every other pair compares with the loose equality.
std::optional<size_t> match_exact_position(std::span<const Value> values, const Value& lookup);

}  // namespace vorpane
