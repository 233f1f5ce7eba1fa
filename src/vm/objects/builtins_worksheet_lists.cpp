// The WorksheetFunction members that search or join lists: CountIf, SumIf, Match, Index, XMatch,
// XLookup and TextJoin. Their criteria are the runtime's own (comparison operators and plain text, no
// wildcards), not those of the formula evaluator's functions of the same names.
#include "formula/criteria.h"
#include "formula/functions/lookup_search.h"
#include "types/unicode_case.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_number_rules.h"
#include "vm/engine/vba_operators.h"
#include "vm/objects/builtin_args.h"
#include "vm/objects/builtin_families.h"
#include "vm/objects/worksheet_function_args.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {
namespace {

// Worksheet functions match texts without case, and never a number with a text or a Boolean with
// a number (VBA's = would: 1 = "1", True = -1).
bool wsf_values_equal(const Value& a, const Value& b) {
  if (!a.is_empty() && !b.is_empty() && (a.is_str() != b.is_str() || a.is_boolean() != b.is_boolean())) return false;
  return vba_values_equal(a, b, kCompareText);
}

// One argument flattened: an array's elements in storage order, any other value itself.
std::vector<Value> flatten_value(const Value& v) {
  if (v.is_array()) return v.as_array();
  if (v.is_vba_array()) return v.as_vba_array().elements;
  return {v};
}

std::string_view trim_space(std::string_view t) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const size_t first = t.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return t.substr(first, t.find_last_not_of(kSpace) - first + 1);
}

// Whether the element satisfies the criterion: a non-text criterion by equality; a text one by a
// leading comparison operator against a number, "<>" against a text, or else by its whole text in
// any letter case.
bool wsf_criterion_matches(const Value& element, const Value& criterion) {
  if (!criterion.is_str()) return wsf_values_equal(element, criterion);
  const std::string_view t = trim_space(criterion.as_str());
  std::string_view op;
  if (t.size() >= 2 && (t.starts_with(">=") || t.starts_with("<=") || t.starts_with("<>"))) {
    op = t.substr(0, 2);
  } else if (!t.empty() && (t.front() == '<' || t.front() == '>')) {
    op = t.substr(0, 1);
  }
  if (!op.empty()) {
    const std::string_view operand = t.substr(op.size());
    if (auto c = vba_value_to_number(Value::str(std::string(operand)))) {
      auto x = vba_value_to_number(element);
      if (!x) return false;
      if (op == ">=") return *x >= *c;
      if (op == "<=") return *x <= *c;
      if (op == "<") return *x < *c;
      if (op == ">") return *x > *c;
      return *x != *c || std::isnan(*x);
    }
    if (op == "<>") return unicode_to_lower(vba_value_to_text(element)) != unicode_to_lower(operand);
  }
  return unicode_to_lower(vba_value_to_text(element)) == unicode_to_lower(t);
}

Result<Value> wsf_count_if(VmState&, BuiltinCall& call) {
  if (too_few(call, 2)) return fail("WorksheetFunction.CountIf requires 2 arguments");
  int64_t n = 0;
  for (const Value& e : flatten_value(call.values[0])) n += wsf_criterion_matches(e, call.values[1]) ? 1 : 0;
  return Value::integer(n);
}

Result<Value> wsf_sum_if(VmState&, BuiltinCall& call) {
  if (too_few(call, 2)) return fail("WorksheetFunction.SumIf requires at least 2 arguments");
  const std::vector<Value> criteria = flatten_value(call.values[0]);
  const std::vector<Value> sums = call.values.size() >= 3 ? flatten_value(call.values[2]) : criteria;
  double sum = -0.0;
  for (size_t i = 0; i < criteria.size() && i < sums.size(); ++i) {
    if (!wsf_criterion_matches(criteria[i], call.values[1])) continue;
    const Value& v = sums[i];
    if (v.is_boolean()) {
      sum += v.as_boolean() ? 1.0 : 0.0;
    } else if (auto x = vba_value_to_number(v)) {
      sum += *x;
    }
  }
  return vba_number_result(sum);
}

Result<Value> wsf_match(VmState&, BuiltinCall& call) {
  if (too_few(call, 2)) return fail("Match: requires at least 2 arguments");
  const std::vector<Value> list = flatten_value(call.values[1]);
  for (size_t i = 0; i < list.size(); ++i) {
    if (wsf_values_equal(list[i], call.values[0])) return Value::integer(static_cast<int64_t>(i) + 1);
  }
  return Value::error(ErrorCode::NA);
}

Result<Value> wsf_index(VmState&, BuiltinCall& call) {
  if (too_few(call, 2)) return fail("Index: requires at least 2 arguments");
  auto n = scalar_arg(call, 1);
  if (!n) return fail(std::move(n.error()));
  const uint64_t position = saturating_count(*n);
  const std::vector<Value> list = flatten_value(call.values[0]);
  const uint64_t at = position == 0 ? 0 : position - 1;
  if (at >= list.size()) return Value::error(ErrorCode::Ref);
  return list[at];
}

