// Date and time text: DATEVALUE and TIMEVALUE read the forms types/sheet_date_text.h lists; text
// that fits no form is a message quoting the text as given. DATEVALUE gives the serial of the
// workbook's date system.
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/serial_calendar.h"
#include "formula/functions/text_args.h"
#include "types/serial_date.h"
#include "types/sheet_date_text.h"

#include <fmt/format.h>

#include <optional>

namespace vorpane {
namespace {

FormulaResult fn_datevalue(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto raw = text_arg(args[0], cells);
  if (!raw) return fail(std::move(raw.error()));
  const std::optional<SheetDateTime> read = read_sheet_date_time(*raw);
  std::optional<int64_t> serial;
  if (read && read->date) serial = serial_of_sheet_date(*read->date);
  if (!serial) return fail(fmt::format("DATEVALUE: cannot parse '{}'", *raw));
  return date_serial_value(*serial);
}

FormulaResult fn_timevalue(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto raw = text_arg(args[0], cells);
  if (!raw) return fail(std::move(raw.error()));
  const std::optional<SheetDateTime> read = read_sheet_date_time(*raw);
  if (!read || !read->time) return fail(fmt::format("TIMEVALUE: cannot parse '{}'", *raw));
  return Value::number(*read->time);
}

constexpr FunctionEntry kDateTextFunctions[] = {
    {"DATEVALUE", Arity::exactly(1), fn_datevalue},
    {"TIMEVALUE", Arity::exactly(1), fn_timevalue},
};

}  // namespace

FunctionTable date_text_functions() { return kDateTextFunctions; }

}  // namespace vorpane
