// The statement syntax tree: 74 statement kinds, statement entries with their character spans, and
// blocks, stored compactly in one pool per parsed module beside the expression pool.
//
// A block (a procedure body, the body of a loop, each branch of an If, each Case arm) is a
// contiguous range of StmtEntry in the pool. Entries hold their Stmt by value; a Stmt refers to its
// expressions and texts by id (ExprPool), to its nested blocks by range, and to its other lists
// (Dim bounds, Case arms and tests, the statements of a Sequence) by range of the matching pool
// list. Nothing is shared between nodes and nothing changes after parsing: copying a SyntaxTree
// deep-copies every tree in it, destroying it releases them, and `copy_block` / `copy_stmt` copy one
// subtree into another tree.
#pragma once

#include "parser/expr.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vorpane {

// Kind numbers are fixed (0-73); the executor dispatches on them.
enum class StmtKind : uint8_t {
  DebugPrint = 0,
  DebugAssert = 1,
  Assign = 2,
  CellsWrite = 3,
  CalculationWrite = 4,
  ApplicationPropertyWrite = 5,
  RangeWrite = 6,
  RangeCopy = 7,
  ObjectRangeCopy = 8,
  SetVariable = 9,
  CollectionAdd = 10,
  CollectionRemove = 11,
  RangePaste = 12,
  SheetPaste = 13,
  SheetProtect = 14,
  RangeClear = 15,
  RangeOffsetWrite = 16,
  RangeDelete = 17,
  RangeInsert = 18,
  RowColumnDelete = 19,
  RowColumnInsert = 20,
  RangeSort = 21,
  RangeAutoFilter = 22,
  RangeNameWrite = 23,
  ObjectCellsWrite = 24,
  SheetRangeWrite = 25,
  SheetPropertyWrite = 26,
  SheetActivate = 27,
  WithSheet = 28,
  SheetAdd = 29,
  SheetDelete = 30,
  ForNext = 31,
  ForEach = 32,
  If = 33,
  DoLoop = 34,
  SelectCase = 35,
  ExitFor = 36,
  ExitDo = 37,
  ExitSub = 38,
  ExitFunction = 39,
  OnError = 40,
  OnErrorGoTo = 41,
  ErrClear = 42,
  ErrRaise = 43,
  Label = 44,
  GoTo = 45,
  Resume = 46,
  ProcCall = 47,
  ObjectMethodCall = 48,
  MemberSet = 49,
  MemberLet = 50,
  ObjectArraySet = 51,
  NoOp = 52,
  StaticDeclare = 53,
  DimVariant = 54,
  DimArray = 55,
  ReDim = 56,
  IndexedAssign = 57,
  Erase = 58,
  With = 59,
  WithMemberWrite = 60,
  MsgBox = 61,
  ObjectMemberWrite = 62,
  DimTyped = 63,
  DimNew = 64,
  DimTypedArray = 65,
  Sequence = 66,
  ElementFieldAssign = 67,
  ArrayElementAssign = 68,
  Unsupported = 69,
  RangePropertyWrite = 70,
  RowColumnPropertyWrite = 71,
  NamesAdd = 72,
  ConstDeclare = 73,
  ReDimMember = 74,
};
inline constexpr int kStmtKindCount = 75;

std::string_view stmt_kind_name(StmtKind kind);  // "DebugPrint", ...

// A block: `count` consecutive entries from `first` of StmtPool's entry list. Blocks may be empty.
struct StmtBlock {
  uint32_t first = 0;
  uint32_t count = 0;
  [[nodiscard]] bool empty() const noexcept { return count == 0; }
};

// ForEach.source kinds.
enum class ForEachSourceKind : uint8_t {
  Range = 0,     // For Each v In Range("..."): text = the address, upper-cased
  Variable = 1,  // For Each v In name: text = name
  Keys = 2,      // For Each v In name.Keys
  Items = 3,     // For Each v In name.Items
  Worksheets = 4,  // For Each v In ThisWorkbook.Worksheets (a bare Worksheets is a Variable: a variable may
                   // take the name)
};

