/*
 * Pins how a criterion is read from a cell value and then tested against candidates. A Value goes
 * through parse_criterion, or parse_database_criterion for database cells, and the resulting
 * Criterion goes to criterion_matches or to CriterionWindowTest, which answers for a run of
 * candidates with a bit mask. The window test takes criterion_matches as its reference, so a wrong
 * rule there shows up in the single-candidate tables and not in that comparison. The wildcard
 * matchers are then exercised directly, over UTF-8 text and over decoded characters.
 */
#include "formula/criteria.h"
#include "types/unicode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// Decodes UTF-8 into the code points that wildcard_find and fold_chars_case take. The loop has no
// increment of its own: utf8_next moves pos past the character it reads.
std::vector<char32_t> chars(std::string_view text) {
  std::vector<char32_t> out;
  for (size_t pos = 0; pos < text.size();) out.push_back(utf8_next(text, pos));
  return out;
}

// The kind decides which fields carry the criterion: text for the text and wildcard kinds,
// threshold for a numeric comparison. Kinds that hold a number must leave text empty.
TEST(Criteria, ParsedForms) {
  struct Case {
    Value criterion;
    Criterion::Kind kind;
    std::string text;
  };
  // The operator comes off first and the rest is then classified: "<>5" and "<>1/15/2024" leave
  // something that reads as a number and become Compare, while "<>x" leaves a text. Wildcard
  // patterns are stored upper-cased, whereas plain texts keep their case. The "~" in "a~" escapes
  // nothing, so that text is no pattern and keeps its tilde.
  const Case cases[] = {
      {Value::integer(5), Criterion::Kind::Equals, ""},
      {Value(), Criterion::Kind::Equals, ""},
      {Value::str("5"), Criterion::Kind::EqualsNumber, ""},
      {Value::str("apple"), Criterion::Kind::EqualsText, "apple"},
      {Value::str(""), Criterion::Kind::EqualsText, ""},
      {Value::str("=5"), Criterion::Kind::EqualsNumber, ""},
      {Value::str("=apple"), Criterion::Kind::EqualsText, "apple"},
      {Value::str("="), Criterion::Kind::Equals, ""},
      {Value::str("<>x"), Criterion::Kind::NotEqualsText, "x"},
      {Value::str("<>"), Criterion::Kind::NotEqualsText, ""},
      {Value::str("<>5"), Criterion::Kind::Compare, ""},
      {Value::str(">= 5"), Criterion::Kind::Compare, ""},
      {Value::str("straße*"), Criterion::Kind::Wildcard, "STRASSE*"},
      {Value::str("a~"), Criterion::Kind::EqualsText, "a~"},
      {Value::str(">abc"), Criterion::Kind::CompareText, "abc"},
      {Value::str("<="), Criterion::Kind::CompareText, ""},
      {Value::str("<>*an*"), Criterion::Kind::NotWildcard, "*AN*"},
      {Value::str("<>1/15/2024"), Criterion::Kind::Compare, ""},
  };
  for (const Case& c : cases) {
    const Criterion parsed = parse_criterion(c.criterion);
    EXPECT_EQ(parsed.kind, c.kind) << value_debug_text(c.criterion);
    EXPECT_EQ(parsed.text, c.text) << value_debug_text(c.criterion);
  }
  // The right-hand side may be written in several ways: the space in ">= 5" is skipped, 1/15/2024
  // becomes its serial 45306 and "50%" becomes 0.5.
  EXPECT_EQ(parse_criterion(Value::str(">= 5")).threshold, 5);
  EXPECT_EQ(parse_criterion(Value::str(">=1/15/2024")).threshold, 45306);
  EXPECT_EQ(parse_criterion(Value::str("<50%")).threshold, 0.5);
  EXPECT_EQ(parse_criterion(Value::str("<=2.5")).op, CriterionOp::Le);
  EXPECT_TRUE(parse_criterion(Value::str("1e3")).value.is_integer());
}

