// What a value means to VBA as a number, as a text and as a condition. These differ from the
// worksheet-function coercions of types/coercion.h: True is -1 here, Null is an error rather than
// 0, and Booleans read "True"/"False".
#pragma once

#include "types/result.h"
#include "types/value.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorpane {

// Integer, Date and Float as themselves, Boolean -1/0, Empty 0, Str by the standard decimal float
// syntax (no trimming). Fails with "Cannot convert '{}' to number", an error value's own text,
// "Invalid use of Null", "Cannot convert array to number" or "Cannot convert record to number".
Result<double> vba_value_to_number(const Value& v);

// Never fails: numbers in full positional digits, "True"/"False", dates as YYYY-MM-DD, errors as
// their text, Empty and Null as "", arrays as their elements' texts joined with ", " (nested
// arrays the same way, however deep), records as "[Record]".
std::string vba_value_to_text(const Value& v);

// The text a scalar cell value has inside a formula result ("TRUE"/"FALSE" for Booleans); none
// for NaN, the infinities, dates, errors, Null, arrays and records.
std::optional<std::string> formula_value_text_upper(const Value& v);

// Non-zero numbers (NaN too), non-empty texts, True, every Date and Record, arrays with elements.
bool vba_value_is_truthy(const Value& v);

// WorksheetFunction.TextJoin's texts: vba_value_to_text of each value, empty texts left out when
// `ignore_empty` is set.
std::vector<std::string> vba_textjoin_collect_texts(std::span<const Value> values, bool ignore_empty);

}  // namespace vorpane
