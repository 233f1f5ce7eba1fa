#include "formula/value_order.h"

#include "types/coercion.h"

#include "types/flat_map.h"
#include "types/unicode.h"
#include "types/unicode_case.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

namespace vorpane {
namespace {

std::weak_ordering to_weak(std::strong_ordering o) {
  if (o < 0) return std::weak_ordering::less;
  if (o > 0) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

template <class N>
std::weak_ordering compare_numbers(N a, N b) {
  if (a < b) return std::weak_ordering::less;
  if (b < a) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

std::weak_ordering compare_bytes(std::string_view a, std::string_view b) { return to_weak(a <=> b); }

unsigned char ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

namespace {

// The kinds of the sort order, in order.
int sort_order_kind(const Value& v) {
  switch (v.tag()) {
    case ValueTag::Integer:
    case ValueTag::Float:
    case ValueTag::Date:
      return 0;
    case ValueTag::Str:
      return 1;
    case ValueTag::Boolean:
      return 2;
    case ValueTag::Empty:
    case ValueTag::Null:
      return 4;
    default:
      return 3;
  }
}

double sort_order_number(const Value& v) {
  if (v.is_integer()) return static_cast<double>(v.as_integer());
  if (v.is_date()) return static_cast<double>(v.as_date());
  return v.as_float();
}

}  // namespace

std::weak_ordering compare_formula_values(const Value& a, const Value& b) {
  const int ka = sort_order_kind(a);
  const int kb = sort_order_kind(b);
  if (ka != kb) return ka < kb ? std::weak_ordering::less : std::weak_ordering::greater;
  switch (ka) {
    case 0:
      if (a.is_integer() && b.is_integer()) return compare_numbers(a.as_integer(), b.as_integer());
      return compare_numbers(sort_order_number(a), sort_order_number(b));
    case 1:
      return compare_texts_ignoring_case(a.as_str(), b.as_str());
    case 2:
      return compare_numbers(static_cast<int>(a.as_boolean()), static_cast<int>(b.as_boolean()));
    default:
      return std::weak_ordering::equivalent;
  }
}

std::weak_ordering compare_sort_values(const Value& a, const Value& b, int64_t direction) {
  const bool a_blank = a.is_empty() || a.is_null();
  const bool b_blank = b.is_empty() || b.is_null();
  if (a_blank || b_blank) {
    if (a_blank == b_blank) return std::weak_ordering::equivalent;
    return a_blank ? std::weak_ordering::greater : std::weak_ordering::less;
  }
  return apply_sort_direction(compare_formula_values(a, b), direction);
}

std::weak_ordering apply_sort_direction(std::weak_ordering order, int64_t direction) {
  if (direction >= 0) return order;
  if (order < 0) return std::weak_ordering::greater;
  if (order > 0) return std::weak_ordering::less;
  return order;
}

std::weak_ordering compare_sort_keys(std::span<const Value> a, std::span<const Value> b,
                                     std::span<const int64_t> directions) {
  const size_t keys = std::min({a.size(), b.size(), directions.size()});
  for (size_t i = 0; i < keys; ++i) {
    const std::weak_ordering r = compare_sort_values(a[i], b[i], directions[i]);
    if (r != 0) return r;
  }
  return std::weak_ordering::equivalent;
}

std::optional<uint64_t> formula_value_equality_hash(const Value& v) {
  constexpr uint64_t kNumber = 0x9e3779b97f4a7c15ULL;
  switch (v.tag()) {
    case ValueTag::Integer:
    case ValueTag::Float:
    case ValueTag::Date: {
      double d = v.is_float() ? v.as_float() : static_cast<double>(v.is_integer() ? v.as_integer() : v.as_date());
      if (std::isnan(d)) return std::nullopt;
      if (d == 0) d = 0;  // -0.0 equals 0
      return std::bit_cast<uint64_t>(d) ^ kNumber;
    }
    case ValueTag::Str: {
      uint64_t h = 1469598103934665603ULL;
      for (unsigned char c : v.as_str()) h = (h ^ ascii_lower(c)) * 1099511628211ULL;
      return h;
    }
    case ValueTag::Boolean:
      return v.as_boolean() ? 1 : 2;
    case ValueTag::Empty:
      return 3;
    default:
      return std::nullopt;  // equal to nothing
  }
}

std::vector<Value> unique_values_in_order(std::span<const Value> values, bool exactly_once) {
  // Values that can equal each other share a hash. Equality is not transitive across the number
  // kinds (Integers and Dates compare exactly among themselves, with a Float through a double, so
  // two integers beyond 2^53 can both equal one Float), so each hash chains every kept value with
  // it, first kept first, and each newcomer is compared with all of them; a repeat counts against
  // the first it equals. The chains are links between kept positions, not a list per hash: a
  // million distinct values make no million small allocations, and the map's growth stays short.
  constexpr size_t kNone = static_cast<size_t>(-1);
  struct HashChain {
    size_t first;
    size_t last;
  };
  FlatMap<uint64_t, HashChain> chains;
  std::vector<size_t> next_kept;  // per kept value: the next kept value of its hash
  std::vector<Value> out;
  std::vector<uint8_t> repeated;
  size_t asked_when_full = 0;  // the table's size when the meter was last asked before a growth
  bool stopped = false;
  for (const Value& v : values) {
    // A value is a cell's work, and so is every kept value it is compared with; a stopped meter
    // ends the walk, and the caller's evaluation fails with the stop.
    if (work_must_stop(kWorkUnitsPerCell)) [[unlikely]] break;
    const auto b = formula_value_equality_hash(v);
    if (b) {
      // A growth of the table moves every hash kept so far in one step, tenths of a second at
      // millions: once the table is full the meter is asked first (once), charged with the moves.
      if (chains.bytes_built_for_room(1) != 0 && chains.size() != asked_when_full) [[unlikely]] {
        asked_when_full = chains.size();
        if (work_must_stop(chains.size() * kWorkUnitsPerCell)) break;
      }
      const auto [chain, fresh] = chains.try_emplace(*b, HashChain{out.size(), out.size()});
      if (!fresh) {
        size_t seen = kNone;
        for (size_t i = chain->second.first; i != kNone; i = next_kept[i]) {
          if ((stopped = work_must_stop(kWorkUnitsPerCell))) [[unlikely]] break;
          if (formula_values_equal(out[i], v)) {
            seen = i;
            break;
          }
        }
        if (stopped) [[unlikely]] break;
        if (seen != kNone) {
          repeated[seen] = 1;
          continue;
        }
        next_kept[chain->second.last] = out.size();
        chain->second.last = out.size();
      }
    }
    out.push_back(v);
    repeated.push_back(0);
    next_kept.push_back(kNone);
  }
  if (exactly_once) {
    size_t at = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      if (repeated[i] == 0) out[at++] = std::move(out[i]);
    }
    out.resize(at);
  }
  return out;
}

namespace {

// The kinds of compare_operator_operands in their order; a blank takes the other side's kind.
enum class OperandKind : uint8_t { Number, Text, Logical, Error, Container, Blank };

OperandKind operator_operand_kind(const Value& v) {
  switch (v.tag()) {
    case ValueTag::Integer:
    case ValueTag::Float:
    case ValueTag::Date:
      return OperandKind::Number;
    case ValueTag::Str:
      return OperandKind::Text;
    case ValueTag::Boolean:
      return OperandKind::Logical;
    case ValueTag::Error:
      return OperandKind::Error;
    case ValueTag::Empty:
    case ValueTag::Null:
      return OperandKind::Blank;
    case ValueTag::Array:
    case ValueTag::VbaArray:
    case ValueTag::Record:
      return OperandKind::Container;
  }
  return OperandKind::Container;
}

// A number operand, or 0 for a blank.
double operator_operand_number(const Value& v) {
  if (v.is_integer()) return static_cast<double>(v.as_integer());
  if (v.is_float()) return v.as_float();
  if (v.is_date()) return static_cast<double>(v.as_date());
  return 0;
}

char32_t lower_case_first_char(char32_t c) {
  char32_t mapped[3];
  return unicode_lower_char(c, mapped) == 0 ? c : mapped[0];
}

}  // namespace

std::partial_ordering compare_operator_operands(const Value& a, const Value& b) {
  OperandKind ka = operator_operand_kind(a);
  OperandKind kb = operator_operand_kind(b);
  if (ka == OperandKind::Blank && kb == OperandKind::Blank) return std::partial_ordering::equivalent;
  if (ka == OperandKind::Blank) ka = kb;
  if (kb == OperandKind::Blank) kb = ka;
  if (ka != kb) return ka < kb ? std::partial_ordering::less : std::partial_ordering::greater;
  switch (ka) {
    case OperandKind::Number:
      return operator_operand_number(a) <=> operator_operand_number(b);
    case OperandKind::Text:
      return compare_texts_ignoring_case(a.is_str() ? a.as_str() : std::string_view(),
                                         b.is_str() ? b.as_str() : std::string_view());
    case OperandKind::Logical:
      return (a.is_boolean() && a.as_boolean()) <=> (b.is_boolean() && b.as_boolean());
    default:
      return std::partial_ordering::equivalent;
  }
}

std::weak_ordering compare_texts_ignoring_case(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[j]);
    char32_t cx;
    char32_t cy;
    if ((x | y) < 0x80) {  // both ASCII: no decoding
      cx = ascii_lower(x);
      cy = ascii_lower(y);
      ++i;
      ++j;
    } else {
      cx = lower_case_first_char(utf8_next(a, i));
      cy = lower_case_first_char(utf8_next(b, j));
    }
    if (cx != cy) return cx < cy ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  return compare_numbers(a.size() - i != 0, b.size() - j != 0);
}

std::weak_ordering compare_names_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = ascii_lower(static_cast<unsigned char>(a[i]));
    const unsigned char y = ascii_lower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  return compare_numbers(a.size(), b.size());
}

std::weak_ordering compare_cell_keys(const FormulaNode& a, const FormulaNode& b) {
  if (auto r = compare_bytes(a.sheet, b.sheet); r != 0) return r;
  if (auto r = compare_numbers(a.row, b.row); r != 0) return r;
  return compare_numbers(a.col, b.col);
}

std::weak_ordering compare_precedent_entries(const FormulaDependency& a, const FormulaDependency& b) {
  if (auto r = compare_names_ignoring_ascii_case(a.sheet, b.sheet); r != 0) return r;
  if (auto r = compare_numbers(a.row, b.row); r != 0) return r;
  if (auto r = compare_numbers(a.col, b.col); r != 0) return r;
  if (auto r = compare_names_ignoring_ascii_case(a.target_sheet, b.target_sheet); r != 0) return r;
  if (auto r = compare_bytes(a.target_kind, b.target_kind); r != 0) return r;
  if (auto r = compare_numbers(a.target_first_row, b.target_first_row); r != 0) return r;
  if (auto r = compare_numbers(a.target_first_col, b.target_first_col); r != 0) return r;
  if (auto r = compare_numbers(a.target_last_row, b.target_last_row); r != 0) return r;
  return compare_numbers(a.target_last_col, b.target_last_col);
}

std::weak_ordering compare_input_candidates(const DependencyCandidate& a, const DependencyCandidate& b) {
  if (auto r = compare_output_candidates(a, b); r != 0) return r;
  return compare_bytes(a.kind, b.kind);
}

std::weak_ordering compare_output_candidates(const DependencyCandidate& a, const DependencyCandidate& b) {
  if (auto r = compare_names_ignoring_ascii_case(a.sheet, b.sheet); r != 0) return r;
  if (auto r = compare_numbers(a.row, b.row); r != 0) return r;
  return compare_numbers(a.col, b.col);
}

std::weak_ordering compare_diagnostics(const DependencyDiagnostic& a, const DependencyDiagnostic& b) {
  if (auto r = compare_names_ignoring_ascii_case(a.sheet, b.sheet); r != 0) return r;
  if (auto r = compare_numbers(a.row, b.row); r != 0) return r;
  if (auto r = compare_numbers(a.col, b.col); r != 0) return r;
  if (auto r = compare_bytes(a.kind, b.kind); r != 0) return r;
  return compare_bytes(a.detail, b.detail);
}

}  // namespace vorpane
