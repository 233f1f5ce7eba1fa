/*
 * Recognises VBA forms the parser turns down and words the failure for each. The two functions
 * that take a cursor only peek at the current token and the next, consuming nothing, and return no
 * value when the form is not one of theirs, so the caller can go on parsing. The other functions
 * just fill a given name into a fixed text.
 */
#include "parser/refused_syntax.h"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

namespace vorpane {

namespace {

struct RefusedWord {
  std::string_view word;
  std::string_view message;
};

// The words must be in lower case, since at_keyword compares them with token text that is already
// lower-cased.
constexpr RefusedWord kRefusedOperators[] = {
    {"like", "the Like operator is not supported: compare with InStr, Left, Right or Mid "
             "(InStr(s, \"ab\") > 0, Left(s, 1) = \"a\")"},
    {"is", "the Is operator compares an object only with Nothing (x Is Nothing): compare a property "
           "such as .Address or .Name instead"},
    {"eqv", "the Eqv operator is not supported: use a = b for True/False values, or Not (a Xor b)"},
    {"imp", "the Imp operator is not supported: use (Not a) Or b"},
};

constexpr RefusedWord kRefusedOperandWords[] = {
    {"typeof", "TypeOf is not supported: test the type's name, TypeName(x) = \"Range\""},
    {"addressof", "AddressOf is not supported: it hands a procedure to a Windows API call, which a macro "
                  "here cannot make"},
};

// The value VBA gives a &H or &O literal written without a type character: an Integer when its
// digits fit in 16 bits, a Long when they fit in 32, read as two's complement (&HFFFF is -1).
std::optional<int64_t> radix_literal_value(std::string_view digits, unsigned radix) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char ch : digits) {
    unsigned d;
    if (ch >= '0' && ch <= '9') {
      d = static_cast<unsigned>(ch - '0');
    } else if (ch >= 'a' && ch <= 'f') {
      d = static_cast<unsigned>(ch - 'a' + 10);
    } else {
      return std::nullopt;
    }
    // Refuses 8, 9 and the letters when the radix is 8.
    if (d >= radix) return std::nullopt;
    value = value * radix + d;
    // Checked after each digit, so value is below 2 to the 32nd before the next multiplication and
    // the 64-bit sum cannot overflow, however many digits follow.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  // The narrow cast gives the sign: 8000 in hexadecimal becomes -32768, while 10000 no longer fits
  // in 16 bits and stays 65536 through the cast below.
  if (value <= 0xFFFFu) return static_cast<int16_t>(static_cast<uint16_t>(value));
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

std::optional<std::string> refused_operator_message(const ParserCursor& c) {
  if (!c.at(TokenKind::Ident)) return std::nullopt;
  // Must come before the table search, which would otherwise refuse x Is Nothing through its entry
  // for is.
  if (c.at_keyword("is") && c.keyword_at(1, "nothing")) return std::nullopt;
  for (const RefusedWord& r : kRefusedOperators) {
    if (c.at_keyword(r.word)) return std::string(r.message);
  }
  return std::nullopt;
}

std::optional<std::string> refused_operand_message(const ParserCursor& c) {
  // A second word has to follow, as in TypeOf x. A lone typeof before an operator or a parenthesis
  // gets no message here.
  if (c.at(TokenKind::Ident) && c.peek_is(1, TokenKind::Ident)) {
    for (const RefusedWord& r : kRefusedOperandWords) {
      if (c.at_keyword(r.word)) return std::string(r.message);
    }
    return std::nullopt;
  }
  // &HFF and &O17 reach the parser as '&' and a word: an '&' cannot start an operand otherwise.
  if (!c.at(TokenKind::Amp) || !c.peek_is(1, TokenKind::Ident)) return std::nullopt;
  const std::string_view word = c.peek(1).text();
  if (word.size() < 2 || (word[0] != 'h' && word[0] != 'o')) return std::nullopt;
  const bool hex = word[0] == 'h';
  const std::optional<int64_t> value = radix_literal_value(word.substr(1), hex ? 16 : 8);
  // A word that only looks like a literal ends here: hello starts with h, but its l is not a
  // hexadecimal digit.
  if (!value) return std::nullopt;
  // Raising the letters gives one spelling whether the text comes from the source or from the
  // lower-case token: &hff is reported as &HFF with the value 255.
  std::string written(c.name_as_written(c.position() + 1));
  for (char& ch : written) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return fmt::format("{} literals are not supported: write &{} in decimal, {}", hex ? "hexadecimal" : "octal",
                     written, *value);
}

std::string application_function_message(std::string_view name) {
  return fmt::format("Application.{0}(...) is not supported: use WorksheetFunction.{0}(...)", name);
}

std::string workbooks_collection_member_message(std::string_view member) {
  return fmt::format(
      "Workbooks.{} is not supported: a macro works on the workbook it runs in (ThisWorkbook); open other "
      "files from Python with load_workbook",
      member);
}

std::string sheet_cells_without_index_message(std::string_view member) {
  return fmt::format(
      "a sheet's Cells without an index is not supported in a statement: use Cells.{0} on the active "
      "sheet, or the sheet's UsedRange.{0}",
      member);
}

}  // namespace vorpane
