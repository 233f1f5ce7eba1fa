// Replace, Split and Join: the string builtins whose result can be far larger than their input.
// Each one works out the size of its result first (bytes of a text, elements of an array) and
// refuses it against the string and array budgets before building anything; without budgets, a
// result that cannot be had comes back as "Out of memory".
#include "vm/objects/builtin_families.h"

#include "types/unicode.h"
#include "types/vba_array.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/builtin_args.h"
#include "vm/vm_state.h"

#include "types/flat_map.h"

#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {
namespace {

constexpr char kMsgReplaceArity[] = "Replace requires at least 3 arguments";
constexpr char kMsgSplitArity[] = "Split requires at least 1 argument";
constexpr char kMsgJoinArity[] = "Join requires at least 1 argument";

constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// a + b, or kNoLimit when the sum overflows.
uint64_t add_sat(uint64_t a, uint64_t b) {
  uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? kNoLimit : sum;
}
uint64_t mul_sat(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? kNoLimit : product;
}

// Builds a result whose size was already checked; running out of memory on the way is a failure.
template <class Build>
Result<Value> build_result(Build&& build) {
  try {
    return build();
  } catch (const std::bad_alloc&) {
    return fail(kMsgOutOfMemory);
  } catch (const std::length_error&) {
    return fail(kMsgOutOfMemory);
  }
}

// A start, count or limit argument as a whole number, rounded as VBA rounds a Long (half to even).
// Below `lowest` it is refused; above the largest count it saturates.
Result<int64_t> text_list_whole_arg(const BuiltinCall& call, size_t i, int64_t lowest) {
  auto n = arg_number(call, i);
  if (!n) return fail(std::move(n.error()));
  const double rounded = std::nearbyint(*n);
  if (std::isnan(rounded) || rounded < static_cast<double>(lowest)) return fail(kMsgInvalidProcedureCall);
  if (rounded >= 9.2e18) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(rounded);
}

// Up to `limit` non-overlapping occurrences of `find` from the left (limit -1: all of them).
size_t count_occurrences(std::string_view text, std::string_view find, int64_t limit) {
  size_t count = 0;
  for (size_t at = text.find(find); at != std::string_view::npos && (limit < 0 || count < static_cast<uint64_t>(limit));
       at = text.find(find, at + find.size()))
    ++count;
  return count;
}

// Replace(text, find, replacement[, start[, count]]): the text from character `start` on (the
// characters before it are dropped), with the first `count` non-overlapping occurrences replaced
// from the left (-1, the default: all of them), case-sensitive. A start below 1 or a count below -1
// is refused. The compare argument is not read.
Result<Value> builtin_replace(VmState& state, BuiltinCall& call) {
  if (too_few(call, 3)) return fail(kMsgReplaceArity);
  int64_t start = 1;
  int64_t limit = -1;
  if (call.values.size() >= 4) {
    auto n = text_list_whole_arg(call, 3, 1);
    if (!n) return fail(std::move(n.error()));
    start = *n;
  }
  if (call.values.size() >= 5) {
    auto n = text_list_whole_arg(call, 4, -1);
    if (!n) return fail(std::move(n.error()));
    limit = *n;
  }
  const ArgText text_arg(call.values[0]);
  const ArgText find_arg(call.values[1]);
  const ArgText replacement_arg(call.values[2]);
  uint64_t skip = static_cast<uint64_t>(start - 1);
  const std::string_view text = text_arg.view().substr(utf8_skip(text_arg.view(), 0, skip));
  const std::string_view find = find_arg.view();
  const std::string_view replacement = replacement_arg.view();
  if (find.empty() || limit == 0) return Value::str(text);
  const size_t count = count_occurrences(text, find, limit);
  if (count == 0) return Value::str(text);
  // Every occurrence lies inside the text, so the bytes removed never exceed its length.
  const uint64_t bytes = add_sat(text.size() - count * find.size(), mul_sat(count, replacement.size()));
  if (auto ok = check_result_text_bytes(state, bytes); !ok) return fail(std::move(ok.error()));
  return build_result([&]() -> Result<Value> {
    std::string out;
    out.reserve(static_cast<size_t>(bytes));
    size_t from = 0;
    for (size_t done = 0; done < count; ++done) {
      const size_t at = text.find(find, from);
      out += text.substr(from, at - from);
      out += replacement;
      from = at + find.size();
    }
    out += text.substr(from);
    return Value::str(out);
  });
}

// Split(text[, delimiter[, limit]]): the pieces between non-overlapping occurrences of the
// delimiter (a space without one), at most `limit` of them (-1, the default: no limit), the last
// holding the rest of the text. An empty text, or a limit of 0, gives an empty array; an empty
// delimiter gives the whole text as the one piece. A limit below -1 is refused. The compare
// argument is not read.
Result<Value> builtin_split(VmState& state, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgSplitArity);
  int64_t limit = -1;
  if (call.values.size() >= 3) {
    auto n = text_list_whole_arg(call, 2, -1);
    if (!n) return fail(std::move(n.error()));
    limit = *n;
  }
  const ArgText text_arg(call.values[0]);
  const std::string_view text = text_arg.view();
  const std::string delimiter = call.values.size() >= 2 ? vba_value_to_text(call.values[1]) : std::string(" ");
  if (text.empty() || limit == 0) return Value::vba_array(vba_array_from_vec({}));
  // Each occurrence cut ends one piece, so the pieces are one more than the cuts.
  const uint64_t count = delimiter.empty() ? 1 : count_occurrences(text, delimiter, limit < 0 ? -1 : limit - 1) + 1;
  if (auto ok = check_result_elements(state, count); !ok) return fail(std::move(ok.error()));
  return build_result([&]() -> Result<Value> {
    std::vector<Value> pieces;
    pieces.reserve(static_cast<size_t>(count));
    size_t from = 0;
    while (pieces.size() + 1 < count) {
      const size_t at = text.find(delimiter, from);
      pieces.push_back(Value::str(text.substr(from, at - from)));
      from = at + delimiter.size();
    }
    pieces.push_back(Value::str(text.substr(from)));
    return Value::vba_array(vba_array_from_vec(std::move(pieces)));
  });
}

