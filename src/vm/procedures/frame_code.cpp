#include "vm/procedures/frame_code.h"

#include "types/ascii.h"
#include "vm/engine/declared_types.h"
#include "vm/engine/module_code.h"
#include "vm/engine/number_kinds.h"
#include "vm/procedures/proc_entry.h"

#include <optional>
#include <string_view>
#include <vector>

namespace vorpane {
namespace {

// The declared types a slot may have: Variant and the numbers. A text, a date or a Decimal would
// bring values the frame's operators do not take.
bool numeric_or_variant(ScalarType t) {
  switch (t) {
    case ScalarType::None:
    case ScalarType::Byte:
    case ScalarType::Integer:
    case ScalarType::Long:
    case ScalarType::LongLong:
    case ScalarType::Single:
    case ScalarType::Double:
    case ScalarType::Currency:
    case ScalarType::Boolean:
      return true;
    default:
      return false;
  }
}

// A written type (As ...) the frame holds: none, Variant, or a numeric built-in type.
bool frame_type(const std::optional<std::string>& type) {
  if (!type) return true;
  if (ascii_iequals(*type, "variant")) return true;
  const ScalarType t = scalar_type_of(ascii_lower(*type));
  return t != ScalarType::None && numeric_or_variant(t);
}

FrameSlot slot_of(Symbol name, DeclaredType declared, Value initial) {
  FrameSlot slot;
  slot.name = name;
  slot.declared = declared;
  slot.operand_kind = declared.of_variable() ? number_kind_of(declared.scalar) : kKindPlain;
  slot.initial = std::move(initial);
  return slot;
}

class Compiler {
 public:
  Compiler(const ProcEntry& entry, SymbolTable& symbols, FrameCode& out)
      : entry_(entry), code_(*entry.code), symbols_(symbols), out_(out) {}

  bool compile() {
    const Procedure& proc = *entry_.proc;
    if (code_.module().is_class_module != 0 || proc.is_static || entry_.object_params != ProcEntry::ObjectParams::None) {
      return false;
    }
    const size_t params = entry_.params.size();
    if (params != proc.param_types.size() || params != proc.params.size()) return false;
    for (size_t i = 0; i < params; ++i) {
      const ParamKind kind = proc.params[i].kind;
      if (kind != ParamKind::Plain && kind != ParamKind::ByRef && kind != ParamKind::ByVal) return false;
      if (!frame_type(proc.param_types[i])) return false;
      if (i < entry_.param_boundaries.size() && entry_.param_boundaries[i].array) return false;
      const DeclaredType declared = i < entry_.param_declarations.size() ? entry_.param_declarations[i] : DeclaredType{};
      if (declared.elements || declared.constant) return false;
      out_.slots.push_back(slot_of(entry_.params[i], declared, Value()));
    }
    out_.param_count = static_cast<uint16_t>(params);
    out_.param_assigned.assign(params, false);
    if (entry_.function != nullptr) {
      if (entry_.named_result_type || !frame_type(entry_.function->return_type)) return false;
      out_.result_slot = static_cast<int32_t>(out_.slots.size());
      const DeclaredType declared{entry_.result_type, false};
      out_.slots.push_back(slot_of(entry_.name, declared, entry_.result_type == ScalarType::None
                                                 ? Value::empty()
                                                 : scalar_type_default(entry_.result_type)));
    }
    // The leading Dims declare the locals; a Dim anywhere else is not held (VBA declares every
    // local at the call's start, which a Dim met later would not show).
    const std::span<const StmtEntry> body = code_.block(proc.body);
    size_t leading = 0;
    while (leading < body.size() && body[leading].stmt.kind == StmtKind::DimVariant) {
      const Stmt& dim = body[leading].stmt;
      const ScalarType scalar = dim.type_name().present() ? scalar_type_of(code_.text(dim.type_name())) : ScalarType::None;
      if (dim.type_name().present() && !frame_type(std::string(code_.text(dim.type_name())))) return false;
      const Symbol name = resolve_symbol(symbols_, code_, dim.name());
      if (name == entry_.name || slot_named(name) >= 0) return false;
      const DeclaredType declared{scalar, false};
      out_.slots.push_back(slot_of(name, declared, scalar_type_default(scalar)));
      local_names_.push_back(name);
      ++leading;
    }
    if (out_.slots.size() > FrameCode::kMaxSlots) return false;
    out_.code = &code_;
    return compile_block(body, leading);
  }

