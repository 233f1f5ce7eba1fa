// The formula syntax tree and its list of references.
//
// Positions are 0-based character indices (Unicode scalar values, not bytes) into the formula
// body: the formula text with white space trimmed at both ends and every leading '=' removed.
// Spans are half-open.
#pragma once

#include "types/error_code.h"
#include "types/flat_map.h"
#include "types/result.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

inline constexpr uint32_t kFormulaMaxTreeNodes = 200'000;
inline constexpr uint32_t kFormulaMaxTreeDepth = 256;

enum class FormulaBinaryOp : uint8_t {
  Add = 0,
  Sub = 1,
  Mul = 2,
  Div = 3,
  Eq = 4,
  Ne = 5,
  Lt = 6,
  Le = 7,
  Gt = 8,
  Ge = 9,
  Concat = 10,
};

// The operator as written ("+", "<>", "&", ...).
std::string_view formula_binary_op_text(FormulaBinaryOp op);

// The sheet qualifier in front of a reference: "Sheet2" in Sheet2!A1, 'It''s' in 'It''s'!A1.
struct SheetPrefix {
  std::string text;    // as written, without the '!': quotes and doubled inner quotes kept
  std::string name;    // the sheet name: unquoted, doubled quotes reduced to one
  uint32_t start = 0;  // the opening quote or first letter
  uint32_t end = 0;    // the '!'
  friend bool operator==(const SheetPrefix&, const SheetPrefix&) = default;
};

enum class FormulaExprKind : uint8_t {
  Number = 0,
  Text = 1,
  Boolean = 2,
  Missing = 3,     // an empty argument of a call: F(1,,2)
  CellRef = 4,
  Range = 5,       // corners exactly as written: B5:A1 keeps (col1 2, row1 5)
  Binary = 6,
  Negate = 7,
  Call = 8,        // a function call, or a bare name (no arguments, no parentheses)
  LambdaCall = 9,  // LAMBDA(...)(args): the LAMBDA call applied to an argument list
  Error = 10,      // an error value written in the formula (#N/A), #REF! also where a reference was deleted
};

// One node of a formula syntax tree, 24 bytes. A node owns its children; copies are deep. A tree is
// held in a few blocks owned by its root (a parsed formula in one: its nodes, names and sheet
// prefixes), so destroying a tree frees those blocks and never recurses, whatever its depth (a
// rejected operator chain may be hundreds of thousands of levels deep). A moved-from node is a
// Missing leaf.
//
// The fields are shared between kinds: the 4-byte field holds the child count of a Binary, Negate,
// Call or LambdaCall, the (first) column of a reference or the code of an Error; the 8-byte field the
// children, the number, or a reference's (first) row and second column. The pointer at the end is
// the node's name, text or sheet prefix (kept with a range's second row), or the second row of a
// range without a sheet; in a root that owns blocks it is the first block instead, whose first name
// or prefix is the root's own.
struct FormulaExpr {
 public:
  FormulaExpr() {
    payload_.children = nullptr;
    item_.pointer = nullptr;
  }
  FormulaExpr(const FormulaExpr& other);
  FormulaExpr& operator=(const FormulaExpr& other);
  FormulaExpr(FormulaExpr&& other) noexcept { take(other); }
  FormulaExpr& operator=(FormulaExpr&& other) noexcept {
    if (this != &other) {
      if (owns_blocks_ != 0) release_blocks(head_block());
      take(other);
    }
    return *this;
  }
  // Leaves and nodes inside a tree own nothing.
  ~FormulaExpr() {
    if (owns_blocks_ != 0) release_blocks(head_block());
  }

  static FormulaExpr number(double v);
  static FormulaExpr text_literal(std::string text);
  static FormulaExpr boolean(bool v);
  static FormulaExpr missing();
  static FormulaExpr cell_ref(std::optional<SheetPrefix> sheet, uint32_t col, uint32_t row, bool col_absolute,
                              bool row_absolute);
  static FormulaExpr range(std::optional<SheetPrefix> sheet, uint32_t col1, uint32_t row1, uint32_t col2,
                           uint32_t row2, bool col1_absolute, bool row1_absolute, bool col2_absolute,
                           bool row2_absolute);
  static FormulaExpr binary(FormulaBinaryOp op, FormulaExpr&& left, FormulaExpr&& right);
  static FormulaExpr negate(FormulaExpr&& operand);
  static FormulaExpr call(std::string name, std::vector<FormulaExpr> args);
  static FormulaExpr lambda_call(FormulaExpr callee, std::vector<FormulaExpr> args);
  static FormulaExpr error(ErrorCode code);

