// The expression syntax tree (35 kinds, 17 binary operators) and the object expressions of Set,
// With and Dim As New, stored compactly in one pool per parsed module.
//
// Nodes live in contiguous vectors of an ExprPool and refer to each other by 32-bit ids; texts live
// in one character buffer and are referred to by TextRef; lists (arguments, subscripts, member
// names, Union parts) are ranges of one shared id or text vector. A tree is never changed after it
// is built, so the pool owns every node exclusively: copying the pool deep-copies every tree in it,
// destroying it releases them, and `copy_expr` / `copy_object_expr` copy one subtree into another
// pool.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

using ExprId = uint32_t;
using ObjectId = uint32_t;
inline constexpr ExprId kNoExpr = UINT32_MAX;      // an absent optional expression
inline constexpr ObjectId kNoObject = UINT32_MAX;  // an absent object expression

// Expressions deeper than this fail to parse, so every recursive walk of a tree (evaluation,
// printing, copying) stays within a bounded stack.
inline constexpr uint32_t kMaxExprHeight = 1000;
// "VBA expression is nested too deeply (maximum depth is {})"
std::string expr_too_deep_message();

// A text of the pool; `absent()` for an optional name that is not there.
struct TextRef {
  static constexpr uint32_t kAbsent = UINT32_MAX;
  uint32_t offset = kAbsent;
  uint32_t size = 0;
  [[nodiscard]] constexpr bool absent() const noexcept { return offset == kAbsent; }
  [[nodiscard]] constexpr bool present() const noexcept { return offset != kAbsent; }
};

// A list of the pool: `count` consecutive entries from `first` of its id or text lists.
struct IdRange {
  uint32_t first = 0;
  uint32_t count = 0;
};

// Tag numbers are fixed (0-37).
enum class ExprKind : uint8_t {
  IntLiteral = 0,
  FloatLiteral = 1,
  StrLiteral = 2,
  BoolLiteral = 3,
  Name = 4,
  NamedArg = 5,
  OmittedArg = 6,
  Binary = 7,
  Neg = 8,
  Not = 9,
  CellsRead = 10,
  Call = 11,
  RangeRead = 12,
  RangeOffsetRead = 13,
  CellsFind = 14,
  SheetCellsRead = 15,
  SheetRangeRead = 16,
  WorkbookSheetRef = 17,
  RowsCount = 18,
  ColumnsCount = 19,
  CellsEnd = 20,
  ActiveSheetName = 21,
  WorksheetVar = 22,
  IsNothing = 23,
  MemberRead = 24,
  MethodCall = 25,
  WithMember = 26,
  PropertyRead = 27,
  MemberChain = 28,
  IndexedField = 29,
  ErrNumber = 30,
  ErrDescription = 31,
  ErrSource = 32,
  ErrHelpFile = 33,
  ErrHelpContext = 34,
  Index = 35,
  DateLiteral = 36,
  ObjectMember = 37,
};
inline constexpr int kExprKindCount = 38;

// Numbering is fixed; the comparisons are numbered so that op = comparison TokenKind + 3.
enum class BinaryOp : uint8_t {
  Add = 0,
  Sub = 1,
  Mul = 2,
  Div = 3,
  Mod = 4,
  IntDiv = 5,
  Pow = 6,
  Eq = 7,
  Ne = 8,
  Lt = 9,
  Le = 10,
  Gt = 11,
  Ge = 12,
  Concat = 13,
  And = 14,
  Or = 15,
  Xor = 16,
};
inline constexpr int kBinaryOpCount = 17;

// CellsRead.direction: Cells(r, c) alone (0) or Cells(r, c).Value (this).
inline constexpr uint8_t kCellsReadValueNamed = 1;
// A SheetCellsRead of .Value2: dates read as their serials.
inline constexpr uint8_t kSheetCellsReadValue2 = 2;

// CellsEnd.direction values.
enum class XlDirection : uint8_t { Up = 0, Down = 1, ToLeft = 2, ToRight = 3 };

// The arguments of Cells.Find in Excel's order; a CellsFind node holds one expression for each (an
// omitted argument where none was given).
inline constexpr std::array<std::string_view, 9> kCellsFindParameters = {
    "what", "after", "lookin", "lookat", "searchorder", "searchdirection", "matchcase", "matchbyte", "searchformat"};

// The property a RangeRead or SheetRangeRead reads (held in direction).
enum class RangeReadProperty : uint8_t { Value = 0, Formula = 1, Text = 2, Count = 3 };

