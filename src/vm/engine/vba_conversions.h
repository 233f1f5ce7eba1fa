// What a value means to VBA as a number, as a text and as a condition. These differ from the
// worksheet-function coercions of types/coercion.h: True is -1 here, Null is an error rather than
// 0, and Booleans read "True"/"False".
#pragma once

#include "types/result.h"
#include "types/value.h"

#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

namespace vorpane {

// A text as VBA reads it as a number: white space around it is allowed, then the standard decimal
// float syntax (with thousands separators in the whole part: 1,234.5) or a radix literal (&H1F,
// &O17). IsNumeric, the C conversions, arithmetic and
// comparisons all read texts through this one rule.
std::optional<double> vba_text_to_number(std::string_view text);

// The value of the hexadecimal (&H) or octal (&O) digits after the prefix at the start of `text`,
// and how many bytes were read; none without a prefix and at least one digit, or beyond 32 bits.
// Up to &HFFFF or &O177777 it reads as a 16-bit two's complement number (&HFFFF is -1), beyond
// that as a 32-bit one (&HFFFFFFFF is -1, &H10000 is 65536).
struct RadixPrefix {
  double value = 0;
  size_t length = 0;
};
std::optional<RadixPrefix> vba_read_radix_prefix(std::string_view text);

// Integer, Date and Float as themselves, Boolean -1/0, Empty 0, Str by vba_text_to_number. Fails
// with "Type mismatch" (a text that is not a number, an array, a record), an error value's own
// text or "Invalid use of Null".
Result<double> vba_value_to_number(const Value& v);

// CBool's rule: a Boolean as itself; a text "True" or "False" (any case, white space around it) or
// a number text, non-zero being True; anything else by its number. Fails as vba_value_to_number.
Result<bool> vba_value_to_boolean(const Value& v);

// The truth of an If, ElseIf, loop or IIf condition: vba_value_to_boolean, except that Null is
// False, that an array or a record is "Type mismatch" and that error values keep
// vba_value_is_truthy's reading.
Result<bool> vba_condition_truth(const Value& v);

// Never fails: whole numbers in full digits, other numbers with at most fifteen significant digits
// (formula_number_text: "0.3", "1E+20"), "True"/"False", dates as YYYY-MM-DD, errors as
// their text, Empty and Null as "", arrays as their elements' texts joined with ", " (nested
// arrays the same way, however deep), records as "[Record]".
std::string vba_value_to_text(const Value& v);
// The text & joins: vba_value_to_text's for a scalar; Null, an array or a record as value_display
// shows it.
void append_vba_text(const Value& v, std::string& out);
// An array or a record has no text and no number of its own: &, =, CStr, Debug.Print and every
// other operator or conversion that wants one fails with "Type mismatch", as VBA does.
inline bool vba_value_has_no_scalar(const Value& v) { return v.is_array() || v.is_vba_array() || v.is_record(); }

// The text a scalar cell value has inside a formula result ("TRUE"/"FALSE" for Booleans); none
// for NaN, the infinities, dates, errors, Null, arrays and records.
std::optional<std::string> formula_value_text_upper(const Value& v);

// Non-zero numbers (NaN too), non-empty texts, True, every Date and Record, arrays with elements.
bool vba_value_is_truthy(const Value& v);

// WorksheetFunction.TextJoin's texts: vba_value_to_text of each value, empty texts left out when
// `ignore_empty` is set.
std::vector<std::string> vba_textjoin_collect_texts(std::span<const Value> values, bool ignore_empty);

}  // namespace vorpane