  [[nodiscard]] FormulaExprKind kind() const { return kind_; }
  [[nodiscard]] bool is(FormulaExprKind k) const { return kind_ == k; }

  // Number
  [[nodiscard]] double number_value() const { return kind_ == FormulaExprKind::Number ? payload_.number : 0.0; }
  // Call: written as a bare name, without parentheses (a defined name, a LET or LAMBDA name), where
  // a call with an empty argument list (NOW()) has them. Nothing else tells the two apart.
  [[nodiscard]] bool without_parentheses() const { return kind_ == FormulaExprKind::Call && (flags_ & kNoParentheses); }
  // Text: the literal with doubled quotes reduced. Call: the upper-cased name. Empty for the others.
  [[nodiscard]] const std::string& text() const {
    if (kind_ != FormulaExprKind::Text && kind_ != FormulaExprKind::Call) return empty_text();
    const void* item = own_item();
    return item != nullptr ? *static_cast<const std::string*>(item) : empty_text();
  }
  [[nodiscard]] const std::string& name() const { return text(); }
  // Boolean
  [[nodiscard]] bool boolean_value() const { return flags_ & kBoolean; }
  // Error: the error value it stands for.
  [[nodiscard]] ErrorCode error_code() const { return static_cast<ErrorCode>(kind_ == FormulaExprKind::Error ? word_ : 0); }

  // CellRef and Range. A cell reference's column and row are col1/row1. Zero for the other kinds.
  [[nodiscard]] const SheetPrefix* sheet() const {
    if (!is_reference()) return nullptr;
    const void* item = own_item();
    return item != nullptr ? &static_cast<const SheetItem*>(item)->prefix : nullptr;
  }
  [[nodiscard]] uint32_t col() const { return col1(); }
  [[nodiscard]] uint32_t row() const { return row1(); }
  [[nodiscard]] uint32_t col1() const { return is_reference() ? word_ : 0; }
  [[nodiscard]] uint32_t row1() const { return is_reference() ? payload_.corner[0] : 0; }
  [[nodiscard]] uint32_t col2() const { return kind_ == FormulaExprKind::Range ? payload_.corner[1] : 0; }
  [[nodiscard]] uint32_t row2() const {
    if (kind_ != FormulaExprKind::Range) return 0;
    if (flags_ & kRow2InItem) return static_cast<uint32_t>(item_.row2);
    return static_cast<const SheetItem*>(own_item())->row2;
  }
  [[nodiscard]] bool col_absolute() const { return flags_ & kCol1Abs; }
  [[nodiscard]] bool row_absolute() const { return flags_ & kRow1Abs; }
  [[nodiscard]] bool col1_absolute() const { return flags_ & kCol1Abs; }
  [[nodiscard]] bool row1_absolute() const { return flags_ & kRow1Abs; }
  [[nodiscard]] bool col2_absolute() const { return flags_ & kCol2Abs; }
  [[nodiscard]] bool row2_absolute() const { return flags_ & kRow2Abs; }
  // A range that stands for a defined name (the name's address put in its place before
  // evaluation). Where a single value is needed, such a range of one cell reads as that cell's
  // value, as the name itself would; a range written in the formula never does.
  [[nodiscard]] bool from_defined_name() const { return flags_ & kFromName; }
  void mark_from_defined_name() {
    if (kind_ == FormulaExprKind::Range) flags_ |= kFromName;
  }

  // Binary
  [[nodiscard]] FormulaBinaryOp op() const { return op_; }
  [[nodiscard]] const FormulaExpr& left() const { return payload_.children[0]; }
  [[nodiscard]] const FormulaExpr& right() const { return payload_.children[1]; }
  // Negate
  [[nodiscard]] const FormulaExpr& operand() const { return payload_.children[0]; }
  // Call: its arguments. LambdaCall: the argument list it applies the LAMBDA to.
  [[nodiscard]] std::span<const FormulaExpr> args() const {
    const size_t skip = kind_ == FormulaExprKind::LambdaCall ? 1 : 0;
    return children().subspan(skip);
  }
  // LambdaCall: the LAMBDA call node.
  [[nodiscard]] const FormulaExpr& callee() const { return payload_.children[0]; }

  // Children in the order the tree walks visit them: Binary left, right; Negate its operand; Call
  // its arguments; LambdaCall the callee, then the arguments.
  [[nodiscard]] std::span<const FormulaExpr> children() const {
    if (!has_children_field()) return {};
    return {payload_.children, word_};
  }

