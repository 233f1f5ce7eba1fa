// What becomes of a failure message met while a formula is evaluated. A problem of the formula's
// own values (a text where a number is wanted, a range where one value is wanted, a function's
// misuse) is the cell's error value, as a spreadsheet shows it, and the recalculation goes on; only
// a stop of the work itself ends the recalculation with its message: the thread's work meter
// (deadline, cancellation), a budget, memory, the native stack, or a size limit of evaluation
// (formula/evaluation_limits.h).
#pragma once

#include "formula/formula_ast.h"
#include "formula/formula_result.h"
#include "types/error_code.h"
#include "types/result.h"

#include <cmath>
#include <string>
#include <string_view>

namespace vorpane {

// Whether the message ends a recalculation rather than becoming an error value: one of the table
// of stops, or any message once the thread's work meter has stopped.
bool failure_ends_recalculation(std::string_view message);

// The error value a failure message stands for: the error's own text ("#N/A", which a conversion
// of an error value to a number fails with) gives that error, any other message #VALUE! (a value
// of the wrong kind, a text that is no number, a call the function cannot make sense of). A
// function whose input is outside its domain returns its error value (#NUM!, #DIV/0!, #N/A, #REF!)
// itself; this covers what is left.
ErrorCode failure_error_code(std::string_view message);

// A failure that stands for an error value: the error's own text, which failure_error_code turns
// back into it. For helpers whose result is no Value (a list of numbers, a pair of lists) to give
// their caller the error the call is. Its text fits a string's own storage: nothing is allocated.
inline Failure error_failure(ErrorCode code) { return fail(std::string(error_code_text(code))); }

// A failed evaluation settled: the failure itself when it ends the recalculation, else its error
// value.
[[gnu::cold]] FormulaResult failure_as_error_value(FormulaResult failed);

// What a stored formula whose text does not parse (written by another program in a syntax this one
// does not read, or left unreadable by an edit) evaluates to: an error literal, #REF! when the text
// holds a #REF!, else #NAME?, as a spreadsheet shows a formula it cannot make sense of.
FormulaExpr unreadable_formula_stand_in(std::string_view text);

// Makes an evaluation what a cell holds, in place: a failure that does not end the recalculation
// becomes its error value, a NaN or infinite number, at the top or as an element of an array,
// #NUM!, and an element that is itself an array #CALC!. A finite number or any other scalar, most
// results, is looked at and left.
[[gnu::cold]] void settle_unusual_cell_result(FormulaResult& result);
[[gnu::always_inline]] inline void settle_cell_result(FormulaResult& result) {
  if (result) [[likely]] {
    const Value& v = *result;
    if (v.is_float() ? std::isfinite(v.as_float()) : static_cast<uint8_t>(v.tag()) < static_cast<uint8_t>(ValueTag::Array))
        [[likely]] {
      return;
    }
  }
  settle_unusual_cell_result(result);
}

}  // namespace vorpane
