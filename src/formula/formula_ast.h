// The formula syntax tree and its list of references.
//
// Positions are 0-based character indices (Unicode scalar values, not bytes) into the formula
// body: the formula text with white space trimmed at both ends and every leading '=' removed.
// Spans are half-open.
#pragma once

#include "types/result.h"

#include <cstdint>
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
};

// One node of a formula syntax tree. A node owns its children; copies are deep. Destroying a tree
// never recurses more than one level, whatever its depth (a rejected operator chain may be
// hundreds of thousands of levels deep).
struct FormulaExpr {
 public:
  FormulaExpr() = default;
  FormulaExpr(const FormulaExpr& other);
  FormulaExpr& operator=(const FormulaExpr& other);
  FormulaExpr(FormulaExpr&&) noexcept = default;
  FormulaExpr& operator=(FormulaExpr&& other) noexcept;
  // Leaves and moved-from nodes (most of those destroyed while a tree is built) have nothing to
  // take apart.
  ~FormulaExpr() {
    if (!children_.empty()) release_children();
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

  [[nodiscard]] FormulaExprKind kind() const { return kind_; }
  [[nodiscard]] bool is(FormulaExprKind k) const { return kind_ == k; }

  // Number
  [[nodiscard]] double number_value() const { return number_; }
  // Text: the literal with doubled quotes reduced. Call: the upper-cased name.
  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] const std::string& name() const { return text_; }
  // Boolean
  [[nodiscard]] bool boolean_value() const { return flags_ & kBoolean; }

  // CellRef and Range. A cell reference's column and row are col1/row1.
  [[nodiscard]] const SheetPrefix* sheet() const { return sheet_.get(); }
  [[nodiscard]] uint32_t col() const { return col1_; }
  [[nodiscard]] uint32_t row() const { return row1_; }
  [[nodiscard]] uint32_t col1() const { return col1_; }
  [[nodiscard]] uint32_t row1() const { return row1_; }
  [[nodiscard]] uint32_t col2() const { return col2_; }
  [[nodiscard]] uint32_t row2() const { return row2_; }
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
  [[nodiscard]] const FormulaExpr& left() const { return children_[0]; }
  [[nodiscard]] const FormulaExpr& right() const { return children_[1]; }
  // Negate
  [[nodiscard]] const FormulaExpr& operand() const { return children_[0]; }
  // Call: its arguments. LambdaCall: the argument list it applies the LAMBDA to.
  [[nodiscard]] std::span<const FormulaExpr> args() const {
    const size_t skip = kind_ == FormulaExprKind::LambdaCall ? 1 : 0;
    return std::span<const FormulaExpr>(children_).subspan(skip);
  }
  // LambdaCall: the LAMBDA call node.
  [[nodiscard]] const FormulaExpr& callee() const { return children_[0]; }

  // Children in the order the tree walks visit them: Binary left, right; Negate its operand; Call
  // its arguments; LambdaCall the callee, then the arguments.
  [[nodiscard]] std::span<const FormulaExpr> children() const { return children_; }

  // Structural equality, used by tests.
  friend bool operator==(const FormulaExpr& a, const FormulaExpr& b);

 private:
  static constexpr uint8_t kBoolean = 1;
  static constexpr uint8_t kCol1Abs = 2;
  static constexpr uint8_t kRow1Abs = 4;
  static constexpr uint8_t kCol2Abs = 8;
  static constexpr uint8_t kRow2Abs = 16;
  static constexpr uint8_t kFromName = 32;

  void release_children();

  FormulaExprKind kind_ = FormulaExprKind::Missing;
  FormulaBinaryOp op_ = FormulaBinaryOp::Add;
  uint8_t flags_ = 0;
  uint32_t col1_ = 0;
  uint32_t row1_ = 0;
  uint32_t col2_ = 0;
  uint32_t row2_ = 0;
  double number_ = 0;
  std::string text_;
  std::unique_ptr<SheetPrefix> sheet_;
  std::vector<FormulaExpr> children_;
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

}  // namespace vorpane