  // Structural equality, used by tests.
  friend bool operator==(const FormulaExpr& a, const FormulaExpr& b);

 private:
  friend class FormulaTreeBuilder;
  friend class FormulaForest;
  struct Block;
  // A reference's sheet prefix as a tree keeps it, with a range's second row.
  struct SheetItem {
    SheetPrefix prefix;
    uint32_t row2 = 0;
    friend bool operator==(const SheetItem&, const SheetItem&) = default;
  };
  struct Counts {
    size_t nodes = 0;  // below the root
    size_t strings = 0;
    size_t sheets = 0;
  };

  static constexpr uint8_t kBoolean = 1;
  static constexpr uint8_t kCol1Abs = 2;
  static constexpr uint8_t kRow1Abs = 4;
  static constexpr uint8_t kCol2Abs = 8;
  static constexpr uint8_t kRow2Abs = 16;
  static constexpr uint8_t kFromName = 32;
  static constexpr uint8_t kNoParentheses = 64;
  // A range without a sheet: its second row is held in the item field.
  static constexpr uint8_t kRow2InItem = 128;

  // Binary, Negate, Call and LambdaCall: the kinds whose 4-byte field counts children.
  [[nodiscard]] bool has_children_field() const {
    return static_cast<uint8_t>(static_cast<uint8_t>(kind_) - static_cast<uint8_t>(FormulaExprKind::Binary)) < 4;
  }
  [[nodiscard]] bool is_reference() const {
    return kind_ == FormulaExprKind::CellRef || kind_ == FormulaExprKind::Range;
  }
  [[nodiscard]] uint32_t child_count() const { return has_children_field() ? word_ : 0; }
  [[nodiscard]] Block* head_block() const { return static_cast<Block*>(const_cast<void*>(item_.pointer)); }
  // The item field points at a name, text or sheet item (of a node owning no blocks).
  [[nodiscard]] bool has_item() const { return (flags_ & kRow2InItem) == 0 && item_.pointer != nullptr; }
  // The node's own name, text or sheet item, or null.
  [[nodiscard]] const void* own_item() const {
    if (owns_blocks_ == 0) return has_item() ? item_.pointer : nullptr;
    return first_item_of(head_block(), is_reference());
  }
  static const void* first_item_of(const Block* block, bool sheet);

  static const std::string& empty_text();
  static void release_blocks(Block* blocks) noexcept;
  // A block for `nodes` children, `strings` names and `sheets` prefixes, its names and prefixes
  // empty until set; owned by nobody yet.
  static Block* allocate_block(size_t nodes, size_t strings, size_t sheets);
  // This node (owning nothing) takes `block` as its first block. The node's own name or prefix, if
  // it has one, must be the block's first.
  void own_head_block(Block* block) {
    item_.pointer = block;
    owns_blocks_ = 1;
  }
  // Copies every field, as a node inside a tree (owning nothing) that points at the same name or
  // prefix as `other`.
  void copy_fields(const FormulaExpr& other) {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(FormulaExpr));
    if (owns_blocks_ != 0) {
      owns_blocks_ = 0;
      item_.pointer = other.own_item();
    }
  }
  // Takes `other` whole (its blocks included) and leaves it a Missing leaf.
  void take(FormulaExpr& other) {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(FormulaExpr));
    other.reset_fields();
  }
  void reset_fields() {
    std::memset(static_cast<void*>(this), 0, sizeof(FormulaExpr));
    kind_ = FormulaExprKind::Missing;
    payload_.children = nullptr;
    item_.pointer = nullptr;
  }
  // Adds `other`'s blocks to this node's (which has a first block); `other` keeps its fields but
  // owns nothing then.
  void adopt_blocks(FormulaExpr& other);
  // `slot` (a node in one of this node's blocks) takes `from`'s fields, this node its blocks.
  void place_child(FormulaExpr& slot, FormulaExpr& from);
  // A deep copy of `source` in one block sized by `counts` (what the tree below it holds).
  static FormulaExpr copy_tree(const FormulaExpr& source, const Counts& counts);
  static Counts count_tree(const FormulaExpr& source);

  FormulaExprKind kind_ = FormulaExprKind::Missing;
  FormulaBinaryOp op_ = FormulaBinaryOp::Add;
  uint8_t flags_ = 0;
  uint8_t owns_blocks_ = 0;  // a root (or a node standing alone) that owns the storage below it
  // Child count, (first) column, or error code.
  uint32_t word_ = 0;
  union Payload {
    const FormulaExpr* children;
    double number;
    uint32_t corner[2];  // a reference's (first) row, a range's second column
  } payload_;
  // Text and Call: the std::string of the text or name; CellRef and Range: the SheetItem or null; a
  // Range without a sheet: its second row (kRow2InItem). A root that owns blocks: its first block.
  union Item {
    const void* pointer;
    uint64_t row2;
  } item_;
};