// The outcome depends on the candidate's type as much as on its content: "5" matches the integer,
// the float and the date 5 but not the text "5".
TEST(Criteria, MatchesByFormAndCandidateKind) {
  struct Case {
    Value criterion;
    Value candidate;
    bool matches;
  };
  const Value empty;
  // The rows for "<>1" fix the tolerance of numeric equality: 1 + 2.2e-16, the next double above
  // 1, still counts as 1, and 1 + 4.4e-16, two steps above, does not. "nan" does not match even
  // NaN, yet "<>nan" is false as well, so the two are not each other's negation. The literal
  // "stra\xC3\x9F" "e*" is split because a hex escape takes in the hex digits after it, and e is
  // one.
  const Case cases[] = {
      // the empty text against blanks, empty texts and Null; an Empty criterion only against Empty
      {Value::str(""), empty, true},
      {Value::str(""), Value::str(""), true},
      {Value::str(""), Value::null(), true},
      {Value::str(""), Value::integer(0), false},
      {empty, empty, true},
      {empty, Value::str(""), false},
      // "<>" alone
      {Value::str("<>"), Value::str("x"), true},
      {Value::str("<>"), Value::integer(0), true},
      {Value::str("<>"), empty, false},
      {Value::str("<>"), Value::str(""), false},
      {Value::str("<>x"), Value::str("X"), false},
      {Value::str("<>x"), empty, true},
      // text equality folds ASCII letters only; other kinds compare by their text
      {Value::str("apple"), Value::str("APPLE"), true},
      {Value::str("\xC3\x89t\xC3\xA9"), Value::str("\xC3\xA9t\xC3\xA9"), false},
      {Value::str("true"), Value::boolean(true), true},
      {Value::str("#n/a"), Value::error(ErrorCode::NA), true},
      // "=x" is x itself, "=" alone the blank cells
      {Value::str("=5"), Value::integer(5), true},
      {Value::str("=5"), Value::str("=5"), false},
      {Value::str("=a*"), Value::str("ab"), true},
      {Value::str("="), empty, true},
      {Value::str("="), Value::str(""), false},
      {Value::str("="), Value::integer(0), false},
      // numbers read from text
      {Value::str("5"), Value::integer(5), true},
      {Value::str("5"), Value::number(5.0), true},
      {Value::str("5"), Value::date(5), true},
      {Value::str("5"), Value::str("5"), false},
      {Value::str("1e3"), Value::integer(1000), true},
      {Value::str("nan"), Value::number(std::nan("")), false},
      {Value::integer(1), Value::boolean(true), false},
      {Value::boolean(true), Value::boolean(true), true},
      // an error value matches that same error
      {Value::error(ErrorCode::NA), Value::error(ErrorCode::NA), true},
      {Value::error(ErrorCode::NA), Value::error(ErrorCode::DivZero), false},
      {Value::error(ErrorCode::NA), empty, false},
      // comparisons: an ordering holds for numbers and dates only, as in Excel
      {Value::str(">=5"), Value::integer(5), true},
      {Value::str(">=5"), Value::number(7.5), true},
      {Value::str(">=45306"), Value::date(45306), true},
      {Value::str("<45306"), Value::date(45306), false},
      {Value::str(">=5"), Value::str("6"), false},
      {Value::str(">=5"), Value::boolean(true), false},
      {Value::str(">0"), Value::boolean(true), false},
      {Value::str(">0"), Value::str("7"), false},
      {Value::str("<5"), empty, false},
      {Value::str(">=0"), empty, false},
      {Value::str("<=0"), Value::null(), false},
      {Value::str(">= 5"), Value::integer(9), true},
      {Value::str(">x"), Value::integer(9), false},
      {Value::str(">"), Value::integer(9), false},
      {Value::str(">=1/15/2024"), Value::date(45306), true},
      // an ordering with a text compares texts in text order, without regard to case
      {Value::str("<c"), Value::str("Banana"), true},
      {Value::str("<c"), Value::str("cherry"), false},
      {Value::str("<c"), Value::str("C"), false},
      {Value::str("<=c"), Value::str("C"), true},
      {Value::str(">=M"), Value::str("melon"), true},
      {Value::str(">b"), Value::str("ba"), true},
      {Value::str("<c"), Value::integer(1), false},
      {Value::str("<c"), empty, false},
      {Value::str("<c"), Value::boolean(false), false},
      {Value::str(">"), Value::str("a"), true},
      {Value::str(">"), Value::str(""), false},
      // "<>" with a pattern: every value the pattern does not match
      {Value::str("<>*an*"), Value::str("Banana"), false},
      {Value::str("<>*an*"), Value::str("cherry"), true},
      {Value::str("<>*an*"), Value::integer(5), true},
      {Value::str("<>*an*"), empty, true},
      {Value::str("<>a?"), Value::str("AB"), false},
      {Value::str("<>a?"), Value::str("abc"), true},
      {Value::str("<>~*"), Value::str("*"), false},
      {Value::str("<>~*"), Value::str("x"), true},
      {Value::str("<5"), Value::error(ErrorCode::NA), false},
      {Value::str("<5"), Value::str("abc"), false},
      {Value::str("<>5"), empty, true},
      {Value::str("<>5"), Value::str("abc"), true},
      {Value::str("<>5"), Value::str("5"), false},
      {Value::str("<>1"), Value::boolean(true), true},
      {Value::str("<>5"), Value::integer(5), false},
      {Value::str("<>1"), Value::number(1.0 + 2.220446049250313e-16), false},
      {Value::str("<>1"), Value::number(1.0 + 4.440892098500626e-16), true},
      {Value::str("<>nan"), Value::integer(1), false},
      {Value::str("<>inf"), Value::integer(1), true},
      // wildcards, upper-cased on both sides by the full mapping
      {Value::str("a*"), Value::str("Apple"), true},
      {Value::str("a*"), Value::str("A"), true},
      {Value::str("a*"), Value::str("bA"), false},
      // patterns match texts only
      {Value::str("*"), empty, false},
      {Value::str("*"), Value::str(""), true},
      {Value::str("*"), Value::integer(42), false},
      {Value::str("*"), Value::boolean(true), false},
      {Value::str("?"), Value::integer(7), false},
      {Value::str("?"), Value::str("7"), true},
      {Value::str("?"), Value::integer(17), false},
      {Value::str("~*"), Value::str("*"), true},
      {Value::str("~*"), Value::str("a"), false},
      {Value::str("a*~"), Value::str("Ab~"), true},
      {Value::str("a*~"), Value::str("Ab"), false},
      {Value::str("a~"), Value::str("A~"), true},
      {Value::str("stra\xC3\x9F" "e*"), Value::str("STRASSE 1"), true},
      {Value::str("*\xC3\xA9"), Value::str("caf\xC3\x89"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(criterion_matches(c.candidate, parse_criterion(c.criterion)), c.matches)
        << value_debug_text(c.criterion) << " vs " << value_debug_text(c.candidate);
  }
}

// The window test of the conditional functions against criterion_matches: every criterion against
// every candidate (numbers, texts that read as numbers, letter case and the bytes either side of A
// to Z, texts at and past the inline length, blanks, errors, booleans), over whole windows and
// over a window with only some positions wanted.
// A database criteria cell: a text without an operator picks the texts beginning with it.
TEST(Criteria, DatabaseTextsMatchTheirBeginning) {
  struct Case {
    const char* criterion;
    Value candidate;
    bool matches;
  };
  // A text without an operator works as if its pattern ended in "*", so "*ops" also takes "Sales
  // Ops 2". "=Sales" needs the whole text, still without regard to case, and "<>Sales" excludes
  // just that whole text, which lets "Sales Ops" through. A criterion that reads as a number stays
  // a numeric equality: "5" takes the integer 5 and not the text "50".
  const Case cases[] = {
      {"Sales", Value::str("Sales Ops"), true},
      {"sales", Value::str("SALES"), true},
      {"Sales", Value::str("Presales"), false},
      {"=Sales", Value::str("Sales Ops"), false},
      {"=Sales", Value::str("sales"), true},
      {"s?les", Value::str("Sales team"), true},
      {"*ops", Value::str("Sales Ops"), true},
      {"*ops", Value::str("Sales Ops 2"), true},
      {"a~", Value::str("a~b"), true},
      {"a~", Value::str("ab"), false},
      {"a*~", Value::str("ab~c"), true},
      {"a~*", Value::str("a*c"), true},
      {"a~*", Value::str("abc"), false},
      {"5", Value::integer(5), true},
      {"5", Value::str("50"), false},
      {"<>Sales", Value::str("Sales Ops"), true},
      {">M", Value::str("north"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(criterion_matches(c.candidate, parse_database_criterion(Value::str(c.criterion))), c.matches)
        << c.criterion << " vs " << value_debug_text(c.candidate);
  }
}

// No expected results are written down: the batched answer is compared with the one-at-a-time
// answer for the two lists crossed in full, so a new criterion or candidate needs just an entry in
// its list.
TEST(Criteria, WindowTestAgreesWithTheTestOfOneCandidate) {
  const std::vector<Value> criteria = {
      Value::integer(5), Value::number(0.5), Value(), Value::boolean(true), Value::str("5"), Value::str("k7"),
      Value::str("K7"), Value::str(""), Value::str("<>"), Value::str("<>k7"), Value::str(">500"), Value::str("<250"),
      Value::str(">=5"), Value::str("<=0"), Value::str("<>5"), Value::str(">x"), Value::str("true"),
      Value::str("@[`{"), Value::str("fourteen bytes"), Value::str("fifteen bytes!!"), Value::str("a longer key text here"),
      Value::str("k*"), Value::str("\xC3\x89t\xC3\xA9"), Value::str("#n/a"), Value::error(ErrorCode::NA),
      Value::str("="), Value::str("*"), Value::str("<k"), Value::str(">=K7"), Value::str("<>k*"),
  };
  // "@[`{" and "`{@[" differ by 0x20 in each byte, as "A" and "a" do, so a case fold that flips
  // that bit without checking for a letter would call them equal. "a longer key text herE!" agrees
  // with its criterion up to one extra character. The list must stay within 64 entries, as one
  // uint64_t mask covers it.
  const std::vector<Value> candidates = {
      Value(), Value::integer(5), Value::integer(501), Value::integer(-3), Value::number(0.5), Value::number(249.5),
      Value::number(std::nan("")), Value::date(5), Value::boolean(true), Value::boolean(false), Value::null(),
      Value::error(ErrorCode::NA), Value::str(""), Value::str("5"), Value::str("k7"), Value::str("K7"), Value::str("k77"),
      Value::str("TRUE"), Value::str("@[`{"), Value::str("`{@["), Value::str("FOURTEEN BYTES"), Value::str("fourteen byteS"),
      Value::str("fifteen BYTES!!"), Value::str("A LONGER KEY TEXT HERE"), Value::str("a longer key text herE!"),
      Value::str("\xC3\x89t\xC3\xA9"), Value::str("\xC3\xA9t\xC3\xA9"), Value::str("#N/A"), Value::str("600"),
  };
  std::vector<const Value*> window;
  for (const Value& v : candidates) window.push_back(&v);
  const size_t n = window.size();
  for (const Value& raw : criteria) {
    const Criterion c = parse_criterion(raw);
    const CriterionWindowTest test(c);
    // The first mask asks for the whole window, the second for positions 0, 2, 4 and so on, as 0x5
    // is binary 0101. Both are cut to the n candidates there are.
    for (const uint64_t want : {criterion_detail::window_mask(n), uint64_t{0x5555'5555'5555'5555} & criterion_detail::window_mask(n)}) {
      const uint64_t got = test(window.data(), n, want);
      EXPECT_EQ(test(candidates.data(), n, want), got) << "a run of values: " << value_debug_text(raw);
      for (size_t k = 0; k < n; ++k) {
        // Bit k answers for candidate k. A position that was not wanted must come back as 0 even
        // if its candidate matches.
        const bool expected = ((want >> k) & 1) != 0 && criterion_matches(candidates[k], c);
        EXPECT_EQ(((got >> k) & 1) != 0, expected) << value_debug_text(raw) << " vs " << value_debug_text(candidates[k]);
      }
    }
  }
}

TEST(Wildcards, WholeTextMatchOnBothPaths) {
  struct Case {
    const char* text;
    const char* pattern;
    bool matches;
  };
  // Pieces around a star may not share characters: "a*a" matches "aa" and not "a". In "*a*a" the
  // last piece is tied to the end of the text, so "banana" matches although an earlier "a" is
  // found first. "?" takes one character and not one byte, so "a?c" covers the two bytes of é. "~"
  // makes "*", "?" and "~" literal, drops out in "~a" and stands for itself at the end of the
  // pattern.
  const Case cases[] = {
      // fast path: * only
      {"abc", "abc", true},
      {"abcd", "abc", false},
      {"", "", true},
      {"a", "", false},
      {"anything", "***", true},
      {"", "*", true},
      {"banana", "*a*a", true},
      {"a", "a*a", false},
      {"aa", "a*a", true},
      {"abXcdYef", "ab*cd*ef", true},
      {"abXdcYef", "ab*cd*ef", false},
      {"abcab", "*ab*ab", true},
      {"\xC3\xA9t\xC3\xA9", "*t*", true},
      // general path: ? and ~
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"a\xC3\xA9" "c", "a?c", true},
      {"*", "~*", true},
      {"x", "~*", false},
      {"a?", "a~?", true},
      {"ab", "a~?", false},
      {"~", "~~", true},
      {"a", "~a", true},
      {"a~", "a~", true},
      {"xb~", "*b~", true},
      {"abxc", "a*?c", true},
      {"ac", "a*?c", false},
      {"", "?", false},
      {"", "*~", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wildcard_match(c.text, c.pattern), c.matches) << c.text << " / " << c.pattern;
  }
}

TEST(Wildcards, LongTextsKeepMemoryLinear) {
  // Four megabytes against a pattern with '?': a full table would need terabytes.
  std::string text(4'000'000, 'x');
  // "*?z" fits just at the very end, where "?" takes y, so the star has to take in all four
  // million x characters first.
  text += "yz";
  EXPECT_TRUE(wildcard_match(text, "*?z"));
  EXPECT_FALSE(wildcard_match(text, "*?q"));
  const std::vector<char32_t> long_chars(2'000'000, U'x');
  EXPECT_FALSE(wildcard_find(long_chars, chars("*q?")));
}

// wildcard_find tells whether the pattern fits from the first character of the span; text left
// over behind it does not matter. It does not look further on, so a search has to move the start
// of the span.
TEST(Wildcards, LeadingPartFindAndCaseFolding) {
  const std::vector<char32_t> xby = chars("XBY");
  EXPECT_FALSE(wildcard_find(xby, chars("B?")));
  EXPECT_TRUE(wildcard_find(std::span<const char32_t>(xby).subspan(1), chars("B?")));
  EXPECT_TRUE(wildcard_find(xby, chars("")));
  EXPECT_TRUE(wildcard_find({}, chars("")));
  EXPECT_TRUE(wildcard_find(xby, chars("*")));
  EXPECT_TRUE(wildcard_find(xby, chars("X*Y")));
  EXPECT_TRUE(wildcard_find(xby, chars("XB")));
  EXPECT_FALSE(wildcard_find(chars("X"), chars("XB")));
  EXPECT_TRUE(wildcard_find(chars("X~Y"), chars("X~")));  // ~ is an ordinary character here
  EXPECT_TRUE(wildcard_find({}, chars("*")));
  EXPECT_FALSE(wildcard_find({}, chars("?")));
  // Folding here maps one character to one, so ß becomes a single S and six characters stay six. A
  // parsed criterion pattern gets SS instead, so the two folded forms must not be mixed.
  EXPECT_EQ(fold_chars_case(chars("stra\xC3\x9F" "e")), chars("STRASE"));
  EXPECT_EQ(fold_chars_case(chars("\xC3\xA9z1")), chars("\xC3\x89Z1"));
}

}  // namespace
}  // namespace vorpane
