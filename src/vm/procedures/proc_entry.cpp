#include "vm/procedures/proc_entry.h"

#include "types/flat_map.h"
#include "types/unicode_case.h"
#include "vm/engine/declared_types.h"
#include "vm/engine/variables.h"
#include "vm/engine/static_check_walk.h"
#include "vm/engine/static_checks.h"
#include "vm/procedures/frame_code.h"
#include "vm/procedures/object_types.h"
#include "vm/vm_state.h"

#include <algorithm>
#include <atomic>

namespace vorpane {
namespace {

bool is_dim(StmtKind kind) {
  return kind == StmtKind::DimVariant || kind == StmtKind::DimArray || kind == StmtKind::DimTyped ||
         kind == StmtKind::DimNew || kind == StmtKind::DimTypedArray || kind == StmtKind::ConstDeclare;
}

// The names a Dim, a Const, a list of several names or a Static statement declares.
void declared_by(const ModuleCode& code, const Stmt& s, TextSet& out) {
  if (is_dim(s.kind)) {
    out.insert(std::string(code.text(s.name())));
  } else if (s.kind == StmtKind::Sequence) {
    for (const Stmt& inner : code.stmts().statements(s.statements())) declared_by(code, inner, out);
  } else if (s.kind == StmtKind::StaticDeclare) {
    declared_by(code, code.stmts().declaration_of(s), out);
  }
}

// The Dim and Static names of a body, nested lists included: these are the procedure's own even
// where a module-level variable has the same name.
void collect_declared(const ModuleCode& code, StmtBlock body, TextSet& out) {
  for (const StmtEntry& entry : code.block(body)) {
    declared_by(code, entry.stmt, out);
    for (StmtBlock nested : nested_blocks(code, entry.stmt)) collect_declared(code, nested, out);
  }
}

// The procedure's own variables; `module_named` gets the module-level names it uses without
// declaring its own of that name.
std::vector<Symbol> local_names(const ModuleCode& code, const ProcEntry& entry, SymbolTable& symbols,
                                std::vector<Symbol>& module_named) {
  const ParsedModule& m = code.module();
  TextSet assigned;
  collect_body_declarations(code, entry.proc->body, assigned);
  TextSet declared;
  collect_declared(code, entry.proc->body, declared);
  TextSet module_level;
  for (const ModuleVariable& v : m.module_variables) module_level.insert(v.name);
  for (const ModuleVariable& v : m.class_variables) module_level.insert(v.name);
  for (const ModuleConstant& c : m.constants) module_level.insert(c.name);
  std::vector<Symbol> locals;
  // A set beside the list: a procedure of many thousands of declarations is set up in linear time.
  FlatSet<Symbol> seen;
  seen.insert(entry.name);
  seen.insert(entry.params.begin(), entry.params.end());
  auto add = [&](std::string_view name) {
    const Symbol s = symbols.intern(name);
    if (seen.insert(s).second) locals.push_back(s);
  };
  for (const std::string& name : declared) add(name);
  for (const std::string& name : assigned) {
    if (!module_level.contains(name)) add(name);
  }
  // A name the body only reads is its own implicit variable too (Empty until assigned): it must
  // not find a variable of that name that a caller holds.
  TextSet implicit;
  TextSet module_names;
  collect_implicit_variables(code, *entry.proc, implicit, &module_names);
  for (const std::string& name : implicit) add(name);
  // Symbol order: the same list whatever the hash order of the sets.
  std::sort(locals.begin(), locals.end());
  for (const std::string& name : module_names) {
    const Symbol s = symbols.intern(name);
    if (!seen.contains(s)) module_named.push_back(s);
  }
  std::sort(module_named.begin(), module_named.end());
  return locals;
}

// Whether the expression and its operands are literals, operators and names of `own` only.
bool reads_only_own_names(const ModuleCode& code, ExprId id, const FlatSet<Symbol>& own, SymbolTable& symbols) {
  if (id == kNoExpr) return true;
  const ExprNode& node = code.expr(id);
  switch (node.kind) {
    case ExprKind::IntLiteral:
    case ExprKind::FloatLiteral:
    case ExprKind::StrLiteral:
    case ExprKind::BoolLiteral:
    case ExprKind::DateLiteral:
      return true;
    case ExprKind::Name:
      return own.contains(resolve_symbol(symbols, code, node.name()));
    case ExprKind::Binary:
      return reads_only_own_names(code, node.lhs(), own, symbols) &&
             reads_only_own_names(code, node.rhs(), own, symbols);
    case ExprKind::Neg:
    case ExprKind::Not:
      return reads_only_own_names(code, node.operand(), own, symbols);
    default:
      return false;
  }
}

bool block_is_self_contained(const ModuleCode& code, StmtBlock body, const FlatSet<Symbol>& own, SymbolTable& symbols) {
  std::vector<ExprId> exprs;
  for (const StmtEntry& entry : code.block(body)) {
    const Stmt& s = entry.stmt;
    switch (s.kind) {
      case StmtKind::Assign:
        if (!own.contains(resolve_symbol(symbols, code, s.name()))) return false;
        break;
      case StmtKind::DimVariant:
      case StmtKind::DimTyped:
      case StmtKind::If:
        break;
      default:
        return false;
    }
    exprs.clear();
    statement_expressions(code, s, exprs);
    for (ExprId e : exprs) {
      if (!reads_only_own_names(code, e, own, symbols)) return false;
    }
    for (StmtBlock nested : nested_blocks(code, s)) {
      if (!block_is_self_contained(code, nested, own, symbols)) return false;
    }
  }
  return true;
}

}  // namespace

ProcHandle make_proc_entry(const std::shared_ptr<const ModuleCode>& code, const Procedure& proc,
                           const FunctionProcedure* function, SymbolTable& symbols) {
  static std::atomic<uint64_t> next_serial{1};
  auto entry = std::make_shared<ProcEntry>();
  entry->serial = next_serial.fetch_add(1, std::memory_order_relaxed);
  entry->code = code;
  entry->proc = &proc;
  entry->function = function;
  entry->name = symbols.intern(proc.name);
  entry->params.reserve(proc.param_names.size());
  for (const std::string& p : proc.param_names) entry->params.push_back(symbols.intern(p));
  entry->param_declarations.reserve(proc.param_types.size());
  for (const auto& type : proc.param_types) entry->param_declarations.push_back(parameter_declaration(type));
  entry->param_counts = parameter_counts(proc);
  entry->param_boundaries.reserve(proc.param_types.size());
  for (const auto& type : proc.param_types) {
    entry->param_boundaries.push_back(boundary_type_of(type ? std::optional<std::string_view>(*type) : std::nullopt));
    if (!type || entry->object_params == ProcEntry::ObjectParams::Always) continue;
    if (is_builtin_object_type_name(*type)) {
      entry->object_params = ProcEntry::ObjectParams::Always;
    } else if (!is_builtin_type_name(*type) && !type->ends_with(kArrayParameterSuffix)) {
      entry->object_params = ProcEntry::ObjectParams::IfClass;
    }
  }
  if (proc.module_name) entry->module = symbols.intern(unicode_to_lower(*proc.module_name));
  entry->compare_mode = static_cast<uint8_t>(code->module().option_compare);
  std::vector<Symbol> module_named;
  entry->locals = local_names(*code, *entry, symbols, module_named);
  entry->frame_names = entry->params;
  entry->frame_names.insert(entry->frame_names.end(), entry->locals.begin(), entry->locals.end());
  // A caller's variable of the name of a module-level variable or constant the body uses is set
  // aside too: the body's name means the module's, never the caller's.
  entry->frame_names.insert(entry->frame_names.end(), module_named.begin(), module_named.end());
  // Only a procedure with parameters can be given a caller's variable.
  if (!entry->params.empty()) {
    FlatSet<Symbol> own(entry->frame_names.begin(), entry->frame_names.end());
    own.insert(entry->name);
    entry->self_contained = block_is_self_contained(*code, proc.body, own, symbols);
  }
  if (function != nullptr && function->return_type) {
    entry->result_type = scalar_type_of(*function->return_type);
    entry->named_result_type = entry->result_type == ScalarType::None && !is_builtin_type_name(*function->return_type);
  }
  entry->frame_code = compile_frame_code(*entry, symbols);
  return entry;
}

DeclaredType open_typed_result(VmState& state, const ProcEntry& proc) {
  LocalValues& locals = state.run.vars.locals;
  const DeclaredType saved = locals.declared(proc.name);
  if (proc.result_type == ScalarType::None) {
    const std::string& type = *proc.function->return_type;
    if (const std::vector<TypeField>* fields = lookup_user_type(state, type)) {
      locals.set(proc.name, user_type_default(state, *fields));
      state.run.vars.local_record_types.insert_or_assign(proc.name, type);
    }
    return saved;
  }
  locals.declare(proc.name, DeclaredType{proc.result_type, false});
  locals.set(proc.name, scalar_type_default(proc.result_type));
  return saved;
}

void open_variant_result(VmState& state, const ProcEntry& proc) { state.run.vars.locals.set(proc.name, Value::empty()); }

void close_typed_result(VmState& state, const ProcEntry& proc, DeclaredType saved) {
  state.run.vars.locals.declare(proc.name, saved);
}

}  // namespace vorpane