// A While/Until condition of a Do loop.
enum class LoopConditionKind : uint8_t { While = 0, Until = 1 };
struct LoopCondition {
  LoopConditionKind kind = LoopConditionKind::While;
  ExprId condition = kNoExpr;
};

// One dimension of Dim, ReDim or a module variable: a(u) has no lower bound (the run time uses
// Option Base), a(l To u) has both.
struct DimBound {
  ExprId upper = kNoExpr;
  ExprId lower = kNoExpr;  // kNoExpr when absent
};

// One test of a Case clause: Case e, Case a To b, Case Is op e.
enum class CaseTestKind : uint8_t { Value = 0, Range = 1, Is = 2 };
struct CaseTest {
  CaseTestKind kind = CaseTestKind::Value;
  BinaryOp op = BinaryOp::Eq;  // Is: Eq, Ne, Lt, Le, Gt or Ge
  ExprId e[2] = {kNoExpr, kNoExpr};
  [[nodiscard]] ExprId value() const noexcept { return e[0]; }  // Value, Is
  [[nodiscard]] ExprId from() const noexcept { return e[0]; }   // Range
  [[nodiscard]] ExprId to() const noexcept { return e[1]; }     // Range
};

// One Case clause: at least one test (a range of StmtPool::tests) and its body.
struct CaseArm {
  IdRange tests;
  StmtBlock body;
};

// The object of a With block.
enum class WithTargetKind : uint8_t {
  Object = 0,     // source(): the object expression (Range, Union, v(...), v.Item(...), .Item(...))
  Cells = 1,      // row(), col()
  Variable = 2,   // target_name(): With v
  Unmodeled = 3,  // any other With line (the rest of the line was skipped)
};

// The left-hand side of a With-member write.
enum class WithPathKind : uint8_t {
  Members = 0,  // .a.b = e: members()
  Cells = 1,    // .Cells(r, c).p... = e: members(), row(), col()
  Range = 2,    // .Range("x").p... = e: address() as written, members()
};

