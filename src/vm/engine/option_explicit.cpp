// The Option Explicit check (declared in static_checks.h).
#include "vm/engine/builtin_constants.h"
#include "vm/engine/module_code.h"
#include "vm/engine/static_check_walk.h"
#include "vm/engine/static_checks.h"
#include "vm/objects/builtin_dispatch.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>

namespace vorpane {
namespace {

constexpr std::array<std::string_view, 8> kKeywordValues = {"now",   "true", "null", "date",
                                                            "time",  "false", "empty", "nothing"};

std::string msg_undeclared(std::string_view name) {
  return fmt::format("Variable '{}' used without declaration under Option Explicit", name);
}

bool declares(StmtKind kind) {
  return kind == StmtKind::DimVariant || kind == StmtKind::DimArray || kind == StmtKind::DimTyped ||
         kind == StmtKind::DimNew || kind == StmtKind::DimTypedArray || kind == StmtKind::ConstDeclare;
}

// The Dim names of a body and of every list nested in it, Sequences included.
void collect_dim_names(const ModuleCode& code, StmtBlock body, TextSet& out) {
  for (const StmtEntry& entry : code.block(body)) {
    const Stmt& s = entry.stmt;
    if (declares(s.kind)) out.insert(std::string(code.text(s.name())));
    if (s.kind == StmtKind::Sequence) {
      for (const Stmt& inner : code.stmts().statements(s.statements())) {
        if (declares(inner.kind)) out.insert(std::string(code.text(inner.name())));
      }
    }
    for (StmtBlock nested : nested_blocks(code, s)) collect_dim_names(code, nested, out);
  }
}

// The name a statement assigns, for the kinds whose target is a variable.
std::optional<TextRef> statement_target(const Stmt& s) {
  switch (s.kind) {
    case StmtKind::Assign:
    case StmtKind::SetVariable:
    case StmtKind::IndexedAssign:
    case StmtKind::ObjectMemberWrite:
    case StmtKind::ElementFieldAssign:
    case StmtKind::ArrayElementAssign:
      return s.name();
    case StmtKind::ForNext:
    case StmtKind::ForEach:
      return s.variable();
    default:
      return std::nullopt;
  }
}

class ExplicitCheck {
 public:
  ExplicitCheck(const ModuleCode& code, const TextSet& other_modules) : code_(code), other_modules_(other_modules) {
    const ParsedModule& m = code.module();
    for (const Procedure& p : m.subs) procedures_.insert(p.name);
    for (const Procedure& p : m.functions) procedures_.insert(p.name);
  }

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
    for (const std::string& name : p.param_names) declared_.insert(name);
    declared_.insert(p.name);
    for (const ModuleVariable& v : m.module_variables) declared_.insert(v.name);
    // Constants, Enum members and the Enum names that qualify them (Colr.Green).
    for (const ModuleConstant& k : m.constants) {
      declared_.insert(k.name);
      if (k.enum_name) declared_.insert(*k.enum_name);
    }
    if (m.is_class_module != 0) {
      for (const ModuleVariable& v : m.class_variables) declared_.insert(v.name);
      declared_.insert("me");
    }
    collect_dim_names(code_, p.body, declared_);
    return check_block(p.body);
  }

  StaticCheckResult check_block(StmtBlock block) {
    for (const StmtEntry& entry : code_.block(block)) {
      if (auto r = check_statement(entry.stmt, entry); !r) return r;
    }
    return {};
  }

  StaticCheckResult check_statement(const Stmt& s, const StmtEntry& entry) {
    auto failure = [&](std::string_view name) {
      return std::unexpected(StaticCheckFailure{msg_undeclared(name), SourceSpan{entry.span_start, entry.span_end}});
    };
    if (auto target = statement_target(s)) {
      const std::string_view name = code_.text(*target);
      if (!declared_.contains(name) && !procedures_.contains(name) && !other_modules_.contains(name)) {
        return failure(name);
      }
    }
    std::vector<ExprId> expressions;
    statement_expressions(code_, s, expressions);
    // The arguments of a call written without Call, when its word names a procedure.
    if (s.kind == StmtKind::Unsupported && s.bare_call()) {
      const std::string_view callee = code_.text(s.callee());
      if (procedures_.contains(callee) || other_modules_.contains(callee)) {
        for (ExprId e : code_.expr_list(s.args())) expressions.push_back(e);
      }
    }
    for (ExprId e : expressions) {
      if (auto name = first_undeclared_name(e)) return failure(*name);
    }
    for (StmtBlock nested : nested_blocks(code_, s)) {
      for (const StmtEntry& inner : code_.block(nested)) {
        if (auto r = check_statement(inner.stmt, inner); !r) return r;
      }
    }
    return {};
  }

