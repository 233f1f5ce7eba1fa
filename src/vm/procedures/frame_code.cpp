#include "vm/procedures/frame_code.h"

#include "types/ascii.h"
#include "types/stack_guard.h"
#include "vm/engine/declared_types.h"
#include "vm/engine/module_code.h"
#include "vm/engine/number_kinds.h"
#include "vm/engine/static_check_walk.h"
#include "vm/engine/variable_store.h"
#include "vm/objects/builtin_dispatch.h"
#include "vm/procedures/argument_binding.h"
#include "vm/procedures/proc_entry.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace vorpane {
namespace {

// The declared types a slot may have: Variant, the numbers, Date and String. A Decimal would bring
// values the frame's operators do not take.
bool frame_scalar(ScalarType t) {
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
    case ScalarType::Date:
    case ScalarType::String:
      return true;
    default:
      return false;
  }
}

// A written type (As ...) the frame holds: none, Variant, or a built-in type frame_scalar takes.
bool frame_type(const std::optional<std::string>& type) {
  if (!type) return true;
  if (ascii_iequals(*type, "variant")) return true;
  const ScalarType t = scalar_type_of(ascii_lower(*type));
  return t != ScalarType::None && frame_scalar(t);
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
      : entry_(&entry), code_(*entry.code), symbols_(symbols), out_(out) {}
  // A loop region of `code`: each name it meets becomes a slot, declared as `locals` declares it.
  Compiler(const ModuleCode& code, SymbolTable& symbols, const LocalValues& locals,
           const std::function<bool(Symbol)>& module_named, FrameCode& out)
      : code_(code), symbols_(symbols), out_(out), locals_(&locals), module_named_(&module_named) {}

  bool compile() {
    const ProcEntry& entry = *entry_;
    const Procedure& proc = *entry.proc;
    if (entry.object_params != ProcEntry::ObjectParams::None) return false;
    // A class's member calls another member of its class through Me, which the frame does not
    // call: such a call keeps the general road.
    if (code_.module().is_class_module != 0) {
      out_.of_class = true;
      const ParsedModule& m = code_.module();
      for (const Procedure& p : m.subs) class_members_.push_back(symbols_.intern(p.name));
      for (const Procedure& p : m.functions) class_members_.push_back(symbols_.intern(p.name));
      for (const Procedure& p : m.properties) class_members_.push_back(symbols_.intern(p.name));
      for (const ModuleVariable& v : m.class_variables) {
        const Symbol name = symbols_.intern(v.name);
        std::erase_if(fields_, [&](const Field& f) { return f.name == name; });  // a later declaration wins
        Field field{name, ScalarType::None, !v.is_array && frame_type(v.declared_type)};
        if (field.held && v.declared_type) field.scalar = scalar_type_of(ascii_lower(*v.declared_type));
        fields_.push_back(field);
      }
    }
    const size_t params = entry.params.size();
    if (params != proc.param_types.size() || params != proc.params.size()) return false;
    for (size_t i = 0; i < params; ++i) {
      // A ParamArray (the last parameter) holds the list of the arguments past the others, which
      // a call makes (from the general road, or from a frame: call_with_list).
      if (proc.params[i].kind == ParamKind::ParamArray) {
        if (i + 1 != params) return false;
        out_.slots.push_back(slot_of(entry.params[i], DeclaredType{}, Value()));
        out_.param_array = true;
        out_.texts = true;  // the slot holds a list
        continue;
      }
      if (!frame_type(proc.param_types[i])) return false;
      if (i < entry.param_boundaries.size() && entry.param_boundaries[i].array) return false;
      const DeclaredType declared = i < entry.param_declarations.size() ? entry.param_declarations[i] : DeclaredType{};
      if (declared.elements || declared.constant) return false;
      out_.slots.push_back(slot_of(entry.params[i], declared, Value()));
    }
    out_.param_count = static_cast<uint16_t>(params);
    out_.param_assigned.assign(params, false);
    out_.defaults.assign(params, FrameCode::kNoDefault);
    // A ParamArray may gather no argument.
    out_.fewest_arguments = static_cast<uint16_t>(params - (out_.param_array ? 1 : 0));
    for (size_t i = 0; i < params; ++i) {
      if (!is_optional_kind(proc.params[i].kind)) continue;
      out_.defaults[i] = compile_default(proc.params[i].default_value, proc.param_types[i]);
    }
    while (out_.fewest_arguments > 0 && out_.defaults[out_.fewest_arguments - 1] != FrameCode::kNoDefault) {
      --out_.fewest_arguments;
    }
    if (entry.function != nullptr) {
      if (entry.named_result_type || !frame_type(entry.function->return_type)) return false;
      out_.result_slot = static_cast<int32_t>(out_.slots.size());
      const DeclaredType declared{entry.result_type, false};
      out_.slots.push_back(slot_of(entry.name, declared, entry.result_type == ScalarType::None
                                                 ? Value::empty()
                                                 : scalar_type_default(entry.result_type)));
    }
    // The leading Dims declare the locals; a Dim anywhere else is not held (VBA declares every
    // local at the call's start, which a Dim met later would not show). `Dim a As Long, b` is one
    // statement of several declarations.
    // A leading Const (`Const RATE = 0.2`) is a slot too, given its value where it stands.
    const std::span<const StmtEntry> body = code_.block(proc.body);
    size_t leading = 0;
    while (leading < body.size() && declares_locals(body[leading].stmt)) {
      const Stmt& dim = body[leading].stmt;
      if (dim.kind == StmtKind::Sequence) {
        for (const Stmt& inner : code_.stmts().statements(dim.statements())) {
          if (!declare(inner, leading)) return false;
        }
      } else if (!declare(dim, leading)) {
        return false;
      }
      ++leading;
    }
    // A Dim's bound read from the module names no local the leading Dims declared.
    for (Symbol name : bound_names_) {
      if (slot_named(name) >= 0) return false;
    }
    declare_implicit(proc);
    if (out_.slots.size() > FrameCode::kMaxSlots) return false;
    out_.code = &code_;
    for (const FrameSlot& slot : out_.slots) {
      if (slot.declared.scalar == ScalarType::String) out_.texts = true;
    }
    out_.keeps_statics = !out_.statics.empty();
    if (!compile_block(body, leading) || out_.slots.size() > FrameCode::kMaxSlots) return false;
    if (!out_.statics.empty()) {
      // The body's Exits go to its end, where the Static variables are kept: a call of a body
      // without them checks nothing more.
      const uint32_t end = here();
      for (FrameOp& op : out_.ops) {
        if (op.kind != FrameOp::Kind::Exit) continue;
        op.kind = FrameOp::Kind::Leave;
        op.target = end;
      }
      emit(FrameOp::Kind::KeepStatics, SourceSpan{}, false);
    }
    return true;
  }

  // The region of a For statement: the loop, its For not counted (the statement step counted it).
  bool compile_region(const Stmt& loop) {
    out_.code = &code_;
    out_.texts = true;
    if (code_.module().is_class_module != 0 || loop.kind != StmtKind::ForNext) return false;
    if (!compile_for(loop, SourceSpan{}, false)) return false;
    out_.region_counter = out_.ops.front().slot;
    // A name both called and read or assigned is left to the general road, which tells the two apart.
    for (Symbol name : called_) {
      if (slot_named(name) >= 0) return false;
    }
    return out_.slots.size() <= FrameCode::kMaxSlots;
  }

 private:
  // An Optional parameter's value when its argument is left out, as the call protocol makes it:
  // the default written, or Empty (which a typed parameter's conversion turns into its type's
  // default). kNoDefault for a Variant without a default (missing: IsMissing tells it) and for a
  // default that reads anything but literals (a constant is read in the callee's module, where a
  // caller's frame does not stand) or compares (under the running module's Option Compare).
  uint32_t compile_default(ExprId written, const std::optional<std::string>& type) {
    if (written == kNoExpr) {
      if (omitted_argument_is_missing(kNoExpr, type ? std::optional<std::string_view>(*type) : std::nullopt)) {
        return FrameCode::kNoDefault;
      }
      FrameExpr empty;
      empty.literal = Value::empty();
      return *push(std::move(empty));
    }
    if (!literal_only(written)) return FrameCode::kNoDefault;
    return compile_expr(written).value_or(FrameCode::kNoDefault);
  }

  [[nodiscard]] bool literal_only(ExprId id) const {
    const ExprNode& n = code_.expr(id);
    switch (n.kind) {
      case ExprKind::IntLiteral:
      case ExprKind::FloatLiteral:
      case ExprKind::StrLiteral:
      case ExprKind::BoolLiteral:
      case ExprKind::DateLiteral:
        return true;
      case ExprKind::Neg:
      case ExprKind::Not:
        return literal_only(n.operand());
      case ExprKind::Binary:
        switch (n.op) {
          case BinaryOp::Eq: case BinaryOp::Ne: case BinaryOp::Lt:
          case BinaryOp::Le: case BinaryOp::Gt: case BinaryOp::Ge:
            return false;
          default:
            return literal_only(n.lhs()) && literal_only(n.rhs());
        }
      default:
        return false;
    }
  }

  // A Dim of plain declarations and arrays of built-in types only, a Const, or a Static of plain
  // declarations (a Sequence of them included).
  bool declaration(const Stmt& d) const {
    if (d.kind == StmtKind::StaticDeclare) {
      const Stmt& declared = code_.stmts().declaration_of(d);
      if (declared.kind == StmtKind::DimVariant) return true;
      if (declared.kind != StmtKind::Sequence) return false;
      const auto inner = code_.stmts().statements(declared.statements());
      return std::all_of(inner.begin(), inner.end(), [](const Stmt& v) { return v.kind == StmtKind::DimVariant; });
    }
    return d.kind == StmtKind::DimVariant || d.kind == StmtKind::DimArray || d.kind == StmtKind::ConstDeclare;
  }
  bool declares_locals(const Stmt& s) const {
    if (declaration(s)) return true;
    if (s.kind != StmtKind::Sequence) return false;
    const auto inner = code_.stmts().statements(s.statements());
    return !inner.empty() && std::all_of(inner.begin(), inner.end(), [&](const Stmt& d) { return declaration(d); });
  }

  bool declare(const Stmt& s, size_t statement) {
    switch (s.kind) {
      case StmtKind::ConstDeclare:
        return declare_const(s, statement);
      case StmtKind::StaticDeclare: {
        const Stmt& declared = code_.stmts().declaration_of(s);
        if (declared.kind != StmtKind::Sequence) return declare_static(declared, statement);
        for (const Stmt& inner : code_.stmts().statements(declared.statements())) {
          if (!declare_static(inner, statement)) return false;
        }
        return true;
      }
      case StmtKind::DimArray:
        // A Static procedure's arrays are Static too, which a frame does not keep.
        return !entry_->proc->is_static && declare_array(s, statement);
      default:
        // Every variable a Static procedure declares is Static.
        return entry_->proc->is_static ? declare_static(s, statement) : declare_local(s);
    }
  }

  // The implicit variables: the names the body assigns (a For's counter among them) that are its
  // own variables (ProcEntry::locals: no module-level variable or constant takes the name) and no
  // declaration made a slot of. A name the body only reads keeps being read from outside the
  // frame (a built-in constant, a name declared nowhere), as before.
  void declare_implicit(const Procedure& proc) {
    TextSet assigned;
    collect_body_declarations(code_, proc.body, assigned);
    std::vector<Symbol> names;
    for (const std::string& text : assigned) {
      const Symbol name = symbols_.intern(text);
      if (name == entry_->name || slot_named(name) >= 0 ||
          std::find(entry_->locals.begin(), entry_->locals.end(), name) == entry_->locals.end()) {
        continue;
      }
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());  // the same slots whatever the set's order
    for (Symbol name : names) {
      FrameSlot slot = slot_of(name, DeclaredType{}, FrameSlot::unset());
      slot.implicit = true;
      out_.slots.push_back(std::move(slot));
    }
  }

  // A Static variable: a local's slot, given the value the last call left where the statement
  // stands, kept under the key the general road keeps it under.
  bool declare_static(const Stmt& dim, size_t statement) {
    if (!declare_local(dim)) return false;
    const auto slot = static_cast<uint16_t>(out_.slots.size() - 1);
    Leading item{FrameOp::Kind::Static, statement, slot};
    item.first = static_cast<uint32_t>(out_.statics.size());
    leading_.push_back(item);
    out_.statics.push_back(
        FrameCode::StaticVariable{slot, {entry_->proc->name, std::string(symbols_.name(out_.slots[slot].name))}});
    return true;
  }

  // A Const's slot, of no type (its value keeps the kind the written type gave it, as a Const's
  // does) and read-only, and its value of literals: a Const reading another constant is not held.
  bool declare_const(const Stmt& c, size_t statement) {
    ScalarType scalar = ScalarType::None;
    if (c.type_name().present()) {
      const std::string type(code_.text(c.type_name()));
      if (!frame_type(type)) return false;
      scalar = scalar_type_of(ascii_lower(type));
    }
    const Symbol name = resolve_symbol(symbols_, code_, c.name());
    if (name == kNoSymbol || name == entry_->name || slot_named(name) >= 0 || !literal_only(c.value())) return false;
    auto value = compile_expr(c.value());
    if (!value) return false;
    out_.slots.push_back(slot_of(name, DeclaredType{ScalarType::None, false, true}, Value::empty()));
    Leading item{FrameOp::Kind::Const, statement, static_cast<uint16_t>(out_.slots.size() - 1)};
    item.value = *value;
    item.scalar = scalar;
    leading_.push_back(item);
    return true;
  }

  // An array's slot, declared by `dim` (a DimArray of a built-in element type or none), its
  // elements of that type; the array is made where the statement stands. Its bounds are what VBA
  // lets a Dim write: literals and constants (a name no slot has yet is read from the module, and
  // may not be declared by a later Dim).
  bool declare_array(const Stmt& dim, size_t statement) {
    const ScalarType scalar = dim.type_name().present() ? scalar_type_of(code_.text(dim.type_name())) : ScalarType::None;
    if (dim.type_name().present() && !frame_type(std::string(code_.text(dim.type_name())))) return false;
    const Symbol name = resolve_symbol(symbols_, code_, dim.name());
    if (name == kNoSymbol || name == entry_->name || slot_named(name) >= 0) return false;
    Leading item{FrameOp::Kind::DimArray, statement, 0};
    for (const DimBound& bound : code_.stmts().bounds(dim.bounds())) {
      for (ExprId written : {bound.lower, bound.upper}) {
        if (written != kNoExpr && !constant_bound(written)) return false;
      }
    }
    auto bounds = compile_bounds(dim.bounds());
    if (!bounds) return false;
    out_.slots.push_back(slot_of(name, DeclaredType{scalar, true}, Value::empty()));
    out_.texts = true;  // the slot holds an array
    item.slot = static_cast<uint16_t>(out_.slots.size() - 1);
    item.first = bounds->first;
    item.count = bounds->second;
    leading_.push_back(item);
    return true;
  }

  // A Dim's bound: literals, or one name of a constant (the procedure's own, or the module's,
  // which the bound reads when the Dim runs).
  bool constant_bound(ExprId id) {
    if (literal_only(id)) return true;
    const ExprNode& n = code_.expr(id);
    if (n.kind != ExprKind::Name) return false;
    const Symbol name = resolve_symbol(symbols_, code_, n.name());
    if (name == kNoSymbol) return false;
    if (const int32_t slot = slot_named(name); slot >= 0) return constant_slot(slot);
    bound_names_.push_back(name);
    return true;
  }

  // The bounds of a Dim or a ReDim into FrameCode::arguments, two per dimension (the lower
  // kNoBound where it is not written): their first argument and their dimensions.
  std::optional<std::pair<uint32_t, uint32_t>> compile_bounds(IdRange list) {
    std::vector<FrameArgument> bounds;
    for (const DimBound& bound : code_.stmts().bounds(list)) {
      FrameArgument lower{FrameOp::kNoBound, -1, false};
      if (bound.lower != kNoExpr) {
        auto compiled = compile_expr(bound.lower);
        if (!compiled) return std::nullopt;
        lower.expr = *compiled;
      }
      auto upper = compile_expr(bound.upper);
      if (!upper) return std::nullopt;
      bounds.push_back(lower);
      bounds.push_back(FrameArgument{*upper, -1, false});
    }
    const auto first = static_cast<uint32_t>(out_.arguments.size());
    out_.arguments.insert(out_.arguments.end(), bounds.begin(), bounds.end());
    return std::pair{first, static_cast<uint32_t>(bounds.size() / 2)};
  }

  [[nodiscard]] bool constant_slot(int32_t slot) const {
    return slot >= 0 && out_.slots[static_cast<size_t>(slot)].declared.constant;
  }
  [[nodiscard]] bool implicit_slot(int32_t slot) const {
    return slot >= 0 && out_.slots[static_cast<size_t>(slot)].implicit;
  }

  // A local's slot, declared by `dim` (a DimVariant): false for a type the frame does not hold or
  // a name that is already a slot or the Function's own.
  bool declare_local(const Stmt& dim) {
    const ScalarType scalar = dim.type_name().present() ? scalar_type_of(code_.text(dim.type_name())) : ScalarType::None;
    if (dim.type_name().present() && !frame_type(std::string(code_.text(dim.type_name())))) return false;
    const Symbol name = resolve_symbol(symbols_, code_, dim.name());
    if (name == kNoSymbol || name == entry_->name || slot_named(name) >= 0) return false;
    out_.slots.push_back(slot_of(name, DeclaredType{scalar, false}, scalar_type_default(scalar)));
    return true;
  }

  // The slot a name is in: a parameter, the Function's own name (its result), a local, or in a
  // region any name met so far; -1 for none.
  int32_t slot_named(Symbol name) const {
    if (name == kNoSymbol) return -1;
    for (size_t i = 0; i < out_.slots.size(); ++i) {
      if (out_.slots[i].name == name) return static_cast<int32_t>(i);
    }
    return -1;
  }

  // The slot of a name read or assigned: in a region, made at the name's first use with the
  // declaration it has now (a numeric or Variant variable; an array, a constant or another type is
  // not held); -1 for a name the frame does not hold.
  int32_t variable_slot(Symbol name) {
    const int32_t slot = slot_named(name);
    if (slot >= 0 || locals_ == nullptr || name == kNoSymbol || region_module_name(name)) return slot;
    const DeclaredType declared = locals_->declared(name);
    if (declared.constant || !frame_scalar(declared.scalar)) return -1;
    if (out_.slots.size() >= FrameCode::kMaxSlots) return -1;
    out_.slots.push_back(slot_of(name, declared, Value()));
    return static_cast<int32_t>(out_.slots.size() - 1);
  }

  // In a loop region, a name no local holds that is its module's variable or constant (noted in
  // FrameCode::module_names): read and stored where it lies.
  bool region_module_name(Symbol name) {
    if (locals_ == nullptr || name == kNoSymbol || locals_->find(name) != nullptr || !(*module_named_)(name)) {
      return false;
    }
    if (std::find(out_.module_names.begin(), out_.module_names.end(), name) == out_.module_names.end()) {
      out_.module_names.push_back(name);
    }
    return true;
  }

  // The sheet of ws.Cells(r, c), Worksheets("Data").Cells(r, c) or ActiveSheet.Cells(r, c), where
  // the frame resolves it as the statement step does without running anything but its own
  // expressions: not a workbook's sheet (Workbooks(w).Worksheets(s)), nor the sheet Worksheets.Add
  // adds, nor a variable a slot holds.
  std::optional<uint32_t> compile_sheet(ExprId id) {
    const ExprNode& n = code_.expr(id);
    FrameSheet sheet;
    switch (n.kind) {
      case ExprKind::ActiveSheetName:
        break;
      case ExprKind::WorksheetVar: {
        const Symbol name = resolve_symbol(symbols_, code_, n.name());
        if (name == kNoSymbol || slot_named(name) >= 0) return std::nullopt;
        sheet.kind = FrameSheet::Kind::Variable;
        sheet.name = name;
        sheet.outside = entry_ != nullptr;
        break;
      }
      case ExprKind::WorkbookSheetRef:
        return std::nullopt;
      default: {
        if (n.kind == ExprKind::Call && code_.text(n.name()) == kSheetAddCall) return std::nullopt;
        auto expr = compile_expr(id);
        if (!expr) return std::nullopt;
        sheet.kind = FrameSheet::Kind::Named;
        sheet.expr = *expr;
        break;
      }
    }
    out_.sheets.push_back(sheet);
    return static_cast<uint32_t>(out_.sheets.size() - 1);
  }

  // The sheet of a loop region's .Cells(r, c): its procedure's innermost With block's.
  uint32_t with_sheet() {
    out_.sheets.push_back(FrameSheet{FrameSheet::Kind::With});
    return static_cast<uint32_t>(out_.sheets.size() - 1);
  }

  // `name` = `value` in a procedure, where the name has no slot: a name among the procedure's own
  // variables (declare_implicit gave every one it assigns a slot) keeps the general road; any
  // other name is its module's variable, or in a class's member Me's field (a Public variable of
  // another module, a constant, an object variable: the store tells when it runs).
  bool compile_module_store(Symbol name, ExprId value_id, SourceSpan span) {
    if (name == kNoSymbol) return false;
    if (entry_ == nullptr) {
      if (!region_module_name(name)) return false;
    } else if (name == entry_->name ||
               std::find(entry_->locals.begin(), entry_->locals.end(), name) != entry_->locals.end()) {
      return false;
    }
    auto value = compile_expr(value_id);
    if (!value) return false;
    FrameOp& op = out_.ops[emit(FrameOp::Kind::StoreModule, span)];
    op.name = name;
    op.expr = *value;
    if (const Field* field = field_named(name)) {
      op.field = true;
      op.scalar = field->scalar;
    }
    return true;
  }

  // A read of a cell (`read`, .Value2 when `value2`): the row, then the column, of the active
  // sheet (CellsRead) or of FrameCode::sheets[sheet] (SheetCellsRead). Its value may be a text.
  std::optional<uint32_t> compile_cell_read(ExprKind read, uint32_t sheet, ExprId row_id, ExprId col_id,
                                            bool value2) {
    auto row = compile_expr(row_id);
    if (!row) return std::nullopt;
    auto col = compile_expr(col_id);
    if (!col) return std::nullopt;
    out_.texts = true;
    FrameExpr e;
    e.kind = FrameExpr::Kind::Sheet;
    e.read = read;
    e.value2 = value2;
    e.sheet = sheet;
    e.left = *row;
    e.right = *col;
    return push(std::move(e));
  }

  // A With block's .Cells(r, c) read (`value2`: .Value2), its arguments the row and the column.
  std::optional<uint32_t> compile_with_cell(IdRange args, bool value2) {
    const std::span<const ExprId> at = code_.expr_list(args);
    if (at.size() != 2) return std::nullopt;
    return compile_cell_read(ExprKind::SheetCellsRead, with_sheet(), at[0], at[1], value2);
  }

  // A slot of no name (a For's bounds); -1 past the frame's room.
  int32_t hidden_slot() {
    if (out_.slots.size() >= FrameCode::kMaxSlots) return -1;
    out_.slots.push_back(slot_of(kNoSymbol, DeclaredType{}, Value()));
    return static_cast<int32_t>(out_.slots.size() - 1);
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

  // The statements of a block, the first `declarations` of them the leading Dims. The block's
  // labels are the targets of the GoTos inside it (at any depth) until it ends.
  bool compile_block(std::span<const StmtEntry> entries, size_t declarations = 0) {
    const Nesting nesting(block_depth_);
    if (!nesting.within() || native_stack_low(kStackReserve)) return false;
    LabelScope scope;
    for (const StmtEntry& entry : entries) {
      if (entry.stmt.kind == StmtKind::Label) scope.labels.push_back({code_.text(entry.stmt.name()), kUnplaced});
    }
    const bool labelled = !scope.labels.empty();
    if (labelled) labels_.push_back(std::move(scope));
    if (!compile_entries(entries, declarations)) return false;
    if (labelled) {
      for (const PendingGoTo& jump : labels_.back().gotos) {
        out_.ops[jump.op].target = labels_.back().labels[jump.label].second;
      }
      labels_.pop_back();
    }
    return true;
  }

  bool compile_entries(std::span<const StmtEntry> entries, size_t declarations) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const StmtEntry& entry = entries[i];
      const SourceSpan span{entry.span_start, entry.span_end};
      if (i < declarations) {
        // Counted as the statement it is: a Dim of no array does nothing more, a Const gives its
        // slot its value, a Dim of an array makes it (a line of several counted once).
        bool counted = false;
        for (const Leading& item : leading_) {
          if (item.statement != i) continue;
          FrameOp& op = out_.ops[emit(item.kind, span, !counted)];
          op.slot = item.slot;
          op.expr = item.value;
          op.scalar = item.scalar;
          op.first = item.first;
          op.count = item.count;
          counted = true;
        }
        if (!counted) emit(FrameOp::Kind::Declare, span);
      } else if (!compile_statement(entry.stmt, span)) {
        return false;
      }
    }
    return true;
  }

  bool compile_statement(const Stmt& s, SourceSpan span) {
    switch (s.kind) {
      case StmtKind::Assign: {
        const Symbol name = resolve_symbol(symbols_, code_, s.name());
        const int32_t slot = variable_slot(name);
        if (slot < 0) return compile_module_store(name, s.value(), span);
        if (constant_slot(slot)) return false;
        auto value = compile_expr(s.value());
        if (!value) return false;
        FrameOp& op = out_.ops[emit(FrameOp::Kind::Assign, span)];
        op.slot = static_cast<uint16_t>(slot);
        op.expr = *value;
        // s = s & x appends to the text the variable holds, which grows in place.
        if (const FrameExpr& e = out_.exprs[*value];
            e.kind == FrameExpr::Kind::Binary && e.op == BinaryOp::Concat &&
            out_.exprs[e.left].kind == FrameExpr::Kind::Slot && out_.exprs[e.left].slot == slot) {
          op.kind = FrameOp::Kind::Append;
          op.expr = e.right;
        }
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
      case StmtKind::ProcCall:
      case StmtKind::Unsupported: {
        // `P (x)` passes its one argument by value, which the frame's plans do not. A word with
        // arguments and no Call (`P x, y`) is a call when the word names a procedure (else the
        // general road tells what it is).
        if (s.kind == StmtKind::ProcCall ? s.by_value_argument() : !s.bare_call()) return false;
        auto call = s.kind == StmtKind::ProcCall ? compile_call(s.name(), s.args(), true)
                                                 : compile_call(s.callee(), s.args(), true);
        if (!call) return false;
        out_.ops[emit(FrameOp::Kind::Call, span)].expr = *call;
        return true;
      }
      case StmtKind::CellsWrite:
      case StmtKind::ObjectCellsWrite: {
        std::optional<uint32_t> sheet = FrameOp::kActiveSheet;
        if (s.kind == StmtKind::ObjectCellsWrite) sheet = compile_sheet(s.sheet());
        auto row = compile_expr(s.row());
        auto col = compile_expr(s.col());
        auto value = compile_expr(s.value());
        if (!sheet || !row || !col || !value) return false;
        FrameOp& op = out_.ops[emit(FrameOp::Kind::WriteCell, span)];
        op.sheet = *sheet;
        op.first = *row;
        op.end = *col;
        op.expr = *value;
        return true;
      }
      case StmtKind::WithMemberWrite: {
        // .Cells(r, c) = v or .Cells(r, c).Value = v in a loop region inside a With block of its
        // procedure (a procedure's frame sees no With block of its caller's).
        if (entry_ != nullptr || s.with_path() != WithPathKind::Cells || s.value() == kNoExpr) return false;
        const std::span<const TextRef> members = code_.exprs().texts(s.members());
        if (members.size() > 1 || (members.size() == 1 && code_.text(members.front()) != "value")) return false;
        auto value = compile_expr(s.value());
        if (!value) return false;
        const uint32_t sheet = with_sheet();
        auto row = compile_expr(s.row());
        auto col = compile_expr(s.col());
        if (!row || !col) return false;
        FrameOp& op = out_.ops[emit(FrameOp::Kind::WriteCell, span)];
        op.sheet = sheet;
        op.value_first = true;
        op.first = *row;
        op.end = *col;
        op.expr = *value;
        return true;
      }
      case StmtKind::IndexedAssign:
        return compile_element_store(s, span);
      case StmtKind::ReDim:
        return compile_redim(s, span);
      case StmtKind::OnError:
        // A loop region's On Error would change its procedure's handler, which stands outside it.
        if (entry_ == nullptr) return false;
        emit(FrameOp::Kind::ClearErr, span);
        return true;
      case StmtKind::ErrClear:
        emit(FrameOp::Kind::ClearErr, span);
        return true;
      // A procedure's On Error GoTo handler: the frame gives up on every failure, so the general
      // road runs the call again and takes the handler; a label is a statement with nothing to
      // do. A Resume the frame reaches runs in no handler, and Err.Raise always fails: both give
      // up (the general road tells the failure).
      case StmtKind::OnErrorGoTo:
        if (entry_ == nullptr) return false;
        emit(FrameOp::Kind::ClearErr, span);
        return true;
      case StmtKind::Label: {
        // The first label of the name in its block is the one a GoTo reaches, as the general
        // road looks for it.
        if (entry_ == nullptr) return false;
        const uint32_t at = static_cast<uint32_t>(emit(FrameOp::Kind::Declare, span));
        if (labels_.empty()) return false;
        for (auto& [text, placed] : labels_.back().labels) {
          if (text == code_.text(s.name()) && placed == kUnplaced) {
            placed = at;
            break;
          }
        }
        return true;
      }
      case StmtKind::GoTo:
        return compile_goto(s, span);
      case StmtKind::Resume:
      case StmtKind::ErrRaise:
        if (entry_ == nullptr) return false;
        emit(FrameOp::Kind::GiveUp, span);
        return true;
      case StmtKind::ForNext:
        return compile_for(s, span, true);
      case StmtKind::ForEach:
        return compile_for_each(s, span);
      case StmtKind::SelectCase:
        return compile_select(s, span);
      case StmtKind::DoLoop:
        return compile_do(s, span);
      case StmtKind::ExitFor:
      case StmtKind::ExitDo: {
        // Out of the innermost loop of its kind the frame holds; one outside them is not held.
        const LoopKind kind = s.kind == StmtKind::ExitFor ? LoopKind::For : LoopKind::Do;
        auto loop = std::find_if(loops_.rbegin(), loops_.rend(), [&](const OpenLoop& l) { return l.kind == kind; });
        if (loop == loops_.rend()) return false;
        loop->exits.push_back(emit(FrameOp::Kind::Leave, span));
        return true;
      }
      case StmtKind::ExitFunction:
        emit(FrameOp::Kind::Exit, span);
        return out_.result_slot >= 0;
      case StmtKind::ExitSub:
        // A region is no procedure: an Exit Sub in it leaves the procedure it runs in.
        emit(FrameOp::Kind::Exit, span);
        return entry_ != nullptr && out_.result_slot < 0 && !s.exit_property();
      default:
        return false;
    }
  }

  // GoTo label: a statement, then on to the label (a Leave). The label is one of the block the
  // GoTo stands in or of a block around it, the innermost first, as the general road looks for it
  // block by block on the way out; a label inside a block around which the GoTo stands outside is
  // not held (the general road refuses the jump). Leaving a loop or a Select that way leaves its
  // hidden slots behind, as an Exit does.
  bool compile_goto(const Stmt& s, SourceSpan span) {
    if (entry_ == nullptr) return false;
    const std::string_view label = code_.text(s.label());
    for (size_t scope = labels_.size(); scope-- > 0;) {
      const auto& labels = labels_[scope].labels;
      for (size_t i = 0; i < labels.size(); ++i) {
        if (labels[i].first != label) continue;
        labels_[scope].gotos.push_back(PendingGoTo{emit(FrameOp::Kind::Leave, span), i});
        return true;
      }
    }
    return false;
  }

  // The slot whose array an element store or a ReDim changes: a local or a parameter of the
  // procedure, neither a constant nor the Function's result; in a loop region, a local of its
  // procedure whose elements are stored (its slot holds the local's array, copied at the first
  // store: a region that gives up leaves the local as it was). A region's ReDim is not held (the
  // memory meter counts the array it replaces as given back, which the local still holds). -1 for
  // none.
  int32_t array_slot(TextRef written, bool redim) {
    const Symbol name = resolve_symbol(symbols_, code_, written);
    if (entry_ == nullptr) {
      if (redim) return -1;
      const int32_t slot = variable_slot(name);
      if (slot < 0 || constant_slot(slot)) return -1;
      const auto held = static_cast<uint16_t>(slot);
      if (std::find(out_.region_stores.begin(), out_.region_stores.end(), held) == out_.region_stores.end()) {
        out_.region_stores.push_back(held);
      }
      return slot;
    }
    const int32_t slot = slot_named(name);
    if (slot < 0 || constant_slot(slot) || implicit_slot(slot) || slot == out_.result_slot) return -1;
    if (slot < out_.param_count) out_.param_assigned[static_cast<size_t>(slot)] = true;
    return slot;
  }

  // a(i, j) = v: StoreElement. A variable declared with a type of its own holds no array; `Mid`
  // and `Mid$` may be the Mid statement.
  bool compile_element_store(const Stmt& s, SourceSpan span) {
    const std::string_view text = code_.text(s.name());
    if (ascii_iequals(text, "mid") || ascii_iequals(text, "mid$")) return false;
    const int32_t slot = array_slot(s.name(), false);
    if (slot < 0 || out_.slots[static_cast<size_t>(slot)].declared.of_variable()) return false;
    auto value = compile_expr(s.value());
    if (!value) return false;
    std::vector<FrameArgument> subscripts;
    for (ExprId arg : code_.expr_list(s.args())) {
      const ExprKind kind = code_.expr(arg).kind;
      if (kind == ExprKind::NamedArg || kind == ExprKind::OmittedArg) return false;
      auto compiled = compile_expr(arg);
      if (!compiled) return false;
      subscripts.push_back(FrameArgument{*compiled, -1, false});
    }
    if (subscripts.empty()) return false;
    FrameOp& op = out_.ops[emit(FrameOp::Kind::StoreElement, span)];
    op.slot = static_cast<uint16_t>(slot);
    op.expr = *value;
    op.first = static_cast<uint32_t>(out_.arguments.size());
    op.count = static_cast<uint32_t>(subscripts.size());
    out_.arguments.insert(out_.arguments.end(), subscripts.begin(), subscripts.end());
    out_.texts = true;  // the slot holds an array
    return true;
  }

  // ReDim [Preserve] a(bounds) [As T] of a Variant or an array the procedure declares; a type
  // written must be the one the array is declared with (the general road lets a ReDim declare
  // one), and a variable of a type of its own is no array.
  bool compile_redim(const Stmt& s, SourceSpan span) {
    const int32_t slot = array_slot(s.name(), true);
    if (slot < 0) return false;
    const DeclaredType declared = out_.slots[static_cast<size_t>(slot)].declared;
    if (declared.of_variable()) return false;
    if (s.type_name().present() &&
        (!declared.elements || scalar_type_of(code_.text(s.type_name())) != declared.scalar)) {
      return false;
    }
    auto bounds = compile_bounds(s.bounds());
    if (!bounds || bounds->second == 0) return false;
    FrameOp& op = out_.ops[emit(FrameOp::Kind::ReDim, span)];
    op.slot = static_cast<uint16_t>(slot);
    op.preserve = s.preserve();
    op.first = bounds->first;
    op.count = bounds->second;
    out_.texts = true;
    return true;
  }

  // Select Case: Select (the selector into a hidden slot), then per arm its Case tests, each going
  // to the arm's body when it matches, a Jump to the next arm's tests when none does, the body and
  // a Jump past the Select; the Case Else block last. Only the Select counts as a statement.
  bool compile_select(const Stmt& s, SourceSpan span) {
    auto selector = compile_expr(s.selector());
    if (!selector) return false;
    const int32_t held = hidden_slot();
    if (held < 0) return false;
    FrameOp& head = out_.ops[emit(FrameOp::Kind::Select, span)];
    head.expr = *selector;
    head.slot = static_cast<uint16_t>(held);
    const StmtPool& pool = code_.stmts();
    std::vector<size_t> to_end;
    for (const CaseArm& arm : pool.arms(s.arms())) {
      std::vector<size_t> tests;
      for (const CaseTest& test : pool.tests(arm.tests)) {
        auto first = compile_expr(test.value());
        if (!first) return false;
        std::optional<uint32_t> second = *first;
        if (test.kind == CaseTestKind::Range && !(second = compile_expr(test.to()))) return false;
        FrameOp& op = out_.ops[emit(FrameOp::Kind::Case, span, false)];
        op.slot = static_cast<uint16_t>(held);
        op.test = test.kind;
        op.op = test.op;
        op.expr = *first;
        op.end = *second;
        tests.push_back(out_.ops.size() - 1);
      }
      const size_t next_arm = emit(FrameOp::Kind::Jump, span, false);
      for (size_t t : tests) out_.ops[t].target = here();
      if (!compile_block(code_.block(arm.body))) return false;
      to_end.push_back(emit(FrameOp::Kind::Jump, span, false));
      out_.ops[next_arm].target = here();
    }
    if (!compile_block(code_.block(s.else_block()))) return false;
    for (size_t jump : to_end) out_.ops[jump].target = here();
    return true;
  }

  // For counter = start To end [Step step]: ForStart, ForTick, the body, ForNext (back to the
  // ForTick); the ForStart goes past the ForNext when no pass is due. `counts`: the For is a
  // statement of the frame (a region's own For was counted by the statement step). Only a loop
  // that calls a Function is held: one that only computes runs as fast on the statement step's
  // integer paths, which a frame's passes do not beat.
  bool compile_for(const Stmt& s, SourceSpan span, bool counts) {
    const size_t calls_before = called_.size();
    const int32_t counter = variable_slot(resolve_symbol(symbols_, code_, s.variable()));
    if (counter < 0 || constant_slot(counter) || out_.slots[static_cast<size_t>(counter)].declared.elements) return false;
    auto start = compile_expr(s.start());
    if (!start) return false;
    auto end = compile_expr(s.end());
    if (!end) return false;
    uint32_t step = FrameOp::kNoStep;
    if (s.step() != kNoExpr) {
      auto compiled = compile_expr(s.step());
      if (!compiled) return false;
      step = *compiled;
    }
    const int32_t last_slot = hidden_slot();
    const int32_t step_slot = hidden_slot();
    if (last_slot < 0 || step_slot < 0) return false;
    const size_t first = emit(FrameOp::Kind::ForStart, span, counts);
    FrameOp& head = out_.ops[first];
    head.slot = static_cast<uint16_t>(counter);
    head.last_slot = static_cast<uint16_t>(last_slot);
    head.step_slot = static_cast<uint16_t>(step_slot);
    head.expr = *start;
    head.end = *end;
    head.step = step;
    const uint32_t tick = static_cast<uint32_t>(emit(FrameOp::Kind::ForTick, span, false));
    loops_.push_back(OpenLoop{LoopKind::For, {}});
    if (!compile_block(code_.block(s.body()))) return false;
    if (!calls_since(calls_before)) return false;
    FrameOp& next = out_.ops[emit(FrameOp::Kind::ForNext, span, false)];
    next.slot = static_cast<uint16_t>(counter);
    next.last_slot = static_cast<uint16_t>(last_slot);
    next.step_slot = static_cast<uint16_t>(step_slot);
    next.target = tick;
    out_.ops[first].target = here();
    close_loop();
    if (counter < out_.param_count) out_.param_assigned[static_cast<size_t>(counter)] = true;
    return true;
  }

  // For Each v In a: ForEach (counted), ForEachNext, the body, a Jump back to the ForEachNext,
  // which goes past the loop once the array is walked. Only a Variant variable walking a variable
  // of the frame written as a bare name, or a call (Split(s, ",")), is held: what any other source
  // is (an object, a range, a Collection) only the general road tells, and a call that reaches
  // anything but a frame's Function or a builtin over values gives up when it runs.
  bool compile_for_each(const Stmt& s, SourceSpan span) {
    if (s.for_each_kind() != ForEachSourceKind::Variable) return false;
    const int32_t variable = variable_slot(resolve_symbol(symbols_, code_, s.variable()));
    if (variable < 0 || out_.slots[static_cast<size_t>(variable)].declared != DeclaredType{}) return false;
    int32_t source = -1;
    std::optional<uint32_t> call;
    if (s.e[0] == kNoExpr) {
      source = variable_slot(resolve_symbol(symbols_, code_, s.source_text()));
      if (source < 0 || variable == source || implicit_slot(source)) return false;
    } else {
      if (code_.expr(s.e[0]).kind != ExprKind::Call || !(call = compile_expr(s.e[0]))) return false;
      if (out_.exprs[*call].kind != FrameExpr::Kind::Call) return false;
    }
    const int32_t array = hidden_slot();
    const int32_t position = hidden_slot();
    if (array < 0 || position < 0) return false;
    const size_t first = emit(FrameOp::Kind::ForEach, span);
    FrameOp& head = out_.ops[first];
    head.slot = static_cast<uint16_t>(variable);
    head.end = static_cast<uint32_t>(std::max(source, 0));
    head.walks_call = call.has_value();
    head.expr = call.value_or(0);
    head.last_slot = static_cast<uint16_t>(array);
    head.step_slot = static_cast<uint16_t>(position);
    const uint32_t next = static_cast<uint32_t>(emit(FrameOp::Kind::ForEachNext, span, false));
    out_.ops[next].slot = static_cast<uint16_t>(variable);
    out_.ops[next].last_slot = static_cast<uint16_t>(array);
    out_.ops[next].step_slot = static_cast<uint16_t>(position);
    loops_.push_back(OpenLoop{LoopKind::For, {}});
    if (!compile_block(code_.block(s.body()))) return false;
    out_.ops[emit(FrameOp::Kind::Jump, span, false)].target = next;
    out_.ops[next].target = here();
    close_loop();
    if (variable < out_.param_count) out_.param_assigned[static_cast<size_t>(variable)] = true;
    return true;
  }

  // Do [While|Until c] ... Loop [While|Until c]: the Do's own step (its statement), then per pass
  // the first condition, the loop's tick, the body and the last condition, back to the first; a
  // condition that ends the loop goes past it. Held, like a For, only when it calls something.
  bool compile_do(const Stmt& s, SourceSpan span) {
    const size_t calls_before = called_.size();
    emit(FrameOp::Kind::Declare, span);  // the Do statement, counted once
    const uint32_t top = here();
    std::vector<size_t> tests;
    if (!compile_loop_test(s.pre(), span, tests)) return false;
    emit(FrameOp::Kind::ForTick, span, false);
    loops_.push_back(OpenLoop{LoopKind::Do, {}});
    if (!compile_block(code_.block(s.body()))) return false;
    if (!calls_since(calls_before)) return false;
    if (!compile_loop_test(s.post(), span, tests)) return false;
    out_.ops[emit(FrameOp::Kind::Jump, span, false)].target = top;
    for (size_t t : tests) out_.ops[t].target = here();
    close_loop();
    return true;
  }

  bool compile_loop_test(std::optional<LoopCondition> condition, SourceSpan span, std::vector<size_t>& tests) {
    if (!condition) return true;
    auto compiled = compile_expr(condition->condition);
    if (!compiled) return false;
    FrameOp& test = out_.ops[emit(FrameOp::Kind::LoopTest, span, false)];
    test.expr = *compiled;
    test.until = condition->kind == LoopConditionKind::Until;
    tests.push_back(out_.ops.size() - 1);
    return true;
  }

  // Whether the code calls something after its first `before` calls: a loop is held only then.
  // A loop region (of a procedure on the general road) counts only calls of procedures: one that
  // calls only builtins runs as fast on the statement step, whose builtin calls a frame's do not
  // beat. A procedure's own loop counts builtins too, as the procedure takes the frame or not.
  [[nodiscard]] bool calls_since(size_t before) const {
    for (size_t i = before; i < called_.size(); ++i) {
      if (entry_ != nullptr || value_builtin(symbols_.name(called_[i])) == nullptr) return true;
    }
    return false;
  }

  // The innermost loop ends here: its Exits go past it.
  void close_loop() {
    for (size_t exit : loops_.back().exits) out_.ops[exit].target = here();
    loops_.pop_back();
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
      case FrameExpr::Kind::Not:
        return calls(e.left);
      case FrameExpr::Kind::Element:
        for (uint32_t i = 0; i < e.right; ++i) {
          if (calls(out_.arguments[e.left + i].expr)) return true;
        }
        return false;
      case FrameExpr::Kind::Sheet:
        if (e.read == ExprKind::RangeRead) return false;
        if (e.read == ExprKind::SheetCellsRead && out_.sheets[e.sheet].kind == FrameSheet::Kind::Named &&
            calls(out_.sheets[e.sheet].expr)) {
          return true;
        }
        return calls(e.left) || calls(e.right);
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
    // An expression nested past kMaxNesting keeps the general road, whose walks ask the stack for
    // room at every level: a frame evaluates its expressions recursively, between calls that ask.
    const Nesting nesting(expr_depth_);
    if (!nesting.within() || native_stack_low(kStackReserve)) return std::nullopt;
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
      case ExprKind::DateLiteral:
        e.literal = date_of_serial(n.float_value());
        return push(std::move(e));
      case ExprKind::StrLiteral:
        out_.texts = true;
        e.literal = Value::str(code_.text(n.text()));
        return push(std::move(e));
      case ExprKind::Name: {
        const Symbol name = resolve_symbol(symbols_, code_, n.name());
        const int32_t slot = variable_slot(name);
        if (slot < 0) {
          // In a procedure, a name of no slot is read from outside the frame when it runs (a
          // module's constant or variable, vbCrLf); a region's names are the procedure's and its
          // module's.
          if (name == kNoSymbol || (entry_ == nullptr && !region_module_name(name))) return std::nullopt;
          e.kind = FrameExpr::Kind::Outer;
          e.name = name;
          if (const Field* field = field_named(name)) {
            e.field = static_cast<uint8_t>(FrameExpr::kFieldOf + number_kind_of(field->scalar));
          }
          return push(std::move(e));
        }
        e.kind = implicit_slot(slot) ? FrameExpr::Kind::Implicit : FrameExpr::Kind::Slot;
        e.slot = static_cast<uint16_t>(slot);
        return push(std::move(e));
      }
      case ExprKind::Binary: {
        if (n.op == BinaryOp::Concat) out_.texts = true;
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
      case ExprKind::Not:
      case ExprKind::Neg: {
        auto operand = compile_expr(n.operand());
        if (!operand) return std::nullopt;
        e.kind = n.kind == ExprKind::Not ? FrameExpr::Kind::Not : FrameExpr::Kind::Neg;
        e.left = *operand;
        return push(std::move(e));
      }
      case ExprKind::Call:
        return compile_call(n.name(), n.args(), false);
      // A cell of the active sheet.
      case ExprKind::CellsRead:
        return compile_cell_read(ExprKind::CellsRead, 0, n.row(), n.col(), false);
      // A cell of a named sheet (ws.Cells(r, c)): the sheet, then the row and the column.
      case ExprKind::SheetCellsRead: {
        auto sheet = compile_sheet(n.sheet());
        if (!sheet) return std::nullopt;
        return compile_cell_read(ExprKind::SheetCellsRead, *sheet, n.row(), n.col(),
                                 n.direction == kSheetCellsReadValue2);
      }
      // .Cells(r, c) in a loop region inside a With block: a cell of the With object's sheet.
      case ExprKind::MethodCall:
        if (entry_ != nullptr || !n.object().absent() || code_.text(n.method()) != "cells") return std::nullopt;
        return compile_with_cell(n.args(), false);
      // .Cells(r, c).Value or .Value2 in a loop region inside a With block.
      case ExprKind::ObjectMember: {
        if (entry_ != nullptr) return std::nullopt;
        const ObjectNode& read = code_.exprs().object(n.object_member());
        const std::string_view property = code_.text(read.member());
        if (read.kind != ObjectExprKind::Member || (property != "value" && property != "value2")) return std::nullopt;
        const ObjectNode& cells = code_.exprs().object(read.base());
        if (cells.kind != ObjectExprKind::MethodCall || cells.base() != kNoObject || !cells.object().absent() ||
            code_.text(cells.method()) != "cells") {
          return std::nullopt;
        }
        return compile_with_cell(cells.args(), property == "value2");
      }
      case ExprKind::RangeRead:
        out_.texts = true;
        e.kind = FrameExpr::Kind::Sheet;
        e.read = ExprKind::RangeRead;
        e.left = id;
        return push(std::move(e));
      case ExprKind::ErrNumber:
      case ExprKind::ErrHelpContext:
      case ExprKind::ErrDescription:
      case ExprKind::ErrSource:
      case ExprKind::ErrHelpFile:
        if (n.kind != ExprKind::ErrNumber && n.kind != ExprKind::ErrHelpContext) out_.texts = true;
        e.kind = FrameExpr::Kind::Err;
        e.err = n.kind;
        return push(std::move(e));
      default:
        return std::nullopt;
    }
  }

  // A call of a name that no slot has (the Function's own name calls it again), in an expression
  // or as a statement: which procedure or builtin it reaches is settled when it runs, as for any
  // call.
  std::optional<uint32_t> compile_call(TextRef written, IdRange list, bool statement) {
    const std::string_view text = code_.text(written);
    if (text.size() > 1 && text[0] == '_' && text[1] == '_') return std::nullopt;  // the engine's hidden reads
    const Symbol name = code_.symbol(written);
    if (name == kNoSymbol) return std::nullopt;
    // A variable of the frame with arguments reads an element of the array it holds (in a loop
    // region, a local holding a value now).
    if (entry_ == nullptr || name != entry_->name) {
      int32_t indexed = slot_named(name);
      if (indexed < 0 && locals_ != nullptr && locals_->find(name) != nullptr) indexed = variable_slot(name);
      if (indexed >= 0) return statement ? std::nullopt : compile_element(name, indexed, list);
    }
    if (std::find(class_members_.begin(), class_members_.end(), name) != class_members_.end()) return std::nullopt;
    const size_t site = called_.size();
    called_.push_back(name);
    const std::span<const ExprId> args = code_.expr_list(list);
    std::vector<FrameArgument> compiled;
    bool calls_in_arguments = false;
    bool omits = false;
    for (ExprId arg : args) {
      const ExprNode& a = code_.expr(arg);
      if (a.kind == ExprKind::NamedArg) return std::nullopt;
      // Left out in the middle: the parameter's default, where the callee's frame holds one.
      if (a.kind == ExprKind::OmittedArg) {
        compiled.push_back(FrameArgument{FrameArgument::kOmitted, -1, false});
        omits = true;
        continue;
      }
      auto value = compile_expr(arg);
      if (!value) return std::nullopt;
      calls_in_arguments = calls_in_arguments || calls(*value);
      FrameArgument argument{*value, -1};
      if (a.kind == ExprKind::Name && !a.parenthesised()) {
        argument.bare_slot = slot_named(resolve_symbol(symbols_, code_, a.name()));
        // A Const binds nothing: it is passed as a copy. An implicit variable binds nothing the
        // frame holds (it may hold nothing yet): a call binding it by reference keeps the general
        // road.
        argument.constant = constant_slot(argument.bare_slot);
        if (argument.constant || implicit_slot(argument.bare_slot)) argument.bare_slot = -1;
        // The callee may bind it by reference and store into it.
        if (argument.bare_slot >= 0 && argument.bare_slot < out_.param_count) {
          out_.param_assigned[static_cast<size_t>(argument.bare_slot)] = true;
        }
      }
      compiled.push_back(argument);
    }
    // A builtin over values takes every argument it is given (the general road tells what a left-out
    // one means to it).
    if (omits && value_builtin(text) != nullptr) return std::nullopt;
    // TypeName and IsObject tell Cells(r, c) (and Range("A1")) from its value by its form, which
    // only the general road sees (VarType and IsMissing look at their argument's form too).
    if (ascii_iequals(text, "typename") || ascii_iequals(text, "isobject") || ascii_iequals(text, "vartype") ||
        ascii_iequals(text, "ismissing")) {
      for (ExprId arg : args) {
        const ExprKind kind = code_.expr(arg).kind;
        if (kind == ExprKind::CellsRead || kind == ExprKind::SheetCellsRead || kind == ExprKind::MethodCall ||
            kind == ExprKind::RangeRead) {
          return std::nullopt;
        }
      }
    }
    // IsMissing takes a bare name only (else the general road tells the failure), and is False in
    // a procedure's frame, which never holds a missing argument; a loop region's procedure may.
    if (ascii_iequals(text, "ismissing") &&
        (entry_ == nullptr || args.size() != 1 || code_.expr(args[0]).kind != ExprKind::Name ||
         (out_.param_array && compiled[0].bare_slot == out_.param_count - 1))) {
      return std::nullopt;  // of a ParamArray: the general road answers
    }
    // LBound and UBound of a bare name read a dimension that calls a Function twice on the general
    // road (once to look for an array of objects of the name).
    if ((ascii_iequals(text, "lbound") || ascii_iequals(text, "ubound")) && compiled.size() >= 2 &&
        code_.expr(args[0]).kind == ExprKind::Name && calls(compiled[1].expr)) {
      return std::nullopt;
    }
    // Len of a variable declared with a number type gives the bytes the type takes, which the
    // builtin reads from the variable's declaration, not from a frame's slot; a name read from
    // outside the frame may be such a variable.
    if (ascii_iequals(text, "len") && compiled.size() == 1) {
      const FrameExpr& arg = out_.exprs[compiled.front().expr];
      if (arg.kind == FrameExpr::Kind::Outer) return std::nullopt;
      if (arg.kind == FrameExpr::Kind::Slot && out_.slots[arg.slot].declared.of_variable() &&
          out_.slots[arg.slot].declared.scalar != ScalarType::String) {
        return std::nullopt;
      }
    }
    FrameExpr e;
    e.kind = FrameExpr::Kind::Call;
    e.site = static_cast<uint16_t>(site);
    e.calls_in_arguments = calls_in_arguments;
    e.statement = statement;
    e.name = name;
    e.args = list;
    e.text = written;
    e.left = static_cast<uint32_t>(out_.arguments.size());
    e.right = static_cast<uint32_t>(compiled.size());
    out_.arguments.insert(out_.arguments.end(), compiled.begin(), compiled.end());
    return push(std::move(e));
  }

  // An element of the array the slot's variable holds: its subscripts, which the Element reads in
  // order.
  std::optional<uint32_t> compile_element(Symbol name, int32_t slot, IdRange list) {
    std::vector<FrameArgument> subscripts;
    for (ExprId arg : code_.expr_list(list)) {
      const ExprKind kind = code_.expr(arg).kind;
      if (kind == ExprKind::NamedArg || kind == ExprKind::OmittedArg) return std::nullopt;
      auto value = compile_expr(arg);
      if (!value) return std::nullopt;
      subscripts.push_back(FrameArgument{*value, -1, false});
    }
    if (subscripts.empty()) return std::nullopt;
    FrameExpr e;
    e.kind = FrameExpr::Kind::Element;
    e.slot = static_cast<uint16_t>(slot);
    e.name = name;
    e.left = static_cast<uint32_t>(out_.arguments.size());
    e.right = static_cast<uint32_t>(subscripts.size());
    out_.arguments.insert(out_.arguments.end(), subscripts.begin(), subscripts.end());
    return push(std::move(e));
  }

  // The depth of the expressions and blocks being compiled: a frame holds code nested no deeper
  // than kMaxNesting (its running recursion is bounded by that, within the stack room its calls
  // ask for), and the compiling stops, not the thread, where the stack is low (a procedure is
  // compiled where its module is installed, on the caller's thread).
  static constexpr uint32_t kMaxNesting = 48;
  struct Nesting {
    explicit Nesting(uint32_t& depth) noexcept : depth_(++depth), counter_(depth) {}
    ~Nesting() { --counter_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    [[nodiscard]] bool within() const noexcept { return depth_ <= kMaxNesting; }
    uint32_t depth_;
    uint32_t& counter_;
  };
  uint32_t expr_depth_ = 0;
  uint32_t block_depth_ = 0;

  const ProcEntry* entry_ = nullptr;  // null for a loop region
  const ModuleCode& code_;
  SymbolTable& symbols_;
  FrameCode& out_;  // its `texts` is set when the code makes a text, or a slot is declared String
  const LocalValues* locals_ = nullptr;  // a loop region's declarations
  const std::function<bool(Symbol)>* module_named_ = nullptr;  // a loop region's: the module's names
  std::vector<Symbol> called_;          // the names the code calls
  std::vector<Symbol> class_members_;   // a class's procedures: the members of its class
  // A class's fields: a value of a type a slot holds (`held`: none, Variant, a built-in type that
  // frame_type takes; not an array), declared `scalar`.
  struct Field {
    Symbol name = kNoSymbol;
    ScalarType scalar = ScalarType::None;
    bool held = false;
  };
  std::vector<Field> fields_;
  [[nodiscard]] const Field* field_named(Symbol name) const {
    for (const Field& f : fields_) {
      if (f.name == name) return f.held ? &f : nullptr;
    }
    return nullptr;
  }
  // A leading declaration that does something where it stands: a Const, an array's Dim or a
  // Static.
  struct Leading {
    FrameOp::Kind kind;
    size_t statement;  // the leading statement that declares it
    uint16_t slot;
    uint32_t value = 0;                    // Const: its value
    ScalarType scalar = ScalarType::None;  // Const: the written type
    uint32_t first = 0;                    // DimArray: its bounds; Static: the variable
    uint32_t count = 0;
  };
  std::vector<Leading> leading_;   // the leading Consts and arrays, in the order they are declared
  std::vector<Symbol> bound_names_;  // the names a Dim's bounds read from the module
  enum class LoopKind : uint8_t { For, Do };
  struct OpenLoop {
    LoopKind kind;
    std::vector<size_t> exits;  // its Exit steps, which go past it
  };
  std::vector<OpenLoop> loops_;  // the loops being compiled, innermost last
  // The labels of a block being compiled, each with its step once compiled, and the GoTos aimed
  // at them, given their steps when the block ends (a GoTo may go forward).
  static constexpr uint32_t kUnplaced = UINT32_MAX;
  struct PendingGoTo {
    size_t op;     // the GoTo's step
    size_t label;  // among the scope's labels
  };
  struct LabelScope {
    std::vector<std::pair<std::string_view, uint32_t>> labels;
    std::vector<PendingGoTo> gotos;
  };
  std::vector<LabelScope> labels_;  // the blocks being compiled that hold labels, innermost last
};

}  // namespace

std::shared_ptr<const FrameCode> compile_loop_region(const ModuleCode& code, const Stmt& loop, SymbolTable& symbols,
                                                     const LocalValues& locals,
                                                     const std::function<bool(Symbol)>& module_named) {
  auto region = std::make_shared<FrameCode>();
  Compiler compiler(code, symbols, locals, module_named, *region);
  if (!compiler.compile_region(loop)) return nullptr;
  return region;
}

std::shared_ptr<const FrameCode> compile_frame_code(const ProcEntry& entry, SymbolTable& symbols) {
  auto code = std::make_shared<FrameCode>();
  Compiler compiler(entry, symbols, *code);
  if (!compiler.compile()) return nullptr;
  return code;
}

}  // namespace vorpane
