// The matching and searching pieces that the lookup worksheet functions share: the match and
// search mode codes of XLOOKUP and XMATCH, Excel's approximate search behind the binary modes and
// the approximate matches (also used by the VBA WorksheetFunction lookups), the linear search of XLOOKUP and XMATCH,
// and MATCH's exact scan. All of them work on values already evaluated; none reads cells. The
// linear scans also come as templates over values handed out one at a time (a range read where it
// lies), so that a lookup into a column copies nothing.
#pragma once

#include "formula/arg_collect.h"
#include "formula/criteria.h"
#include "formula/value_order.h"
#include "types/ascii.h"
#include "types/coercion.h"
#include "types/result.h"
#include "types/unicode_case.h"
#include "types/value.h"
#include "types/work_meter.h"
#include "workbook/cell_grid.h"
#include "workbook/sheet_cells.h"

#include <algorithm>
#include <compare>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace vorpane {

// The match_mode argument. Other integers are kept as they are and refused where a search meets them.
enum class LookupMatchMode : int32_t { Exact = 0, ExactOrNextSmaller = -1, ExactOrNextLarger = 1, Wildcard = 2 };
// The search_mode argument. Other integers are kept as they are.
enum class LookupSearchMode : int32_t { FirstToLast = 1, LastToFirst = -1, BinaryAscending = 2, BinaryDescending = -2 };

// A mode argument as a 32-bit integer: the value must convert to a finite whole number within the
// 32-bit signed range; nothing otherwise. The code itself is not range-checked.
std::optional<int32_t> lookup_mode_from_value(const Value& v);

// The binary search of XLOOKUP and XMATCH (search mode 2, or -2 with `ascending` false) over
// values handed in as they are: probe_search below, with no check that they are sorted. Match mode
// 0 wants a key equal to the lookup value (the first of equal keys the search meets), -1 and 1 the
// exact or next smaller / larger key; any other mode fails with "{name}: unsupported match_mode {}".
// Keys of another kind than the lookup value's are passed over, so a text is found among texts and
// a lookup value without a kind (a blank or an error) finds nothing.
Result<std::optional<size_t>> lookup_binary_search(std::span<const Value> values, const Value& lookup, bool ascending,
                                                   int32_t match_mode, std::string_view function_name);

// The linear search of XLOOKUP and XMATCH (search mode 1 or -1). Exact and wildcard modes honour
// the direction; the approximate modes scan the whole list and prefer the front among equal best
// candidates.
Result<std::optional<size_t>> lookup_linear_search(std::span<const Value> values, const Value& lookup,
                                                   int32_t match_mode, int32_t search_mode,
                                                   std::string_view function_name);

// The exact scans of MATCH, VLOOKUP and HLOOKUP: a lookup text holding * or ? matches text
// elements as a pattern (~ making the next character literal), ignoring case; every other pair
// compares with the loose equality.
std::optional<size_t> match_exact_position(std::span<const Value> values, const Value& lookup);

// The pattern of a lookup text holding * or ?, upper-cased for wildcard_match_upper; nothing for
// any other lookup value, which is looked up as it is (as a criterion is).
std::optional<std::string> lookup_wildcard_pattern(const Value& lookup);

// ---- Approximate matching

// The approximate lookups order a key against the lookup value only when both are of one kind:
// numbers (dates among them), texts (ignoring case) or logicals. Blanks, errors and keys of another
// kind (a header text atop a column of numbers) are passed over.
enum class LookupKind : uint8_t { None, Number, Text, Logical };

inline LookupKind lookup_kind(const Value& v) {
  switch (v.tag()) {
    case ValueTag::Integer:
    case ValueTag::Float:
    case ValueTag::Date:
      return LookupKind::Number;
    case ValueTag::Str:
      return LookupKind::Text;
    case ValueTag::Boolean:
      return LookupKind::Logical;
    default:
      return LookupKind::None;
  }
}

