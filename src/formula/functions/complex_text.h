// Complex numbers as the worksheet holds them: texts such as "3+4i" or "-2.5j". Reading an
// argument, choosing the imaginary-unit letter of a result (always from the first argument) and
// writing a result back.
#pragma once

#include "formula/formula_ast.h"
#include "types/result.h"
#include "types/value.h"

#include <string>
#include <string_view>

namespace vorpane {

class SheetCells;

struct ComplexNumber {
  double re = 0;
  double im = 0;
};

// Evaluates the argument, takes its text, trims white space at both ends and deletes every blank,
// then reads "a", "bi", "a+bi", "i", "-j" ...: the first sign after the first character splits the
// parts; only a lower-case i or j ends an imaginary part. An error value fails as that error, an
// empty or unreadable text as #NUM! (error_failure); a failure of the evaluation is returned
// unchanged.
Result<ComplexNumber> parse_complex_arg(const FormulaExpr& arg, const SheetCells& cells);

// The same reading of a value already evaluated.
Result<ComplexNumber> parse_complex_value(const Value& value);

// 'j' when the first argument's text, trimmed of white space, ends in j or J, 'i' otherwise.
Result<char> complex_arg_suffix(const FormulaExpr& first, const SheetCells& cells);
// The same for a value already evaluated.
char complex_value_suffix(const Value& value);

// "3+4i", "3-4i", "i", "-j", "7", "0"; NaN counts as neither zero nor negative.
std::string format_complex(const ComplexNumber& z, char letter);

// "0" for either zero, else at most fifteen significant digits as formula_number_text writes
// them ("0.3", "9.00000000000001", "1E+20"); "inf", "-inf", "NaN".
std::string format_complex_component(double x);

}  // namespace vorpane
