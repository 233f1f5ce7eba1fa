// The Option Explicit check (declared in static_checks.h).
#include "vm/engine/builtin_constants.h"
#include "vm/engine/module_code.h"
#include "vm/engine/static_check_walk.h"
#include "vm/engine/static_checks.h"
#include "vm/objects/builtin_dispatch.h"
#include "vm/program_state.h"
#include "vm/vm_state.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>

namespace vorpane {
namespace {

constexpr std::array<std::string_view, 8> kKeywordValues = {"now",   "true", "null", "date",
                                                            "time",  "false", "empty", "nothing"};

// What Excel and VBA declare for every module: the members of Excel's global object that code
// names without qualification, and the objects of the VBA library. A macro may use any of them
// under Option Explicit; whether the object model models the member is the run's business.
constexpr std::array<std::string_view, 34> kHostGlobalNames = {
    "activecell",  "activechart",  "activeprinter", "activesheet",     "activewindow", "activeworkbook",
    "addins",      "application",  "calculate",     "cells",           "charts",       "columns",
    "commandbars", "debug",        "dialogs",       "err",             "evaluate",     "excel",
    "intersect",   "names",        "range",         "rows",            "run",          "selection",
    "sendkeys",    "sheets",       "thiscell",      "thisworkbook",    "union",        "vba",
    "windows",     "workbooks",    "worksheets",    "worksheetfunction"};

bool is_host_global(std::string_view name) {
  for (std::string_view global : kHostGlobalNames) {
    if (global == name) return true;
  }
  return false;
}

std::string msg_undeclared(std::string_view name) { return fmt::format("'{}': Variable not defined", name); }

// The statements that declare a name in a procedure. Static and ReDim declare as Dim does: VBA
// takes `ReDim a(5)` with no Dim before it as the declaration of a dynamic array.
bool declares(StmtKind kind) {
  return kind == StmtKind::DimVariant || kind == StmtKind::DimArray || kind == StmtKind::DimTyped ||
         kind == StmtKind::DimNew || kind == StmtKind::DimTypedArray || kind == StmtKind::ConstDeclare ||
         kind == StmtKind::ReDim;
}

// `redims`: whether a ReDim counts (it resizes a module-level array of the name where there is
// one, and declares only where there is none).
void collect_declared(const ModuleCode& code, const Stmt& s, TextSet& out, bool redims) {
  if (declares(s.kind) && (redims || s.kind != StmtKind::ReDim)) out.insert(std::string(code.text(s.name())));
  if (s.kind == StmtKind::StaticDeclare) collect_declared(code, code.stmts().declaration_of(s), out, redims);
  if (s.kind == StmtKind::Sequence) {
    for (const Stmt& inner : code.stmts().statements(s.statements())) collect_declared(code, inner, out, redims);
  }
}

// The declared names of a body and of every list nested in it, Sequences included.
void collect_dim_names(const ModuleCode& code, StmtBlock body, TextSet& out, bool redims = true) {
  for (const StmtEntry& entry : code.block(body)) {
    collect_declared(code, entry.stmt, out, redims);
    for (StmtBlock nested : nested_blocks(code, entry.stmt)) collect_dim_names(code, nested, out, redims);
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

// The object variable a statement works on, for the kinds that name one (absent inside With).
TextRef statement_object(const Stmt& s) {
  switch (s.kind) {
    case StmtKind::CollectionAdd:
    case StmtKind::CollectionRemove:
    case StmtKind::ObjectMethodCall:
    case StmtKind::MemberSet:
    case StmtKind::MemberLet:
    case StmtKind::ObjectRangeCopy:
      return s.object();
    case StmtKind::Erase:
    case StmtKind::ReDimMember:
      return s.name();
    case StmtKind::With:
      return s.with_target() == WithTargetKind::Variable ? s.target_name() : TextRef{};
    default:
      return TextRef{};
  }
}

// The kinds whose object expression names the object they bind or use.
bool has_object_source(const Stmt& s) {
  return s.kind == StmtKind::SetVariable || s.kind == StmtKind::MemberSet || s.kind == StmtKind::ObjectArraySet ||
         s.kind == StmtKind::DimNew || s.kind == StmtKind::ObjectMethodCall ||
         (s.kind == StmtKind::With && s.with_target() == WithTargetKind::Object);
}

// One walk over the names a procedure uses, in two modes: the Option Explicit check fails at the
// first name nothing declares; the collection of a procedure's implicit variables (no state at
// hand) gathers every name the procedure and its module do not declare and VBA does not define,
// and never fails.
class ExplicitCheck {
 public:
  ExplicitCheck(const VmState& state, const ModuleCode& code, const TextSet& other_modules)
      : state_(&state), code_(code), other_modules_(other_modules) {
    const ParsedModule& m = code.module();
    for (const Procedure& p : m.subs) procedures_.insert(p.name);
    for (const Procedure& p : m.functions) procedures_.insert(p.name);
    for (const Procedure& p : m.properties) procedures_.insert(p.name);
  }
  // The module's other procedures are collected too: a name read without parentheses inside a
  // call must not find the result slot of a running Function of that name.
  ExplicitCheck(const ModuleCode& code, TextSet& collected, TextSet* module_named)
      : code_(code), other_modules_(kNoNames), collected_(&collected), module_named_(module_named) {}

  void collect_procedure(const Procedure& p) { (void)check_procedure(p); }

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
    if (m.module_name) declared_.insert(*m.module_name);  // Module1.Helper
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
    if (module_named_ != nullptr) {
      own_.clear();
      for (const std::string& name : p.param_names) own_.insert(name);
      own_.insert(p.name);
      collect_dim_names(code_, p.body, own_, false);
      module_level_.clear();
      for (const ModuleVariable& v : m.module_variables) module_level_.insert(v.name);
      for (const ModuleConstant& k : m.constants) module_level_.insert(k.name);
      for (const ModuleVariable& v : m.class_variables) module_level_.insert(v.name);
    }
    return check_block(p.body);
  }

  // A name the procedure uses: one of its module's variables or constants it does not declare
  // for itself is noted.
  void note_module_name(std::string_view name) const {
    if (module_named_ != nullptr && module_level_.contains(name) && !own_.contains(name)) {
      module_named_->insert(std::string(name));
    }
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
      note_module_name(name);
      // Mid(s, 1, 1) = "J" stores through the builtin's name.
      const bool builtin_statement = s.kind == StmtKind::IndexedAssign && is_vba_builtin(name);
      if (!declared_.contains(name) && !procedures_.contains(name) && !other_modules_.contains(name) &&
          !builtin_statement) {
        if (collected_ == nullptr) return failure(name);
        collected_->insert(std::string(name));
      }
    }
    if (s.kind == StmtKind::ReDim) note_module_name(code_.text(s.name()));
    if (auto name = check_name(statement_object(s))) return failure(*name);
    if (has_object_source(s)) {
      if (auto name = first_undeclared_in_object(s.source())) return failure(*name);
    }
    if (s.kind == StmtKind::ForEach && s.for_each_kind() != ForEachSourceKind::Range &&
        s.for_each_kind() != ForEachSourceKind::Worksheets) {
      if (auto name = check_name(s.source_text())) return failure(*name);
    }
    std::vector<ExprId> expressions;
    statement_expressions(code_, s, expressions);
    // The arguments of a call written without Call, when its word names a procedure.
    if (s.kind == StmtKind::Unsupported && s.bare_call()) {
      const std::string_view callee = code_.text(s.callee());
      if (collected_ != nullptr || procedures_.contains(callee) || other_modules_.contains(callee)) {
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
    if (is_host_global(name)) return true;
    for (std::string_view keyword : kKeywordValues) {
      if (keyword == name) return true;
    }
    if (state_ == nullptr) return false;
    if (state_->program.classes.contains(name)) return true;
    // The sheets' code names (Sheet1.Range("A1")) as the workbook has them when the run starts.
    return state_->run.code_name_objects.contains(absl::string_view(name.data(), name.size()));
  }

  std::optional<std::string_view> check_name(TextRef ref) const {
    if (ref.absent()) return std::nullopt;
    const std::string_view name = code_.text(ref);
    note_module_name(name);
    if (is_explicitly_declared(name)) return std::nullopt;
    if (collected_ != nullptr) {
      collected_->insert(std::string(name));
      return std::nullopt;
    }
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
        note_module_name(code_.text(n.name()));  // a(1): an element of a module-level array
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

  static inline const TextSet kNoNames;

  const VmState* state_ = nullptr;
  const ModuleCode& code_;
  const TextSet& other_modules_;
  TextSet* collected_ = nullptr;
  TextSet* module_named_ = nullptr;  // the module-level names the procedure uses, when collected
  TextSet procedures_;
  TextSet declared_;
  TextSet own_;           // the procedure's parameters, its name and its Dims
  TextSet module_level_;  // its module's variables, constants and class fields
};

}  // namespace

StaticCheckResult check_option_explicit(VmState& state, const ModuleCode& code) {
  static const TextSet kNoOtherModules;
  return check_option_explicit(state, code, kNoOtherModules);
}

StaticCheckResult check_option_explicit(VmState& state, const ModuleCode& code, const TextSet& other_module_names) {
  if (code.module().option_explicit == 0) return {};
  return ExplicitCheck(state, code, other_module_names).run();
}

void collect_implicit_variables(const ModuleCode& code, const Procedure& proc, TextSet& out, TextSet* module_named) {
  ExplicitCheck(code, out, module_named).collect_procedure(proc);
}

StaticCheckResult check_before_run(VmState& state, const ModuleCode& code, const TextSet& other_module_procedures,
                                   const TextSet& other_module_names) {
  StaticCheckResult resolved = vba_static_check(state, code, other_module_procedures);
  StaticCheckResult declared = check_option_explicit(state, code, other_module_names);
  if (resolved && declared) return {};
  if (resolved) return declared;
  if (declared) return resolved;
  // VBA compiles the module before any of it runs and stops at the first fault of its text.
  return declared.error().span.start < resolved.error().span.start ? declared : resolved;
}

}  // namespace vorpane
