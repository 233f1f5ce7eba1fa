// What a Find looks for and how, its options evaluated: kept by the run so that FindNext and
// FindPrevious search again with the last Find's.
#pragma once

#include <cstdint>
#include <string>

namespace vorpane {

struct FindRequest {
  std::string what;
  bool look_in_formulas = true;  // xlFormulas (the default), else xlValues
  bool whole = false;            // xlWhole, else xlPart (the default)
  bool by_columns = false;       // xlByColumns, else xlByRows (the default)
  bool forward = true;           // xlNext (the default), else xlPrevious
  bool match_case = false;
};

}  // namespace vorpane
