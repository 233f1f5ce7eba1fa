// libFuzzer target: "=" followed by any bytes, parsed and evaluated against a small sheet (numbers,
// texts, an error, a Boolean and a formula cell) with a deadline installed, as a macro run installs
// one. A parse failure and an evaluation failure must carry a message; nothing may crash, hang or
// run past the deadline's reach.
#include "formula/formula_eval.h"
#include "formula/formula_parser.h"
#include "types/work_meter.h"
#include "workbook/sheet_cells.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace vorpane;

const SheetCells& fixture() {
  static const SheetCells cells = [] {
    SheetCells s;
    for (uint32_t row = 1; row <= 5; ++row) s.set_value(row, 1, Value::integer(row));
    s.set_value(1, 2, Value::str("alpha"));
    s.set_value(2, 2, Value::str("3"));
    s.set_value(3, 2, Value::boolean(true));
    s.set_value(4, 2, Value::error(ErrorCode::DivZero));
    s.set_value(5, 2, Value::number(-2.5));
    s.set_formula(1, 3, "=A1+A2", Value::integer(3));
    s.set_value(1048576, 16384, Value::str("corner"));
    return s;
  }();
  return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = "=";
  text.append(reinterpret_cast<const char*>(data), size);
  auto expr = formula_parse_expr(text);
  if (!expr) {
    if (expr.error().empty()) std::abort();
    return 0;
  }
  const WorkLimits limits{std::chrono::steady_clock::now() + std::chrono::seconds(2), nullptr, "canceled",
                          "timed out"};
  ScopedWorkLimits meter(limits);
  auto value = eval_with_sheet_position(1, 1, *expr, fixture());
  if (!value && value.error().empty()) std::abort();
  return 0;
}