std::string_view expr_kind_name(ExprKind kind);    // "IntLiteral", ...
std::string_view binary_op_name(BinaryOp op);      // "Add", ...

// Names of the synthetic calls that stand for object-model reads; no VBA source can spell them as
// a call, the evaluator recognises them by name.
inline constexpr std::string_view kWorksheetsCountCall = "__worksheets_count";  // no arguments
inline constexpr std::string_view kWorkbookNameCall = "__workbook_name";        // () or (workbook)
inline constexpr std::string_view kWorksheetCallPrefix = "__worksheet_";        // + name/index/visible; (sheet)
inline constexpr std::string_view kWorksheetFunctionCallPrefix = "wsf_";        // + function; (args)
inline constexpr std::string_view kRangeCall = "range";                         // (StrLiteral address)
inline constexpr std::string_view kSheetObjectCall = "__sheet_object";          // (sheet): Worksheets(x) itself
inline constexpr std::string_view kSheetAddCall = "__sheet_add";  // (Add's arguments as written): the sheet it adds

// One expression node. Fields are shared slots; the accessors name them per kind, in the order the
// kinds list their fields:
//   IntLiteral int_value | FloatLiteral float_value | StrLiteral text | BoolLiteral bool_value
//   DateLiteral float_value (the serial, the time of day as the fraction)
//   Name name | NamedArg value, name | OmittedArg - | Binary op, lhs, rhs | Neg, Not operand
//   CellsRead row, col | Call name, args | RangeRead address
//   RangeOffsetRead row_offset, col_offset, address | CellsFind find_args, want_row
//   SheetCellsRead sheet, row, col | SheetRangeRead sheet, address | WorkbookSheetRef workbook, sheet
//   RowsCount, ColumnsCount, ActiveSheetName, Err* - | CellsEnd row, col, direction, want_column
//   WorksheetVar name | IsNothing name or operand (an ObjectMember, or any other expression) | MemberRead index, object? | MethodCall object?, method, args
//   WithMember members | PropertyRead object, member | MemberChain root, members
//   IndexedField name, subscripts, field | Index base, subscripts (a call's result indexed: F(x)(i))
//   ObjectMember object_member (an object expression whose last step, a Member or MethodCall on a
//   base object, names the value read: Cells(1, 1).Offset(0, 1).Value, coll(1).Salary)
// Lists: args and subscripts are expression lists (ExprPool::exprs), members a text list
// (ExprPool::texts). Optional fields: kNoExpr, TextRef::absent().
struct ExprNode {
  ExprKind kind = ExprKind::OmittedArg;
  BinaryOp op = BinaryOp::Add;  // Binary
  uint8_t direction = 0;        // CellsEnd (XlDirection), RangeRead and SheetRangeRead (RangeReadProperty),
                                // CellsRead and SheetCellsRead (kCellsReadValueNamed when .Value
                                // is written, kSheetCellsReadValue2 when .Value2 is; 0: the cell
                                // itself, a Range),
                                // FloatLiteral (the type suffix of the token, 0 for none), IntLiteral
                                // (the suffix, else the type its size gives: Integer 2, Long 3, Double 6)
  bool flag = false;            // BoolLiteral value, CellsFind want_row, CellsEnd want_column; for
                                // the kinds that can name a place (Name, Call, PropertyRead,
                                // MemberChain, IndexedField, Index): written in parentheses
  uint32_t height = 1;          // 1 for a leaf; 1 + the highest child otherwise
  ExprId e[3] = {kNoExpr, kNoExpr, kNoExpr};
  TextRef t[2];
  union {
    IdRange list{};
    int64_t int_bits;
    double float_bits;
    ObjectId object_bits;  // ObjectMember
  };

  [[nodiscard]] int64_t int_value() const noexcept { return int_bits; }
  [[nodiscard]] double float_value() const noexcept { return float_bits; }
  [[nodiscard]] uint8_t literal_suffix() const noexcept { return direction; }
  [[nodiscard]] bool bool_value() const noexcept { return flag; }
  [[nodiscard]] ObjectId object_member() const noexcept { return object_bits; }
  [[nodiscard]] bool want_row() const noexcept { return flag; }
  [[nodiscard]] bool want_column() const noexcept { return flag; }
  // (x) as an argument passes x's value, never x itself: VBA evaluates a parenthesised place.
  [[nodiscard]] bool parenthesised() const noexcept { return flag && names_a_place(kind); }
  [[nodiscard]] static constexpr bool names_a_place(ExprKind k) noexcept {
    return k == ExprKind::Name || k == ExprKind::Call || k == ExprKind::PropertyRead || k == ExprKind::MemberChain ||
           k == ExprKind::IndexedField || k == ExprKind::Index;
  }
  [[nodiscard]] XlDirection xl_direction() const noexcept { return static_cast<XlDirection>(direction); }
  [[nodiscard]] RangeReadProperty range_read_property() const noexcept {
    return static_cast<RangeReadProperty>(direction);
  }