// One statement. Fields are shared slots; the accessors name them per kind (fields in the order
// the kinds list them; "?" marks an optional field, absent as kNoExpr, TextRef::absent() or
// std::nullopt):
//   DebugPrint args | DebugAssert condition | Assign name, value | CellsWrite row, col, value
//   CalculationWrite manual | ApplicationPropertyWrite property, value
//   RangeWrite address, value, formula | RangeCopy address (the source), destination?
//   ObjectRangeCopy object, destination? | SetVariable name, source
//   CollectionAdd object?, item, key?, before?, after? | CollectionRemove object?, key
//   NamesAdd name, refers_to, visible? (the slots of item, key and before)
//   RangePaste address, option? | SheetPaste destination, sheet
//   SheetProtect sheet, user_interface_only?, protect | RangeClear address, contents_only
//   RangeOffsetWrite address, row_offset, col_offset, value | RangeDelete, RangeInsert address,
//   entire_column | RowColumnDelete, RowColumnInsert index, columns
//   RangeSort address, args (as written, bound when it runs) | RangeAutoFilter address, args (as
//   written, bound when it runs) | RangeNameWrite address, range_name | ObjectCellsWrite sheet (the object), row, col,
//   value | SheetRangeWrite address, sheet, value, formula | SheetPropertyWrite property, sheet,
//   value | SheetActivate, SheetDelete, SheetAdd sheet | WithSheet sheet_name, body
//   ForNext variable, start, end, step?, body | ForEach variable, for_each_kind + source_text, body
//   If condition, then_block, else_ifs, else_block | DoLoop pre?, post?, body
//   SelectCase selector, arms, else_block | ExitFor, ExitDo, ExitSub, ExitFunction, ErrClear,
//   NoOp - | OnError on_error_mode | OnErrorGoTo label | ErrRaise number, err_source?,
//   description?, help_file?, help_context? | Label name | GoTo label | Resume resume_next, label? (Resume label)
//   ProcCall name, args | ObjectMethodCall object?, method, args
//   MemberSet object?, member, args, source | MemberLet object?, member, args, value
//   ObjectArraySet name, subscripts, source | StaticDeclare declaration
//   DimVariant name, type_name? | DimArray name, bounds, type_name? (a built-in scalar type other
//   than Variant, kept for the conversion of what is stored)
//   ReDim name, bounds, preserve, type_name? (a built-in scalar type other than Variant) |
//   ReDimMember name? (the record variable; absent for the With target), member, bounds, preserve |
//   IndexedAssign name, args, value
//   Erase name | With with_target (+ source / row, col / target_name), body
//   WithMemberWrite with_path (+ members / members, row, col / address, members), value
//   MsgBox prompt | ObjectMemberWrite object, member, value | DimTyped name, type_name
//   DimNew name, type_name, source | DimTypedArray name, bounds, type_name
//   Sequence statements | ElementFieldAssign name, members (the path), value
//   ArrayElementAssign name, subscripts, field, value | Unsupported message, callee?, args
//   (callee and args when the statement may be a call without Call: a word followed by nothing or
//   by an argument list; it runs as that call when the word names a procedure)
//   RangePropertyWrite address, range_property, entire_lines, value (Range("a").NumberFormat = v,
//   Range("a").EntireRow.Hidden = v) | RowColumnPropertyWrite index, columns, range_property, value
//   ConstDeclare name, value, type_name? (a Const inside a procedure)
// ProcCall by_value_argument: written without Call, with one argument in parentheses, which then
// passes its value, never a reference.
// Lists: args and subscripts index ExprPool::exprs, members ExprPool::texts, bounds
// StmtPool::bounds, arms StmtPool::arms, statements and declaration StmtPool::statements (the
// declaration is a range of exactly one statement). Texts are ExprPool texts.
struct Stmt {
  StmtKind kind = StmtKind::NoOp;
  uint8_t f[2] = {0, 0};     // flags and variant tags
  uint32_t number = 0;
  ExprId e[5] = {kNoExpr, kNoExpr, kNoExpr, kNoExpr, kNoExpr};
  TextRef t[2];
  ObjectId object_id = kNoObject;
  IdRange list{};
  StmtBlock b[2];

  // Expression slot 0.
  [[nodiscard]] ExprId value() const noexcept { return e[0]; }
  [[nodiscard]] ExprId condition() const noexcept { return e[0]; }  // DebugAssert, If
  [[nodiscard]] ExprId index() const noexcept { return e[0]; }      // RowColumnDelete/Insert
  [[nodiscard]] ExprId line_index() const noexcept { return e[1]; }  // RowColumnPropertyWrite
  [[nodiscard]] ExprId shift_direction() const noexcept { return e[0]; }  // RangeDelete/Insert, kNoExpr if absent
  [[nodiscard]] ExprId item() const noexcept { return e[0]; }       // CollectionAdd
  [[nodiscard]] ExprId skipped_text() const noexcept { return e[0]; }  // Unsupported: its source, a StrLiteral
  [[nodiscard]] ExprId number_expr() const noexcept { return e[0]; }  // ErrRaise number
  [[nodiscard]] ExprId start() const noexcept { return e[0]; }      // ForNext
  [[nodiscard]] ExprId selector() const noexcept { return e[0]; }   // SelectCase
  [[nodiscard]] ExprId prompt() const noexcept { return e[0]; }     // MsgBox
  [[nodiscard]] ExprId option() const noexcept { return e[0]; }     // RangePaste (Transpose:=)
  [[nodiscard]] ExprId user_interface_only() const noexcept { return e[0]; }  // SheetProtect
  // Expression slot 1.
  [[nodiscard]] ExprId row() const noexcept { return e[1]; }
  [[nodiscard]] ExprId row_offset() const noexcept { return e[1]; }
  [[nodiscard]] ExprId key() const noexcept { return e[1]; }  // CollectionAdd, CollectionRemove
  [[nodiscard]] ExprId end() const noexcept { return e[1]; }  // ForNext
  [[nodiscard]] ExprId err_source() const noexcept { return e[1]; }  // ErrRaise
  // Expression slot 2.
  [[nodiscard]] ExprId col() const noexcept { return e[2]; }
  [[nodiscard]] ExprId col_offset() const noexcept { return e[2]; }
  [[nodiscard]] ExprId before() const noexcept { return e[2]; }
  [[nodiscard]] ExprId step() const noexcept { return e[2]; }
  [[nodiscard]] ExprId description() const noexcept { return e[2]; }
  // Expression slot 3: the sheet expression of the sheet statements (the `object` of
  // ObjectCellsWrite), CollectionAdd after, ErrRaise help_file.
  [[nodiscard]] ExprId sheet() const noexcept { return e[3]; }
  [[nodiscard]] ExprId after() const noexcept { return e[3]; }
  [[nodiscard]] ExprId help_file() const noexcept { return e[3]; }
  // Expression slot 4.
  [[nodiscard]] ExprId help_context() const noexcept { return e[4]; }