// Trees kept side by side in large chunks that one holder owns: the many small trees of a loaded
// sheet then cost their nodes alone, without an allocation, a header or a reference count each. A
// tree placed here is valid while its forest lives (hand it out through a shared pointer that
// aliases the forest's); its root owns nothing, so a copy of it is an ordinary deep copy. Filled by
// one thread at a time.
class FormulaForest {
 public:
  FormulaForest() = default;
  FormulaForest(const FormulaForest&) = delete;
  FormulaForest& operator=(const FormulaForest&) = delete;

  // A copy of `tree` kept in the forest.
  const FormulaExpr& place(const FormulaExpr& tree);
  // The bytes the forest holds: its chunks of nodes, its names and its sheet prefixes.
  [[nodiscard]] size_t bytes() const { return bytes_; }

 private:
  friend class FormulaTreeBuilder;
  // `count` contiguous node slots.
  FormulaExpr* take(size_t count);
  // A node's name or prefix kept here; the node is pointed at the copy.
  void keep_extra(FormulaExpr& node);

  std::vector<std::unique_ptr<FormulaExpr[]>> chunks_;
  FormulaExpr* cursor_ = nullptr;
  FormulaExpr* limit_ = nullptr;
  // Stable addresses: nodes point at their names and prefixes.
  std::deque<std::string> strings_;
  std::deque<FormulaExpr::SheetItem> sheets_;
  // Each name or text kept once, keyed by its kept copy; a sheet item once per prefix text while
  // the references with that prefix keep the same item (a column of formulas filled down).
  FlatMap<std::string_view, const std::string*> names_;
  FlatMap<std::string_view, const FormulaExpr::SheetItem*> last_sheet_;
  size_t bytes_ = 0;
};

// A debug rendering of a tree, e.g. Binary(Add, Number(1), CellRef(A1)); used by tests.
std::string formula_expr_debug_text(const FormulaExpr& e);

// One entry of a formula's reference list, for each CellRef and each Range of its tree, in text
// order. For a cell, col1/row1 and its two flags are used and the span is the cell text after any
// qualifier; for a range the span runs from the first corner's start to the second's end.
struct FormulaReference {
  enum class Kind : uint8_t { Cell, Range };
  Kind kind = Kind::Cell;
  std::optional<SheetPrefix> sheet;
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t first_start = 0;   // Range only
  uint32_t first_end = 0;
  uint32_t second_start = 0;
  uint32_t second_end = 0;
  uint32_t col1 = 0;
  uint32_t row1 = 0;
  uint32_t col2 = 0;          // Range only
  uint32_t row2 = 0;
  bool col1_absolute = false;
  bool row1_absolute = false;
  bool col2_absolute = false;
  bool row2_absolute = false;

  [[nodiscard]] bool is_cell() const { return kind == Kind::Cell; }
  [[nodiscard]] uint32_t col() const { return col1; }
  [[nodiscard]] uint32_t row() const { return row1; }
  friend bool operator==(const FormulaReference&, const FormulaReference&) = default;
};

struct ParsedFormula {
  FormulaExpr expr;
  std::vector<FormulaReference> references;  // text order, at most 100,000
};

// Checks the tree limits (at most 200,000 nodes, no node deeper than 256 levels below the root).
// Fails with "Formula AST is too large (maximum is 200000 nodes)" or "Formula AST exceeds the
// maximum depth of 256". Never descends below depth 257.
Result<void> check_formula_tree(const FormulaExpr& root);

// Builds the parser's trees. While a text is read its nodes, names and prefixes live in scratch
// storage kept from one parse to the next; the finished tree is then copied into one block owned by
// its root. Nodes handed to it own no blocks (number, boolean, missing, and references without a
// sheet, whose sheet is set here).
class FormulaTreeBuilder {
 public:
  FormulaTreeBuilder();
  ~FormulaTreeBuilder();
  FormulaTreeBuilder(const FormulaTreeBuilder&) = delete;
  FormulaTreeBuilder& operator=(const FormulaTreeBuilder&) = delete;