  // Expression slots.
  [[nodiscard]] ExprId lhs() const noexcept { return e[0]; }
  [[nodiscard]] ExprId rhs() const noexcept { return e[1]; }
  [[nodiscard]] ExprId operand() const noexcept { return e[0]; }
  [[nodiscard]] ExprId value() const noexcept { return e[0]; }  // NamedArg
  [[nodiscard]] ExprId row() const noexcept { return e[0]; }
  [[nodiscard]] ExprId col() const noexcept { return e[1]; }
  [[nodiscard]] ExprId row_offset() const noexcept { return e[0]; }
  [[nodiscard]] ExprId col_offset() const noexcept { return e[1]; }
  [[nodiscard]] IdRange find_args() const noexcept { return list; }  // CellsFind, in kCellsFindParameters order
  [[nodiscard]] ExprId index() const noexcept { return e[0]; }       // MemberRead
  [[nodiscard]] ExprId workbook() const noexcept { return e[0]; }
  [[nodiscard]] ExprId sheet() const noexcept { return e[2]; }
  [[nodiscard]] ExprId base() const noexcept { return e[0]; }  // Index

  // Text slots.
  [[nodiscard]] TextRef text() const noexcept { return t[0]; }
  [[nodiscard]] TextRef name() const noexcept { return t[0]; }
  [[nodiscard]] TextRef address() const noexcept { return t[0]; }
  [[nodiscard]] TextRef method() const noexcept { return t[0]; }
  [[nodiscard]] TextRef member() const noexcept { return t[0]; }
  [[nodiscard]] TextRef root() const noexcept { return t[0]; }
  [[nodiscard]] TextRef object() const noexcept { return t[1]; }  // absent: the With object
  [[nodiscard]] TextRef field() const noexcept { return t[1]; }

  // List slot: args (Call, MethodCall), subscripts (IndexedField, Index), members (WithMember, MemberChain).
  [[nodiscard]] IdRange args() const noexcept { return list; }
  [[nodiscard]] IdRange subscripts() const noexcept { return list; }
  [[nodiscard]] IdRange members() const noexcept { return list; }
};

// Tag numbers are fixed (0-11).
enum class ObjectExprKind : uint8_t {
  NewCollection = 0,
  NewDictionary = 1,
  NewClass = 2,
  Item = 3,
  Call = 4,
  Range = 5,
  Variable = 6,
  Member = 7,
  MethodCall = 8,
  Union = 9,
  Areas = 10,
  SpecialCells = 11,
};
inline constexpr int kObjectExprKindCount = 12;

std::string_view object_expr_kind_name(ObjectExprKind kind);  // "NewCollection", ...

// One object-expression node; fields per kind:
//   NewCollection, NewDictionary - | NewClass class_name | Item object?, index | Call name, args
//   Range address | Variable name | Member member, object? | MethodCall method, args, object?
//   (a Member or MethodCall with a base is a step of a chain: the member of the base object, and
//   its object text absent)
//   Union parts | Areas base, index | SpecialCells base, cell_type, value?
// args is an expression list (ExprPool::exprs), parts an object list (ExprPool::objects).
struct ObjectNode {
  ObjectExprKind kind = ObjectExprKind::NewCollection;
  uint32_t height = 1;
  TextRef t[2];
  ExprId e[2] = {kNoExpr, kNoExpr};
  ObjectId base_id = kNoObject;
  IdRange list{};

  [[nodiscard]] TextRef class_name() const noexcept { return t[0]; }
  [[nodiscard]] TextRef name() const noexcept { return t[0]; }
  [[nodiscard]] TextRef address() const noexcept { return t[0]; }
  [[nodiscard]] TextRef member() const noexcept { return t[0]; }
  [[nodiscard]] TextRef method() const noexcept { return t[0]; }
  [[nodiscard]] TextRef object() const noexcept { return t[1]; }  // absent: the With object
  [[nodiscard]] ExprId index() const noexcept { return e[0]; }
  [[nodiscard]] ExprId cell_type() const noexcept { return e[0]; }
  [[nodiscard]] ExprId value() const noexcept { return e[1]; }  // kNoExpr when absent
  [[nodiscard]] ObjectId base() const noexcept { return base_id; }
  [[nodiscard]] IdRange args() const noexcept { return list; }
  [[nodiscard]] IdRange parts() const noexcept { return list; }
};