// The length of the joined text is known before it is built, so an over-long join is refused by
// the string budget (or as "Out of memory" without one) instead of being attempted.
Result<Value> wsf_text_join(VmState& state, BuiltinCall& call) {
  if (too_few(call, 3)) return fail("WorksheetFunction.TextJoin requires at least 3 arguments");
  const std::string delimiter = vba_value_to_text(call.values[0]);
  const bool ignore_empty = vba_value_is_truthy(call.values[1]);
  try {
    std::vector<std::string> texts;
    for_each_flattened(
        call,
        [&](const Value& v) {
          std::string text = vba_value_to_text(v);
          if (!(ignore_empty && text.empty())) texts.push_back(std::move(text));
        },
        2);
    uint64_t bytes = 0;
    for (const std::string& t : texts) bytes += t.size();
    if (!texts.empty()) bytes += static_cast<uint64_t>(texts.size() - 1) * delimiter.size();
    if (auto ok = check_result_text_bytes(state, bytes); !ok) return fail(std::move(ok.error()));
    std::string out;
    out.reserve(static_cast<size_t>(bytes));
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i != 0) out += delimiter;
      out += texts[i];
    }
    return Value::str(out);
  } catch (const std::bad_alloc&) {
    return fail("Out of memory");
  } catch (const std::length_error&) {
    return fail("Out of memory");
  }
}

// XMatch and XLookup's shared search: the match mode (0 exact, 2 wildcard) and search mode (1 and
// -1 linear from the front or the back, 2 and -2 bisection over an ascending or descending list)
// read from the arguments at `modes` and after; the found position from 0, or none.
Result<std::optional<size_t>> x_search(const BuiltinCall& call, size_t modes, const std::vector<Value>& list,
                                        std::string_view member) {
  double match_mode = 0;
  double search_mode = 1;
  if (call.values.size() > modes) {
    auto m = scalar_arg(call, modes);
    if (!m) return fail(std::move(m.error()));
    match_mode = *m;
  }
  if (call.values.size() > modes + 1) {
    auto m = scalar_arg(call, modes + 1);
    if (!m) return fail(std::move(m.error()));
    search_mode = *m;
  }
  const bool wildcard = match_mode == 2;
  if ((match_mode != 0 && !wildcard) ||
      (search_mode != 1 && search_mode != -1 && search_mode != 2 && search_mode != -2)) {
    return fail(fmt::format("WorksheetFunction.{} supports exact/wildcard match and search_mode 1/-1/2/-2", member));
  }
  const Value& lookup = call.values[0];
  if (search_mode == 2 || search_mode == -2) {
    if (wildcard) return fail(fmt::format("WorksheetFunction.{} wildcard match is incompatible with binary search", member));
    return lookup_binary_search(list, lookup, search_mode == 2, 0, fmt::format("WorksheetFunction.{}", member));
  }
  const std::string pattern = wildcard ? vba_value_to_text(lookup) : std::string();
  auto matches = [&](const Value& e) {
    return wildcard ? wildcard_match(vba_value_to_text(e), pattern) : wsf_values_equal(e, lookup);
  };
  if (search_mode == 1) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (matches(list[i])) return std::optional<size_t>(i);
    }
  } else {
    for (size_t i = list.size(); i-- > 0;) {
      if (matches(list[i])) return std::optional<size_t>(i);
    }
  }
  return std::optional<size_t>();
}

Result<Value> wsf_xmatch(VmState&, BuiltinCall& call) {
  if (call.values.size() < 2 || call.values.size() > 4) {
    return fail("WorksheetFunction.XMatch requires 2 to 4 arguments");
  }
  const std::vector<Value> list = flatten_value(call.values[1]);
  auto found = x_search(call, 2, list, "XMatch");
  if (!found) return fail(std::move(found.error()));
  if (!*found) return Value::error(ErrorCode::NA);
  return Value::integer(static_cast<int64_t>(**found) + 1);
}

Result<Value> wsf_xlookup(VmState&, BuiltinCall& call) {
  if (call.values.size() < 3 || call.values.size() > 6) {
    return fail("WorksheetFunction.XLookup requires 3 to 6 arguments");
  }
  const std::vector<Value> lookups = flatten_value(call.values[1]);
  const std::vector<Value> returns = flatten_value(call.values[2]);
  if (lookups.size() != returns.size()) return fail("WorksheetFunction.XLookup lookup and return arrays differ in size");
  auto found = x_search(call, 4, lookups, "XLookup");
  if (!found) return fail(std::move(found.error()));
  if (*found) return returns[**found];
  if (call.values.size() >= 4) return call.values[3];
  return Value::error(ErrorCode::NA);
}

constexpr std::array<BuiltinEntry, 7> kWorksheetLists = {{
    {"countif", wsf_count_if},
    {"sumif", wsf_sum_if},
    {"match", wsf_match},
    {"index", wsf_index},
    {"textjoin", wsf_text_join},
    {"xmatch", wsf_xmatch},
    {"xlookup", wsf_xlookup},
}};

}  // namespace

std::span<const BuiltinEntry> worksheet_list_members() { return kWorksheetLists; }

}  // namespace vorpane
