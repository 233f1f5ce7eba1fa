// Text functions on single characters: letter case (LOWER, UPPER, PROPER), cleaning (CLEAN, TRIM),
// code points (CHAR, CODE, UNICHAR, UNICODE), the full-width and half-width forms of Japanese text
// (ASC, DBCS, JIS) and PHONETIC. A character is one Unicode scalar value; there are no code pages.
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"
#include "formula/functions/text_args.h"
#include "formula/iteration_helpers.h"
#include "types/coercion.h"
#include "types/unicode.h"
#include "types/unicode_case.h"
#include "types/unicode_props.h"

#include <array>
#include <cmath>
#include <string>
#include <string_view>

namespace vorpane {
namespace {

bool is_scalar_value(uint64_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

bool is_letter(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= U'a' && (c | 0x20) <= U'z';
  return is_unicode_alphabetic(c);
}

// One character out for each in: the first character of the upper-case mapping at a word start,
// of the lower-case mapping elsewhere; a word starts after every character that is not a letter as
// it stood in the argument (a digit or an apostrophe included: "2nd" becomes "2Nd").
std::string proper_case_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool word_start = true;
  char32_t mapped[3];
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8_next(text, pos);
    const size_t n = word_start ? unicode_upper_char(c, mapped) : unicode_lower_char(c, mapped);
    append_utf8(out, n == 0 ? c : mapped[0]);
    word_start = !is_letter(c);
  }
  return out;
}

// The plain full-width katakana that have a half-width form, in the order of U+FF71 onward.
constexpr std::array<char16_t, 45> kHalfwidthKatakanaSources = {
    0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7,
    0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD,
    0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3,
};

char32_t halfwidth_char(char32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0;
  if (c == 0x3000) return U' ';
  for (size_t i = 0; i < kHalfwidthKatakanaSources.size(); ++i) {
    if (kHalfwidthKatakanaSources[i] == c) return static_cast<char32_t>(0xFF71 + i);
  }
  return c;
}

char32_t fullwidth_char(char32_t c) {
  if (c >= 0x21 && c <= 0x7E) return c + 0xFEE0;
  if (c == U' ') return 0x3000;
  return c;
}

template <char32_t (*Convert)(char32_t)>
std::string map_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) append_utf8(out, Convert(utf8_next(text, pos)));
  return out;
}

std::string to_halfwidth_chars(std::string_view text) { return map_chars<halfwidth_char>(text); }
std::string to_fullwidth_chars(std::string_view text) { return map_chars<fullwidth_char>(text); }

std::string clean_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 32) out.push_back(c);
  }
  return out;
}

// TRIM removes the space character alone (32): a non-breaking space, a tab or a line break stays.
std::string trim_text(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (!out.empty()) out.push_back(' ');
    out.append(text.substr(start, end - start));
    pos = end;
  }
  return out;
}

// The functions that map one text to another differ only in the mapping.
FormulaResult fn_map_text(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  using Mapping = std::string (*)(std::string_view);
  static constexpr Mapping kMappings[] = {unicode_to_lower, unicode_to_upper, proper_case_chars, clean_text,
                                          trim_text,        to_halfwidth_chars, to_fullwidth_chars};
  auto text = text_arg(args[0], cells);
  if (!text) return fail(std::move(text.error()));
  return Value::str(kMappings[selector.value](*text));
}

std::string one_char_text(char32_t c) {
  std::string out;
  append_utf8(out, c);
  return out;
}

FormulaResult fn_char(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto number = eval_number_arg(args[0], cells);
  if (!number) return fail(std::move(number.error()));
  const double x = std::trunc(*number);
  // CHAR reads a code of the one-byte character set, 1 to 255 (NaN fails too); UNICHAR takes the rest.
  if (!(x >= 1 && x <= 255)) return Value::error(ErrorCode::Value);
  return Value::str(one_char_text(static_cast<char32_t>(x)));
}

FormulaResult fn_unichar(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto v = eval_formula_expr(args[0], cells);
  if (!v || v->is_error()) return v;
  auto number = formula_value_to_number(*v);
  if (!number || !std::isfinite(*number) || std::trunc(*number) != *number || *number < 1 || *number > 1114111 ||
      !is_scalar_value(static_cast<uint64_t>(*number))) {
    return Value::error(ErrorCode::Value);
  }
  return Value::str(one_char_text(static_cast<char32_t>(*number)));
}

// CODE (selector.flag false) reports an empty text as a message, UNICODE as #VALUE!.
FormulaResult fn_code(FormulaArgs args, const SheetCells& cells, const FunctionSelector& selector) {
  auto text = text_arg(args[0], cells);
  if (!text) return fail(std::move(text.error()));
  if (text->empty()) return selector.flag ? FormulaResult(Value::error(ErrorCode::Value)) : fail("CODE: empty string");
  size_t pos = 0;
  return Value::integer(static_cast<int64_t>(utf8_next(*text, pos)));
}

// No phonetic guide is held, so only text (and an error value) passes through.
FormulaResult fn_phonetic(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto v = eval_formula_expr(args[0], cells);
  if (!v) return fail(std::move(v.error()));
  if (v->is_str() || v->is_error()) return std::move(*v);
  if (v->is_empty()) return Value::str("");
  return Value::error(ErrorCode::Value);
}

constexpr FunctionEntry kTextCaseFunctions[] = {
    {"LOWER", Arity::exactly(1), fn_map_text, {.value = 0}},
    {"UPPER", Arity::exactly(1), fn_map_text, {.value = 1}},
    {"PROPER", Arity::exactly(1), fn_map_text, {.value = 2}},
    {"CLEAN", Arity::exactly(1), fn_map_text, {.value = 3}},
    {"TRIM", Arity::exactly(1), fn_map_text, {.value = 4}},
    {"ASC", Arity::exactly(1), fn_map_text, {.value = 5}},
    {"DBCS", Arity::exactly(1), fn_map_text, {.value = 6}},
    {"JIS", Arity::exactly(1), fn_map_text, {.value = 6}},
    {"CHAR", Arity::exactly(1), fn_char},
    {"CODE", Arity::exactly(1), fn_code},
    {"UNICHAR", Arity::exactly(1), fn_unichar},
    {"UNICODE", Arity::exactly(1), fn_code, {.flag = true}},
    {"PHONETIC", Arity::exactly(1), fn_phonetic},
};

}  // namespace

FunctionTable text_case_functions() { return kTextCaseFunctions; }

}  // namespace vorpane
