// For...Next, For Each (over a range, a Collection, a Dictionary's keys or items), Do...Loop and
// the two loop exits.
#include "types/address.h"
#include "types/stack_guard.h"
#include "types/vba_array.h"
#include "vm/engine/block_steps.h"
#include "vm/engine/collection_keys.h"
#include "vm/engine/declared_types.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/flow_messages.h"
#include "vm/engine/flow_stmts.h"
#include "vm/engine/integer_shortcuts.h"
#include "vm/engine/loop_tick.h"
#include "vm/engine/module_code.h"
#include "vm/engine/number_kinds.h"
#include "vm/engine/sheet_expr_eval.h"
#include "vm/engine/stmt_exec.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_number_rules.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/objects/range_addressing.h"
#include "vm/objects/range_values.h"
#include "vm/procedures/instance_release.h"
#include "vm/procedures/frame_run.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"
#include "workbook/sheet_registry.h"

#include <cmath>

namespace vorpane {
namespace {

constexpr uint8_t kNoExit = static_cast<uint8_t>(PendingExit::None);

// After a loop body: true when the loop must stop because an exit is pending; an exit of this
// loop's own kind is consumed here.
[[gnu::always_inline]] inline bool exit_pending(RunState& run, PendingExit own) {
  if (run.pending_exit == kNoExit) return false;
  if (run.pending_exit == static_cast<uint8_t>(own)) run.pending_exit = kNoExit;
  return true;
}

// The counter as the loop variable holds it: an Integer when whole (and within 64 bits, 2^63
// saturating), a Float otherwise.
[[gnu::always_inline]] inline Value counter_value(double v) {
  constexpr double k63 = 9223372036854775808.0;  // 2^63
  if (v >= -k63 && v < k63) {
    const auto whole = static_cast<int64_t>(v);
    if (static_cast<double>(whole) == v) return Value::integer(whole);
  }
  return vba_number_result(v);
}

// Whole start and step and an end within 2^52: every counter value the float loop would reach is a
// whole number below 2^53, where double arithmetic is exact, so counting in integers visits the
// same values and stores the same Integers.
bool whole_counter_loop(double start, double end, double step) {
  constexpr double k52 = 4503599627370496.0;  // 2^52
  return std::fabs(start) <= k52 && std::fabs(end) <= k52 && std::fabs(step) <= k52 && start == std::trunc(start) &&
         step == std::trunc(step);
}

// The counter into a loop variable whose declared type changes it: converted, or the failure (a
// Long counter stepped past 2147483647 overflows here).
[[gnu::noinline]] Result<void> store_converted_counter(VmState& state, Symbol variable, Value v, ScalarType type) {
  auto converted = convert_to_declared(state, std::move(v), type);
  if (!converted) return fail(std::move(converted.error()));
  state.run.vars.locals.set(variable, std::move(*converted));
  return {};
}

// The counter into the loop variable, converted when the variable is declared with a scalar type
// that does not keep it as it is. True when stored as it is.
[[gnu::always_inline]] inline bool store_counter(VmState& state, Symbol variable, Value& v) {
  LocalValues& locals = state.run.vars.locals;
  const DeclaredType declared = locals.declared(variable);
  if (declared.of_variable() && !holds_scalar_type(v, declared.scalar)) return false;
  locals.set(variable, std::move(v));
  return true;
}

[[gnu::always_inline]] inline Result<void> store_whole_counter(VmState& state, Symbol variable, int64_t v) {
  if (state.run.vars.locals.set_integer_if_kept(variable, v)) return {};
  const ScalarType type = state.run.vars.locals.declared(variable).scalar;
  return store_converted_counter(state, variable, Value::integer(v), type);
}

// The loop variable as a number: the counter lives there, so what the body assigns to it steers
// the loop.
Result<double> held_counter(const VmState& state, Symbol variable) {
  const Value* held = state.run.vars.locals.find(variable);
  if (held == nullptr) return 0.0;
  return vba_value_to_number(*held);
}

// Stores `v` as the counter (`store` gives back the number the variable then holds: its declared
// type may have rounded it, and the test sees what it holds), then counts by `step` while the
// counter has not passed `last`, each pass going on from what the variable holds (`held`). A NaN
// anywhere runs no pass.
template <class Store, class Held>
Result<void> count_in_doubles(VmState& state, const ModuleCode& code, double v, double last, double step,
                              StmtBlock body, Store store, Held held) {
  if (native_stack_low()) return fail(kMsgNotEnoughStack);
  for (;;) {
    auto stored = store(v);
    if (!stored) return fail(std::move(stored.error()));
    v = *stored;
    if (!((step > 0 && v <= last) || (step < 0 && v >= last))) return {};
    if (auto tick = check_loop_iteration(state); !tick) return tick;
    if (auto ran = run_block_steps(state, code, body); !ran) return ran;
    if (exit_pending(state.run, PendingExit::For)) return {};
    auto now = held();
    if (!now) return fail(std::move(now.error()));
    v = *now + step;
  }
}

// The counter of a local variable, counted in doubles.
Result<void> run_float_counter(VmState& state, const ModuleCode& code, Symbol variable, double v, double last,
                               double step, StmtBlock body) {
  auto store = [&](double next) -> Result<double> {
    Value counter = counter_value(next);
    if (store_counter(state, variable, counter)) return next;
    const ScalarType type = state.run.vars.locals.declared(variable).scalar;
    if (auto stored = store_converted_counter(state, variable, std::move(counter), type); !stored) {
      return fail(std::move(stored.error()));
    }
    return held_counter(state, variable);
  };
  return count_in_doubles(state, code, v, last, step, body, store, [&] { return held_counter(state, variable); });
}

// Stores `start` as the counter, then counts by `step` (not 0) while the counter has not passed
// `last` (nothing: no pass at all), each pass going on from what the variable holds. A loop that
// runs to its end leaves the counter one step past `last`; a step past the 64 bits overflows. A
// body that leaves a fraction in the variable hands the loop over to the float counter, which
// tests against `end` itself.
Result<void> run_whole_counter(VmState& state, const ModuleCode& code, Symbol variable, int64_t start,
                               std::optional<int64_t> last, double end, int64_t step, StmtBlock body) {
  int64_t v = start;
  if (auto stored = store_whole_counter(state, variable, v); !stored) return stored;
  if (!last) return {};
  LocalValues& locals = state.run.vars.locals;
  if (native_stack_low()) return fail(kMsgNotEnoughStack);
  while (step > 0 ? v <= *last : v >= *last) {
    if (auto tick = check_loop_iteration(state); !tick) return tick;
    if (auto ran = run_block_steps(state, code, body); !ran) return ran;
    if (exit_pending(state.run, PendingExit::For)) return {};
    DeclaredType declared;
    Value* held = locals.find(variable, declared);
    if (held != nullptr && held->is_integer()) [[likely]] {
      if (__builtin_add_overflow(held->as_integer(), step, &v)) return fail(kMsgOverflow);
      // Stepped in place when the declaration keeps the next value as it is, as a number of the
      // declared type (an Integer counter handed to a Variant parameter is an Integer there).
      if (!declared.elements && keeps_integer(declared.scalar, v)) {
        held->set_integer(v, static_cast<uint8_t>(declared.scalar));
        continue;
      }
    } else {
      auto number = held_counter(state, variable);
      if (!number) return fail(std::move(number.error()));
      constexpr double k62 = 4611686018427387904.0;  // 2^62
      if (*number != std::trunc(*number) || std::fabs(*number) > k62) {
        return run_float_counter(state, code, variable, *number + static_cast<double>(step), end,
                                 static_cast<double>(step), body);
      }
      if (__builtin_add_overflow(static_cast<int64_t>(*number), step, &v)) return fail(kMsgOverflow);
    }
    if (auto stored = store_whole_counter(state, variable, v); !stored) return stored;
  }
  return {};
}

// The counter of a loop over a module-level variable (the procedure has no variable of the name):
// stored into the variable as an assignment stores it, and stepped on from what it holds, so that
// the procedures the body calls read it as it counts. Counted in doubles (whole values below 2^53
// are exact, and stored as Integers as the whole counter stores them).
Result<void> run_module_counter(VmState& state, const ModuleCode& code, Symbol variable, double v, double end,
                                double step, StmtBlock body) {
  auto held = [&]() -> Result<double> {
    const Value* value = lookup_module_value(state, variable);
    if (value == nullptr) return 0.0;
    return vba_value_to_number(*value);
  };
  auto store = [&](double next) -> Result<double> {
    if (auto stored = assign_variable(state, variable, counter_value(next)); !stored) return fail(std::move(stored.error()));
    return held();
  };
  return count_in_doubles(state, code, v, end, step, body, store, held);
}

// A bound of a For statement: its number, and the Integer it was when it was one.
struct ForBound {
  double number = 0;
  std::optional<int64_t> integer;
};

Result<ForBound> eval_bound(VmState& state, const ModuleCode& code, ExprId id) {
  Value value;
  std::string error;
  if (!vm_eval_into(state, code, id, value, error)) return fail(std::move(error));
  if (value.is_integer()) return ForBound{static_cast<double>(value.as_integer()), value.as_integer()};
  auto number = vba_value_to_number(value);
  if (!number) return fail(std::move(number.error()));
  return ForBound{*number, std::nullopt};
}

// The last value an Integer counter may take on its way from an Integer start by an Integer step:
// the end rounded toward the start side and held within 64 bits; nothing when no 64-bit value lies
// on that side of it (or the end is NaN).
std::optional<int64_t> last_counter_value(const ForBound& end, int64_t step) {
  if (end.integer) return end.integer;
  constexpr double k63 = 9223372036854775808.0;  // 2^63
  const double e = step > 0 ? std::floor(end.number) : std::ceil(end.number);
  if (std::isnan(e)) return std::nullopt;
  if (e >= k63) return step > 0 ? std::optional<int64_t>(INT64_MAX) : std::nullopt;
  if (e < -k63) return step < 0 ? std::optional<int64_t>(INT64_MIN) : std::nullopt;
  return static_cast<int64_t>(e);
}

// Binds the loop variable to one item of a Collection or Dictionary: a value into the locals, an
// object into the local objects (each removing the other binding). A module-level variable the
// procedure has no variable of its own for takes the item there, as a Let or a Set stores it.
Result<void> bind_item(VmState& state, Symbol variable, CollectionItem item) {
  VbaVariables& vars = state.run.vars;
  const bool own = vars.locals.find(variable) != nullptr || vars.local_objects.contains(variable);
  if (Value* value = std::get_if<Value>(&item)) {
    if (auto budget = check_value_budgets(state, *value); !budget) return budget;
    if (!own && module_variable_key(state, variable)) [[unlikely]] return assign_variable(state, variable, std::move(*value));
    vars.local_objects.erase(variable);
    vars.locals.set(variable, std::move(*value));
    return {};
  }
  if (!own && module_object_key(state, variable)) [[unlikely]] {
    return set_object_variable(state, variable, std::move(std::get<ObjectRef>(item)));
  }
  vars.local_objects.erase(variable);
  vars.locals.erase(variable);
  vars.local_objects.insert_or_assign(variable, std::move(std::get<ObjectRef>(item)));
  return {};
}

Result<void> for_each_range(VmState& state, const ModuleCode& code, Symbol variable, std::string_view text,
                            StmtBlock body) {
  const std::optional<RangeRef> range = resolve_range_object(state, text);
  if (!range) return fail(msg_for_each_invalid_range(text));
  // The areas are fixed here, visited in turn. Each cell of a range on the active sheet is read from
  // the sheet active when its turn comes; a range of another sheet stays on that sheet.
  const std::optional<SheetKey> own_sheet =
      range->sheet == state.workbook.active_sheet ? std::nullopt : std::optional<SheetKey>(range->sheet);
  for (const CellRect& rect : range->areas) {
    for (uint64_t row = rect.first_row; row <= rect.last_row; ++row) {
      for (uint64_t col = rect.first_col; col <= rect.last_col; ++col) {
        if (auto tick = check_loop_iteration(state); !tick) return tick;
        const auto r = static_cast<uint32_t>(row);
        const auto c = static_cast<uint32_t>(col);
        // The variable holds the cell alone: read as a value it gives the cell's value as it is
        // then, and a value given to it goes into the cell.
        state.run.vars.locals.erase(variable);
        ObjectRef cell = range_object_single_area(own_sheet ? *own_sheet : state.workbook.active_sheet, CellRect{r, c, r, c});
        if (auto bound = set_object_variable(state, variable, std::move(cell)); !bound) return bound;
        if (auto ran = run_block(state, code, body); !ran) return ran;
        if (exit_pending(state.run, PendingExit::For)) return {};
      }
    }
  }
  return {};
}

// What For Each walks in a range: its cells, or its rows (columns) when the source was written
// r.Rows (r.Columns), each one a Range of its own.
enum class RangeWalk : uint8_t { Cells, Rows, Columns };

RangeWalk range_walk_of(const ModuleCode& code, ExprId source) {
  const ExprNode& n = code.expr(source);
  std::string_view member;
  if (n.kind == ExprKind::PropertyRead) {
    member = code.text(n.member());
  } else if (n.kind == ExprKind::ObjectMember) {
    const ObjectNode& last = code.exprs().object(n.object_member());
    if (last.kind == ObjectExprKind::Member) member = code.text(last.member());
  }
  if (member == "rows") return RangeWalk::Rows;
  if (member == "columns") return RangeWalk::Columns;
  return RangeWalk::Cells;
}

Result<void> for_each_range_line(VmState& state, const ModuleCode& code, Symbol variable, const RangeRef& range,
                                 bool rows, StmtBlock body) {
  const RangeRef held = range;
  for (const CellRect& area : held.areas) {
    const CellRect rect = ordered_rect(area);
    const uint32_t first = rows ? rect.first_row : rect.first_col;
    const uint32_t last = rows ? rect.last_row : rect.last_col;
    for (uint64_t at = first; at <= last; ++at) {
      if (auto tick = check_loop_iteration(state); !tick) return tick;
      const auto i = static_cast<uint32_t>(at);
      RangeRef line{held.sheet, {rows ? CellRect{i, rect.first_col, i, rect.last_col}
                                      : CellRect{rect.first_row, i, rect.last_row, i}}};
      state.run.vars.locals.erase(variable);
      if (auto bound = set_object_variable(state, variable, ObjectRef(std::move(line))); !bound) return bound;
      if (auto ran = run_block(state, code, body); !ran) return ran;
      if (exit_pending(state.run, PendingExit::For)) return {};
    }
  }
  return {};
}

// For Each over a Range object: its cells area by area, row by row, on the range's own sheet.
Result<void> for_each_range_object(VmState& state, const ModuleCode& code, Symbol variable, const RangeRef& range,
                                   StmtBlock body, RangeWalk walk = RangeWalk::Cells) {
  if (walk != RangeWalk::Cells) return for_each_range_line(state, code, variable, range, walk == RangeWalk::Rows, body);
  const RangeRef held = range;  // the body may set the variable that held it
  for (const CellRect& area : held.areas) {
    const CellRect rect = ordered_rect(area);
    for (uint64_t row = rect.first_row; row <= rect.last_row; ++row) {
      for (uint64_t col = rect.first_col; col <= rect.last_col; ++col) {
        if (auto tick = check_loop_iteration(state); !tick) return tick;
        const auto r = static_cast<uint32_t>(row);
        const auto c = static_cast<uint32_t>(col);
        RangeRef cell{held.sheet, {CellRect{r, c, r, c}}};
        state.run.vars.locals.erase(variable);  // as in for_each_range
        if (auto bound = set_object_variable(state, variable, ObjectRef(std::move(cell))); !bound) return bound;
        if (auto ran = run_block(state, code, body); !ran) return ran;
        if (exit_pending(state.run, PendingExit::For)) return {};
      }
    }
  }
  return {};
}

Result<void> for_each_dictionary(VmState& state, const ModuleCode& code, Symbol variable, uint64_t id, bool keys,
                                 StmtBlock body) {
  auto it = state.run.objects.dictionaries.find(id);
  if (it == state.run.objects.dictionaries.end()) return fail(kMsgObjectNotSet);
  // A snapshot of the keys (or items) as the loop starts: what the body adds, removes or renames
  // does not change this loop. The objects among the items stay alive until the loop ends, even
  // when the body removes them or drops the Dictionary.
  std::vector<CollectionItem> items;
  items.reserve(it->second.size());
  RunState& run = state.run;
  const size_t pinned = run.pinned_objects.size();
  it->second.for_each([&](const DictionaryEntry& entry) {
    if (keys) {
      items.emplace_back(entry.key_value);
    } else {
      items.push_back(entry.item);
      if (const auto* object = std::get_if<ObjectRef>(&entry.item)) run.pinned_objects.push_back(*object);
    }
  });
  auto outcome = for_each_values(state, code, variable, std::move(items), body);
  run.pinned_objects.resize(pinned);
  release_dropped_objects(state);
  return outcome;
}

// The sheets in tab order as they stand when the loop starts; a sheet the body deletes before its
// turn is passed over.
Result<void> for_each_worksheet(VmState& state, const ModuleCode& code, Symbol variable, StmtBlock body) {
  const std::vector<SheetKey> order = state.workbook.sheet_order;
  for (const SheetKey& key : order) {
    if (!state.workbook.sheets.contains(key)) continue;
    if (auto tick = check_loop_iteration(state); !tick) return tick;
    if (auto bound = bind_item(state, variable, ObjectRef(WorksheetRef{key})); !bound) return bound;
    if (auto ran = run_block(state, code, body); !ran) return ran;
    if (exit_pending(state.run, PendingExit::For)) return {};
  }
  return {};
}


// An array's elements in the order For Each walks them: VBA's, the first subscript varying fastest,
// so a 2-D array (a range's values) goes down each column in turn. Elements are held with the last
// subscript varying fastest.
std::vector<CollectionItem> for_each_array_items(const Value& array) {
  if (!array.is_vba_array() || array.as_vba_array().bounds.size() < 2) {
    const auto& elements = array.is_array() ? array.as_array() : array.as_vba_array().elements;
    return std::vector<CollectionItem>(elements.begin(), elements.end());
  }
  const VbaArray& held = array.as_vba_array();
  const size_t dims = held.bounds.size();
  std::vector<uint64_t> lengths(dims);
  std::vector<uint64_t> strides(dims);
  uint64_t stride = 1;
  for (size_t d = dims; d-- > 0;) {
    lengths[d] = array_bound_len(held.bounds[d]);
    strides[d] = stride;
    stride *= lengths[d];
  }
  std::vector<CollectionItem> items;
  items.reserve(held.elements.size());
  std::vector<uint64_t> at(dims, 0);
  for (size_t n = 0; n < held.elements.size(); ++n) {
    uint64_t flat = 0;
    for (size_t d = 0; d < dims; ++d) flat += at[d] * strides[d];
    items.emplace_back(held.elements[flat]);
    for (size_t d = 0; d < dims && ++at[d] == lengths[d]; ++d) at[d] = 0;
  }
  return items;
}

}  // namespace

Result<void> exec_for_next(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  // A loop over the procedure's own numbers and texts runs as its region, when it has one.
  if (run_loop_region(state, code, stmt) == FrameRun::Ran) return {};
  auto start_bound = eval_bound(state, code, stmt.start());
  if (!start_bound) return fail(std::move(start_bound.error()));
  auto end_bound = eval_bound(state, code, stmt.end());
  if (!end_bound) return fail(std::move(end_bound.error()));
  ForBound step_bound{1.0, 1};
  if (stmt.step() != kNoExpr) {
    auto s = eval_bound(state, code, stmt.step());
    if (!s) return fail(std::move(s.error()));
    if (s->number == 0.0) return fail(kMsgForStepZero);
    step_bound = *s;
  }
  const Symbol variable = resolve_symbol(state.program.symbols, code, stmt.variable());
  if (names_constant(state, variable)) return fail(msg_constant_read_only(symbol_name(state, variable)));
  const StmtBlock body = stmt.body();
  if (state.run.vars.locals.find(variable) == nullptr && module_variable_key(state, variable)) [[unlikely]] {
    return run_module_counter(state, code, variable, start_bound->number, end_bound->number, step_bound.number, body);
  }
  // An Integer start and step count in 64-bit integers, exactly, wherever the values lie.
  if (start_bound->integer && step_bound.integer) {
    const int64_t step = *step_bound.integer;
    return run_whole_counter(state, code, variable, *start_bound->integer, last_counter_value(*end_bound, step),
                             end_bound->number, step, body);
  }
  const double start = start_bound->number;
  const double end = end_bound->number;
  const double step = step_bound.number;
  if (whole_counter_loop(start, end, step)) {
    // The last value the counter may take: end rounded toward the start side.
    const auto last = static_cast<int64_t>(step > 0 ? std::floor(end) : std::ceil(end));
    return run_whole_counter(state, code, variable, static_cast<int64_t>(start), last, end,
                             static_cast<int64_t>(step), body);
  }
  return run_float_counter(state, code, variable, start, end, step, body);
}

// For Each over an object: a Range's cells (or lines), a Collection's items, a Dictionary's keys.
Result<void> for_each_in_object(VmState& state, const ModuleCode& code, Symbol variable, const ObjectRef& object,
                                StmtBlock body, RangeWalk walk) {
  if (const auto* range = std::get_if<RangeRef>(&object)) return for_each_range_object(state, code, variable, *range, body, walk);
  if (const auto* c = std::get_if<CollectionRef>(&object)) return for_each_objects(state, code, variable, c->id, body);
  if (const auto* d = std::get_if<DictionaryRef>(&object)) return for_each_dictionary(state, code, variable, d->id, true, body);
  if (std::holds_alternative<NothingRef>(object)) return fail(kMsgObjectNotSet);
  return fail(kMsgObjectRequired);
}

Result<void> for_each_expression(VmState& state, const ModuleCode& code, Symbol variable, ExprId source,
                                 StmtBlock body) {
  // A name or a call (GetList(), GetRange(1)) is taken as the object it gives, whatever its kind;
  // the other forms of a range first.
  const ExprKind kind = code.expr(source).kind;
  const bool named = kind == ExprKind::Name || kind == ExprKind::Call;
  if (auto range = named ? std::nullopt : range_of_expression(state, code, source)) {
    if (!*range) return fail(std::move(range->error()));
    return for_each_range_object(state, code, variable, **range, body, range_walk_of(code, source));
  }
  if (auto object = object_of_expression(state, code, source)) {
    if (!*object) return fail(std::move(object->error()));
    const ObjectRef held = std::move(**object);
    return for_each_in_object(state, code, variable, held, body, range_walk_of(code, source));
  }
  auto value = vm_eval_expr(state, code, source);
  if (!value) return fail(std::move(value.error()));
  if (!value->is_array() && !value->is_vba_array()) return fail(kMsgTypeMismatch);
  return for_each_values(state, code, variable, for_each_array_items(*value), body);
}

Result<void> exec_for_each(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const Symbol variable = resolve_symbol(state.program.symbols, code, stmt.variable());
  if (names_constant(state, variable)) return fail(msg_constant_read_only(symbol_name(state, variable)));
  const std::string_view source = code.text(stmt.source_text());
  switch (stmt.for_each_kind()) {
    case ForEachSourceKind::Range:
      return for_each_range(state, code, variable, source, stmt.body());
    case ForEachSourceKind::Variable: {
      if (stmt.e[0] != kNoExpr) return for_each_expression(state, code, variable, stmt.e[0], stmt.body());
      const Symbol source_name = resolve_symbol(state.program.symbols, code, stmt.source_text());
      // An array walks its elements as VBA does: a 2-D array (a range's values) column by column.
      const Value* held = state.run.vars.locals.find(source_name);
      if (held == nullptr) held = lookup_module_value(state, source_name);
      if (held != nullptr && (held->is_array() || held->is_vba_array())) {
        return for_each_values(state, code, variable, for_each_array_items(*held), stmt.body());
      }
      // Worksheets and Sheets are the workbook's sheets unless a variable has taken the name.
      if (held == nullptr && (source == "worksheets" || source == "sheets") && !find_object_var(state, source_name)) {
        return for_each_worksheet(state, code, variable, stmt.body());
      }
      if (held == nullptr) {
        if (const ObjectRef* object = find_object_var(state, source_name)) {
          if (const auto* range = std::get_if<RangeRef>(object)) {
            return for_each_range_object(state, code, variable, *range, stmt.body());
          }
          if (const auto* dictionary = std::get_if<DictionaryRef>(object)) {
            return for_each_dictionary(state, code, variable, dictionary->id, true, stmt.body());
          }
        } else if (auto called = bare_object_function(state, code, source_name)) {
          // For Each x In GetList: what the object Function named without parentheses gives.
          if (!*called) return fail(std::move(called->error()));
          const ObjectRef result = std::move(**called);
          return for_each_in_object(state, code, variable, result, stmt.body(), RangeWalk::Cells);
        }
      }
      auto id = resolve_collection_var(state, source_name);
      if (!id) return fail(std::move(id.error()));
      return for_each_objects(state, code, variable, *id, stmt.body());
    }
    case ForEachSourceKind::Worksheets:
      return for_each_worksheet(state, code, variable, stmt.body());
    case ForEachSourceKind::Keys:
    case ForEachSourceKind::Items: {
      auto id = resolve_dictionary_var(state, resolve_symbol(state.program.symbols, code, stmt.source_text()));
      if (!id) return fail(std::move(id.error()));
      return for_each_dictionary(state, code, variable, *id, stmt.for_each_kind() == ForEachSourceKind::Keys,
                                 stmt.body());
    }
  }
  return {};
}

Result<void> for_each_objects(VmState& state, const ModuleCode& code, Symbol variable, uint64_t collection,
                              StmtBlock body) {
  auto it = state.run.objects.collections.find(collection);
  if (it == state.run.objects.collections.end()) return fail(kMsgObjectNotSet);
  // A snapshot: what the body adds to or removes from the Collection does not change this loop.
  std::vector<CollectionItem> items;
  items.reserve(it->second.size());
  it->second.for_each([&](const CollectionElement& element) { items.push_back(element.item); });

  RunState& run = state.run;
  run.for_each_roots.push_back(collection);
  Result<void> outcome;
  for (CollectionItem& item : items) {
    if (outcome = check_loop_iteration(state); !outcome) break;
    if (outcome = bind_item(state, variable, std::move(item)); !outcome) break;
    if (outcome = run_block(state, code, body); !outcome) break;
    if (exit_pending(run, PendingExit::For)) break;
  }
  items.clear();
  run.for_each_roots.pop_back();
  release_dropped_objects(state);
  return outcome;
}

Result<void> for_each_values(VmState& state, const ModuleCode& code, Symbol variable,
                             std::vector<CollectionItem> items, StmtBlock body) {
  for (CollectionItem& item : items) {
    if (auto bound = bind_item(state, variable, std::move(item)); !bound) return bound;
    if (auto ran = run_block(state, code, body); !ran) return ran;
    if (exit_pending(state.run, PendingExit::For)) return {};
  }
  release_dropped_objects(state);
  return {};
}

Result<void> exec_do_loop(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const std::optional<LoopCondition> pre = stmt.pre();
  const std::optional<LoopCondition> post = stmt.post();
  const StmtBlock body = stmt.body();
  if (native_stack_low()) return fail(kMsgNotEnoughStack);
  for (;;) {
    auto go_on = eval_loop_condition(state, code, pre);
    if (!go_on) return fail(std::move(go_on.error()));
    if (!*go_on) return {};
    if (auto tick = check_loop_iteration(state); !tick) return tick;
    if (auto ran = run_block_steps(state, code, body); !ran) return ran;
    if (exit_pending(state.run, PendingExit::Do)) return {};
    go_on = eval_loop_condition(state, code, post);
    if (!go_on) return fail(std::move(go_on.error()));
    if (!*go_on) return {};
  }
}

Result<bool> eval_loop_condition(VmState& state, const ModuleCode& code, std::optional<LoopCondition> condition) {
  if (!condition) return true;
  auto truth = condition_truth(state, code, condition->condition);
  if (!truth) return truth;
  return condition->kind == LoopConditionKind::Until ? !*truth : *truth;
}

Result<void> exec_exit_for(VmState& state, const ModuleCode&, const Stmt&) {
  state.run.pending_exit = static_cast<uint8_t>(PendingExit::For);
  return {};
}

Result<void> exec_exit_do(VmState& state, const ModuleCode&, const Stmt&) {
  state.run.pending_exit = static_cast<uint8_t>(PendingExit::Do);
  return {};
}

}  // namespace vorpane
