/*
 * Turns the subject of a With statement into a WithTarget, and finds the object that a dotted
 * member form acts on. resolve_member_target picks a path by the kind of subject, and the paths
 * that end in an object reference from a variable, function or expression finish in object_target.
 * Pushing the result on state.run.with_stack is left to the caller. The later resolvers share one
 * pattern: a name that is present is looked up, and an absent one means the top of that stack.
 * Many of them answer in three ways, as a failure, an empty optional or a found object, and
 * callers must keep the first two apart.
 */
#include "vm/objects/with_targets.h"

#include "parser/object_model_stmt_parser.h"
#include "parser/stmt.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/flow_messages.h"
#include "vm/engine/module_code.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/index_args.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/objects/object_messages.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/object_types.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/vm_state.h"

namespace vorpane {
namespace {

// The declared type recorded for a local object variable, as the interface of a class instance.
std::optional<std::string> local_interface(const VmState& state, Symbol name) {
  // Only the table of locals is read, so a name without an entry here yields a target with no
  // interface. object_interface_name, when given a name, goes through lookup_object_type instead.
  const auto& types = state.run.vars.local_object_types;
  if (auto it = types.find(name); it != types.end()) return it->second;
  return std::nullopt;
}

// The common last step for subjects that gave an object reference. Nothing is refused here, so the
// With statement itself fails and not the first member inside its block. A WorksheetFunction
// reference becomes a flag with `object` left at its default, which gives the same target as the
// bare word does in name_target.
Result<WithTarget> object_target(ObjectRef object, std::optional<std::string> interface_name) {
  if (std::holds_alternative<NothingRef>(object)) return fail(kMsgObjectNotSet);
  WithTarget target;
  // With wf (a variable holding Application.WorksheetFunction) is With WorksheetFunction.
  if (std::holds_alternative<WorksheetFunctionRef>(object)) {
    target.worksheet_function = true;
    return target;
  }
  // The kind must be tested before `object` is moved from on the next line. The interface is
  // dropped for other kinds, since only a class instance is reached through one.
  if (std::holds_alternative<ClassInstanceRef>(object)) target.interface_name = std::move(interface_name);
  target.object = std::move(object);
  return target;
}

// The row is evaluated and checked before the column expression runs, so a bad row fails without
// any effect the column expression may have. Both indexes are used twice to make a rectangle of
// one cell: if cell_index_arg gives 2 and 3, the rectangle is {2, 3, 2, 3}.
Result<WithTarget> cells_target(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto row_value = vm_eval_expr(state, code, stmt.row());
  if (!row_value) return fail(std::move(row_value.error()));
  auto row = cell_index_arg(*row_value, "row");
  if (!row) return fail(std::move(row.error()));
  auto col_value = vm_eval_expr(state, code, stmt.col());
  if (!col_value) return fail(std::move(col_value.error()));
  auto col = cell_index_arg(*col_value, "col");
  if (!col) return fail(std::move(col.error()));
  WithTarget target;
  target.object = range_object_single_area(state.workbook.active_sheet, CellRect{*row, *col, *row, *col});
  return target;
}

// The fixed words are tested before any symbol is resolved, so they win over a variable of the
// same name. They are compared in lower case, so this relies on code.text giving names in that
// form.
Result<WithTarget> name_target(VmState& state, const ModuleCode& code, TextRef name_ref) {
  const std::string_view word = code.text(name_ref);
  if (word == "thisworkbook" || word == "activeworkbook") return WithTarget{WorkbookRef{}, std::nullopt, kNoSymbol};
  if (word == "activesheet") return WithTarget{WorksheetRef{state.workbook.active_sheet}, std::nullopt, kNoSymbol};
  if (word == "worksheetfunction") {
    WithTarget target;
    target.worksheet_function = true;
    return target;
  }
  // Neither word has an object reference to hold. The two flags tell them apart, and `object`
  // stays at its default.
  if (word == "application" || word == "activewindow") {
    WithTarget target;
    target.application = word == "application";
    target.screen_only = word == "activewindow";
    return target;
  }
  // With no instance running, the word falls through to the ordinary name lookup below and
  // succeeds or fails like any other name.
  if (word == "me" && !state.run.me_stack.empty()) {
    return WithTarget{ClassInstanceRef{state.run.me_stack.back()}, std::nullopt, kNoSymbol};
  }
  const Symbol name = resolve_symbol(state.program.symbols, code, name_ref);
  const ObjectRef* object = find_object_var(state, name);
  if (object == nullptr) {
    // With GetList: what the object Function named without parentheses gives.
    if (auto called = bare_object_function(state, code, name)) {
      // `called` has two layers: the optional says whether the name is such a function, and the
      // Result inside says whether the call worked. Hence one star for the error and two for the
      // object.
      if (!*called) return fail(std::move(called->error()));
      return object_target(std::move(**called), std::nullopt);
    }
    // Without an object the name must hold a record (a variable of a user type); a name holding
    // nothing, or a number or text, is used as an object it is not.
    const Value* held = state.run.vars.locals.find(name);
    // Locals come first and hide module-level names: a local holding a number fails with "object
    // required" even when a module-level record has the same name.
    if (held == nullptr) held = lookup_module_value(state, name);
    if (held == nullptr || !held->is_record()) return fail(kMsgObjectRequired);
    WithTarget target;
    // The target keeps the variable's symbol and not a copy of the record, so that writes in the
    // block can reach the variable.
    target.record_variable = name;
    return target;
  }
  // The reference is copied into the target, so a Set on the variable inside the block does not
  // change what the block acts on.
  return object_target(*object, local_interface(state, name));
}

}  // namespace

// Cells, Variable and Object return from inside the switch. Only Unmodeled leaves it, to be sorted
// into a failure or a screen-only target by the checks after it.
Result<WithTarget> resolve_member_target(VmState& state, const ModuleCode& code, const Stmt& with_stmt) {
  switch (with_stmt.with_target()) {
    case WithTargetKind::Cells:
      return cells_target(state, code, with_stmt);
    case WithTargetKind::Variable:
      return name_target(state, code, with_stmt.target_name());
    case WithTargetKind::Object: {
      // With Range("A1").Borders(xlEdgeBottom): the members the block writes and reads are the
      // cells' borders'.
      if (auto borders = borders_of_node(state, code, with_stmt.source()); borders && !with_stmt.t[1].present()) {
        // An empty `borders` means the source is not a borders expression and goes on to the
        // general path. One that holds an error is a borders expression that failed, and the
        // failure is reported here.
        if (!*borders) return fail(std::move(borders->error()));
        WithTarget target;
        target.screen_only = true;
        target.style_cells = std::move((*borders)->cells);
        target.style_group = std::move((*borders)->group);
        return target;
      }
      auto object = vba_object_member(state, code, with_stmt.source());
      if (!object) return fail(std::move(object.error()));
      // A present t[1] names a formatting group after the object, and only a Range can carry one.
      // Nothing gets the "not set" message, while other kinds are told that the member is not
      // supported.
      if (with_stmt.t[1].present()) {
        const std::string_view group = code.text(with_stmt.t[1]);
        const auto* range = std::get_if<RangeRef>(&*object);
        if (range == nullptr) {
          if (std::holds_alternative<NothingRef>(*object)) return fail(kMsgObjectNotSet);
          return fail(member_not_supported_message(object_type_name(state, *object), group));
        }
        WithTarget target;
        target.screen_only = true;
        target.style_cells = std::move(*range);
        target.style_group = std::string(group);
        return target;
      }
      // Only a bare name carries the interface its variable was declared with.
      std::optional<std::string> interface_name;
      const ObjectNode& node = code.exprs().object(with_stmt.source());
      if (node.kind == ObjectExprKind::Variable) {
        interface_name = local_interface(state, resolve_symbol(state.program.symbols, code, node.name()));
      }
      return object_target(std::move(*object), std::move(interface_name));
    }
    case WithTargetKind::Unmodeled:
      break;
  }
  // The parser keeps an unmodelled With line's text and marks a subject that is only a look.
  if (with_stmt.f[1] == 0) {
    return fail(msg_statement_not_supported("the object of this With is not modelled", code.text(with_stmt.t[0])));
  }
  WithTarget target;
  target.screen_only = true;
  return target;
}

// The entry is returned by value, so callers may move the object out of their copy while the stack
// entry stays whole for the next member form.
Result<WithTarget> current_with_object(const VmState& state) {
  if (state.run.with_stack.empty()) return fail(kMsgObjectNotSet);
  return state.run.with_stack.back();
}

}  // namespace vorpane

