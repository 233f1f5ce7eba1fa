// The WorksheetFunction members. Each one calls the worksheet function of the same name through the
// formula evaluator, so a macro gets what a formula in a cell would give for the same inputs.
//
// The arguments go over as a formula would hold them. A Range (or a single cell) becomes a
// reference to a copy of its cells, and an array becomes a block of cells of its own shape (a 1-D
// array one row), each in a band of rows of a scratch sheet, so that the functions tell blank and
// text cells apart as they do on a sheet; any other value becomes a literal. The result comes back
// as a VBA value: an error value (or a number past the doubles) is never handed to the macro but
// raises run-time error 1004 "Unable to get the {Name} property of the WorksheetFunction class",
// which On Error can trap.
#include "formula/formula_eval.h"
#include "formula/function_dispatch.h"
#include "formula/result_shapes.h"
#include "formula/sheet_bands.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/number_kinds.h"
#include "vm/engine/sheet_expr_eval.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/builtin_families.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/objects/range_values.h"
#include "vm/vm_state.h"
#include "types/work_meter.h"
#include "workbook/cell_walks.h"
#include "workbook/sheet_cells.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

constexpr char kMsgSeveralAreasArgument[] = "WorksheetFunction: a range of several areas as an argument is not supported";

struct WorksheetMember {
  std::string_view name;     // lower case, as the call names it after "wsf_"
  std::string_view display;  // as VBA spells it in messages
  std::string_view formula;  // the worksheet function's name
};

constexpr std::array<WorksheetMember, 20> kMembers = {{
    {"sum", "Sum", "SUM"},
    {"average", "Average", "AVERAGE"},
    {"max", "Max", "MAX"},
    {"min", "Min", "MIN"},
    {"count", "Count", "COUNT"},
    {"counta", "CountA", "COUNTA"},
    {"countblank", "CountBlank", "COUNTBLANK"},
    {"abs", "Abs", "ABS"},
    {"sqrt", "Sqrt", "SQRT"},
    {"log", "Log", "LOG"},
    {"power", "Power", "POWER"},
    {"round", "Round", "ROUND"},
    {"countif", "CountIf", "COUNTIF"},
    {"sumif", "SumIf", "SUMIF"},
    {"match", "Match", "MATCH"},
    {"index", "Index", "INDEX"},
    {"xmatch", "XMatch", "XMATCH"},
    {"xlookup", "XLookup", "XLOOKUP"},
    {"textjoin", "TextJoin", "TEXTJOIN"},
    {"rept", "Rept", "REPT"},
}};

constexpr std::string_view kWorksheetFunctionPrefix = "wsf_";

std::string msg_unable_to_get(std::string_view member) {
  return fmt::format("Unable to get the {} property of the WorksheetFunction class", member);
}

const WorksheetMember* find_member(std::string_view call_name) {
  if (call_name.starts_with(kWorksheetFunctionPrefix)) call_name.remove_prefix(kWorksheetFunctionPrefix.size());
  for (const WorksheetMember& m : kMembers) {
    if (m.name == call_name) return &m;
  }
  return nullptr;
}

// The scratch sheet the block arguments are laid into: argument block k takes the rows from
// k * kSheetBandHeight + 1 on, so no two blocks meet whatever their size (a whole column included).
class ArgumentSheet {
 public:
  // A reference to a copy of the rectangle's stored cells (values only; a formula cell gives the
  // value it holds), kept in their own columns.
  // With `used_only` the rectangle ends at the source's last used row and column (Columns(1),
  // Range("A:A") read as the cells in use); the blank cells cut off are counted.
  Result<FormulaExpr> place_range(const SheetCells* source, CellRect rect, bool used_only) {
    auto offset = next_offset();
    if (!offset) return fail(std::move(offset.error()));
    if (used_only) {
      std::optional<std::pair<uint32_t, uint32_t>> used;
      if (source != nullptr) used = source->used_range();
      const CellRect full = rect;
      rect.last_row = std::max(rect.first_row, std::min(rect.last_row, used ? used->first : rect.first_row));
      rect.last_col = std::max(rect.first_col, std::min(rect.last_col, used ? used->second : rect.first_col));
      cut_blanks_ += rect_cell_count(full) - rect_cell_count(rect);
    }
    // The copy is work by the cell, charged as the walk goes: a member called in a loop over a
    // million cells stops near the deadline and on cancellation.
    const bool copied = source == nullptr || for_each_stored_row_major(*source, rect, [&](uint32_t row, uint32_t col,
                                                                                          const Value& v) {
      if (!v.is_empty()) cells_.set_value(row + *offset, col, v);
    });
    if (!copied) return fail(work_stop_message());
    return reference(rect.first_row + *offset, rect.first_col, rect.last_row + *offset, rect.last_col);
  }

