// Criteria and wildcard matching: the condition argument of COUNTIF, SUMIFS, AVERAGEIFS, the *IFS
// functions and the criteria cells of the database functions ("5", "apple", ">=10", "<>x", "a*"),
// parsed once per call and tested against each candidate; and the wildcard matchers that MATCH,
// XLOOKUP, DGET, SEARCH and the VBA side share. Nothing here fails or reports a message.
#pragma once

#include "types/ascii.h"
#include "types/value.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

enum class CriterionOp : uint8_t { Gt = 0, Ge = 1, Lt = 2, Le = 3, Ne = 4 };

struct Criterion {
  enum class Kind : uint8_t {
    Equals = 0,         // a criterion value that is not text (an error value matches that error),
                        // or "=" alone (Empty: the blank cells): `value`
    EqualsNumber = 1,   // text without operator or wildcard (or after "=") that reads as a number: `value`
    EqualsText = 2,     // other text without operator or wildcard (or after "="): `text`
    NotEqualsText = 3,  // "<>" and text that does not read as a number: `text` (after the "<>")
    Wildcard = 4,       // text without operator holding * or ?: `text`, upper-cased; texts only
    Compare = 5,        // an operator and a number (the rest read as a typed entry reads); the
                        // orderings match numbers and dates only, "<>" every value but that number
    CompareText = 6,    // <, <=, > or >= and a text that reads as no number: `text`; texts only, in
                        // the order of the comparison operators, without regard to case
    NotWildcard = 7,    // "<>" and a pattern holding * or ?: `text`, upper-cased; every value
                        // that Wildcard would not match
  };
  Kind kind = Kind::Equals;
  Value value;
  std::string text;
  CriterionOp op = CriterionOp::Gt;
  double threshold = 0;
};

Criterion parse_criterion(const Value& criterion);

// A criteria cell of the database functions (DSUM, DCOUNT, DGET ...): as parse_criterion, except
// that a text without an operator picks the texts that begin with it ("Sales" matches "Sales Ops",
// "s?les" matches "Sales team"), while "=Sales" keeps to the text itself.
Criterion parse_database_criterion(const Value& criterion);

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
    case Criterion::Kind::CompareText:
    case Criterion::Kind::NotWildcard:
      break;
  }
  return criterion_detail::matches_in_general(candidate, criterion);
}

// A text of at most Value::kInlineStrCapacity bytes, made ready to be compared under
// ascii_iequals with many values: one masked, case-folded 16-byte compare of each value's raw
// bytes, true exactly for the inline texts equal to it. A text held in a block is never equal to it
// (such a text is longer).
class ShortTextKey {
 public:
  static std::optional<ShortTextKey> make(std::string_view text) {
    if (text.size() > Value::kInlineStrCapacity) return std::nullopt;
    ShortTextKey k;
    k.key_[0] = static_cast<uint8_t>(ValueTag::Str);
    k.key_[1] = static_cast<uint8_t>(text.size());
    for (size_t i = 0; i < 2 + text.size(); ++i) k.mask_[i] = 0xFF;
    for (size_t i = 0; i < text.size(); ++i) k.key_[2 + i] = static_cast<uint8_t>(text[i]);
    k.key_ = fold(k.key_);
    std::memcpy(&k.mask_low_, &k.mask_, sizeof(k.mask_low_));
    std::memcpy(&k.key_low_, &k.key_, sizeof(k.key_low_));
    k.key_low_ = (k.key_low_ & k.mask_low_) | kCaseBits;
    return k;
  }
  // A quick test that passes every value equals() passes and few others: the first eight bytes
  // compared with each text byte's 0x20 bit set on both sides.
  [[nodiscard]] bool may_equal(const Value::RawBytes& raw) const {
    using Words = uint64_t __attribute__((vector_size(16)));
    const uint64_t low = reinterpret_cast<Words>(raw)[0];
    return ((low & mask_low_) | kCaseBits) == key_low_;
  }
  [[nodiscard]] bool equals(const Value::RawBytes& raw) const {
    using Words = uint64_t __attribute__((vector_size(16)));
    const Words diff = reinterpret_cast<Words>(fold(raw & mask_) ^ key_);
    return (diff[0] | diff[1]) == 0;
  }

 private:
  // A to Z taken as a to z, byte by byte; tags and lengths lie below 'A' and stay as they are.
  static Value::RawBytes fold(Value::RawBytes b) {
    const Value::RawBytes upper = reinterpret_cast<Value::RawBytes>(static_cast<Value::RawBytes>(b - 'A') < 26);
    return b | (upper & 0x20);
  }
  static constexpr uint64_t kCaseBits = 0x2020202020200000;  // bit 5 of bytes 2 to 7, the text
  Value::RawBytes key_{};
  Value::RawBytes mask_{};
  uint64_t key_low_ = 0;
  uint64_t mask_low_ = 0;
};