  // Text slot 0.
  [[nodiscard]] TextRef name() const noexcept { return t[0]; }
  [[nodiscard]] TextRef label() const noexcept { return t[0]; }     // GoTo, OnErrorGoTo
  [[nodiscard]] TextRef variable() const noexcept { return t[0]; }  // ForNext, ForEach
  [[nodiscard]] TextRef address() const noexcept { return t[0]; }
  [[nodiscard]] TextRef object() const noexcept { return t[0]; }  // absent: the With object
  [[nodiscard]] TextRef property() const noexcept { return t[0]; }
  [[nodiscard]] TextRef sheet_name() const noexcept { return t[0]; }   // WithSheet, ASCII lower case
  [[nodiscard]] TextRef message() const noexcept { return t[0]; }      // Unsupported
  [[nodiscard]] TextRef target_name() const noexcept { return t[0]; }  // With, Variable target
  // Text slot 1.
  [[nodiscard]] TextRef destination() const noexcept { return t[1]; }
  [[nodiscard]] TextRef member() const noexcept { return t[1]; }
  [[nodiscard]] TextRef method() const noexcept { return t[1]; }
  [[nodiscard]] TextRef type_name() const noexcept { return t[1]; }
  [[nodiscard]] TextRef field() const noexcept { return t[1]; }        // ArrayElementAssign
  [[nodiscard]] TextRef range_name() const noexcept { return t[1]; }   // RangeNameWrite name
  // RangePropertyWrite, RowColumnPropertyWrite: the property written (numberformat, hidden).
  [[nodiscard]] TextRef range_property() const noexcept { return t[1]; }
  [[nodiscard]] TextRef source_text() const noexcept { return t[1]; }  // ForEach source text
  [[nodiscard]] TextRef callee() const noexcept { return t[1]; }       // Unsupported bare call