  // A reference to the values laid out row by row over `cols` columns; Empty elements stay blank.
  Result<FormulaExpr> place_values(std::span<const Value> values, uint64_t cols) {
    auto offset = next_offset();
    if (!offset) return fail(std::move(offset.error()));
    if (cols == 0 || values.empty()) return reference(*offset + 1, 1, *offset + 1, 1);
    const uint64_t rows = values.size() / cols;
    if (rows > kSheetBandHeight - 1 || cols > kMaxColumns) return fail(std::string(kMsgTypeMismatch));
    for (size_t i = 0; i < values.size(); ++i) {
      if (work_must_stop(kWorkUnitsPerCell)) return fail(work_stop_message());
      const auto row = static_cast<uint32_t>(*offset + 1 + i / cols);
      const auto col = static_cast<uint32_t>(1 + i % cols);
      const Value& v = values[i];
      if (v.is_empty() || v.is_null()) continue;
      // An array inside an array has no place in a cell.
      cells_.set_value(row, col, v.is_array() || v.is_vba_array() || v.is_record() ? Value::error(ErrorCode::Value) : v);
    }
    return reference(*offset + 1, 1, static_cast<uint32_t>(*offset + rows), static_cast<uint32_t>(cols));
  }

  [[nodiscard]] const SheetCells& cells() const { return cells_; }
  // The blank cells the placed ranges left out by ending at the cells in use.
  [[nodiscard]] uint64_t cut_blanks() const { return cut_blanks_; }

 private:
  static uint64_t rect_cell_count(const CellRect& r) {
    return (uint64_t{r.last_row} - r.first_row + 1) * (uint64_t{r.last_col} - r.first_col + 1);
  }

  static constexpr uint64_t kMaxColumns = 16'384;
  SheetCells cells_;
  uint32_t bands_ = 0;
  uint64_t cut_blanks_ = 0;

