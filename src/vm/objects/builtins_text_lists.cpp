// Replace, Split, Join and Filter: the string builtins that cut texts into lists or join them, most
// of whose results can be far larger than their input.
// Each one works out the size of its result first (bytes of a text, elements of an array) and
// refuses it against the string and array budgets before building anything; without budgets, a
// result that cannot be had comes back as "Out of memory".
#include "vm/objects/builtin_families.h"

#include "types/unicode.h"
#include "types/vba_array.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/builtin_args.h"
#include "vm/objects/text_search.h"
#include "vm/vm_state.h"

#include "types/flat_map.h"
#include "types/work_meter.h"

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
constexpr char kMsgFilterArity[] = "Filter requires at least 2 arguments";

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

// How many of the first `limit` non-overlapping matches from the left there are (limit -1: all
// of them) and how many bytes they cover, counted before anything is built.
struct MatchCount {
  uint64_t count = 0;
  uint64_t bytes = 0;
};

// A text of millions of matches is millions of steps in one call: the run's work meter is charged
// every kMatchesPerCharge matches (each a search and a copy), so the call stops near the run's
// deadline and on cancellation.
constexpr uint64_t kMatchesPerCharge = 1024;
constexpr uint64_t kWorkPerMatch = 32;
bool match_work_must_stop(uint64_t matches) {
  return matches % kMatchesPerCharge == 0 && work_must_stop(kMatchesPerCharge * kWorkPerMatch);
}
Result<MatchCount> count_matches(std::string_view text, const TextSearcher& searcher, int64_t limit) {
  MatchCount total;
  size_t from = 0;
  while (limit < 0 || total.count < static_cast<uint64_t>(limit)) {
    auto match = searcher.find(text, from);
    if (!match) return fail(std::move(match.error()));
    if (!*match) break;
    ++total.count;
    total.bytes += (*match)->end - (*match)->begin;
    from = (*match)->end;
    if (match_work_must_stop(total.count)) return fail(work_stop_message());
  }
  return total;
}

// Replace(text, find, replacement[, start[, count[, compare]]]): the text from character `start`
// on (the characters before it are dropped), with the first `count` non-overlapping occurrences
// replaced from the left (-1, the default: all of them). A start below 1 or a count below -1 is
// refused. The compare argument defaults to binary.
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
  auto ignore_case = arg_ignore_case(state, call, 5, /*absent_follows_option=*/false);
  if (!ignore_case) return fail(std::move(ignore_case.error()));
  const ArgText text_arg(call.values[0]);
  const ArgText find_arg(call.values[1]);
  const ArgText replacement_arg(call.values[2]);
  uint64_t skip = static_cast<uint64_t>(start - 1);
  const std::string_view text = text_arg.view().substr(utf8_skip(text_arg.view(), 0, skip));
  const std::string_view find = find_arg.view();
  const std::string_view replacement = replacement_arg.view();
  if (find.empty() || limit == 0) return Value::str(text);
  const TextSearcher searcher(find, *ignore_case);
  auto counted = count_matches(text, searcher, limit);
  if (!counted) return fail(std::move(counted.error()));
  const MatchCount matches = *counted;
  if (matches.count == 0) return Value::str(text);
  // Every match lies inside the text, so the bytes removed never exceed its length.
  const uint64_t bytes = add_sat(text.size() - matches.bytes, mul_sat(matches.count, replacement.size()));
  if (auto ok = check_result_text_bytes(state, bytes); !ok) return fail(std::move(ok.error()));
  return build_result([&]() -> Result<Value> {
    std::string out;
    out.reserve(static_cast<size_t>(bytes));
    size_t from = 0;
    for (uint64_t done = 0; done < matches.count; ++done) {
      auto found = searcher.find(text, from);
      if (!found) return fail(std::move(found.error()));
      const TextMatch m = **found;
      out += text.substr(from, m.begin - from);
      out += replacement;
      from = m.end;
      if (match_work_must_stop(done + 1)) return fail(work_stop_message());
    }
    out += text.substr(from);
    return Value::str(out);
  });
}