// The order of an element against the lookup value of kind `kind`; unordered when the element is of
// another kind (or either is NaN).
inline std::partial_ordering lookup_order(const Value& element, const Value& lookup, LookupKind kind) {
  if (kind == LookupKind::Number) {
    const auto number = [](const Value& v) {
      return v.is_integer() ? static_cast<double>(v.as_integer())
                            : v.is_float() ? v.as_float() : static_cast<double>(v.as_date());
    };
    if (lookup_kind(element) != LookupKind::Number) return std::partial_ordering::unordered;
    return number(element) <=> number(lookup);
  }
  if (kind == LookupKind::None || lookup_kind(element) != kind) return std::partial_ordering::unordered;
  return compare_operator_operands(element, lookup);
}

// The keys of an approximate lookup: a list of values, or a line of cells (down a column or along
// a row) read where they lie. A run of absent cells is passed over a storage block at a time.
class LookupKeyLine {
 public:
  explicit LookupKeyLine(std::span<const Value> values) : values_(values), count_(values.size()) {}
  // `count` cells from (row, col) downward, or rightward with `along_row`.
  LookupKeyLine(const SheetCells& cells, uint32_t row, uint32_t col, bool along_row, uint64_t count)
      : cells_(&cells), row_(row), col_(col), along_row_(along_row), count_(count) {}
  // A range of one row or one column (a single cell counts as a column).
  LookupKeyLine(const SheetCells& cells, const RangeRect& line)
      : LookupKeyLine(cells, line.first_row, line.first_col, line.rows() == 1 && line.cols() > 1,
                      line.rows() == 1 ? line.cols() : line.rows()) {}

  [[nodiscard]] uint64_t size() const { return count_; }
  // The value at position i, nullptr for an absent cell.
  [[nodiscard]] const Value* at(uint64_t i) const {
    if (cells_ == nullptr) return &values_[i];
    return along_row_ ? cells_->find_value(row_, static_cast<uint32_t>(col_ + i))
                      : cells_->find_value(static_cast<uint32_t>(row_ + i), col_);
  }
  // For an absent cell at i: the lowest position, not below lo, from which the cells up to i are
  // all absent as far as one storage block shows (i itself when its block is stored). Never above
  // i, so a walk down a line always moves.
  [[nodiscard]] uint64_t absent_run_start(uint64_t i, uint64_t lo) const {
    if (cells_ == nullptr) return i;
    const uint32_t row = along_row_ ? row_ : static_cast<uint32_t>(row_ + i);
    const uint32_t col = along_row_ ? static_cast<uint32_t>(col_ + i) : col_;
    const uint32_t along = along_row_ ? col : row;
    if (along == 0 || cells_->block(cell_grid::block_key(row, col)) != nullptr) return i;
    const uint64_t block_first = uint64_t{(along - 1u) & ~(cell_grid::kSide - 1u)} + 1u;
    const uint64_t line_first = along_row_ ? col_ : row_;
    const uint64_t first = block_first <= line_first ? 0 : block_first - line_first;
    return std::min(std::max(first, lo), i);
  }

 private:
  std::span<const Value> values_;
  const SheetCells* cells_ = nullptr;
  uint32_t row_ = 0;
  uint32_t col_ = 0;
  bool along_row_ = false;
  uint64_t count_ = 0;
};

// Excel's approximate search, which every approximate and binary lookup shares. A bisection over
// the whole line with inclusive bounds lo and hi (0 and the last position at first) that probes at
// mid = (lo + hi) / 2 rounded down. A key of another kind than the lookup value's (a text among
// numbers, a logical, a blank, an error) cannot be compared: the probe moves from mid toward lo to
// the nearest key of the lookup's kind, and when lo..mid holds none, the search goes on above mid
// (lo = mid + 1). A compared key below the lookup value (above it with descending keys), or equal
// to it with `right_when_equal`, sends the search right (lo = mid + 1); any other sends it left, to
// before the probe (hi = probe - 1). The search ends when the bounds cross; it never checks that
// the keys are sorted, so over keys out of order the answer is wherever this walk ends, as in
// Excel. Nothing is found for a lookup value without a kind.
struct ProbeSearch {
  std::optional<uint64_t> last_right;  // the last probe that sent the search right
  std::optional<uint64_t> last_left;   // the last probe that sent it left
};
ProbeSearch probe_search(const LookupKeyLine& keys, const Value& lookup, bool right_when_equal, bool ascending);

