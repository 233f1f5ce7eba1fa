#include "formula/formula_parser.h"

#include "workbook/grid_limits.h"

#include "types/stack_guard.h"
#include "types/unicode.h"
#include "types/unicode_props.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <limits>

namespace vorpane {
namespace {

constexpr char kMsgTooLong[] = "Formula is too long ({} bytes; maximum is {})";
constexpr char kMsgUnexpectedEnd[] = "Unexpected end of formula";
constexpr char kMsgUnexpectedChar[] = "Unexpected character: '{}'";
constexpr char kMsgUnterminatedString[] = "Unterminated string literal";
constexpr char kMsgUnterminatedSheet[] = "Unterminated sheet name (missing closing ')";
constexpr char kMsgExpectedParen[] = "Expected ')'";
constexpr char kMsgExpectedArgsParen[] = "Expected ')' after arguments";
constexpr char kMsgColumnAfterDollar[] = "Expected column letters after '$'";
constexpr char kMsgRowAfter[] = "Expected row number after '{}'";
constexpr char kMsgColumnInRange[] = "Expected column letters in range";
constexpr char kMsgRowInRange[] = "Expected row number after '{}' in range";
constexpr char kMsgTooManyReferences[] = "Formula has too many references (maximum is {})";
constexpr char kMsgUnexpectedInput[] = "Unexpected input at position {}: '{}'";
// What the formula language leaves out, each refused naming what it is (and what to write instead).
constexpr char kMsgPowerOperator[] = "the ^ operator is not supported; use POWER({},{})";
constexpr char kMsgPowerOperatorPlain[] = "the ^ operator is not supported; use POWER(number,power)";
constexpr char kMsgPercentOperator[] = "the % operator is not supported; use {}/100";
constexpr char kMsgWholeColumn[] = "whole-column references such as {} are not supported";
constexpr char kMsgWholeRow[] = "whole-row references such as {} are not supported";
constexpr char kMsgThreeD[] = "3-D references such as Sheet1:Sheet3!A1 are not supported";
constexpr char kMsgUnion[] = "the union operator (a comma between references, as in (A1,B1)) is not supported";
constexpr char kMsgIntersection[] =
    "the intersection operator (a space between references, as in A1:B2 B1:C3) is not supported";
constexpr char kMsgArrayConstant[] = "array constants such as {} are not supported";
constexpr char kMsgRangeOperator[] =
    "the : operator between function results or names, as in INDEX(A1:A5,2):INDEX(A1:A5,4), is not supported";
constexpr char kMsgImplicitIntersection[] = "the implicit-intersection operator @ is not supported";
constexpr char kMsgSpill[] = "spill references such as A1# are not supported";
constexpr char kMsgStructured[] = "structured references such as Table1[Qty] are not supported in a formula typed in";

constexpr uint32_t kU32Max = std::numeric_limits<uint32_t>::max();

bool is_ascii_letter(unsigned char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }
bool is_digit(unsigned char c) { return static_cast<unsigned char>(c - '0') < 10; }
// White space between the parts of a formula: spaces, tabs and the line breaks of a formula typed
// over several lines.
bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// A character of a name after its first: letters, digits, '_' and '.' (DATE_CELL, Data.Set_2).
bool is_name_char(unsigned char c) { return is_ascii_letter(c) || is_digit(c) || c == '_' || c == '.'; }
char ascii_upper(unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

std::string ascii_upper_text(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(static_cast<unsigned char>(c));
  return out;
}

// Column number of a token as written (letters of either case): column * 26 + letter value,
// saturating; anything below 'A' (a dot or a digit of a dotted token) counts 1.
uint32_t fold_column(std::string_view token) {
  // Six characters cannot pass the largest column number: no saturation to check.
  if (token.size() <= 6) {
    uint32_t col = 0;
    for (unsigned char c : token) col = col * 26 + (c >= 'A' ? static_cast<unsigned char>(ascii_upper(c)) - 'A' + 1 : 1);
    return col;
  }
  uint64_t col = 0;
  for (unsigned char c : token) {
    const uint64_t digit = c >= 'A' ? uint64_t{static_cast<unsigned char>(ascii_upper(c))} - 'A' + 1 : 1;
    col = std::min<uint64_t>(col * 26, kU32Max);
    col = std::min<uint64_t>(col + digit, kU32Max);
  }
  return static_cast<uint32_t>(col);
}

// Row number of a run of digits, saturating (a row past the grid is no row, whatever its size).
Result<uint32_t> parse_row(std::string_view digits) {
  uint64_t row = 0;
  if (digits.size() <= 9) {
    for (unsigned char c : digits) row = row * 10 + (c - '0');
    return static_cast<uint32_t>(row);
  }
  for (unsigned char c : digits) row = std::min<uint64_t>(row * 10 + (c - '0'), kU32Max);
  return static_cast<uint32_t>(row);
}

// Whether a corner lies past the last row or column of a worksheet.
bool past_grid(uint32_t row, uint32_t col) { return row > kMaxSheetRows || col > kMaxSheetCols; }

// The nearest double to a run of digits with an optional '.' and fraction digits and an optional
// exponent (1E+20, 1.5e-3).
double parse_number_literal(std::string_view text, bool plain_digits) {
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  // Up to 15 digits and no fraction: the integer itself, exact in a double.
  if (plain_digits && !text.empty() && text.size() <= 15) {
    uint64_t n = 0;
    for (const char c : text) n = n * 10 + static_cast<uint64_t>(c - '0');
    return static_cast<double>(n);
  }
  double v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc() && ptr == text.data() + text.size()) return v;
  // Out of range: strtod gives the correctly rounded infinity or zero.
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

struct Corner {
  uint32_t col = 0;
  uint32_t row = 0;
  bool col_abs = false;
  bool row_abs = false;
  uint32_t start = 0;
  uint32_t end = 0;
};

class Parser {
 public:
  // Without `keep_references` the reference list is left empty (its limit still holds).
  Parser(std::string_view body, bool keep_references, FormulaTreeBuilder& tree)
      : body_(body), keep_references_(keep_references), tree_(tree) {}

  // The whole body into `out`, its nodes in the builder's scratch storage. Every level parses into
  // the node it is given, so that a node is written where it stays instead of being moved up
  // through each level of the grammar.
  Result<void> run(FormulaExpr& out) {
    if (auto r = comparison(out); !r) return r;
    skip_ws();
    if (!at_end()) return fail(fmt::format(kMsgUnexpectedInput, char_, body_.substr(byte_)));
    // Every node takes at least one byte of the body of its own (a digit, a letter, a quote, an
    // operator, the comma or ')' of an empty argument, the '(' of an applied LAMBDA), so a body of
    // at most kFormulaMaxTreeDepth bytes has fewer nodes than either limit and no deeper path.
    if (body_.size() <= kFormulaMaxTreeDepth) return {};
    return check_formula_tree(out);
  }
  std::vector<FormulaReference> take_references() { return std::move(references_); }

 private:
  struct Mark {
    size_t byte;
    uint32_t ch;
  };

  [[nodiscard]] bool at_end() const { return byte_ >= body_.size(); }
  // The byte k ahead, or 0 past the end (callers test at_end where a NUL byte could matter).
  [[nodiscard]] unsigned char byte_at(size_t k = 0) const {
    return byte_ + k < body_.size() ? static_cast<unsigned char>(body_[byte_ + k]) : 0;
  }
  [[nodiscard]] char32_t peek() const {
    const unsigned char b = byte_at();
    if (b < 0x80) return b;
    size_t p = byte_;
    return utf8_next(body_, p);
  }
  [[gnu::always_inline]] void advance() {
    if (byte_at() < 0x80) {
      ++byte_;
    } else {
      advance_multibyte();
    }
    ++char_;
  }
  [[gnu::noinline]] void advance_multibyte() { utf8_next(body_, byte_); }
  // Past a character known to be ASCII.
  void advance_ascii() {
    ++byte_;
    ++char_;
  }
  [[gnu::always_inline]] void skip_ws() {
    while (!at_end() && is_blank(static_cast<unsigned char>(body_[byte_]))) {
      ++byte_;
      ++char_;
    }
  }
  [[nodiscard]] Mark mark() const { return {byte_, char_}; }
  void reset(Mark m) {
    byte_ = m.byte;
    char_ = m.ch;
  }
  // The current character as written.
  [[nodiscard]] std::string_view current_char_text() const {
    size_t p = byte_;
    utf8_next(body_, p);
    return body_.substr(byte_, p - byte_);
  }
  Failure unexpected_char() const { return fail(fmt::format(kMsgUnexpectedChar, current_char_text())); }

  // --- Binary levels: loops, left-associative -----------------------------------------------------
  // The levels below comparison are folded into it: a formula passes through every level for each
  // operand, and a call per level cost more than the level's own work. White space is skipped once
  // where it can stand: each level is entered, and each returns, with none ahead.

  Result<void> comparison(FormulaExpr& out) {
    skip_ws();
    if (auto r = concatenation(out); !r) return r;
    while (true) {
      if (at_end()) break;
      FormulaBinaryOp op;
      size_t len = 1;
      const unsigned char b = byte_at();
      const unsigned char next = byte_at(1);
      if (b == '=') {
        op = FormulaBinaryOp::Eq;
      } else if (b == '<') {
        op = next == '>' ? FormulaBinaryOp::Ne : next == '=' ? FormulaBinaryOp::Le : FormulaBinaryOp::Lt;
        len = (next == '>' || next == '=') ? 2 : 1;
      } else if (b == '>') {
        op = next == '=' ? FormulaBinaryOp::Ge : FormulaBinaryOp::Gt;
        len = next == '=' ? 2 : 1;
      } else {
        break;
      }
      byte_ += len;
      char_ += static_cast<uint32_t>(len);
      skip_ws();
      FormulaExpr right;
      if (auto r = concatenation(right); !r) return r;
      tree_.binary(out, op, right);
    }
    return {};
  }

  [[gnu::always_inline]] Result<void> concatenation(FormulaExpr& out) {
    if (auto r = additive(out); !r) return r;
    while (true) {
      if (at_end() || byte_at() != '&') break;
      advance();
      skip_ws();
      FormulaExpr right;
      if (auto r = additive(right); !r) return r;
      tree_.binary(out, FormulaBinaryOp::Concat, right);
    }
    return {};
  }

  [[gnu::always_inline]] Result<void> additive(FormulaExpr& out) {
    if (auto r = multiplicative(out); !r) return r;
    while (true) {
      const unsigned char b = byte_at();
      if (at_end() || (b != '+' && b != '-')) break;
      advance();
      skip_ws();
      FormulaExpr right;
      if (auto r = multiplicative(right); !r) return r;
      tree_.binary(out, b == '+' ? FormulaBinaryOp::Add : FormulaBinaryOp::Sub, right);
    }
    return {};
  }

  [[gnu::always_inline]] Result<void> multiplicative(FormulaExpr& out) {
    size_t operand_from = byte_;
    if (auto r = unary(out); !r) return r;
    while (true) {
      const size_t operand_end = byte_;
      skip_ws();
      const unsigned char b = byte_at();
      if (at_end()) break;
      if (b != '*' && b != '/') {
        if (is_refused_after_operand(b)) return refuse_after_operand(out, operand_from, operand_end);
        break;
      }
      advance();
      skip_ws();
      operand_from = byte_;
      FormulaExpr right;
      if (auto r = unary(right); !r) return r;
      tree_.binary(out, b == '*' ? FormulaBinaryOp::Mul : FormulaBinaryOp::Div, right);
    }
    return {};
  }

  // --- What the language leaves out ------------------------------------------------------------
  // Each is met where it first stops the parse, so that the formulas that do parse pay nothing for
  // the check: after a complete operand (^, %, ':', '#', a reference after a space), at the
  // characters no primary starts with ('{', '@'), after a name ('['), in parentheses (','), or
  // where a reference lacks its row or column.

  static bool is_refused_after_operand(unsigned char b) {
    return b == '^' || b == '%' || b == ':' || b == '#' || b == '[' || b == '$' || b == '\'' || is_ascii_letter(b);
  }

  // The operand body_[from, end) is followed (past any blanks) by the character at byte_.
  [[gnu::noinline]] Result<void> refuse_after_operand(const FormulaExpr& operand, size_t from, size_t end) {
    const std::string_view left = trim_blanks(body_.substr(from, end - from));
    switch (byte_at()) {
      case '^': {
        advance_ascii();
        skip_ws();
        const size_t right_from = byte_;
        FormulaExpr right;
        if (!unary(right)) return fail(kMsgPowerOperatorPlain);
        return fail(fmt::format(kMsgPowerOperator, left, trim_blanks(body_.substr(right_from, byte_ - right_from))));
      }
      case '%':
        return fail(fmt::format(kMsgPercentOperator, left));
      case ':':
        return refuse_colon(from);
      case '#':
        return fail(kMsgSpill);
      case '[':
        return fail(kMsgStructured);
      default:
        break;
    }
    // A reference or a name, a space, and another: the intersection of the two.
    const bool referring = operand.kind() == FormulaExprKind::CellRef || operand.kind() == FormulaExprKind::Range ||
                           operand.without_parentheses();
    // (A bare name has taken the blanks after it already.)
    const bool spaced = end < byte_ || (end > from && is_blank(static_cast<unsigned char>(body_[end - 1])));
    if (referring && spaced) return fail(kMsgIntersection);
    return {};
  }

  // A ':' that no cell range explains, the operand before it starting at byte `from`: a whole
  // column or row (A:A, 1:1, $B:$D), a 3-D reference (Jan:Mar!A1), or the range operator between
  // function results or names.
  [[gnu::noinline]] Failure refuse_colon(size_t from) {
    if (auto text = whole_line_at(from)) {
      if (is_digit(static_cast<unsigned char>(text->back()))) return fail(fmt::format(kMsgWholeRow, *text));
      return fail(fmt::format(kMsgWholeColumn, *text));
    }
    size_t p = body_.find(':', from);
    if (p != std::string_view::npos) {
      ++p;
      if (p < body_.size() && body_[p] == '\'') return fail(kMsgThreeD);
      while (p < body_.size() && (is_name_char(static_cast<unsigned char>(body_[p])) || static_cast<unsigned char>(body_[p]) >= 0x80)) ++p;
      if (p < body_.size() && body_[p] == '!') return fail(kMsgThreeD);
    }
    return fail(kMsgRangeOperator);
  }

  // A whole column or row written at byte `from` ($?letters:$?letters or $?digits:$?digits, no
  // more name characters after it), as written; nothing otherwise.
  [[nodiscard]] std::optional<std::string_view> whole_line_at(size_t from) const {
    const auto run = [&](size_t p, bool letters) {
      if (p < body_.size() && body_[p] == '$') ++p;
      const size_t start = p;
      while (p < body_.size() && (letters ? is_ascii_letter(static_cast<unsigned char>(body_[p]))
                                          : is_digit(static_cast<unsigned char>(body_[p])))) {
        ++p;
      }
      return p == start ? std::string_view::npos : p;
    };
    for (const bool letters : {true, false}) {
      const size_t first = run(from, letters);
      if (first == std::string_view::npos || first >= body_.size() || body_[first] != ':') continue;
      const size_t second = run(first + 1, letters);
      if (second == std::string_view::npos) continue;
      if (second < body_.size()) {
        const auto next = static_cast<unsigned char>(body_[second]);
        if (is_name_char(next) || next == '$' || next == '(' || next == '!' || next >= 0x80) continue;
      }
      return body_.substr(from, second - from);
    }
    return std::nullopt;
  }

  static std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && is_blank(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && is_blank(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
  }

  // Signs before a primary, any number of them (--A1, -+A1, - -1). A plus leaves no node; the
  // minuses fold to one negation when odd and to two when even, since two still turn a text or a
  // logical into a number (--"3" is 3, --(A1>0) is 1 or 0) and more change nothing further.
  [[gnu::always_inline]] Result<void> unary(FormulaExpr& out) {
    const unsigned char b = byte_at();
    if (at_end() || (b != '+' && b != '-')) return primary(out);
    return signed_primary(out);
  }

  Result<void> signed_primary(FormulaExpr& out) {
    size_t minuses = 0;
    while (!at_end() && (byte_at() == '+' || byte_at() == '-')) {
      minuses += byte_at() == '-' ? 1 : 0;
      advance_ascii();
      skip_ws();
    }
    if (auto r = primary(out); !r) return r;
    if (minuses == 0) return {};
    tree_.negate(out);
    if (minuses % 2 == 0) tree_.negate(out);
    return {};
  }

  // --- Primaries -------------------------------------------------------------------------------

  Result<void> primary(FormulaExpr& out) {
    skip_ws();
    if (at_end()) return fail(kMsgUnexpectedEnd);
    const char32_t c = peek();
    if (c == '$' || (c < 0x80 && is_ascii_letter(static_cast<unsigned char>(c)))) {
      if (const PlainCell cell = plain_cell(); cell.end != 0) return plain_cell_reference(out, cell);
    }
    if (c == '\'') {
      auto prefix = try_quoted_qualifier();
      if (!prefix) return fail(std::move(prefix.error()));
      if (*prefix) return qualified_reference(out, std::move(**prefix));
    } else if (c == '_' || (c < 0x80 ? is_ascii_letter(static_cast<unsigned char>(c)) : is_unicode_alphabetic(c))) {
      if (auto prefix = try_bare_qualifier()) return qualified_reference(out, std::move(*prefix));
    }
    if (c == '"') return string_literal(out);
    if (c == '(') return parenthesised(out);
    if (c < 0x80 && is_digit(static_cast<unsigned char>(c))) return number(out);
    if (c == '$' || (c < 0x80 && is_ascii_letter(static_cast<unsigned char>(c)))) return reference_or_name(out);
    if (c == '_') return name_through_underscores(out, byte_);
    if (c == '#') return error_literal(out);
    if (c == '{') {
      const size_t close = body_.find('}', byte_);
      return fail(fmt::format(kMsgArrayConstant, body_.substr(byte_, close == std::string_view::npos ? close : close + 1 - byte_)));
    }
    if (c == '@') return fail(kMsgImplicitIntersection);
    if (c == '[') return external_reference(out);
    return unexpected_char();
  }

  // A reference into another workbook as a file stores it, by the number of its link: [1]Data!A1,
  // [1]Data!$A$1:$B$3, or [1]!Rate for a name that workbook defines ('[1]My data'!A1, quoted, is
  // read as any quoted qualifier). The qualifier keeps the "[1]" before the sheet name, and the name
  // is the bare name "[1]!RATE": neither can be a sheet or a name of this workbook, whose names
  // hold no '['.
  [[gnu::noinline]] Result<void> external_reference(FormulaExpr& out) {
    const Mark open = mark();
    advance_ascii();
    const size_t digits_from = byte_;
    while (is_digit(byte_at())) advance_ascii();
    if (byte_ == digits_from || byte_at() != ']' || at_end()) {
      reset(open);
      return unexpected_char();
    }
    advance_ascii();
    if (byte_at() == '!' && !at_end()) {
      advance_ascii();
      const size_t name_from = byte_;
      if (!is_ascii_letter(byte_at()) && byte_at() != '_') return at_end() ? fail(kMsgUnexpectedEnd) : unexpected_char();
      while (is_name_char(byte_at())) advance_ascii();
      std::string name(body_.substr(open.byte, name_from - open.byte));
      name += ascii_upper_text(body_.substr(name_from, byte_ - name_from));
      tree_.call(out, std::move(name), tree_.argument_count());
      FormulaTreeBuilder::mark_without_parentheses(out);
      return {};
    }
    auto sheet = try_bare_qualifier();
    if (!sheet) return at_end() ? fail(kMsgUnexpectedEnd) : unexpected_char();
    // try_bare_qualifier left the position just past the '!'.
    sheet->text = std::string(body_.substr(open.byte, byte_ - 1 - open.byte));
    sheet->name = sheet->text;
    sheet->start = open.ch;
    return qualified_reference(out, std::move(*sheet));
  }

  // An error value written in the formula, in any letter case (=IF(A1="",#N/A,A1)).
  Result<void> error_literal(FormulaExpr& out) {
    for (int i = 0; i < kErrorCodeCount; ++i) {
      const auto code = static_cast<ErrorCode>(i);
      const std::string_view text = error_code_text(code);
      if (body_.size() - byte_ < text.size()) continue;
      bool same = true;
      for (size_t k = 0; k < text.size() && same; ++k) {
        same = ascii_upper(static_cast<unsigned char>(body_[byte_ + k])) == text[k];
      }
      if (!same) continue;
      if (code == ErrorCode::Ref) return ref_error(out);
      byte_ += text.size();
      char_ += static_cast<uint32_t>(text.size());
      FormulaTreeBuilder::error(out, code);
      return {};
    }
    return unexpected_char();
  }

  // #REF!, also where a structural edit deleted the reference that stood there (any letter case).
  // Excel writes a reference to a deleted sheet as #REF! followed by the address it named
  // (#REF!A1, #REF!$A$1:$B$2): the address goes with it.
  Result<void> ref_error(FormulaExpr& out) {
    constexpr std::string_view kRef = "#REF!";
    if (body_.size() - byte_ < kRef.size()) return unexpected_char();
    for (size_t i = 0; i < kRef.size(); ++i) {
      if (ascii_upper(static_cast<unsigned char>(body_[byte_ + i])) != kRef[i]) return unexpected_char();
    }
    byte_ += kRef.size();
    char_ += static_cast<uint32_t>(kRef.size());
    if (byte_at() == '$' || is_ascii_letter(byte_at())) {
      if (auto corner = range_corner(); !corner) return fail(std::move(corner.error()));
      if (byte_at() == ':') {
        advance_ascii();
        if (auto corner = range_corner(); !corner) return fail(std::move(corner.error()));
      }
    }
    FormulaTreeBuilder::error(out, ErrorCode::Ref);
    return {};
  }

  // A name that holds '_' (DATE_CELL, Tax_Rate, _Total, Q1_Sales): the run of name characters from
  // `from` on, which no reference ever holds.
  Result<void> name_through_underscores(FormulaExpr& out, size_t from) {
    while (is_name_char(byte_at())) advance_ascii();
    return finish_name(out, ascii_upper_text(body_.substr(from, byte_ - from)));
  }

  // A cell reference written as $? letters $? digits that the general path would read as that
  // reference and nothing else; `end` is 0 for any other text. Without a leading '$' the text must not
  // go on as a qualifier, a name or a function (Sheet1!B12, B12_x, LOG10(, ATAN2 (, DEC2BIN(); with
  // one, the reference ends at its digits whatever follows. Up to 6 letters and 9 digits: neither the
  // column nor the row can overflow. The general path scans such a text up to three times.
  struct PlainCell {
    size_t letters_from = 0;
    size_t letters_end = 0;
    size_t digits_from = 0;
    size_t end = 0;
  };
  [[nodiscard]] PlainCell plain_cell() const {
    PlainCell cell;
    const size_t size = body_.size();
    size_t p = byte_;
    const bool dollar1 = body_[p] == '$';
    if (dollar1) ++p;
    cell.letters_from = p;
    while (p < size && is_ascii_letter(static_cast<unsigned char>(body_[p]))) ++p;
    cell.letters_end = p;
    const size_t letters = p - cell.letters_from;
    if (letters == 0 || letters > 6) return {};
    if (p < size && body_[p] == '$') ++p;
    cell.digits_from = p;
    while (p < size && is_digit(static_cast<unsigned char>(body_[p]))) ++p;
    const size_t digits = p - cell.digits_from;
    if (digits == 0 || digits > 9) return {};
    if (!dollar1 && p < size) {
      const unsigned char next = static_cast<unsigned char>(body_[p]);
      if (next >= 0x80 || is_ascii_letter(next) || next == '_' || next == '!' || next == '.' || next == '$') return {};
      size_t q = p;
      while (q < size && is_blank(static_cast<unsigned char>(body_[q]))) ++q;
      if (q < size && body_[q] == '(') return {};
    }
    cell.end = p;
    return cell;
  }

  Result<void> plain_cell_reference(FormulaExpr& out, const PlainCell& cell) {
    uint32_t col = 0;
    for (size_t i = cell.letters_from; i < cell.letters_end; ++i) {
      col = col * 26 + static_cast<uint32_t>((static_cast<unsigned char>(body_[i]) | 0x20) - 'a' + 1);
    }
    uint32_t row = 0;
    for (size_t i = cell.digits_from; i < cell.end; ++i) row = row * 10 + static_cast<uint32_t>(body_[i] - '0');
    const uint32_t start = char_;
    const bool col_abs = cell.letters_from != byte_;
    const bool row_abs = cell.digits_from != cell.letters_end;
    char_ += static_cast<uint32_t>(cell.end - byte_);
    byte_ = cell.end;
    const Corner corner{col, row, col_abs, row_abs, start, char_};
    if (past_grid(row, col) && !col_abs && !row_abs) [[unlikely]] {
      std::string written = ascii_upper_text(body_.substr(cell.letters_from, cell.end - cell.letters_from));
      return finish_reference(out, corner, nullptr, &written);
    }
    return finish_reference(out, corner, nullptr);
  }

  // 'name'! : nothing (position unchanged) when the closing quote is not followed by '!'.
  Result<std::optional<SheetPrefix>> try_quoted_qualifier() {
    const Mark open = mark();
    advance();
    std::string name;
    while (true) {
      if (at_end()) return fail(kMsgUnterminatedSheet);
      if (byte_at() == '\'') {
        if (byte_at(1) == '\'') {
          name += '\'';
          advance();
          advance();
          continue;
        }
        advance();
        if (!at_end() && byte_at() == '!') {
          // No sheet name holds a ':': 'Jan 1:Mar 1'!A1 spans sheets.
          if (name.find(':') != std::string::npos) return fail(kMsgThreeD);
          SheetPrefix prefix{std::string(body_.substr(open.byte, byte_ - open.byte)), std::move(name), open.ch,
                             char_};
          advance();
          return std::optional<SheetPrefix>(std::move(prefix));
        }
        reset(open);
        return std::optional<SheetPrefix>();
      }
      const size_t from = byte_;
      advance();
      name.append(body_.substr(from, byte_ - from));
    }
  }

  // A run of identifier characters directly followed by '!'; nothing (position unchanged) otherwise.
  std::optional<SheetPrefix> try_bare_qualifier() {
    const Mark start = mark();
    while (!at_end()) {
      const unsigned char b = byte_at();
      if (b < 0x80) {
        if (b != '_' && !is_ascii_letter(b) && !is_digit(b)) break;
        advance_ascii();
        continue;
      }
      const char32_t c = peek();
      if (c != '_' && !is_unicode_alphabetic(c) && !is_unicode_numeric(c)) break;
      advance();
    }
    if (!at_end() && byte_at() == '!') {
      std::string text(body_.substr(start.byte, byte_ - start.byte));
      SheetPrefix prefix{text, text, start.ch, char_};
      advance();
      return prefix;
    }
    reset(start);
    return std::nullopt;
  }

  Result<void> string_literal(FormulaExpr& out) {
    advance();
    std::string text;
    while (true) {
      const size_t quote = body_.find('"', byte_);
      if (quote == std::string_view::npos) return fail(kMsgUnterminatedString);
      const std::string_view run = body_.substr(byte_, quote - byte_);
      text.append(run);
      char_ += static_cast<uint32_t>(utf8_length(run));
      byte_ = quote;
      if (byte_at(1) == '"' && byte_ + 1 < body_.size()) {
        text += '"';
        byte_ += 2;
        char_ += 2;
        continue;
      }
      advance();
      tree_.text_literal(out, std::move(text));
      return {};
    }
  }

  Result<void> parenthesised(FormulaExpr& out) {
    if (depth_ >= kFormulaMaxNesting) return fail(formula_nesting_message());
    if (native_stack_low()) return fail(kMsgNotEnoughStack);
    advance();
    ++depth_;
    auto inner = comparison(out);
    --depth_;
    if (!inner) return inner;
    skip_ws();
    if (at_end() || byte_at() != ')') return fail(byte_at() == ',' && !at_end() ? kMsgUnion : kMsgExpectedParen);
    advance();
    return {};
  }

  Result<void> number(FormulaExpr& out) {
    const size_t from = byte_;
    while (is_digit(byte_at())) advance_ascii();
    bool plain_digits = true;
    if (byte_at() == '.') {
      plain_digits = false;
      advance_ascii();
      while (is_digit(byte_at())) advance_ascii();
    }
    // An exponent: E or e, an optional sign, at least one digit.
    if ((byte_at() | 0x20) == 'e') {
      const size_t sign = byte_at(1) == '+' || byte_at(1) == '-' ? 1 : 0;
      if (is_digit(byte_at(1 + sign))) {
        plain_digits = false;
        for (size_t k = 0; k < 1 + sign; ++k) advance_ascii();
        while (is_digit(byte_at())) advance_ascii();
      }
    }
    FormulaTreeBuilder::number(out, parse_number_literal(body_.substr(from, byte_ - from), plain_digits));
    return {};
  }

  // The corner of a reference after a qualifier or a ':': $? letters $? digits, no white space.
  Result<Corner> range_corner() {
    Corner corner;
    corner.start = char_;
    if (byte_at() == '$' && !at_end()) {
      corner.col_abs = true;
      advance();
    }
    const size_t letters_from = byte_;
    while (is_ascii_letter(byte_at())) advance();
    const std::string_view letters = body_.substr(letters_from, byte_ - letters_from);
    if (letters.empty()) return fail(kMsgColumnInRange);
    if (byte_at() == '$' && !at_end()) {
      corner.row_abs = true;
      advance();
    }
    const size_t digits_from = byte_;
    while (is_digit(byte_at())) advance();
    const std::string_view digits = body_.substr(digits_from, byte_ - digits_from);
    if (digits.empty()) return fail(fmt::format(kMsgRowInRange, ascii_upper_text(letters)));
    corner.col = fold_column(letters);
    auto row = parse_row(digits);
    if (!row) return fail(std::move(row.error()));
    corner.row = *row;
    corner.end = char_;
    return corner;
  }

  Result<void> qualified_reference(FormulaExpr& out, SheetPrefix prefix) {
    // Sheet2!#REF!: a reference into rows or columns deleted from that sheet.
    if (byte_at() == '#') return ref_error(out);
    const size_t corner_from = byte_;
    auto corner = range_corner();
    if (!corner) {
      if (whole_line_at(corner_from)) return refuse_colon(corner_from);
      return fail(std::move(corner.error()));
    }
    return finish_reference(out, *corner, &prefix);
  }

  Result<void> reference_or_name(FormulaExpr& out) {
    const uint32_t start = char_;
    const size_t start_byte = byte_;
    const bool dollar1 = byte_at() == '$';
    if (dollar1) advance();
    // The token is ASCII letters, dots and digits, one byte a character: it is kept as written and
    // upper-cased only where it is a name or goes into a message.
    const size_t token_from = byte_;
    while (is_ascii_letter(byte_at())) advance_ascii();
    if (dollar1 && byte_ == token_from) {
      if (whole_line_at(start_byte)) return refuse_colon(start_byte);
      return fail(kMsgColumnAfterDollar);
    }
    if (!dollar1) {
      while (byte_at() == '.' && (is_ascii_letter(byte_at(1)) || is_digit(byte_at(1)))) {
        advance_ascii();
        while (is_ascii_letter(byte_at()) || is_digit(byte_at())) advance_ascii();
      }
      if (byte_at() == '_') return name_through_underscores(out, token_from);
    }
    const std::string_view token_text = body_.substr(token_from, byte_ - token_from);
    const bool dollar2 = byte_at() == '$' && !at_end();
    if (dollar2) advance();
    const size_t digits_from = byte_;
    while (is_digit(byte_at())) advance_ascii();
    std::string_view digits = body_.substr(digits_from, byte_ - digits_from);

    if (dollar1) {
      if (digits.empty()) {
        if (whole_line_at(start_byte)) return refuse_colon(start_byte);
        return fail(fmt::format(kMsgRowAfter, ascii_upper_text(token_text)));
      }
      return cell_reference(out, start, token_text, digits, dollar1, dollar2);
    }
    std::string token;  // the upper-cased name, once the token is known to be one
    bool joined = false;
    if (!digits.empty()) {
      // Digits followed (past letters, digits, '_' and blanks) by '(' belong to a function name:
      // LOG10(, ATAN2 (, DEC2BIN(.
      const Mark after_digits = mark();
      const size_t more_from = byte_;
      while (is_ascii_letter(byte_at()) || is_digit(byte_at()) || byte_at() == '_') advance();
      const Mark after_more = mark();
      const std::string_view more = body_.substr(more_from, byte_ - more_from);
      skip_ws();
      if (!at_end() && byte_at() == '(') {
        token = ascii_upper_text(token_text);
        token.append(digits);
        token += ascii_upper_text(more);
        joined = true;
        digits = {};
        reset(after_more);
      } else if (!dollar2 && !more.empty()) {
        // Name characters right behind the digits: a name (Q1_Sales, Rate_2024), not a reference.
        reset(after_more);
        return name_through_underscores(out, token_from);
      } else {
        reset(after_digits);
      }
    }
    if (dollar2) {
      if (digits.empty() && !joined) token = ascii_upper_text(token_text);
      if (digits.empty()) {
        if (whole_line_at(start_byte)) return refuse_colon(start_byte);
        return fail(fmt::format(kMsgRowAfter, token));
      }
      return cell_reference(out, start, token_text, digits, dollar1, dollar2);
    }
    if (!digits.empty()) return cell_reference(out, start, token_text, digits, dollar1, dollar2);
    if (!joined) token = ascii_upper_text(token_text);
    return finish_name(out, std::move(token));
  }

  // After a name: a call when '(' follows, else TRUE, FALSE or a bare name.
  Result<void> finish_name(FormulaExpr& out, std::string token) {
    skip_ws();
    if (!at_end() && byte_at() == '(') {
      advance();
      return call(out, std::move(token));
    }
    if (byte_at() == '[') return fail(kMsgStructured);
    if (token == "TRUE") {
      out = FormulaExpr::boolean(true);
    } else if (token == "FALSE") {
      out = FormulaExpr::boolean(false);
    } else {
      tree_.call(out, std::move(token), tree_.argument_count());
      FormulaTreeBuilder::mark_without_parentheses(out);
    }
    return {};
  }

  Result<void> cell_reference(FormulaExpr& out, uint32_t start, std::string_view token, std::string_view digits, bool col_abs,
                                     bool row_abs) {
    auto row = parse_row(digits);
    if (!row) return fail(std::move(row.error()));
    Corner corner{fold_column(token), *row, col_abs, row_abs, start, char_};
    if (past_grid(corner.row, corner.col) && !col_abs && !row_abs) [[unlikely]] {
      std::string written = ascii_upper_text(token) + std::string(digits);
      return finish_reference(out, corner, nullptr, &written);
    }
    return finish_reference(out, corner, nullptr);
  }

  // `prefix`: the sheet qualifier, taken by the node, or null. `written`: the cell's text as a name,
  // when it lies past the grid and has no '$'.
  Result<void> finish_reference(FormulaExpr& out, const Corner& first, SheetPrefix* prefix,
                                std::string* written = nullptr) {
    skip_ws();
    std::optional<Corner> second;
    if (!at_end() && byte_at() == ':') {
      advance();
      skip_ws();
      const size_t corner_from = byte_;
      auto corner = range_corner();
      if (!corner) return refuse_second_corner(corner_from, std::move(corner.error()));
      second = *corner;
    }
    // Sheet1:Sheet3!A1 reads as far as a range whose second corner is followed by '!'.
    if (second && byte_at() == '!') return fail(kMsgThreeD);
    // Row 0 is no row: B0 and A0:B3 are names, and names nobody can define, so #NAME?. Nor is a
    // corner past the last row or column (XFE1, A1048577) a cell: alone it is the name it reads
    // as (#NAME? unless defined), in a range or after a sheet #NAME?. Its number is never wrapped.
    const bool off_grid = past_grid(first.row, first.col) || (second && past_grid(second->row, second->col));
    if (off_grid && !second && prefix == nullptr && written != nullptr && first.row != 0) {
      tree_.call(out, std::move(*written), tree_.argument_count());
      FormulaTreeBuilder::mark_without_parentheses(out);
      return {};
    }
    if (first.row == 0 || (second && second->row == 0) || off_grid) {
      FormulaTreeBuilder::error(out, ErrorCode::Name);
      return {};
    }
    if (reference_count_ >= kFormulaMaxReferences) {
      return fail(fmt::format(kMsgTooManyReferences, kFormulaMaxReferences));
    }
    ++reference_count_;
    if (!second) {
      FormulaTreeBuilder::cell_ref(out, first.col, first.row, first.col_abs, first.row_abs);
    } else {
      FormulaTreeBuilder::range(out, first.col, first.row, second->col, second->row, first.col_abs, first.row_abs,
                                second->col_abs, second->row_abs);
    }
    if (keep_references_) add_reference(first, second, prefix);
    if (prefix != nullptr) tree_.set_sheet(out, std::move(*prefix));
    return {};
  }

  // A range's second corner that does not read: a function after the ':' (A1:INDEX(B1:B5,2)) is
  // the range operator between a reference and a result; anything else fails as the corner did.
  [[gnu::noinline]] Failure refuse_second_corner(size_t from, std::string corner_failure) {
    size_t p = from;
    while (p < body_.size() && (is_name_char(static_cast<unsigned char>(body_[p])) || body_[p] == '$')) ++p;
    if (p > from && (p == body_.size() || body_[p] != '!')) {
      while (p < body_.size() && is_blank(static_cast<unsigned char>(body_[p]))) ++p;
      if (p < body_.size() && body_[p] == '(') return fail(kMsgRangeOperator);
    }
    return fail(std::move(corner_failure));
  }

  void add_reference(const Corner& first, const std::optional<Corner>& second, const SheetPrefix* prefix) {
    FormulaReference& ref = references_.emplace_back();
    if (prefix != nullptr) ref.sheet = *prefix;
    ref.col1 = first.col;
    ref.row1 = first.row;
    ref.col1_absolute = first.col_abs;
    ref.row1_absolute = first.row_abs;
    if (!second) {
      ref.kind = FormulaReference::Kind::Cell;
      ref.start = first.start;
      ref.end = first.end;
      return;
    }
    ref.kind = FormulaReference::Kind::Range;
    ref.start = first.start;
    ref.end = second->end;
    ref.first_start = first.start;
    ref.first_end = first.end;
    ref.second_start = second->start;
    ref.second_end = second->end;
    ref.col2 = second->col;
    ref.row2 = second->row;
    ref.col2_absolute = second->col_abs;
    ref.row2_absolute = second->row_abs;
  }

  // After the '(' of a call: the arguments pushed onto the builder.
  Result<void> argument_list() {
    bool after_comma = false;
    while (true) {
      skip_ws();
      if (!at_end() && byte_at() == ')') {
        advance();
        if (after_comma) push_missing();
        return {};
      }
      if (!at_end() && byte_at() == ',') {
        push_missing();
        advance();
        skip_ws();
        after_comma = true;
        continue;
      }
      if (depth_ >= kFormulaMaxNesting) return fail(formula_nesting_message());
      if (native_stack_low()) return fail(kMsgNotEnoughStack);
      ++depth_;
      FormulaExpr arg;
      auto parsed = comparison(arg);
      --depth_;
      if (!parsed) return parsed;
      tree_.push_argument(arg);
      skip_ws();
      if (!at_end() && byte_at() == ')') {
        advance();
        return {};
      }
      if (!at_end() && byte_at() == ',') {
        advance();
        skip_ws();
        after_comma = true;
        continue;
      }
      return fail(kMsgExpectedArgsParen);
    }
  }

  void push_missing() {
    FormulaExpr missing;
    tree_.push_argument(missing);
  }

  Result<void> call(FormulaExpr& out, std::string name) {
    const size_t from = tree_.argument_count();
    if (auto r = argument_list(); !r) return r;
    const bool is_lambda = name == "LAMBDA";
    tree_.call(out, std::move(name), from);
    if (!is_lambda) return {};
    skip_ws();
    if (at_end() || byte_at() != '(') return {};
    advance();
    const size_t applied_from = tree_.argument_count();
    if (auto r = argument_list(); !r) return r;
    tree_.lambda_call(out, applied_from);
    return {};
  }

  std::string_view body_;
  size_t byte_ = 0;
  uint32_t char_ = 0;
  uint32_t depth_ = 0;
  bool keep_references_ = true;
  FormulaTreeBuilder& tree_;
  size_t reference_count_ = 0;
  std::vector<FormulaReference> references_;
};

}  // namespace

std::string formula_nesting_message() { return fmt::format(kMsgFormulaNesting, kFormulaMaxNesting); }

std::string_view formula_body(std::string_view text) {
  // Nearly every stored text starts and ends with an ASCII character that is not white space:
  // nothing to trim then.
  const auto plain = [](unsigned char c) { return c < 0x80 && c != 0x20 && !(c >= 0x09 && c <= 0x0D); };
  std::string_view body = !text.empty() && plain(static_cast<unsigned char>(text.front())) &&
                                  plain(static_cast<unsigned char>(text.back()))
                              ? text
                              : trim_unicode_whitespace(text);
  while (!body.empty() && body.front() == '=') body.remove_prefix(1);
  return body;
}

namespace {

// The builder's scratch storage is kept per thread from one parse to the next; a parse started while
// another runs on the same thread (none does today) gets a builder of its own.
class BuilderLease {
 public:
  BuilderLease() {
    if (!in_use_) {
      in_use_ = true;
      builder_ = &shared();
    } else {
      own_ = std::make_unique<FormulaTreeBuilder>();
      builder_ = own_.get();
    }
  }
  ~BuilderLease() {
    builder_->clear();
    if (own_ == nullptr) in_use_ = false;
  }
  BuilderLease(const BuilderLease&) = delete;
  BuilderLease& operator=(const BuilderLease&) = delete;
  FormulaTreeBuilder& builder() { return *builder_; }

 private:
  static FormulaTreeBuilder& shared() {
    thread_local FormulaTreeBuilder builder;
    return builder;
  }
  static thread_local bool in_use_;
  FormulaTreeBuilder* builder_ = nullptr;
  std::unique_ptr<FormulaTreeBuilder> own_;
};
thread_local bool BuilderLease::in_use_ = false;

}  // namespace

Result<ParsedFormula> formula_parse(std::string_view text) {
  const std::string_view body = formula_body(text);
  if (body.size() > kFormulaMaxBodyBytes) return fail(fmt::format(kMsgTooLong, body.size(), kFormulaMaxBodyBytes));
  BuilderLease lease;
  Parser parser(body, true, lease.builder());
  FormulaExpr scratch_root;
  if (auto r = parser.run(scratch_root); !r) return fail(std::move(r.error()));
  ParsedFormula parsed;
  parsed.expr = lease.builder().finish(scratch_root);
  parsed.references = parser.take_references();
  return parsed;
}

Result<FormulaExpr> formula_parse_expr(std::string_view text) {
  const std::string_view body = formula_body(text);
  if (body.size() > kFormulaMaxBodyBytes) return fail(fmt::format(kMsgTooLong, body.size(), kFormulaMaxBodyBytes));
  BuilderLease lease;
  FormulaExpr scratch_root;
  if (auto r = Parser(body, false, lease.builder()).run(scratch_root); !r) return fail(std::move(r.error()));
  return lease.builder().finish(scratch_root);
}

Result<const FormulaExpr*> formula_parse_expr_into(std::string_view text, FormulaForest& forest) {
  const std::string_view body = formula_body(text);
  if (body.size() > kFormulaMaxBodyBytes) return fail(fmt::format(kMsgTooLong, body.size(), kFormulaMaxBodyBytes));
  BuilderLease lease;
  FormulaExpr scratch_root;
  if (auto r = Parser(body, false, lease.builder()).run(scratch_root); !r) return fail(std::move(r.error()));
  return &lease.builder().finish_into(scratch_root, forest);
}

bool formula_parse_error_is_structured_reference(std::string_view message) { return message == kMsgStructured; }

}  // namespace vorpane