  // Flags (0 or 1) and tags.
  [[nodiscard]] bool formula() const noexcept { return f[0] != 0; }  // RangeWrite, SheetRangeWrite
  // RangeWrite, SheetRangeWrite: .Formula2, whose array results spill (.Formula keeps one cell).
  [[nodiscard]] bool formula2() const noexcept { return f[0] == 2; }
  [[nodiscard]] bool manual() const noexcept { return f[0] != 0; }   // CalculationWrite
  [[nodiscard]] bool protect() const noexcept { return f[0] != 0; }  // SheetProtect
  [[nodiscard]] bool contents_only() const noexcept { return f[0] != 0; }  // RangeClear
  // ExitSub written as Exit Property: leaves the property procedure, a Get as Exit Function does.
  [[nodiscard]] bool exit_property() const noexcept { return f[0] != 0; }
  [[nodiscard]] bool entire_column() const noexcept { return f[0] != 0; }  // RangeDelete/Insert
  [[nodiscard]] bool columns() const noexcept { return f[0] != 0; }  // RowColumnDelete/Insert/PropertyWrite
  // RangePropertyWrite: 0 the range itself, 1 its entire rows, 2 its entire columns.
  [[nodiscard]] uint8_t entire_lines() const noexcept { return f[0]; }
  // RangeDelete or RangeInsert of the range's cells alone (not EntireRow/EntireColumn);
  // shift_direction() holds the Shift argument when one was written.
  [[nodiscard]] bool cells_only() const noexcept { return f[1] != 0; }
  [[nodiscard]] uint8_t on_error_mode() const noexcept { return f[0]; }  // 0 GoTo 0, 1 Resume Next, 2 GoTo -1
  [[nodiscard]] bool resume_next() const noexcept { return f[0] == 1; }  // Resume
  [[nodiscard]] bool resume_label() const noexcept { return f[0] == 2; }  // Resume label: label()
  [[nodiscard]] bool preserve() const noexcept { return f[0] != 0; }     // ReDim, ReDimMember
  [[nodiscard]] bool bare_call() const noexcept { return f[0] != 0; }    // Unsupported
  [[nodiscard]] bool by_value_argument() const noexcept { return f[0] != 0; }  // ProcCall
  // ObjectMethodCall written as obj.member alone: a call of that member without arguments, which on
  // an object that has no methods to run (none bound, a Workbook, a Collection) stays the skipped
  // read it looks like.
  [[nodiscard]] bool written_alone() const noexcept { return f[0] != 0; }
  // MemberLet written name(args)(index) = v: the default member of the object name(args) gives,
  // with no member named in the source.
  [[nodiscard]] bool default_member() const noexcept { return f[0] != 0; }
  // CollectionAdd: bit i set when slot i (item, key, before, after) was given by name (Key:=k),
  // which tells a Dictionary's Add (key first by position) how to read the slots.
  [[nodiscard]] uint8_t named_add_slots() const noexcept { return f[0]; }
  [[nodiscard]] ForEachSourceKind for_each_kind() const noexcept {
    return static_cast<ForEachSourceKind>(f[0]);
  }
  [[nodiscard]] WithTargetKind with_target() const noexcept { return static_cast<WithTargetKind>(f[0]); }
  [[nodiscard]] WithPathKind with_path() const noexcept { return static_cast<WithPathKind>(f[0]); }
  // DoLoop conditions.
  [[nodiscard]] std::optional<LoopCondition> pre() const noexcept {
    if (e[0] == kNoExpr) return std::nullopt;
    return LoopCondition{static_cast<LoopConditionKind>(f[0]), e[0]};
  }
  [[nodiscard]] std::optional<LoopCondition> post() const noexcept {
    if (e[1] == kNoExpr) return std::nullopt;
    return LoopCondition{static_cast<LoopConditionKind>(f[1]), e[1]};
  }

  // The object expression: SetVariable, MemberSet, ObjectArraySet, DimNew source; With Object
  // target.
  [[nodiscard]] ObjectId source() const noexcept { return object_id; }

  // List slot.
  [[nodiscard]] IdRange args() const noexcept { return list; }
  [[nodiscard]] IdRange subscripts() const noexcept { return list; }
  [[nodiscard]] IdRange members() const noexcept { return list; }
  [[nodiscard]] IdRange bounds() const noexcept { return list; }
  [[nodiscard]] IdRange arms() const noexcept { return list; }
  [[nodiscard]] IdRange statements() const noexcept { return list; }
  [[nodiscard]] IdRange declaration() const noexcept { return list; }

  // Block slots.
  [[nodiscard]] StmtBlock body() const noexcept { return b[0]; }
  [[nodiscard]] StmtBlock then_block() const noexcept { return b[0]; }
  // If: its ElseIf clauses in order, each an If entry of its condition and then_block alone.
  [[nodiscard]] StmtBlock else_ifs() const noexcept { return StmtBlock{list.first, list.count}; }
  [[nodiscard]] StmtBlock else_block() const noexcept { return b[1]; }  // If, SelectCase
};