// The approximate match of MATCH (1 and -1), LOOKUP, VLOOKUP and HLOOKUP: the last probe whose key
// is at most (descending: at least) the lookup value. Over sorted keys that is the last of a run of
// equal keys, or the last key below the lookup value.
std::optional<uint64_t> approximate_bisect(const LookupKeyLine& keys, const Value& lookup, bool ascending);

// formula_values_equal(element, lookup) with the lookup's kind looked at once: integers, numbers
// and texts, the keys of nearly every lookup, are compared inline.
class LookupEquality {
 public:
  explicit LookupEquality(const Value& lookup)
      : lookup_(lookup), text_(lookup.is_str() ? ShortTextKey::make(lookup.as_str()) : std::nullopt) {}
  [[nodiscard]] bool operator()(const Value& element) const {
    switch (lookup_.tag()) {
      case ValueTag::Integer: {
        const int64_t key = lookup_.as_integer();
        if (element.is_integer()) return element.as_integer() == key;
        if (element.is_float()) return element.as_float() == static_cast<double>(key);
        return element.is_date() && element.as_date() == key;
      }
      case ValueTag::Float: {
        const double key = lookup_.as_float();
        if (element.is_float()) return element.as_float() == key;
        return element.is_integer() && static_cast<double>(element.as_integer()) == key;
      }
      case ValueTag::Str:
        return element.is_str() && ascii_iequals(element.as_str(), lookup_.as_str());
      default:
        return formula_values_equal(element, lookup_);
    }
  }

  // Bit k set where window_at(v, k) equals the lookup (n at most 64; v a list of pointers or a run
  // of values): the same test with the key's kind decided once for the window, a short text key
  // compared on the values' raw bytes.
  // Its loops start on a cache line: where they fall otherwise shifts with unrelated code, and
  // a short loop straddling three lines instead of two costs a lookup over a long column a
  // fifth of its time.
  template <class Window>
  [[nodiscard]] [[gnu::optimize("align-loops=64")]] uint64_t window(Window v, size_t n) const {
    using criterion_detail::window_bits;
    using criterion_detail::window_mask;
    switch (lookup_.tag()) {
      case ValueTag::Integer: {
        const int64_t key = lookup_.as_integer();
        const auto number = static_cast<double>(key);
        // An equal value's payload is the key's bits, the number's bits or (for key 0) those of
        // -0.0; only payloads among those get the full test, so most values cost one load and
        // three compares.
        uint64_t number_bits = 0;
        std::memcpy(&number_bits, &number, sizeof(number_bits));
        const auto key_bits = static_cast<uint64_t>(key);
        const auto scan = [&](uint64_t zero_bits, auto has_zero) {
          uint64_t out = 0;
          for (size_t k = 0; k < n; ++k) {
            const Value& x = criterion_detail::window_at(v, k);
            const auto p = static_cast<uint64_t>(x.as_integer());
            if (p != key_bits && p != number_bits && (!has_zero || p != zero_bits)) continue;
            const bool hit = x.is_integer() || x.is_date() ? x.as_integer() == key : x.is_float() && x.as_float() == number;
            if (hit) out |= uint64_t{1} << k;
          }
          return out;
        };
        return key == 0 ? scan(uint64_t{1} << 63, std::true_type{}) : scan(0, std::false_type{});
      }
      case ValueTag::Str:
        if (text_) {
          return window_bits(v, n, window_mask(n), [&](const Value& x) {
            const Value::RawBytes raw = x.raw_bytes();
            return text_->may_equal(raw) && text_->equals(raw);
          });
        }
        break;
      default:
        break;
    }
    return window_bits(v, n, window_mask(n), *this);
  }

 private:
  const Value& lookup_;
  std::optional<ShortTextKey> text_;
};

// The first position below `count` (or, with `last`, the last one) where window(values, n) sets a
// bit, reading `reader` (a RectCursor or an ArgValues::Reader) 64 values at a time; `window` takes
// either a list of pointers or a run of values (see window_at). Charges the work meter per window;
// nothing when nothing matches or the meter stopped the scan.
template <class Reader, class WindowTest>
std::optional<uint64_t> find_in_windows(Reader& reader, uint64_t count, bool last, WindowTest&& window) {
  const Value* values[64];
  std::optional<uint64_t> found;
  for (uint64_t start = 0; start < count; start += 64) {
    const auto n = static_cast<size_t>(std::min<uint64_t>(64, count - start));
    if (work_must_stop(n * kWorkUnitsPerCell)) return std::nullopt;
    uint64_t hits = 0;
    if (const Value* run = reader.read_run(n)) {
      hits = window(run, n);
    } else {
      reader.read(values, n);
      hits = window(static_cast<const Value* const*>(values), n);
    }
    if (hits == 0) continue;
    if (!last) return start + static_cast<uint64_t>(std::countr_zero(hits));
    found = start + 63 - static_cast<uint64_t>(std::countl_zero(hits));
  }
  return found;
}