  // Forgets every node of the last tree.
  void clear();
  // `out` becomes a Text node.
  void text_literal(FormulaExpr& out, std::string&& text);
  // A Call node `out` was written as a bare name (FormulaExpr::without_parentheses).
  static void mark_without_parentheses(FormulaExpr& out) { out.flags_ |= FormulaExpr::kNoParentheses; }
  // `out` becomes an Error node.
  static void error(FormulaExpr& out, ErrorCode code) {
    out.reset_fields();
    out.kind_ = FormulaExprKind::Error;
    out.word_ = static_cast<uint32_t>(code);
  }
  // `out` becomes a Number.
  static void number(FormulaExpr& out, double v) {
    out.reset_fields();
    out.kind_ = FormulaExprKind::Number;
    out.payload_.number = v;
  }
  // `out` becomes a CellRef or a Range without a sheet.
  static void cell_ref(FormulaExpr& out, uint32_t col, uint32_t row, bool col_absolute, bool row_absolute) {
    out.reset_fields();
    out.kind_ = FormulaExprKind::CellRef;
    out.word_ = col;
    out.payload_.corner[0] = row;
    out.payload_.corner[1] = 0;
    out.flags_ = static_cast<uint8_t>((col_absolute ? FormulaExpr::kCol1Abs : 0) |
                                      (row_absolute ? FormulaExpr::kRow1Abs : 0));
  }
  static void range(FormulaExpr& out, uint32_t col1, uint32_t row1, uint32_t col2, uint32_t row2, bool col1_absolute,
                    bool row1_absolute, bool col2_absolute, bool row2_absolute) {
    out.reset_fields();
    out.kind_ = FormulaExprKind::Range;
    out.word_ = col1;
    out.payload_.corner[0] = row1;
    out.payload_.corner[1] = col2;
    out.item_.row2 = row2;
    out.flags_ = static_cast<uint8_t>(
        FormulaExpr::kRow2InItem | (col1_absolute ? FormulaExpr::kCol1Abs : 0) |
        (row1_absolute ? FormulaExpr::kRow1Abs : 0) | (col2_absolute ? FormulaExpr::kCol2Abs : 0) |
        (row2_absolute ? FormulaExpr::kRow2Abs : 0));
  }
  // The sheet of a CellRef or Range node.
  void set_sheet(FormulaExpr& ref, SheetPrefix&& sheet);
  // `out` becomes Binary(op, out, right).
  void binary(FormulaExpr& out, FormulaBinaryOp op, FormulaExpr& right) {
    FormulaExpr* slots = take_slots(2);
    slots[0].copy_fields(out);
    slots[1].copy_fields(right);
    out.reset_fields();
    out.kind_ = FormulaExprKind::Binary;
    out.op_ = op;
    out.payload_.children = slots;
    out.word_ = 2;
  }
  // `out` becomes Negate(out).
  void negate(FormulaExpr& out);
  // Arguments are pushed in order; a call takes those pushed since the count it started at.
  void push_argument(FormulaExpr& arg);
  [[nodiscard]] size_t argument_count() const;
  // `out` becomes a Call of `name` with the arguments pushed since `from`.
  void call(FormulaExpr& out, std::string&& name, size_t from);
  // `out` (a LAMBDA call) becomes LambdaCall(out; the arguments pushed since `from`).
  void lambda_call(FormulaExpr& out, size_t from);
  // The tree of `root` in one block. Scratch storage that grew large is given back.
  [[nodiscard]] FormulaExpr finish(const FormulaExpr& root);
  // The tree of `root` kept in `forest`.
  const FormulaExpr& finish_into(const FormulaExpr& root, FormulaForest& forest);

 private:
  struct Scratch;
  // `count` contiguous node slots.
  FormulaExpr* take_slots(size_t count) {
    if (static_cast<size_t>(limit_ - cursor_) < count) return take_slots_from_next_chunk(count);
    FormulaExpr* slots = cursor_;
    cursor_ += count;
    nodes_ += count;
    return slots;
  }
  FormulaExpr* take_slots_from_next_chunk(size_t count);

  std::unique_ptr<Scratch> scratch_;
  FormulaExpr* cursor_ = nullptr;  // the free slots of the current chunk
  FormulaExpr* limit_ = nullptr;
  size_t nodes_ = 0;  // slots taken since the last clear
};

}  // namespace vorpane