 private:
  // The slot a name is in: a parameter, the Function's own name (its result) or a local; -1 for none.
  int32_t slot_named(Symbol name) const {
    for (size_t i = 0; i < entry_.params.size(); ++i) {
      if (entry_.params[i] == name) return static_cast<int32_t>(i);
    }
    if (name == entry_.name) return out_.result_slot;
    const size_t locals_from = out_.param_count + (out_.result_slot >= 0 ? 1 : 0);
    for (size_t i = 0; i < local_names_.size(); ++i) {
      if (local_names_[i] == name) return static_cast<int32_t>(locals_from + i);
    }
    return -1;
  }

  size_t emit(FrameOp::Kind kind, SourceSpan span, bool counts = true) {
    FrameOp op;
    op.kind = kind;
    op.span = span;
    op.counts = counts;
    out_.ops.push_back(op);
    return out_.ops.size() - 1;
  }
  [[nodiscard]] uint32_t here() const { return static_cast<uint32_t>(out_.ops.size()); }

  // The statements of a block, the first `declarations` of them the leading Dims.
  bool compile_block(std::span<const StmtEntry> entries, size_t declarations = 0) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const StmtEntry& entry = entries[i];
      const SourceSpan span{entry.span_start, entry.span_end};
      if (i < declarations) {
        emit(FrameOp::Kind::Declare, span);  // counted as the statement it is
      } else if (!compile_statement(entry.stmt, span)) {
        return false;
      }
    }
    return true;
  }

  bool compile_statement(const Stmt& s, SourceSpan span) {
    switch (s.kind) {
      case StmtKind::Assign: {
        const int32_t slot = slot_named(resolve_symbol(symbols_, code_, s.name()));
        if (slot < 0) return false;
        auto value = compile_expr(s.value());
        if (!value) return false;
        FrameOp& op = out_.ops[emit(FrameOp::Kind::Assign, span)];
        op.slot = static_cast<uint16_t>(slot);
        op.expr = *value;
        if (slot < out_.param_count) out_.param_assigned[static_cast<size_t>(slot)] = true;
        return true;
      }
      case StmtKind::If: {
        // If c1 Then B1 ElseIf c2 Then B2 Else B3 End If: Branch c1, B1, Jump end, Branch c2 (not
        // counted), B2, Jump end, B3; each Branch goes past its block when its condition fails.
        auto condition = compile_expr(s.condition());
        if (!condition) return false;
        size_t branch = emit(FrameOp::Kind::Branch, span);
        out_.ops[branch].expr = *condition;
        if (!compile_block(code_.block(s.then_block()))) return false;
        std::vector<size_t> jumps;
        for (const StmtEntry& clause : code_.block(s.else_ifs())) {
          jumps.push_back(emit(FrameOp::Kind::Jump, span, false));
          out_.ops[branch].target = here();
          auto clause_condition = compile_expr(clause.stmt.condition());
          if (!clause_condition) return false;
          branch = emit(FrameOp::Kind::Branch, SourceSpan{clause.span_start, clause.span_end}, false);
          out_.ops[branch].expr = *clause_condition;
          if (!compile_block(code_.block(clause.stmt.then_block()))) return false;
        }
        const std::span<const StmtEntry> else_block = code_.block(s.else_block());
        if (!else_block.empty()) jumps.push_back(emit(FrameOp::Kind::Jump, span, false));
        out_.ops[branch].target = here();
        if (!compile_block(else_block)) return false;
        for (size_t jump : jumps) out_.ops[jump].target = here();
        return true;
      }
      case StmtKind::ExitFunction:
        emit(FrameOp::Kind::Exit, span);
        return out_.result_slot >= 0;
      case StmtKind::ExitSub:
        emit(FrameOp::Kind::Exit, span);
        return out_.result_slot < 0 && !s.exit_property();
      default:
        return false;
    }
  }

  [[nodiscard]] bool is_leaf(uint32_t id) const {
    const FrameExpr::Kind kind = out_.exprs[id].kind;
    return kind == FrameExpr::Kind::Slot || kind == FrameExpr::Kind::Literal;
  }

  // Whether the expression calls a Function anywhere in it.
  [[nodiscard]] bool calls(uint32_t id) const {
    const FrameExpr& e = out_.exprs[id];
    switch (e.kind) {
      case FrameExpr::Kind::Call:
        return true;
      case FrameExpr::Kind::Binary:
        return calls(e.left) || calls(e.right);
      case FrameExpr::Kind::Neg:
        return calls(e.left);
      default:
        return false;
    }
  }

