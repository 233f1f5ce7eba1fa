// What a VBA object variable holds.
#pragma once

#include "types/address.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vorpane {

struct RangeRef {
  std::string sheet;  // the sheet's key (its lower-cased name)
  std::vector<CellRect> areas;
  friend bool operator==(const RangeRef&, const RangeRef&) = default;
};
struct CollectionRef {
  uint64_t id = 0;
  friend bool operator==(const CollectionRef&, const CollectionRef&) = default;
};
struct DictionaryRef {
  uint64_t id = 0;
  friend bool operator==(const DictionaryRef&, const DictionaryRef&) = default;
};
struct ClassInstanceRef {
  uint64_t id = 0;
  friend bool operator==(const ClassInstanceRef&, const ClassInstanceRef&) = default;
};
struct WorksheetRef {
  std::string sheet;  // the sheet's key
  friend bool operator==(const WorksheetRef&, const WorksheetRef&) = default;
};
struct WorkbookRef {
  friend bool operator==(const WorkbookRef&, const WorkbookRef&) = default;
};
struct NothingRef {
  friend bool operator==(const NothingRef&, const NothingRef&) = default;
};
// Application.WorksheetFunction, held by a variable (Set wf = Application.WorksheetFunction).
struct WorksheetFunctionRef {
  friend bool operator==(const WorksheetFunctionRef&, const WorksheetFunctionRef&) = default;
};

// Equality: Range by sheet and areas; Collection, Dictionary and class instance by identity;
// Worksheet by sheet; Workbook, WorksheetFunction and Nothing each equal to their own kind.
using ObjectRef = std::variant<NothingRef, RangeRef, CollectionRef, DictionaryRef, ClassInstanceRef,
                               WorksheetRef, WorkbookRef, WorksheetFunctionRef>;

inline ObjectRef range_object_single_area(std::string sheet, CellRect rect) {
  return RangeRef{std::move(sheet), {rect}};
}

}  // namespace vorpane
