// Arguments of the text functions: one argument evaluated and read as text or as a whole count,
// texts as lists of characters, the 1-or-2 byte width the byte functions count with, and the builder
// of text results bounded by what a cell holds.
#pragma once

#include "formula/formula_ast.h"
#include "types/error_code.h"
#include "types/result.h"
#include "types/unicode.h"
#include "types/value.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

class SheetCells;

inline constexpr uint64_t kCountMax = std::numeric_limits<uint64_t>::max();

// A text result built piece by piece (CONCAT, TEXTJOIN, ...): it stops growing as soon as it is
// surely longer than a cell may hold, so that joining a huge array costs no more than the limit,
// and the result is #VALUE! when it is longer than kMaxCellTextChars characters.
class CellTextBuilder {
 public:
  // False once the text is too long; later appends are ignored.
  bool append(std::string_view piece) {
    if (over_ || out_.size() + piece.size() > kMaxCellTextBytes) {
      over_ = true;
      return false;
    }
    out_.append(piece);
    return true;
  }
  [[nodiscard]] bool over() const { return over_; }
  Value finish() {
    if (over_ || !within_cell_text_limit(out_)) return Value::error(ErrorCode::Value);
    return Value::str(std::move(out_));
  }

 private:
  std::string out_;
  bool over_ = false;
};

// 1 for a character up to U+007F, 2 for every other.
inline uint64_t byte_width(char32_t c) { return c <= 0x7F ? 1 : 2; }

// Evaluates an argument and reads it as text; an error value fails as that error (error_failure),
// as the text functions pass an error on (LEN(NA()) is #N/A).
Result<std::string> text_arg(const FormulaExpr& arg, const SheetCells& cells);
// Evaluates an argument as a whole count: truncated toward zero, NaN and negatives 0, 2^64 and
// above 2^64 - 1. Only a value that does not convert to a number fails.
Result<uint64_t> whole_count_arg(const FormulaExpr& arg, const SheetCells& cells);
// The same for a count (`least` 0) or a start position (`least` 1) of LEFT, RIGHT, MID and their
// byte twins: nothing when the whole part is below `least` (the function answers #VALUE!).
Result<std::optional<uint64_t>> bounded_count_arg(const FormulaExpr& arg, const SheetCells& cells, double least);
// The whole count of a number already converted.
uint64_t whole_count(double x) noexcept;

// The characters (Unicode scalar values) of a UTF-8 text, and back.
std::vector<char32_t> text_chars(std::string_view text);
std::string chars_text(const std::vector<char32_t>& chars);

}  // namespace vorpane
