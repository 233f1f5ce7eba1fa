#include "vm/engine/static_checks.h"

#include "vm/engine/module_code.h"
#include "vm/engine/static_check_walk.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/builtin_dispatch.h"
#include "parser/expr.h"
#include "types/stack_guard.h"
#include "types/work_meter.h"

#include "parser/object_model_expr.h"

#include <fmt/format.h>

#include <array>
#include <optional>

namespace vorpane {
namespace {

// Object-model reads that the parser writes as calls of these names.
constexpr std::array<std::string_view, 7> kHiddenCallNames = {
    "__workbook_name", "__worksheet_name", "__worksheet_index", "__worksheets_count", "__worksheet_visible",
    kSheetObjectCall, kSheetAddCall,
};

struct Arity {
  uint64_t minimum = 0;
  std::optional<uint64_t> maximum;  // none: a ParamArray takes any number
};

std::string procedure_arity_text(const Arity& a) {
  if (!a.maximum) return fmt::format("{} or more", a.minimum);
  if (*a.maximum == a.minimum) return fmt::format("{}", a.minimum);
  return fmt::format("{}..{}", a.minimum, *a.maximum);
}

// Walks one module's procedures, one at a time, with that procedure's two sets.
// The work a statement's check counts, in the byte units of the work meter.
constexpr uint64_t kCheckWorkUnits = 64;

class ResolutionCheck {
 public:
  ResolutionCheck(const ModuleCode& code, const TextSet& other_modules) : code_(code), other_modules_(other_modules) {}

  StaticCheckResult run() {
    const ParsedModule& m = code_.module();
    for (const Procedure& p : m.subs) {
      if (auto r = check_procedure(p); !r) return r;
    }
    for (const Procedure& p : m.functions) {
      if (auto r = check_procedure(p); !r) return r;
    }
    for (const Procedure& p : m.properties) {
      if (auto r = check_procedure(p); !r) return r;
    }
    return {};
  }

 private:
  StaticCheckResult check_procedure(const Procedure& p) {
    const ParsedModule& m = code_.module();
    declared_.clear();
    labels_.clear();
    for (const std::string& name : p.param_names) declared_.insert(name);
    declared_.insert(p.name);
    collect_body_declarations(code_, p.body, declared_);
    for (const ModuleVariable& v : m.module_variables) declared_.insert(v.name);
    if (m.is_class_module != 0) {
      for (const ModuleVariable& v : m.class_variables) declared_.insert(v.name);
      declared_.insert("me");
    }
    collect_label_names(code_, p.body, labels_);
    return check_block(p.body);
  }

  StaticCheckResult check_block(StmtBlock block) {
    for (const StmtEntry& entry : code_.block(block)) {
      // The check is part of the run's set-up: a large module's check stops at the run's deadline.
      if (work_must_stop(kCheckWorkUnits)) {
        return std::unexpected(StaticCheckFailure{work_stop_message(), SourceSpan{entry.span_start, entry.span_end}});
      }
      if (auto message = check_statement(entry.stmt)) {
        return std::unexpected(StaticCheckFailure{std::move(*message), SourceSpan{entry.span_start, entry.span_end}});
      }
      for (StmtBlock nested : nested_blocks(code_, entry.stmt)) {
        if (auto r = check_block(nested); !r) return r;
      }
    }
    return {};
  }

  // The statement's own check, then the calls inside its expressions.
  std::optional<std::string> check_statement(const Stmt& s) {
    switch (s.kind) {
      case StmtKind::OnErrorGoTo:
        if (!labels_.contains(code_.text(s.label()))) return msg_on_error_label_not_found(code_.text(s.label()));
        break;
      case StmtKind::GoTo:
        if (!labels_.contains(code_.text(s.label()))) return msg_goto_label_not_found(code_.text(s.label()));
        break;
      case StmtKind::Resume:
        if (s.resume_label() && !labels_.contains(code_.text(s.label()))) {
          return msg_goto_label_not_found(code_.text(s.label()));
        }
        break;
      case StmtKind::ProcCall: {
        const std::string_view name = code_.text(s.name());
        if (!is_known_callable(name)) return msg_proc_not_found(name);
        if (auto wrong = check_arity(name, s.args().count)) return wrong;
        break;
      }
      case StmtKind::Unsupported:
        // A call written without Call is checked like one when its word names a procedure; a word
        // that names none stays a skipped statement.
        if (s.bare_call() && names_procedure(code_.text(s.callee()))) {
          if (auto wrong = check_arity(code_.text(s.callee()), s.args().count)) return wrong;
          if (auto message = check_list(s.args())) return message;
        }
        break;
      default:
        break;
    }
    expressions_.clear();
    statement_expressions(code_, s, expressions_);
    for (ExprId id : expressions_) {
      if (auto message = check_calls(id)) return message;
    }
    return std::nullopt;
  }

