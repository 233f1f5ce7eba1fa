// The records of a sheet that name its cells by range beside its cells, validations and main
// conditional formats, read from its part and written back into it: protected ranges, ignored-error
// ranges, and the rules of its extension list (the newer kind of conditional format and data
// validation, and sparklines). Each holds its ranges and the formulas it names cells by, so that the
// edits that move cells and rewrite cell formulas move and rewrite them too, through the same road
// as the main rules.
#pragma once

#include "types/address.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorpane {

enum class RangeRecordKind : uint8_t {
  ProtectedRange,           // protectedRange: sqref attribute, no formula
  IgnoredError,             // ignoredError: sqref attribute, no formula
  ExtConditionalFormat,     // x14:conditionalFormatting: xm:f formulas and thresholds, xm:sqref
  ExtDataValidation,        // x14:dataValidation: xm:f in formula1 and formula2, xm:sqref
  Sparkline,                // x14:sparkline: xm:f source range, xm:sqref cell
};

struct SheetRangeRecord {
  RangeRecordKind kind = RangeRecordKind::ProtectedRange;
  // The place of the element it was read from among the record elements of the source part, in
  // document order: the save puts the record back there. A record split by a move gives two records
  // of one place.
  uint32_t source_index = 0;
  std::vector<CellRect> sqref;  // in the order given
  std::string xml;              // the element as read
  std::vector<std::string> formulas;  // the xm:f texts in document order, unescaped
  bool sqref_changed = false;     // an edit moved its ranges: the writer puts them back
  bool formulas_changed = false;  // an edit rewrote a formula: the writer puts every text back
  friend bool operator==(const SheetRangeRecord&, const SheetRangeRecord&) = default;
};

// How a refusal names a record of the kind, before its range ("the sparkline of D1").
inline const char* range_record_role(RangeRecordKind kind) {
  static constexpr const char* kRoles[] = {"the protected range", "the ignored errors of",
                                           "the conditional format of", "the data validation of",
                                           "the sparkline of"};
  return kRoles[static_cast<size_t>(kind)];
}

// Whether the record's formulas are written for the first cell of its ranges, as a conditional
// format's or a validation's are: a sparkline's source range names the same cells wherever the
// sparkline stands.
inline bool rule_formulas_follow_first_cell(const SheetRangeRecord& record) {
  return record.kind != RangeRecordKind::Sparkline;
}
template <class Rule>
bool rule_formulas_follow_first_cell(const Rule&) {
  return true;
}

}  // namespace vorpane