  bool is_explicitly_declared(std::string_view name) const {
    if (declared_.contains(name) || procedures_.contains(name) || other_modules_.contains(name)) return true;
    if (is_vba_builtin(name) || find_builtin_name(name) != nullptr) return true;  // vbRed, xlUp: declared by VBA
    for (std::string_view keyword : kKeywordValues) {
      if (keyword == name) return true;
    }
    return false;
  }

  std::optional<std::string_view> check_name(TextRef ref) const {
    if (ref.absent()) return std::nullopt;
    const std::string_view name = code_.text(ref);
    if (is_explicitly_declared(name)) return std::nullopt;
    return name;
  }

  std::optional<std::string_view> first_in(std::initializer_list<ExprId> ids) const {
    for (ExprId id : ids) {
      if (auto name = first_undeclared_name(id)) return name;
    }
    return std::nullopt;
  }

  std::optional<std::string_view> first_in_list(std::span<const ExprId> ids) const {
    for (ExprId id : ids) {
      if (auto name = first_undeclared_name(id)) return name;
    }
    return std::nullopt;
  }

  // The first name of the expression that is not declared, in the order the check searches.
  std::optional<std::string_view> first_undeclared_name(ExprId id) const {
    if (id == kNoExpr) return std::nullopt;
    const ExprNode& n = code_.expr(id);
    switch (n.kind) {
      case ExprKind::Name:
      case ExprKind::WorksheetVar:
        return check_name(n.name());
      case ExprKind::IsNothing:
        if (n.operand() != kNoExpr) return first_undeclared_name(n.operand());
        return check_name(n.name());
      case ExprKind::PropertyRead:
        return check_name(n.object());
      case ExprKind::MemberChain:
        return check_name(n.root());
      case ExprKind::MemberRead:
        if (auto name = check_name(n.object())) return name;
        return first_undeclared_name(n.index());
      case ExprKind::MethodCall:
        if (auto name = check_name(n.object())) return name;
        return first_in_list(code_.expr_list(n.args()));
      case ExprKind::IndexedField:
        if (auto name = check_name(n.name())) return name;
        return first_in_list(code_.expr_list(n.subscripts()));
      case ExprKind::Binary:
        return first_in({n.lhs(), n.rhs()});
      case ExprKind::RangeOffsetRead:
        return first_in({n.row_offset(), n.col_offset()});
      case ExprKind::WorkbookSheetRef:
        return first_in({n.workbook(), n.sheet()});
      case ExprKind::CellsRead:
      case ExprKind::CellsEnd:
      case ExprKind::SheetCellsRead:
        return first_in({n.row(), n.col()});
      case ExprKind::CellsFind:
        return first_in_list(code_.expr_list(n.find_args()));
      case ExprKind::NamedArg:
        return first_undeclared_name(n.value());
      case ExprKind::Neg:
      case ExprKind::Not:
        return first_undeclared_name(n.operand());
      case ExprKind::SheetRangeRead:
        return first_undeclared_name(n.sheet());
      case ExprKind::Call:
        return first_in_list(code_.expr_list(n.args()));
      case ExprKind::Index:
        if (auto name = first_undeclared_name(n.base())) return name;
        return first_in_list(code_.expr_list(n.subscripts()));
      case ExprKind::ObjectMember:
        return first_undeclared_in_object(n.object_member());
      default:
        return std::nullopt;
    }
  }

  // The names a chain of members starts from and its index and argument expressions.
  std::optional<std::string_view> first_undeclared_in_object(ObjectId id) const {
    if (id == kNoObject) return std::nullopt;
    const ObjectNode& n = code_.exprs().object(id);
    switch (n.kind) {
      case ObjectExprKind::Variable:
        return check_name(n.name());
      case ObjectExprKind::Item:
        if (auto name = check_name(n.object())) return name;
        return first_undeclared_name(n.index());
      case ObjectExprKind::Call:
        return first_in_list(code_.expr_list(n.args()));
      case ObjectExprKind::Member:
      case ObjectExprKind::MethodCall:
        if (n.base() != kNoObject) {
          if (auto name = first_undeclared_in_object(n.base())) return name;
        } else if (auto name = check_name(n.object())) {
          return name;
        }
        if (n.kind == ObjectExprKind::MethodCall) return first_in_list(code_.expr_list(n.args()));
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }

  const ModuleCode& code_;
  const TextSet& other_modules_;
  TextSet procedures_;
  TextSet declared_;
};

}  // namespace

StaticCheckResult check_option_explicit(VmState& state, const ModuleCode& code) {
  static const TextSet kNoOtherModules;
  return check_option_explicit(state, code, kNoOtherModules);
}

StaticCheckResult check_option_explicit(VmState&, const ModuleCode& code, const TextSet& other_module_procedures) {
  if (code.module().option_explicit == 0) return {};
  return ExplicitCheck(code, other_module_procedures).run();
}

}  // namespace vorpane