  std::optional<uint32_t> push(FrameExpr e) {
    out_.exprs.push_back(std::move(e));
    return static_cast<uint32_t>(out_.exprs.size() - 1);
  }

  std::optional<uint32_t> compile_expr(ExprId id) {
    if (id == kNoExpr) return std::nullopt;
    const ExprNode& n = code_.expr(id);
    FrameExpr e;
    switch (n.kind) {
      case ExprKind::IntLiteral:
        e.literal = Value::integer(n.int_value(), literal_kind(n.int_value(), n.literal_suffix()));
        e.integer_literal = true;
        return push(std::move(e));
      case ExprKind::FloatLiteral:
        e.literal = Value::number(n.float_value(), n.literal_suffix());
        return push(std::move(e));
      case ExprKind::BoolLiteral:
        e.literal = Value::boolean(n.bool_value());
        return push(std::move(e));
      case ExprKind::Name: {
        const int32_t slot = slot_named(resolve_symbol(symbols_, code_, n.name()));
        if (slot < 0) return std::nullopt;
        e.kind = FrameExpr::Kind::Slot;
        e.slot = static_cast<uint16_t>(slot);
        return push(std::move(e));
      }
      case ExprKind::Binary: {
        if (n.op == BinaryOp::Concat) return std::nullopt;  // texts stay out of the frame
        auto left = compile_expr(n.lhs());
        if (!left) return std::nullopt;
        auto right = compile_expr(n.rhs());
        if (!right) return std::nullopt;
        e.kind = FrameExpr::Kind::Binary;
        e.op = n.op;
        e.left = *left;
        e.right = *right;
        e.leaves = is_leaf(*left) && is_leaf(*right);
        return push(std::move(e));
      }
      case ExprKind::Neg: {
        auto operand = compile_expr(n.operand());
        if (!operand) return std::nullopt;
        e.kind = FrameExpr::Kind::Neg;
        e.left = *operand;
        return push(std::move(e));
      }
      case ExprKind::Call:
        return compile_call(n);
      default:
        return std::nullopt;
    }
  }

  // A call of a name that no slot has (the Function's own name calls it again): which procedure
  // it reaches is settled when it runs, as for any call.
  std::optional<uint32_t> compile_call(const ExprNode& n) {
    const std::string_view text = code_.text(n.name());
    if (text.size() > 1 && text[0] == '_' && text[1] == '_') return std::nullopt;  // the engine's hidden reads
    const Symbol name = code_.symbol(n.name());
    if (name == kNoSymbol) return std::nullopt;
    if (name != entry_.name && slot_named(name) >= 0) return std::nullopt;
    const std::span<const ExprId> args = code_.expr_list(n.args());
    std::vector<FrameArgument> compiled;
    bool calls_in_arguments = false;
    for (ExprId arg : args) {
      const ExprNode& a = code_.expr(arg);
      if (a.kind == ExprKind::NamedArg || a.kind == ExprKind::OmittedArg) return std::nullopt;
      auto value = compile_expr(arg);
      if (!value) return std::nullopt;
      calls_in_arguments = calls_in_arguments || calls(*value);
      FrameArgument argument{*value, -1};
      if (a.kind == ExprKind::Name && !a.parenthesised()) {
        argument.bare_slot = slot_named(resolve_symbol(symbols_, code_, a.name()));
      }
      compiled.push_back(argument);
    }
    FrameExpr e;
    e.kind = FrameExpr::Kind::Call;
    e.calls_in_arguments = calls_in_arguments;
    e.name = name;
    e.node = &n;
    e.left = static_cast<uint32_t>(out_.arguments.size());
    e.right = static_cast<uint32_t>(compiled.size());
    out_.arguments.insert(out_.arguments.end(), compiled.begin(), compiled.end());
    return push(std::move(e));
  }

  const ProcEntry& entry_;
  const ModuleCode& code_;
  SymbolTable& symbols_;
  FrameCode& out_;
  std::vector<Symbol> local_names_;
};

}  // namespace

std::shared_ptr<const FrameCode> compile_frame_code(const ProcEntry& entry, SymbolTable& symbols) {
  auto code = std::make_shared<FrameCode>();
  Compiler compiler(entry, symbols, *code);
  if (!compiler.compile()) return nullptr;
  return code;
}

}  // namespace vorpane