namespace vorpane {
namespace {

bool is_workbook_word(std::string_view word) { return word == "thisworkbook" || word == "activeworkbook"; }

}  // namespace

// With a name the result is an object or a failure, never an empty optional. Only the form without
// a name can give an empty one.
Result<std::optional<ObjectRef>> resolve_object_keyword(VmState& state, const ModuleCode& code, TextRef base) {
  if (base.present()) {
    const std::string_view word = code.text(base);
    if (is_workbook_word(word)) return std::optional<ObjectRef>(WorkbookRef{});
    if (word == "activesheet") return std::optional<ObjectRef>(WorksheetRef{state.workbook.active_sheet});
    const Symbol name = resolve_symbol(state.program.symbols, code, base);
    // GetList.Item(1): the object Function named without parentheses is called.
    auto called = bare_object_function(state, code, name);
    // The variable lookup runs only when the name is not a function. A function call that failed
    // is therefore reported as it is, and not retried as a variable.
    auto object = called ? std::move(*called) : lookup_object_var_or_member(state, name);
    if (!object) return fail(std::move(object.error()));
    if (std::holds_alternative<NothingRef>(*object)) return fail(kMsgObjectNotSet);
    return std::optional<ObjectRef>(std::move(*object));
  }
  auto target = current_with_object(state);
  if (!target) return fail(std::move(target.error()));
  // The Nothing test also covers targets described only by flags, such as With Application or a
  // screen-only block, because their `object` was never set.
  if (target->record_variable != kNoSymbol || std::holds_alternative<WorkbookRef>(target->object) ||
      std::holds_alternative<NothingRef>(target->object)) {
    return std::optional<ObjectRef>();
  }
  return std::optional<ObjectRef>(std::move(target->object));
}

Result<uint64_t> collection_target(VmState& state, const ModuleCode& code, TextRef name) {
  if (name.present()) return resolve_collection_var(state, resolve_symbol(state.program.symbols, code, name));
  auto target = current_with_object(state);
  if (!target) return fail(std::move(target.error()));
  // Both conditions are needed for an id: the object must be a Collection, and the target must not
  // stand for a record variable.
  if (const auto* c = std::get_if<CollectionRef>(&target->object); c && target->record_variable == kNoSymbol) {
    return c->id;
  }
  return fail(kMsgWithNotCollection);
}

namespace {

// The object a typed resolver looks at: the named variable's (none when it holds none), or the
// With target's.
Result<std::optional<ObjectRef>> typed_subject(VmState& state, const ModuleCode& code, TextRef name) {
  // For a name, Nothing is a failure, while a name without an object passes on as an empty
  // optional. The With path makes no such test: a screen-only target passes on its Nothing, which
  // the callers then treat as another kind and answer with none.
  if (name.present()) {
    auto object = lookup_object_var(state, resolve_symbol(state.program.symbols, code, name));
    if (object && std::holds_alternative<NothingRef>(*object)) return fail(kMsgObjectNotSet);
    return object;
  }
  auto target = current_with_object(state);
  if (!target) return fail(std::move(target.error()));
  if (target->record_variable != kNoSymbol) return std::optional<ObjectRef>();
  return std::optional<ObjectRef>(std::move(target->object));
}

}  // namespace

Result<std::optional<uint64_t>> dictionary_target(VmState& state, const ModuleCode& code, TextRef name) {
  auto object = typed_subject(state, code, name);
  if (!object) return fail(std::move(object.error()));
  // The Result was checked above, so this tests the optional inside it. In the next line the first
  // star opens the Result and the second the optional.
  if (*object) {
    if (const auto* d = std::get_if<DictionaryRef>(&**object)) return std::optional<uint64_t>(d->id);
  }
  return std::optional<uint64_t>();
}

Result<std::optional<uint64_t>> class_instance_target(VmState& state, const ModuleCode& code, TextRef name) {
  auto object = typed_subject(state, code, name);
  if (!object) return fail(std::move(object.error()));
  if (*object) {
    if (const auto* c = std::get_if<ClassInstanceRef>(&**object)) return std::optional<uint64_t>(c->id);
  }
  return std::optional<uint64_t>();
}

// This does not go through typed_subject, because its lookup also covers members and its failure
// must reach the caller. If the lookup gives Nothing, that counts as another kind and yields none.
Result<std::optional<RangeRef>> range_target(VmState& state, const ModuleCode& code, TextRef name) {
  if (name.present()) {
    auto object = lookup_object_var_or_member(state, resolve_symbol(state.program.symbols, code, name));
    if (!object) return fail(std::move(object.error()));
    if (auto* range = std::get_if<RangeRef>(&*object)) return std::optional<RangeRef>(std::move(*range));
    return std::optional<RangeRef>();
  }
  auto target = current_with_object(state);
  if (!target) return fail(std::move(target.error()));
  // Only a Range held as the object counts. The cells of a formatting block such as With
  // Range("A1").Font sit in style_cells, so that block yields none here.
  if (auto* range = std::get_if<RangeRef>(&target->object)) return std::optional<RangeRef>(std::move(*range));
  return std::optional<RangeRef>();
}

// Having no With block is not an error here, unlike in current_with_object: it just means no
// interface. The stack entry is read by reference, and only the name is copied out.
std::optional<std::string> object_interface_name(VmState& state, const ModuleCode& code, TextRef name) {
  if (!name.present()) {
    if (state.run.with_stack.empty()) return std::nullopt;
    const WithTarget& top = state.run.with_stack.back();
    if (std::holds_alternative<ClassInstanceRef>(top.object)) return top.interface_name;
    return std::nullopt;
  }
  const std::string* type = lookup_object_type(state, resolve_symbol(state.program.symbols, code, name));
  if (type == nullptr) return std::nullopt;
  return *type;
}

std::optional<std::string> object_interface_or_class_name(VmState& state, const ModuleCode& code, TextRef name) {
  if (auto found = object_interface_name(state, code, name)) return found;
  // The fallback needs both a name and a running instance. Without a name, the answer from the
  // With target is final.
  if (!name.present() || state.run.me_stack.empty()) return std::nullopt;
  return instance_field_type(state, state.run.me_stack.back(), resolve_symbol(state.program.symbols, code, name));
}

// The visitor has one overload for each kind and no catch-all, so a new kind of ObjectRef stops
// the build until its message is chosen. Nothing gets the "not set" message, which does not use
// the label.
Result<RangeRef> expect_range(const ObjectRef& object, std::string_view label) {
  struct Visit {
    std::string_view label;
    Result<RangeRef> operator()(const RangeRef& r) const { return r; }
    Result<RangeRef> operator()(const CollectionRef&) const { return fail(msg_expected_range(label, "Collection")); }
    Result<RangeRef> operator()(const DictionaryRef&) const { return fail(msg_expected_range(label, "Dictionary")); }
    Result<RangeRef> operator()(const ClassInstanceRef&) const {
      return fail(msg_expected_range(label, "class-module"));
    }
    Result<RangeRef> operator()(const WorksheetRef&) const { return fail(msg_expected_range(label, "Worksheet")); }
    Result<RangeRef> operator()(const WorkbookRef&) const { return fail(msg_expected_range(label, "Workbook")); }
    Result<RangeRef> operator()(const WorksheetFunctionRef&) const {
      return fail(msg_expected_range(label, "WorksheetFunction"));
    }
    Result<RangeRef> operator()(const NothingRef&) const { return fail(kMsgObjectNotSet); }
  };
  return std::visit(Visit{label}, object);
}

}  // namespace vorpane