  // Every call node of the expression, a call before the calls in its arguments.
  std::optional<std::string> check_calls(ExprId id) {
    if (id == kNoExpr) return std::nullopt;
    // The walk recurses once per level of the expression: stop before a small thread stack runs out.
    if (native_stack_low()) return std::string(kMsgNotEnoughStack);
    const ExprNode& n = code_.expr(id);
    switch (n.kind) {
      case ExprKind::Call: {
        const std::string_view name = code_.text(n.name());
        if (is_known_callable(name)) {
          // F(i) with F a Function of no parameters indexes F's result: no argument count to check.
          if (!indexes_function_result(name)) {
            if (auto wrong = check_arity(name, n.args().count)) return wrong;
          }
        } else {
          auto probe = probe_vba_builtin(name);
          return probe ? std::move(*probe) : msg_function_not_found(name);
        }
        return check_list(n.args());
      }
      case ExprKind::MethodCall:
      case ExprKind::IndexedField:
        return check_list(n.args());
      case ExprKind::Index:
        if (auto message = check_calls(n.base())) return message;
        return check_list(n.subscripts());
      case ExprKind::Binary:
        return first_of({n.lhs(), n.rhs()});
      case ExprKind::Neg:
      case ExprKind::Not:
        return check_calls(n.operand());
      case ExprKind::CellsRead:
      case ExprKind::CellsEnd:
        return first_of({n.row(), n.col()});
      case ExprKind::RangeOffsetRead:
        return first_of({n.row_offset(), n.col_offset()});
      case ExprKind::WorkbookSheetRef:
        return first_of({n.workbook(), n.sheet()});
      case ExprKind::SheetCellsRead:
        return first_of({n.sheet(), n.row(), n.col()});
      case ExprKind::SheetRangeRead:
        return check_calls(n.sheet());
      case ExprKind::MemberRead:
        return check_calls(n.index());
      case ExprKind::CellsFind:
        return check_list(n.find_args());
      default:
        // Literals, names, named arguments (whose value is not entered) and the other leaves.
        return std::nullopt;
    }
  }

  std::optional<std::string> first_of(std::initializer_list<ExprId> ids) {
    for (ExprId id : ids) {
      if (auto message = check_calls(id)) return message;
    }
    return std::nullopt;
  }

  std::optional<std::string> check_list(IdRange list) {
    for (ExprId id : code_.expr_list(list)) {
      if (auto message = check_calls(id)) return message;
    }
    return std::nullopt;
  }

  // A Sub or Function of this module or of another module of the program.
  bool names_procedure(std::string_view name) const {
    const ParsedModule& m = code_.module();
    for (const Procedure& p : m.subs) {
      if (p.name == name) return true;
    }
    for (const Procedure& p : m.functions) {
      if (p.name == name) return true;
    }
    return other_modules_.contains(name);
  }

  bool is_known_callable(std::string_view name) const {
    if (declared_.contains(name) || names_procedure(name)) return true;
    for (std::string_view hidden : kHiddenCallNames) {
      if (hidden == name) return true;
    }
    if (name.starts_with(kApplicationPropertyCallPrefix)) return true;
    return is_vba_builtin(name);
  }

  // The count of a module Sub or Function of that name; none for anything else.
  std::optional<Arity> procedure_arity(std::string_view name) const {
    if (declared_.contains(name)) return std::nullopt;
    const ParsedModule& m = code_.module();
    const Procedure* found = nullptr;
    for (const Procedure& p : m.subs) {
      if (p.name == name) {
        found = &p;
        break;
      }
    }
    if (found == nullptr) {
      for (const Procedure& p : m.functions) {
        if (p.name == name) {
          found = &p;
          break;
        }
      }
    }
    if (found == nullptr) return std::nullopt;
    Arity a;
    a.maximum = found->param_names.size();
    for (const ParamDecl& d : found->params) {
      if (d.kind == ParamKind::ParamArray) {
        a.maximum.reset();
      } else if (d.kind != ParamKind::Optional && d.kind != ParamKind::OptionalByVal) {
        ++a.minimum;
      }
    }
    return a;
  }

  bool indexes_function_result(std::string_view name) const {
    if (declared_.contains(name)) return false;
    for (const Procedure& p : code_.module().functions) {
      if (p.name == name) return p.params.empty();
    }
    return false;
  }

  std::optional<std::string> check_arity(std::string_view name, uint64_t given) const {
    auto arity = procedure_arity(name);
    if (!arity) return std::nullopt;
    if (given >= arity->minimum && (!arity->maximum || given <= *arity->maximum)) return std::nullopt;
    return fmt::format("'{}' expects {} argument(s), got {}", name, procedure_arity_text(*arity), given);
  }

  const ModuleCode& code_;
  const TextSet& other_modules_;
  TextSet declared_;
  TextSet labels_;
  std::vector<ExprId> expressions_;
};

}  // namespace

StaticCheckResult vba_static_check(VmState& state, const ModuleCode& code) {
  static const TextSet kNoOtherModules;
  return vba_static_check(state, code, kNoOtherModules);
}

StaticCheckResult vba_static_check(VmState&, const ModuleCode& code, const TextSet& other_module_procedures) {
  return ResolutionCheck(code, other_module_procedures).run();
}

}  // namespace vorpane