// Split(text[, delimiter[, limit[, compare]]]): the pieces between non-overlapping occurrences of
// the delimiter (a space without one), at most `limit` of them (-1, the default: no limit), the
// last holding the rest of the text. An empty text, or a limit of 0, gives an empty array; an
// empty delimiter gives the whole text as the one piece. A limit below -1 is refused. The compare
// argument defaults to binary.
Result<Value> builtin_split(VmState& state, BuiltinCall& call) {
  if (too_few(call, 1)) return fail(kMsgSplitArity);
  int64_t limit = -1;
  if (call.values.size() >= 3) {
    auto n = text_list_whole_arg(call, 2, -1);
    if (!n) return fail(std::move(n.error()));
    limit = *n;
  }
  auto ignore_case = arg_ignore_case(state, call, 3, /*absent_follows_option=*/false);
  if (!ignore_case) return fail(std::move(ignore_case.error()));
  const ArgText text_arg(call.values[0]);
  const std::string_view text = text_arg.view();
  const std::string delimiter = call.values.size() >= 2 ? vba_value_to_text(call.values[1]) : std::string(" ");
  if (text.empty() || limit == 0) return Value::vba_array(vba_array_from_vec({}));
  // Each cut ends one piece, so the pieces are one more than the cuts. The cuts are counted before
  // any piece is built, against the array budget.
  const TextSearcher searcher(delimiter, *ignore_case);
  auto counted = delimiter.empty() ? Result<MatchCount>(MatchCount{})
                                   : count_matches(text, searcher, limit < 0 ? -1 : limit - 1);
  if (!counted) return fail(std::move(counted.error()));
  const uint64_t count = counted->count + 1;
  if (auto ok = check_result_elements(state, count); !ok) return fail(std::move(ok.error()));
  return build_result([&]() -> Result<Value> {
    std::vector<Value> pieces;
    pieces.reserve(static_cast<size_t>(count));
    size_t from = 0;
    while (pieces.size() + 1 < count) {
      auto found = searcher.find(text, from);
      if (!found) return fail(std::move(found.error()));
      const TextMatch cut = **found;
      pieces.push_back(Value::str(text.substr(from, cut.begin - from)));
      from = cut.end;
      if (match_work_must_stop(pieces.size())) return fail(work_stop_message());
    }
    pieces.push_back(Value::str(text.substr(from)));
    return Value::vba_array(vba_array_from_vec(std::move(pieces)));
  });
}

// Filter(list, match[, include[, compare]]): the texts of a one-dimensional array's elements that
// contain `match` (with include False: that do not), in order, as a new array from 0. A list that
// is not a one-dimensional array is a type mismatch; a Null list or match is an invalid use of
// Null. The compare argument defaults to binary.
Result<Value> builtin_filter(VmState& state, BuiltinCall& call) {
  if (too_few(call, 2)) return fail(kMsgFilterArity);
  const Value& list = call.values[0];
  if (list.is_null() || call.values[1].is_null()) return fail(kMsgInvalidUseOfNull);
  const bool one_dimension = list.is_vba_array() && list.as_vba_array().bounds.size() == 1;
  if (!one_dimension) return fail(kMsgTypeMismatch);
  bool include = true;
  if (call.values.size() >= 3) {
    auto truth = vba_value_to_boolean(call.values[2]);
    if (!truth) return fail(std::move(truth.error()));
    include = *truth;
  }
  auto ignore_case = arg_ignore_case(state, call, 3, /*absent_follows_option=*/false);
  if (!ignore_case) return fail(std::move(ignore_case.error()));
  const ArgText match(call.values[1]);
  const TextSearcher searcher(match.view(), *ignore_case);
  std::vector<Value> kept;
  for (const Value& item : list.as_vba_array().elements) {
    // Each element is work of its own, however short its text: a list of millions stops too.
    if (work_must_stop(kWorkUnitsPerCell)) return fail(work_stop_message());
    const ArgText text(item);
    bool found = match.view().empty();
    if (!found) {
      auto hit = searcher.find(text.view(), 0);
      if (!hit) return fail(std::move(hit.error()));
      found = hit->has_value();
    }
    // A text element is kept as it is (its bytes shared, not copied).
    if (found == include) kept.push_back(item.is_str() ? item : Value::str(text.view()));
  }
  return Value::vba_array(vba_array_from_vec(std::move(kept)));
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
  for (const Value& item : items) {
    if (work_must_stop(kWorkUnitsPerCell)) return fail(work_stop_message());
    bytes = add_sat(bytes, text_length(item, measured));
  }
  if (auto ok = check_result_text_bytes(state, bytes); !ok) return fail(std::move(ok.error()));
  return build_result([&]() -> Result<Value> {
    std::string out;
    out.reserve(static_cast<size_t>(bytes));
    for (size_t i = 0; i < items.size(); ++i) {
      const uint64_t copied = delimiter.size() + (items[i].is_str() ? items[i].as_str().size() : 0);
      if (work_must_stop(kWorkUnitsPerCell + copied)) return fail(work_stop_message());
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

constexpr std::array<BuiltinEntry, 4> kTextLists = {{
    {"replace", builtin_replace},
    {"split", builtin_split},
    {"join", builtin_join},
    {"filter", builtin_filter},
}};

}  // namespace

std::span<const BuiltinEntry> text_list_builtins() { return kTextLists; }

}  // namespace vorpane
