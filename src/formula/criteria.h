// Criteria and wildcard matching: the condition argument of COUNTIF, SUMIFS, AVERAGEIFS, the *IFS
// functions and the criteria cells of the database functions ("5", "apple", ">=10", "<>x", "a*"),
// parsed once per call and tested against each candidate; and the wildcard matchers that MATCH,
// XLOOKUP, DGET, SEARCH and the VBA side share. Nothing here fails or reports a message.
#pragma once

#include "types/value.h"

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
bool criterion_matches(const Value& candidate, const Criterion& criterion);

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