// The scans below take `each`, called as each(f): it calls f(position, const Value&) for the
// values in order until f returns false.

// match_exact_position over values handed out one at a time.
template <class Each>
std::optional<size_t> match_exact_position_in(Each&& each, const Value& lookup) {
  std::optional<size_t> found;
  if (const auto pattern = lookup_wildcard_pattern(lookup)) {
    each([&](uint64_t i, const Value& v) {
      const bool hit = v.is_str() && wildcard_match_upper(v.as_str(), *pattern);
      if (hit) found = static_cast<size_t>(i);
      return !hit;
    });
    return found;
  }
  const LookupEquality equal(lookup);
  each([&](uint64_t i, const Value& v) {
    if (!equal(v)) return true;
    found = static_cast<size_t>(i);
    return false;
  });
  return found;
}

// The number of a key for the approximate scans, without building a message for the numeric
// kinds; nothing when it does not convert.
std::optional<double> lookup_key_number(const Value& v);
std::string unsupported_match_mode_message(std::string_view name, int32_t mode);

// lookup_linear_search over `count` values handed out one at a time, front to back: a search from
// the last value keeps the last match instead of stopping at the first.
template <class Each>
Result<std::optional<size_t>> lookup_linear_search_in(Each&& each, const Value& lookup, int32_t match_mode,
                                                      int32_t search_mode, std::string_view function_name) {
  const bool from_last = search_mode == -1;
  std::optional<size_t> found;
  const auto scan_for = [&](auto&& hit) {
    each([&](uint64_t i, const Value& v) {
      if (!hit(v)) return true;
      found = static_cast<size_t>(i);
      return from_last;
    });
  };
  switch (match_mode) {
    case static_cast<int32_t>(LookupMatchMode::Exact):
      scan_for(LookupEquality(lookup));
      return found;
    case static_cast<int32_t>(LookupMatchMode::Wildcard): {
      const std::string pattern = unicode_to_upper(formula_value_to_text(lookup));
      std::string scratch;
      scan_for([&](const Value& v) {
        if (v.is_str()) return wildcard_match_upper(v.as_str(), pattern);
        scratch = formula_value_to_text(v);
        return wildcard_match_upper(scratch, pattern);
      });
      return found;
    }
    case static_cast<int32_t>(LookupMatchMode::ExactOrNextSmaller):
    case static_cast<int32_t>(LookupMatchMode::ExactOrNextLarger): {
      const LookupKind kind = lookup_kind(lookup);
      const bool smaller = match_mode == static_cast<int32_t>(LookupMatchMode::ExactOrNextSmaller);
      std::optional<Value> best;
      // Front to back whatever the direction; a strictly better candidate replaces the kept one, so
      // the front wins among equal ones. Keys of another kind than the lookup value's (and NaN)
      // are never candidates.
      each([&](uint64_t i, const Value& v) {
        const std::partial_ordering to_lookup = lookup_order(v, lookup, kind);
        const bool candidate = smaller ? to_lookup <= 0 : to_lookup >= 0;
        if (!candidate) return true;
        if (best) {
          const std::partial_ordering to_best = lookup_order(v, *best, kind);
          if (!(smaller ? to_best > 0 : to_best < 0)) return true;
        }
        found = static_cast<size_t>(i);
        best = v;
        return true;
      });
      return found;
    }
    default:
      return fail(unsupported_match_mode_message(function_name, match_mode));
  }
}

// Hands out the values of a list, for the templates above.
inline auto each_of(std::span<const Value> values) {
  return [values](auto&& f) {
    for (size_t i = 0; i < values.size(); ++i) {
      if (!f(uint64_t{i}, values[i])) return false;
    }
    return true;
  };
}

}  // namespace vorpane