// A statement with the part of the source it came from, in characters: from the first character
// of its first token to the first character of the token the parser stood on after it (after its
// separator for a simple statement, after its closing line for a compound one).
struct StmtEntry {
  Stmt stmt;
  uint32_t span_start = 0;
  uint32_t span_end = 0;
};

// A committed list plus a scratch stack on which a list is gathered while its elements are parsed
// (nested lists stack on top) and committed as one contiguous range when complete.
template <class T>
class PooledList {
 public:
  [[nodiscard]] std::span<const T> get(uint32_t first, uint32_t count) const noexcept {
    return std::span<const T>(items_).subspan(first, count);
  }
  [[nodiscard]] size_t size() const noexcept { return items_.size(); }
  [[nodiscard]] const T& at(size_t i) const noexcept { return items_[i]; }

  [[nodiscard]] size_t mark() const noexcept { return scratch_.size(); }
  void push(const T& v) { scratch_.push_back(v); }
  IdRange commit(size_t mark) {
    IdRange r{static_cast<uint32_t>(items_.size()), static_cast<uint32_t>(scratch_.size() - mark)};
    items_.insert(items_.end(), scratch_.begin() + static_cast<ptrdiff_t>(mark), scratch_.end());
    scratch_.resize(mark);
    return r;
  }
  void drop(size_t mark) { scratch_.resize(mark); }

 private:
  std::vector<T> items_;
  std::vector<T> scratch_;
};

class StmtPool {
 public:
  // --- Reading ---------------------------------------------------------------------------------
  [[nodiscard]] std::span<const StmtEntry> block(StmtBlock b) const noexcept {
    return entries_.get(b.first, b.count);
  }
  [[nodiscard]] std::span<const Stmt> statements(IdRange r) const noexcept {
    return statements_.get(r.first, r.count);
  }
  // The one statement a StaticDeclare wraps.
  [[nodiscard]] const Stmt& declaration_of(const Stmt& static_declare) const noexcept {
    return statements_.at(static_declare.declaration().first);
  }
  [[nodiscard]] std::span<const DimBound> bounds(IdRange r) const noexcept {
    return bounds_.get(r.first, r.count);
  }
  [[nodiscard]] std::span<const CaseArm> arms(IdRange r) const noexcept {
    return arms_.get(r.first, r.count);
  }
  [[nodiscard]] std::span<const CaseTest> tests(IdRange r) const noexcept {
    return tests_.get(r.first, r.count);
  }
  [[nodiscard]] size_t entry_count() const noexcept { return entries_.size(); }

  // --- Building (parsers only): mark, push, commit from the mark -------------------------------
  PooledList<StmtEntry>& entry_list() noexcept { return entries_; }
  PooledList<Stmt>& statement_list() noexcept { return statements_; }
  PooledList<DimBound>& bound_list() noexcept { return bounds_; }
  PooledList<CaseArm>& arm_list() noexcept { return arms_; }
  PooledList<CaseTest>& test_list() noexcept { return tests_; }
  StmtBlock commit_block(size_t mark) {
    IdRange r = entries_.commit(mark);
    return StmtBlock{r.first, r.count};
  }

 private:
  PooledList<StmtEntry> entries_;
  PooledList<Stmt> statements_;
  PooledList<DimBound> bounds_;
  PooledList<CaseArm> arms_;
  PooledList<CaseTest> tests_;
};

// The statements of one module and the expressions they hold.
struct SyntaxTree {
  ExprPool exprs;
  StmtPool stmts;

  [[nodiscard]] std::string_view text(TextRef ref) const noexcept { return exprs.text(ref); }
};

// Deep copies of one statement or block of `from` into `to` (which may be the same tree).
Stmt copy_stmt(const SyntaxTree& from, const Stmt& stmt, SyntaxTree& to);
StmtBlock copy_block(const SyntaxTree& from, StmtBlock block, SyntaxTree& to);

}  // namespace vorpane
