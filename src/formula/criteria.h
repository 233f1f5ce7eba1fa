// Criteria and wildcard matching: the condition argument of COUNTIF, SUMIFS, AVERAGEIFS, the *IFS
// functions and the criteria cells of the database functions ("5", "apple", ">=10", "<>x", "a*"),
// parsed once per call and tested against each candidate; and the wildcard matchers that MATCH,
// XLOOKUP, DGET, SEARCH and the VBA side share. Nothing here fails or reports a message.
#pragma once

#include "types/ascii.h"
#include "types/value.h"

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

enum class CriterionOp : uint8_t { Gt = 0, Ge = 1, Lt = 2, Le = 3, Ne = 4 };

struct Criterion {
  enum class Kind : uint8_t {
    Equals = 0,         // a criterion value that is not text: `value`
    EqualsNumber = 1,   // text without operator or wildcard that reads as a number: `value`
    EqualsText = 2,     // other text without operator or wildcard: `text`
    NotEqualsText = 3,  // "<>" and text that does not read as a number: `text` (after the "<>")
    Wildcard = 4,       // text without operator holding * or ?: `text`, upper-cased
    Compare = 5,        // an operator and a number (NaN when the rest does not read as one)
  };
  Kind kind = Kind::Equals;
  Value value;
  std::string text;
  CriterionOp op = CriterionOp::Gt;
  double threshold = 0;
};

Criterion parse_criterion(const Value& criterion);

namespace criterion_detail {

inline constexpr double kNotEqualTolerance = 2.220446049250313e-16;  // 2^-52

inline bool compare_number(double candidate, CriterionOp op, double x) {
  switch (op) {
    case CriterionOp::Gt:
      return candidate > x;
    case CriterionOp::Ge:
      return candidate >= x;
    case CriterionOp::Lt:
      return candidate < x;
    case CriterionOp::Le:
      return candidate <= x;
    case CriterionOp::Ne:
      return std::fabs(candidate - x) > kNotEqualTolerance;
  }
  return false;
}

bool matches_in_general(const Value& candidate, const Criterion& criterion);

}  // namespace criterion_detail

// Whether a candidate meets the criterion. The common pairs (a number against a comparison or a
// number, a text against a text) are decided here, inline, since the conditional functions ask
// once per cell; the rest goes through the general rule.
[[gnu::always_inline]] inline bool criterion_matches(const Value& candidate, const Criterion& criterion) {
  switch (criterion.kind) {
    case Criterion::Kind::Compare:
      if (candidate.is_integer()) {
        return criterion_detail::compare_number(static_cast<double>(candidate.as_integer()), criterion.op,
                                                criterion.threshold);
      }
      if (candidate.is_float()) return criterion_detail::compare_number(candidate.as_float(), criterion.op, criterion.threshold);
      break;
    case Criterion::Kind::EqualsText:
      if (candidate.is_str()) return ascii_iequals(candidate.as_str(), criterion.text);
      break;
    case Criterion::Kind::NotEqualsText:
      if (candidate.is_str()) return !ascii_iequals(candidate.as_str(), criterion.text);
      break;
    case Criterion::Kind::Equals:
    case Criterion::Kind::EqualsNumber:
      if (candidate.is_integer() && criterion.value.is_integer()) return candidate.as_integer() == criterion.value.as_integer();
      if ((candidate.is_integer() || candidate.is_float()) && (criterion.value.is_integer() || criterion.value.is_float())) {
        const auto number = [](const Value& v) { return v.is_integer() ? static_cast<double>(v.as_integer()) : v.as_float(); };
        return number(candidate) == number(criterion.value);
      }
      break;
    case Criterion::Kind::Wildcard:
      break;
  }
  return criterion_detail::matches_in_general(candidate, criterion);
}

// Whether the whole text matches the pattern: * any run of characters, ? one character, ~x the
// character x literally (a final ~ is a literal ~). Characters compare exactly by code point, so
// callers fold case first. Memory is linear in the pattern whatever the lengths.
bool wildcard_match(std::string_view text, std::string_view pattern);

// Whether the pattern (* and ?; ~ is an ordinary character) matches some leading part of the text,
// the empty leading part included. Answers as soon as a leading part matches.
bool wildcard_find(std::span<const char32_t> text, std::span<const char32_t> pattern);

// Each character replaced by the first character of its full upper-case mapping (ß gives S), so
// the list keeps its length and positions stay those of the unfolded text.
std::vector<char32_t> fold_chars_case(std::span<const char32_t> chars);

}  // namespace vorpane
