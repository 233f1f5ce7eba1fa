// Shared formulas: a filled-down or filled-across block stores its formula once, at its first cell
// (the master), and every other cell of the block (a follower) only names the block. A follower's
// formula is the master's with each relative reference moved by the follower's offset from the
// master, exactly as filling the formula there would write it; "$" parts stay.
//
// The references come from the formula parser's reference list. A master the parser cannot read (a
// form the formula language lacks) is still filled: its references are then found by a scan that
// knows the lexical shape of A1 references, strings, quoted sheet names, error literals and
// structured references, so that the followers keep a formula the program that wrote the file reads.
#pragma once

#include "types/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

class SharedFormulaTemplate {
 public:
  // Fails with the formula parser's message when the master formula does not parse.
  static Result<SharedFormulaTemplate> build(std::string_view master_text);

  // The formula text moved by (rows, columns). A reference that would leave the sheet becomes
  // "#REF!" (its sheet qualifier kept); a reference that is already outside the sheet is left alone.
  [[nodiscard]] std::string shifted(int64_t rows, int64_t cols) const;

 private:
  struct Corner {
    uint32_t begin = 0;  // byte span of the corner's text
    uint32_t end = 0;
    uint32_t col = 0;  // 0 in a whole-row reference ("3:5")
    uint32_t row = 0;  // 0 in a whole-column reference ("A:C")
    bool col_absolute = false;
    bool row_absolute = false;
    bool column_only = false;  // a corner of a whole-column reference, as the scan found it
    bool row_only = false;     // a corner of a whole-row reference, as the scan found it
  };
  struct Reference {
    uint32_t begin = 0;  // byte span of the whole reference after any qualifier
    uint32_t end = 0;
    bool is_range = false;
    Corner first;
    Corner second;  // ranges only
  };

  // The references found by the lexical scan, for a master the parser refuses.
  static SharedFormulaTemplate scanned(std::string_view master_text);

  std::string text_;
  std::vector<Reference> references_;  // in text order
};

// One-off form of the above.
Result<std::string> shift_formula_references(std::string_view text, int64_t rows, int64_t cols);

}  // namespace vorpane