namespace criterion_detail {

inline uint64_t window_mask(size_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// A window of candidates: pointers to them, or a run of values lying one after another.
[[gnu::always_inline]] inline const Value& window_at(const Value* const* v, size_t k) { return *v[k]; }
[[gnu::always_inline]] inline const Value& window_at(const Value* v, size_t k) { return v[k]; }

// Bit k set where bit k of `want` is set and test(window_at(v, k)) holds (n at most 64).
template <class Window, class Test>
[[gnu::always_inline]] inline uint64_t window_bits(Window v, size_t n, uint64_t want, Test&& test) {
  uint64_t out = 0;
  if (want == window_mask(n)) {
    for (size_t k = 0; k < n; ++k) out |= uint64_t{test(window_at(v, k))} << k;
    return out;
  }
  for (uint64_t m = want; m != 0; m &= m - 1) {
    const auto k = static_cast<size_t>(std::countr_zero(m));
    if (test(window_at(v, k))) out |= uint64_t{1} << k;
  }
  return out;
}

}  // namespace criterion_detail

// A criterion tested against a window of up to 64 candidates at once, with the kind of test chosen
// once: a comparison with a number and a short text tested in a tight loop, anything they do not
// decide by the general rule. Gives what criterion_matches gives. Keeps a reference to the criterion.
class CriterionWindowTest {
 public:
  explicit CriterionWindowTest(const Criterion& c)
      : c_(&c),
        text_(c.kind == Criterion::Kind::EqualsText || c.kind == Criterion::Kind::NotEqualsText ? ShortTextKey::make(c.text)
                                                                                                 : std::nullopt) {}

  // Bit k set where bit k of `want` is set and window_at(v, k) meets the criterion (n at most 64);
  // v is a list of pointers or a run of values.
  template <class Window>
  [[nodiscard]] uint64_t operator()(Window v, size_t n, uint64_t want) const {
    using criterion_detail::window_bits;
    const Criterion& c = *c_;
    if (c.kind == Criterion::Kind::Compare) {
      const double t = c.threshold;
      const auto numeric = [&](auto&& holds) {
        return window_bits(v, n, want, [&](const Value& x) {
          if (x.is_integer()) return holds(static_cast<double>(x.as_integer()));
          if (x.is_float()) return holds(x.as_float());
          return criterion_detail::matches_in_general(x, c);
        });
      };
      switch (c.op) {
        case CriterionOp::Gt:
          return numeric([t](double x) { return x > t; });
        case CriterionOp::Ge:
          return numeric([t](double x) { return x >= t; });
        case CriterionOp::Lt:
          return numeric([t](double x) { return x < t; });
        case CriterionOp::Le:
          return numeric([t](double x) { return x <= t; });
        case CriterionOp::Ne:
          return numeric([t](double x) { return criterion_detail::compare_number(x, CriterionOp::Ne, t); });
      }
    }
    if (text_) {
      const bool equal = c.kind == Criterion::Kind::EqualsText;
      return window_bits(v, n, want, [&](const Value& x) {
        const Value::RawBytes raw = x.raw_bytes();
        if (text_->may_equal(raw) && text_->equals(raw)) return equal;
        // The tag and length bytes taken from the same eight bytes the quick test read.
        using Words = uint64_t __attribute__((vector_size(16)));
        const auto head = static_cast<uint16_t>(reinterpret_cast<Words>(raw)[0]);
        if ((head & 0xFF) == static_cast<uint8_t>(ValueTag::Str) && (head >> 8) != Value::kOutOfLineStr) return !equal;
        return criterion_detail::matches_in_general(x, c);
      });
    }
    return window_bits(v, n, want, [&](const Value& x) { return criterion_matches(x, c); });
  }

 private:
  const Criterion* c_;
  std::optional<ShortTextKey> text_;
};

// Whether the whole text matches the pattern: * any run of characters, ? one character, ~x the
// character x literally (a final ~ is a literal ~). Characters compare exactly by code point, so
// callers fold case first. Memory is linear in the pattern whatever the lengths.
bool wildcard_match(std::string_view text, std::string_view pattern);

// wildcard_match of a text upper-cased against a pattern already upper-cased (unicode_to_upper),
// the case-insensitive match of criteria and lookups. A plain ASCII text is folded in a reused
// buffer, so testing a column allocates nothing per cell.
bool wildcard_match_upper(std::string_view text, std::string_view upper_pattern);

// Whether the pattern (* and ?; ~ is an ordinary character) matches some leading part of the text,
// the empty leading part included. Answers as soon as a leading part matches.
bool wildcard_find(std::span<const char32_t> text, std::span<const char32_t> pattern);

// Each character replaced by the first character of its full upper-case mapping (ß gives S), so
// the list keeps its length and positions stay those of the unfolded text.
std::vector<char32_t> fold_chars_case(std::span<const char32_t> chars);

}  // namespace vorpane
