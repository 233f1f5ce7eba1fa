#include "vm/engine/member_stmts.h"

#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/stmt_exec.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/objects/workbook_refs.h"
#include "vm/procedures/class_calls.h"
#include "vm/procedures/class_instances.h"
#include "vm/procedures/class_members.h"
#include "vm/procedures/instance_release.h"
#include "vm/procedures/object_types.h"
#include "vm/procedures/property_calls.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"

#include <vector>

namespace vorpane {
namespace {

std::optional<std::string_view> view(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// The class instance the statement's object names, with the declared type it is held through;
// none when it holds another kind of object (or none). Nothing fails "Object variable or With
// block variable not set".
struct Target {
  uint64_t instance = 0;
  std::optional<std::string> declared_type;
  std::optional<std::string> interface_or_class;
};
Result<std::optional<Target>> instance_target(VmState& state, const ModuleCode& code, TextRef object) {
  auto target = member_object(state, code, object);
  if (!target) return fail(std::move(target.error()));
  if (!*target) return std::optional<Target>();
  if (std::holds_alternative<NothingRef>((*target)->object)) return fail(kMsgObjectNotSet);
  auto instance = held_instance(**target);
  if (!instance) return std::optional<Target>();
  return Target{*instance, (*target)->declared_type, interface_or_class_name(state, **target)};
}

std::optional<std::string_view> function_return_type(const ResolvedMember& m) {
  if (m.proc->function != nullptr && m.proc->function->return_type) return *m.proc->function->return_type;
  return std::nullopt;
}

}  // namespace

Result<void> exec_object_method_call(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto target = instance_target(state, code, stmt.object());
  if (!target) return fail(std::move(target.error()));
  if (!*target) return exec_not_built(state, code, stmt);
  const uint64_t instance = (*target)->instance;
  const auto via = view((*target)->interface_or_class);
  const Symbol member = resolve_symbol(state.program.symbols, code, stmt.method());
  const std::span<const ExprId> args = code.expr_list(stmt.args());
  auto sub = resolve_class_sub(state, instance, member, via);
  if (sub) return call_class_sub(state, instance, member, code, args, via);
  if (auto function = resolve_class_function(state, instance, member, via)) {
    if (is_object_type_name(state, function_return_type(*function))) {
      auto object = call_class_function_for_object(state, instance, member, code, args, via);
      if (!object) return fail(std::move(object.error()));
      // The result is dropped: an instance only it held goes at once.
      release_unreachable_instances(state);
      return {};
    }
    auto value = call_class_function_for_value(state, instance, member, code, args, via);
    if (!value) return fail(std::move(value.error()));
    return {};
  }
  if (resolve_class_property(state, instance, member, PropertyKind::Get, via)) {
    auto value = call_property_get_for_value(state, instance, member, code, args, via);
    if (!value) return fail(std::move(value.error()));
    return {};
  }
  return fail(std::move(sub.error()));
}

Result<void> exec_member_let(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto target = instance_target(state, code, stmt.object());
  if (!target) return fail(std::move(target.error()));
  if (!*target) return exec_not_built(state, code, stmt);
  const Symbol member = resolve_symbol(state.program.symbols, code, stmt.member());
  return call_property_let(state, (*target)->instance, member, code, code.expr_list(stmt.args()), stmt.value(),
                           view((*target)->declared_type));
}

Result<void> exec_member_set(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto target = instance_target(state, code, stmt.object());
  if (!target) return fail(std::move(target.error()));
  if (!*target) return exec_not_built(state, code, stmt);
  const uint64_t instance = (*target)->instance;
  const auto via = view((*target)->declared_type);
  const Symbol member = resolve_symbol(state.program.symbols, code, stmt.member());
  const std::span<const ExprId> args = code.expr_list(stmt.args());
  Result<void> stored;
  if (!args.empty() || resolve_class_property(state, instance, member, PropertyKind::Set, via)) {
    stored = call_property_set(state, instance, member, code, args, stmt.source(), via);
  } else {
    auto object = vba_object_member(state, code, stmt.source());
    if (!object) return fail(std::move(object.error()));
    stored = set_instance_object_field(state, instance, member, std::move(*object));
  }
  if (!stored) return stored;
  release_unreachable_instances(state);
  return {};
}

Result<void> exec_object_member_write(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto target = instance_target(state, code, stmt.name());
  if (!target) return fail(std::move(target.error()));
  if (!*target) return exec_not_built(state, code, stmt);
  auto value = vm_eval_expr(state, code, stmt.value());
  if (!value) return fail(std::move(value.error()));
  const Symbol member = resolve_symbol(state.program.symbols, code, stmt.member());
  return assign_class_member(state, (*target)->instance, member, std::move(*value), view((*target)->declared_type));
}

Result<void> exec_with_member_write(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  const std::span<const TextRef> members = code.exprs().texts(stmt.members());
  if (stmt.with_path() != WithPathKind::Members || members.size() != 1) return exec_not_built(state, code, stmt);
  auto target = instance_target(state, code, TextRef{});
  if (!target) return fail(std::move(target.error()));
  if (!*target) return exec_not_built(state, code, stmt);
  auto value = vm_eval_expr(state, code, stmt.value());
  if (!value) return fail(std::move(value.error()));
  const Symbol member = resolve_symbol(state.program.symbols, code, members.front());
  return assign_class_member(state, (*target)->instance, member, std::move(*value), view((*target)->declared_type));
}

Result<void> exec_collection_add(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto target = instance_target(state, code, stmt.object());
  if (!target) return fail(std::move(target.error()));
  if (!*target) return exec_not_built(state, code, stmt);
  std::vector<Value> args;
  for (ExprId e : {stmt.item(), stmt.key(), stmt.before(), stmt.after()}) {
    if (e == kNoExpr) continue;
    auto value = vm_eval_expr(state, code, e);
    if (!value) return fail(std::move(value.error()));
    args.push_back(std::move(*value));
  }
  auto added = call_class_sub_by_name(state, (*target)->instance, "add", std::move(args));
  if (!added) return added;
  release_unreachable_instances(state);
  return {};
}

Result<void> exec_collection_remove(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  auto target = instance_target(state, code, stmt.object());
  if (!target) return fail(std::move(target.error()));
  if (!*target) return exec_not_built(state, code, stmt);
  auto key = vm_eval_expr(state, code, stmt.key());
  if (!key) return fail(std::move(key.error()));
  std::vector<Value> args;
  args.push_back(std::move(*key));
  auto removed = call_class_sub_by_name(state, (*target)->instance, "remove", std::move(args));
  if (!removed) return removed;
  release_unreachable_instances(state);
  return {};
}

Result<void> exec_sheet_property_write(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  return worksheet_set_visible(state, code, stmt.sheet(), code.text(stmt.property()), stmt.value());
}

Result<void> exec_sheet_activate(VmState& state, const ModuleCode& code, const Stmt& stmt) {
  return worksheet_activate(state, code, stmt.sheet());
}

}  // namespace vorpane
