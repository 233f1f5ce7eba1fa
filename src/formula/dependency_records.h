// The records of the dependency report of a workbook: one precedent of one formula, the input and
// output candidate cells, and the problems found in the stored formulas.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

inline constexpr std::string_view kTargetKindCell = "cell";
inline constexpr std::string_view kTargetKindRange = "range";
inline constexpr std::string_view kCandidateKindFormula = "formula";

inline constexpr std::string_view kDiagnosticCycle = "cycle";
inline constexpr std::string_view kDiagnosticParseError = "parse_error";
inline constexpr std::string_view kDiagnosticUnresolvedSheet = "unresolved_sheet";

// One cell or range that one formula cell reads. For a cell both corners are the cell; a range's
// corners are in min/max order.
struct FormulaDependency {
  std::string sheet;  // sheet key of the formula
  uint32_t row = 0;
  uint32_t col = 0;
  std::string target_sheet;      // sheet key of what it reads
  std::string_view target_kind;  // kTargetKindCell or kTargetKindRange
  uint32_t target_first_row = 0;
  uint32_t target_first_col = 0;
  uint32_t target_last_row = 0;
  uint32_t target_last_col = 0;
  friend bool operator==(const FormulaDependency&, const FormulaDependency&) = default;
};

// An input candidate ("cell" or "range", a range by its first corner) or an output candidate
// ("formula").
struct DependencyCandidate {
  std::string sheet;
  std::string_view kind;
  uint32_t row = 0;
  uint32_t col = 0;
  friend bool operator==(const DependencyCandidate&, const DependencyCandidate&) = default;
};

// One problem of the stored formulas, at the formula cell it concerns.
struct DependencyDiagnostic {
  std::string sheet;
  std::string detail;
  std::string_view kind;
  uint32_t row = 0;
  uint32_t col = 0;
  friend bool operator==(const DependencyDiagnostic&, const DependencyDiagnostic&) = default;
};

}  // namespace vorpane