  Result<uint32_t> next_offset() {
    const uint64_t offset = uint64_t{bands_} * kSheetBandHeight;
    if (offset + kSheetBandHeight > 0xFFFF'FFFFull) return fail(std::string(kMsgTypeMismatch));
    ++bands_;
    return static_cast<uint32_t>(offset);
  }

  // One cell is a cell reference, which reads as its value where one value is wanted.
  static FormulaExpr reference(uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2) {
    if (row1 == row2 && col1 == col2) return FormulaExpr::cell_ref(std::nullopt, col1, row1, false, false);
    return FormulaExpr::range(std::nullopt, col1, row1, col2, row2, false, false, false, false);
  }
};

// A scalar VBA value as the literal a formula would write for it.
Result<FormulaExpr> literal_of(const Value& v) {
  switch (v.tag()) {
    case ValueTag::Integer:
      return FormulaExpr::number(static_cast<double>(v.as_integer()));
    case ValueTag::Float:
      return FormulaExpr::number(v.as_float());
    case ValueTag::Str:
      return FormulaExpr::text_literal(std::string(v.as_str()));
    case ValueTag::Boolean:
      return FormulaExpr::boolean(v.as_boolean());
    case ValueTag::Error:
      return FormulaExpr::error(v.as_error());
    case ValueTag::Date: {
      auto serial = vba_value_to_number(v);
      if (!serial) return fail(std::move(serial.error()));
      return FormulaExpr::number(*serial);
    }
    case ValueTag::Null:
      return fail(std::string(kMsgInvalidUseOfNull));
    default:
      return fail(std::string(kMsgTypeMismatch));
  }
}

// An argument that is an array: a 1-D array (or a flat list) is one row, a 2-D array rows by
// columns by its bounds.
Result<FormulaExpr> place_array(ArgumentSheet& sheet, const Value& v) {
  if (v.is_array()) return sheet.place_values(v.as_array(), v.as_array().size());
  const VbaArray& array = v.as_vba_array();
  if (array.bounds.size() > 2) return fail(std::string(kMsgTypeMismatch));
  const ArrayBound& last = array.bounds.back();
  const uint64_t cols = last.upper < last.lower ? 0 : static_cast<uint64_t>(last.upper - last.lower) + 1;
  return sheet.place_values(array.elements, cols);
}

// One argument expression as a formula argument: an empty place stays empty, a Range is its
// cells, an array its block, anything else its literal. Empty is a blank cell, as an unset
// variable reads like one.
Result<FormulaExpr> formula_argument(VmState& state, const ModuleCode& code, ExprId id, ArgumentSheet& sheet,
                                     bool used_only) {
  if (code.expr(id).kind == ExprKind::OmittedArg) return FormulaExpr::missing();
  if (auto range = range_of_expression(state, code, id)) {
    if (!*range) return fail(std::move(range->error()));
    const RangeRef& r = **range;
    // A formula argument is one rectangle here; Excel's union of areas is not modelled.
    if (r.areas.size() > 1) return fail(kMsgSeveralAreasArgument);
    if (r.areas.size() != 1) return fail(std::string(kMsgTypeMismatch));
    return sheet.place_range(find_sheet_cells(state.workbook, r.sheet), ordered_rect(r.areas.front()), used_only);
  }
  auto value = vm_eval_expr(state, code, id);
  if (!value) return fail(std::move(value.error()));
  if (value->is_array() || value->is_vba_array()) return place_array(sheet, *value);
  if (value->is_empty()) return sheet.place_values({}, 0);
  return literal_of(*value);
}

// The worksheet function's result as the macro gets it: a number as a Double, whole or not, as a
// cell's value is read (a Double to TypeName and VarType); an array as a 2-D array of the shape
// the call gives it.
Result<Value> member_result(const WorksheetMember& member, const FormulaExpr& call, const SheetCells& cells,
                            Value result) {
  if (result.is_error()) return fail(msg_unable_to_get(member.display));
  if (result.is_float() && !std::isfinite(result.as_float())) return fail(msg_unable_to_get(member.display));
  if (!result.is_array()) return cell_value_for_vba(std::move(result));
  const size_t n = result.as_array().size();
  const Shape shape = formula_expr_shape(call, cells, n);
  if (shape.rows * shape.cols != n) return range_block_array(1, n, result.as_array());
  return range_block_array(shape.rows, shape.cols, result.as_array());
}

Result<Value> call_member(VmState& state, BuiltinCall& call) {
  const WorksheetMember* member = find_member(call.name);
  if (member == nullptr) return fail(msg_worksheet_function_not_implemented(call.name));
  const FunctionEntry* entry = find_worksheet_function(member->formula);
  if (entry == nullptr) return fail(msg_worksheet_function_not_implemented(member->display));
  if (!entry->arity.accepts(call.args.exprs.size())) {
    // The count message names the member as the macro wrote it, also where the function's own
    // message names the worksheet function.
    const std::string label = fmt::format("WorksheetFunction.{}", member->display);
    std::string message = entry->arity.failure_message(label);
    if (message.starts_with(member->formula)) message = label + message.substr(member->formula.size());
    return fail(std::move(message));
  }
  // Left to right; the first failure is the call's, and later arguments are not evaluated.
  ArgumentSheet sheet;
  std::vector<FormulaExpr> args;
  args.reserve(call.args.exprs.size());
  // A whole column or row is read as the cells in use, which give the same result (Index, whose
  // positions reach past them, takes the range as it is).
  const bool used_only = member->formula != "INDEX";
  for (ExprId id : call.args.exprs) {
    auto arg = formula_argument(state, *call.args.code, id, sheet, used_only);
    if (!arg) return fail(std::move(arg.error()));
    args.push_back(std::move(*arg));
  }
  const FormulaExpr expr = FormulaExpr::call(std::string(member->formula), std::move(args));
  auto result = eval_formula_expr(expr, sheet.cells());
  if (!result) return fail(std::move(result.error()));
  // A walk the work meter stopped leaves a partial result behind: the stop is the call's outcome.
  if (work_stopped()) return fail(work_stop_message());
  if (member->formula == "COUNTBLANK" && sheet.cut_blanks() != 0) {
    // The blank cells left out are blank cells CountBlank counts.
    auto counted = vba_value_to_number(*result);
    if (counted) *result = Value::number(*counted + static_cast<double>(sheet.cut_blanks()));
  }
  return member_result(*member, expr, sheet.cells(), std::move(*result));
}

constexpr std::array<BuiltinEntry, kMembers.size()> member_entries() {
  std::array<BuiltinEntry, kMembers.size()> entries{};
  for (size_t i = 0; i < kMembers.size(); ++i) entries[i] = BuiltinEntry{kMembers[i].name, call_member, true};
  return entries;
}

constexpr std::array<BuiltinEntry, kMembers.size()> kMemberEntries = member_entries();

}  // namespace

std::span<const BuiltinEntry> worksheet_function_members() { return kMemberEntries; }

}  // namespace vorpane
