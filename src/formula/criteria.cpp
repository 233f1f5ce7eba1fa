#include "formula/criteria.h"

#include "formula/formula_result.h"
#include "formula/value_order.h"
#include "types/ascii.h"
#include "types/coercion.h"
#include "types/unicode.h"
#include "types/unicode_case.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vorpane {
namespace {

// A candidate as a number for Compare: the values formula_value_to_number converts, without
// building its message for the ones it refuses.
std::optional<double> candidate_number(const Value& v) {
  switch (v.tag()) {
    case ValueTag::Integer:
      return static_cast<double>(v.as_integer());
    case ValueTag::Date:
      return static_cast<double>(v.as_date());
    case ValueTag::Float:
      return v.as_float();
    case ValueTag::Boolean:
      return v.as_boolean() ? 1.0 : 0.0;
    case ValueTag::Empty:
    case ValueTag::Null:
      return 0.0;
    case ValueTag::Str:
      return parse_float_strict(v.as_str());
    default:
      return std::nullopt;
  }
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Pattern with neither ? nor ~: its *-separated parts found in order, the first anchored at the
// start and the last at the end, without overlapping.
bool wildcard_match_fast(std::string_view text, std::string_view pattern) {
  const size_t first_star = pattern.find('*');
  if (first_star == std::string_view::npos) return text == pattern;
  if (pattern.find_first_not_of('*') == std::string_view::npos) return true;
  const size_t last_star = pattern.rfind('*');
  const std::string_view first = pattern.substr(0, first_star);
  const std::string_view last = pattern.substr(last_star + 1);
  if (!text.starts_with(first) || !text.ends_with(last)) return false;
  if (first.size() + last.size() > text.size()) return false;
  size_t lo = first.size();
  const size_t hi = text.size() - last.size();
  if (last_star == first_star) return true;
  std::string_view middle = pattern.substr(first_star + 1, last_star - first_star - 1);
  while (true) {
    const size_t star = middle.find('*');
    const std::string_view part = middle.substr(0, star);
    if (!part.empty()) {
      const size_t at = text.substr(lo, hi - lo).find(part);
      if (at == std::string_view::npos) return false;
      lo += at + part.size();
    }
    if (star == std::string_view::npos) return true;
    middle.remove_prefix(star + 1);
  }
}

struct PatternToken {
  char32_t c;
  bool escaped;
  [[nodiscard]] bool is_star() const { return !escaped && c == U'*'; }
  [[nodiscard]] bool is_question() const { return !escaped && c == U'?'; }
};

// One row of the match table from the row above, for the text character ch. Row i, column j says
// whether the first i characters match the first j tokens.
void next_match_row(std::span<const PatternToken> tokens, char32_t ch, const std::vector<uint8_t>& prev,
                    std::vector<uint8_t>& cur) {
  cur[0] = 0;
  for (size_t j = 1; j <= tokens.size(); ++j) {
    const PatternToken& t = tokens[j - 1];
    if (t.is_star()) {
      cur[j] = prev[j] | cur[j - 1];
    } else if (t.is_question()) {
      cur[j] = prev[j - 1];
    } else {
      cur[j] = prev[j - 1] & static_cast<uint8_t>(ch == t.c);
    }
  }
}

// Row 0: only a run of leading stars matches the empty text.
void first_match_row(std::span<const PatternToken> tokens, std::vector<uint8_t>& row) {
  row.assign(tokens.size() + 1, 0);
  row[0] = 1;
  for (size_t j = 1; j <= tokens.size(); ++j) row[j] = row[j - 1] & static_cast<uint8_t>(tokens[j - 1].is_star());
}

// Buffers of the match tables, reused from call to call on this thread: testing a column against
// one pattern allocates nothing per cell. Nothing here calls back into itself.
struct MatchBuffers {
  std::vector<PatternToken> tokens;
  std::vector<uint8_t> prev;
  std::vector<uint8_t> cur;
};
MatchBuffers& match_buffers() {
  thread_local MatchBuffers buffers;
  return buffers;
}

// Pattern with ? or ~: the match table, kept two rows at a time.
bool wildcard_match_general(std::string_view text, std::string_view pattern) {
  const bool escapes = pattern.find('~') != std::string_view::npos;
  MatchBuffers& b = match_buffers();
  b.tokens.clear();
  for (size_t pos = 0; pos < pattern.size();) {
    const char32_t c = utf8_next(pattern, pos);
    if (escapes && c == U'~') {
      b.tokens.push_back({pos < pattern.size() ? utf8_next(pattern, pos) : U'~', true});
    } else {
      b.tokens.push_back({c, false});
    }
  }
  b.cur.assign(b.tokens.size() + 1, 0);
  first_match_row(b.tokens, b.prev);
  for (size_t pos = 0; pos < text.size();) {
    next_match_row(b.tokens, utf8_next(text, pos), b.prev, b.cur);
    b.prev.swap(b.cur);
  }
  return b.prev[b.tokens.size()] != 0;
}

}  // namespace

// The number a criterion's text stands for, read as a typed entry reads it ("5", "1e3", "50%",
// "1/15/2024", "$1,000"); "nan", "inf" and the like as the decimal syntax reads them.
std::optional<double> criterion_number(std::string_view text) {
  if (auto n = parse_float_strict(text)) return n;
  return read_number_text(text);
}

bool has_wildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

Criterion parse_criterion(const Value& value) {
  Criterion c;
  if (!value.is_str()) {
    c.kind = Criterion::Kind::Equals;
    c.value = value;
    return c;
  }
  const std::string_view text = value.as_str();
  std::optional<CriterionOp> op;
  std::string_view rest;
  if (text.starts_with(">=")) {
    op = CriterionOp::Ge;
    rest = text.substr(2);
  } else if (text.starts_with("<=")) {
    op = CriterionOp::Le;
    rest = text.substr(2);
  } else if (text.starts_with("<>")) {
    rest = text.substr(2);
    if (auto n = criterion_number(rest)) {
      c.kind = Criterion::Kind::Compare;
      c.op = CriterionOp::Ne;
      c.threshold = *n;
    } else if (has_wildcard(rest)) {
      c.kind = Criterion::Kind::NotWildcard;
      c.text = unicode_to_upper(rest);
    } else {
      c.kind = Criterion::Kind::NotEqualsText;
      c.text = rest;
    }
    return c;
  } else if (text.starts_with('<')) {
    op = CriterionOp::Lt;
    rest = text.substr(1);
  } else if (text.starts_with('>')) {
    op = CriterionOp::Gt;
    rest = text.substr(1);
  }
  if (op) {
    c.op = *op;
    // A number compares with numbers; any other text with texts, in text order ("<c", ">=M").
    if (auto n = criterion_number(rest)) {
      c.kind = Criterion::Kind::Compare;
      c.threshold = *n;
    } else {
      c.kind = Criterion::Kind::CompareText;
      c.text = rest;
    }
    return c;
  }
  // "=" alone picks the blank cells; "=x" is x taken as it is.
  const std::string_view plain = text.starts_with('=') ? text.substr(1) : text;
  if (text == "=") {
    c.kind = Criterion::Kind::Equals;
    c.value = Value::empty();
  } else if (has_wildcard(plain)) {
    c.kind = Criterion::Kind::Wildcard;
    c.text = unicode_to_upper(plain);
  } else if (auto n = criterion_number(plain)) {
    c.kind = Criterion::Kind::EqualsNumber;
    c.value = formula_number_value(*n);
  } else {
    c.kind = Criterion::Kind::EqualsText;
    c.text = plain;
  }
  return c;
}

Criterion parse_database_criterion(const Value& value) {
  Criterion c = parse_criterion(value);
  if (!value.is_str() || value.as_str().starts_with('=')) return c;
  if (c.kind == Criterion::Kind::EqualsText && !c.text.empty()) {
    // The text as a pattern: its tildes taken literally, then anything after it.
    std::string pattern;
    for (char ch : c.text) {
      if (ch == '~') pattern.push_back('~');
      pattern.push_back(ch);
    }
    c.kind = Criterion::Kind::Wildcard;
    c.text = unicode_to_upper(pattern) + "*";
  } else if (c.kind == Criterion::Kind::Wildcard) {
    // A final lone ~ is a literal ~ (wildcard_match): keep it one before the added *.
    const size_t tildes = c.text.size() - c.text.find_last_not_of('~') - 1;
    if (tildes % 2 == 1) c.text.push_back('~');
    c.text.push_back('*');
  }
  return c;
}

bool criterion_detail::matches_in_general(const Value& candidate, const Criterion& c) {
  switch (c.kind) {
    case Criterion::Kind::Equals:
    case Criterion::Kind::EqualsNumber:
      // An error value as the criterion picks the cells holding that same error.
      if (c.value.is_error()) return candidate.is_error() && candidate.as_error() == c.value.as_error();
      return formula_values_equal(candidate, c.value);
    case Criterion::Kind::EqualsText:
    case Criterion::Kind::NotEqualsText: {
      const bool want_equal = c.kind == Criterion::Kind::EqualsText;
      if (candidate.is_str()) return ascii_iequals(candidate.as_str(), c.text) == want_equal;
      if (candidate.is_empty()) return c.text.empty() == want_equal;
      return ascii_iequals(formula_value_to_text(candidate), c.text) == want_equal;
    }
    case Criterion::Kind::Wildcard:
      // A pattern ("*", "a?c") matches texts only: a blank, a number or a logical never matches it.
      return candidate.is_str() && wildcard_match_upper(candidate.as_str(), c.text);
    case Criterion::Kind::NotWildcard:
      return !candidate.is_str() || !wildcard_match_upper(candidate.as_str(), c.text);
    case Criterion::Kind::CompareText: {
      // Texts only: a number, a blank or a logical is never below or above a text.
      if (!candidate.is_str()) return false;
      const std::weak_ordering order = compare_texts_ignoring_case(candidate.as_str(), c.text);
      switch (c.op) {
        case CriterionOp::Gt:
          return order > 0;
        case CriterionOp::Ge:
          return order >= 0;
        case CriterionOp::Lt:
          return order < 0;
        case CriterionOp::Le:
          return order <= 0;
        case CriterionOp::Ne:
          return order != 0;
      }
      return false;
    }
    case Criterion::Kind::Compare: {
      const bool number = candidate.is_integer() || candidate.is_float() || candidate.is_date();
      // An ordering ('<', '>=' ...) holds only for numbers and dates: a blank, a logical or a
      // number written as text is never below or above a number.
      if (c.op != CriterionOp::Ne) return number && criterion_detail::compare_number(*candidate_number(candidate), c.op, c.threshold);
      // '<>' picks every cell that is not that number: a number or a text reading as one is
      // compared, anything else (a blank, another text, a logical, an error) differs.
      if (!number && !candidate.is_str()) return true;
      const std::optional<double> n = candidate_number(candidate);
      return !n || criterion_detail::compare_number(*n, c.op, c.threshold);
    }
  }
  return false;
}

bool wildcard_match(std::string_view text, std::string_view pattern) {
  if (pattern.find_first_of("?~") == std::string_view::npos) return wildcard_match_fast(text, pattern);
  return wildcard_match_general(text, pattern);
}

bool wildcard_match_upper(std::string_view text, std::string_view upper_pattern) {
  if (is_ascii(text)) {
    thread_local std::string buffer;
    buffer.assign(text);
    for (char& c : buffer) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return wildcard_match(buffer, upper_pattern);
  }
  return wildcard_match(unicode_to_upper(text), upper_pattern);
}

bool wildcard_find(std::span<const char32_t> text, std::span<const char32_t> pattern) {
  const bool wild = std::any_of(pattern.begin(), pattern.end(), [](char32_t c) { return c == U'*' || c == U'?'; });
  if (!wild) return text.size() >= pattern.size() && std::equal(pattern.begin(), pattern.end(), text.begin());
  if (pattern.size() == 1 && pattern[0] == U'*') return true;
  MatchBuffers& b = match_buffers();
  b.tokens.clear();
  for (char32_t c : pattern) b.tokens.push_back({c, false});
  b.cur.assign(b.tokens.size() + 1, 0);
  first_match_row(b.tokens, b.prev);
  const bool empty_prefix_matches = b.prev[b.tokens.size()] != 0;
  for (char32_t ch : text) {
    next_match_row(b.tokens, ch, b.prev, b.cur);
    if (b.cur[b.tokens.size()] != 0) return true;
    b.prev.swap(b.cur);
  }
  return empty_prefix_matches;
}

std::vector<char32_t> fold_chars_case(std::span<const char32_t> chars) {
  std::vector<char32_t> out;
  out.reserve(chars.size());
  char32_t mapped[3];
  for (char32_t c : chars) {
    if (c < 0x80) {
      out.push_back(c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c);
      continue;
    }
    const size_t n = unicode_upper_char(c, mapped);
    out.push_back(n == 0 ? c : mapped[0]);
  }
  return out;
}

}  // namespace vorpane