std::span<const Value> list_items(const Value& v) {
  if (v.is_array()) return v.as_array();
  return v.as_vba_array().elements;
}
bool is_list(const Value& v) { return v.is_array() || v.is_vba_array(); }

uint64_t scalar_text_length(const Value& v) { return v.is_str() ? v.as_str().size() : vba_value_to_text(v).size(); }

// The byte length of vba_value_to_text(v) without building it (saturating). Nested arrays are
// walked with an explicit stack, since they nest without limit, and an array block reached again
// (arrays share their storage when copied) is counted from its first walk, so the work stays
// proportional to the distinct values however long the text would be.
using MeasuredLists = FlatMap<const Value*, uint64_t>;  // by first element
uint64_t text_length(const Value& v, MeasuredLists& measured) {
  if (!is_list(v)) return scalar_text_length(v);
  if (auto it = measured.find(list_items(v).data()); it != measured.end() && !list_items(v).empty()) return it->second;
  struct Open {
    std::span<const Value> items;
    size_t next = 0;
    uint64_t total = 0;
  };
  std::vector<Open> stack{{list_items(v)}};
  uint64_t total = 0;
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next == top.items.size()) {
      const Open done = top;
      stack.pop_back();
      if (!done.items.empty()) measured.emplace(done.items.data(), done.total);
      uint64_t& into = stack.empty() ? total : stack.back().total;
      into = add_sat(into, done.total);
      continue;
    }
    if (top.next != 0) top.total = add_sat(top.total, 2);  // ", "
    const Value& item = top.items[top.next++];
    if (!is_list(item)) {
      top.total = add_sat(top.total, scalar_text_length(item));
      continue;
    }
    const std::span<const Value> inner = list_items(item);
    if (auto it = measured.find(inner.data()); it != measured.end() && !inner.empty()) {
      top.total = add_sat(top.total, it->second);
    } else {
      stack.push_back({inner});  // `top` is not used after this
    }
  }
  return total;
}

// Join(list[, delimiter]): the texts of an array's elements in storage order (or of the one
// value), joined with the delimiter (a space without one).
Result<Value> builtin_join(VmState& state, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgJoinArity);
  const Value& list = call.values[0];
  const std::span<const Value> items = is_list(list) ? list_items(list) : std::span<const Value>(&list, 1);
  const std::string delimiter = call.values.size() >= 2 ? vba_value_to_text(call.values[1]) : std::string(" ");
  uint64_t bytes = items.empty() ? 0 : mul_sat(items.size() - 1, delimiter.size());
  MeasuredLists measured;
  for (const Value& item : items) bytes = add_sat(bytes, text_length(item, measured));
  if (auto ok = check_result_text_bytes(state, bytes); !ok) return fail(std::move(ok.error()));
  return build_result([&]() -> Result<Value> {
    std::string out;
    out.reserve(static_cast<size_t>(bytes));
    for (size_t i = 0; i < items.size(); ++i) {
      if (i != 0) out += delimiter;
      if (items[i].is_str()) {
        out += items[i].as_str();
      } else {
        out += vba_value_to_text(items[i]);
      }
    }
    return Value::str(out);
  });
}

constexpr std::array<BuiltinEntry, 3> kTextLists = {{
    {"replace", builtin_replace},
    {"split", builtin_split},
    {"join", builtin_join},
}};

}  // namespace

std::span<const BuiltinEntry> text_list_builtins() { return kTextLists; }

}  // namespace vorpane