class ExprPool {
 public:
  // --- Reading ---------------------------------------------------------------------------------
  [[nodiscard]] const ExprNode& expr(ExprId id) const noexcept { return exprs_[id]; }
  [[nodiscard]] const ObjectNode& object(ObjectId id) const noexcept { return objects_[id]; }
  // Read on every name an expression evaluates: always inlined, a call would cost more than it.
  [[nodiscard]] [[gnu::always_inline]] std::string_view text(TextRef ref) const noexcept {
    return ref.absent() ? std::string_view() : std::string_view(chars_).substr(ref.offset, ref.size);
  }
  [[nodiscard]] std::span<const ExprId> exprs(IdRange r) const noexcept {
    return std::span<const ExprId>(ids_).subspan(r.first, r.count);
  }
  [[nodiscard]] std::span<const ObjectId> objects(IdRange r) const noexcept {
    return std::span<const ObjectId>(ids_).subspan(r.first, r.count);
  }
  [[nodiscard]] std::span<const TextRef> texts(IdRange r) const noexcept {
    return std::span<const TextRef>(text_lists_).subspan(r.first, r.count);
  }
  [[nodiscard]] size_t expr_count() const noexcept { return exprs_.size(); }
  [[nodiscard]] size_t object_count() const noexcept { return objects_.size(); }

  // --- Building (parsers only) -----------------------------------------------------------------
  TextRef add_text(std::string_view text);
  // Adds a node; its height is computed from its children.
  ExprId add(ExprNode node);
  ObjectId add(ObjectNode node);

  // Lists are gathered on a scratch stack while their elements are parsed (nested lists stack on
  // top) and committed into the pool when complete: mark, push the elements, commit from the mark.
  [[nodiscard]] size_t id_mark() const noexcept { return id_scratch_.size(); }
  void push_id(uint32_t id) { id_scratch_.push_back(id); }
  IdRange commit_ids(size_t mark);
  [[nodiscard]] size_t text_mark() const noexcept { return text_scratch_.size(); }
  void push_text(TextRef ref) { text_scratch_.push_back(ref); }
  IdRange commit_texts(size_t mark);
  // Drops a list abandoned by a failed parse.
  void drop_ids(size_t mark) { id_scratch_.resize(mark); }
  void drop_texts(size_t mark) { text_scratch_.resize(mark); }

  // Convenience builders, one per shape.
  ExprId int_literal(int64_t v, uint8_t suffix = 0);
  ExprId float_literal(double v, uint8_t suffix = 0);
  ExprId date_literal(double serial);
  ExprId str_literal(std::string_view text);
  ExprId bool_literal(bool v);
  ExprId leaf(ExprKind kind);  // OmittedArg, RowsCount, ColumnsCount, ActiveSheetName, Err*
  ExprId named(ExprKind kind, std::string_view name);  // Name, WorksheetVar, IsNothing
  ExprId unary(ExprKind kind, ExprId operand);          // Neg, Not
  ExprId binary(BinaryOp op, ExprId lhs, ExprId rhs);
  ExprId object_member(ObjectId object);  // ObjectMember
  // Marks an expression written in parentheses; only the kinds that can name a place keep it.
  void mark_parenthesised(ExprId id) noexcept {
    if (ExprNode::names_a_place(exprs_[id].kind)) exprs_[id].flag = true;
  }

 private:
  std::vector<ExprNode> exprs_;
  std::vector<ObjectNode> objects_;
  std::string chars_;
  std::vector<uint32_t> ids_;          // committed expression and object lists
  std::vector<TextRef> text_lists_;    // committed text lists
  std::vector<uint32_t> id_scratch_;   // lists being built
  std::vector<TextRef> text_scratch_;
};

// Deep copy of one subtree of `from` into `to` (which may be the same pool); returns the new id.
ExprId copy_expr(const ExprPool& from, ExprId id, ExprPool& to);
ObjectId copy_object_expr(const ExprPool& from, ObjectId id, ExprPool& to);

}  // namespace vorpane
