// Structured facts kept beside a failure message for the macro diagnosis: the details of the last
// failure that carries any, the last failed argument binding, and the hidden-cells observation.
#pragma once

#include "types/address.h"
#include "vm/engine/source_span.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vorpane {

struct VmState;

// WORKSHEET_NOT_FOUND and WORKBOOK_NOT_FOUND: what was written, what was asked for, the names that
// exist, and the closest of them.
struct SheetNotFoundDetail {
  std::string expression;
  std::string requested;
  std::vector<std::string> available;
  std::optional<std::string> suggested;
};
struct WorksheetNotFound : SheetNotFoundDetail {};
struct WorkbookNotFound : SheetNotFoundDetail {};

// ARRAY_INDEX_OUT_OF_BOUNDS: the offending subscript of an array read or write.
struct ArrayIndexOutOfBounds {
  std::string name;
  int64_t index = 0;
  int64_t lower = 0;
  int64_t upper = 0;
};

// PASTE_SHAPE_MISMATCH.
struct PasteShapeMismatch {
  std::string source_addr;
  std::string dest_addr;
  uint64_t source_rows = 0;
  uint64_t source_cols = 0;
  uint64_t dest_rows = 0;
  uint64_t dest_cols = 0;
  uint32_t dest_top_row = 0;  // the destination's top-left cell
  uint32_t dest_left_col = 0;
  bool transpose = false;
  std::optional<SourceSpan> copy_location;  // the Copy statement that filled the clipboard
};

// PASTE_WITHOUT_COPY.
struct PasteWithoutCopy {
  std::string dest_addr;
};

// SHEET_PROTECTED: the sheet's display name.
struct SheetProtected {
  std::string sheet;
};

// PASTE_INTO_NON_ANCHOR_MERGED_CELL.
struct PasteIntoNonAnchorMergedCell {
  std::string dest_addr;
  std::string dest_sheet;
  CellRect merged_range;
  std::optional<SourceSpan> copy_location;
};

// PASTE_PARTIAL_MERGED_RANGE.
struct PastePartialMergedRange {
  std::string dest_addr;
  std::string dest_sheet;
  std::vector<CellRect> conflicts;
  std::optional<SourceSpan> copy_location;
};

// PASTE_MERGE_LAYOUT_MISMATCH.
struct PasteMergeLayoutMismatch {
  std::string source_addr;
  std::string source_sheet;
  std::string dest_addr;
  std::string dest_sheet;
  std::vector<CellRect> conflicts;
  std::optional<SourceSpan> copy_location;
};

// The multi-area paste failures: the source and destination areas.
struct PasteAreas {
  std::vector<CellRect> source_areas;
  std::vector<CellRect> destination_areas;
};
struct MultiAreaToSingleAreaPaste : PasteAreas {};  // MULTI_AREA_TO_SINGLE_AREA_PASTE
struct MultiAreaCountMismatch : PasteAreas {};      // MULTI_AREA_COUNT_MISMATCH
struct MultiAreaPasteUnsupported : PasteAreas {};   // MULTI_AREA_PASTE_UNSUPPORTED

// MULTI_AREA_SHAPE_MISMATCH: the first pair of areas whose shapes differ.
struct MultiAreaShapeMismatch {
  uint64_t area_index = 0;
  CellRect source_area;
  CellRect destination_area;
};

// One root cause of the diagnosis per alternative, in the order of the diagnosis codes.
using FailureDetails =
    std::variant<WorksheetNotFound, WorkbookNotFound, ArrayIndexOutOfBounds, PasteShapeMismatch, PasteWithoutCopy,
                 SheetProtected, PasteIntoNonAnchorMergedCell, PastePartialMergedRange, PasteMergeLayoutMismatch,
                 MultiAreaToSingleAreaPaste, MultiAreaCountMismatch, MultiAreaShapeMismatch, MultiAreaPasteUnsupported>;

// The diagnosis code of the alternative held ("WORKSHEET_NOT_FOUND", ...).
std::string_view failure_details_code(const FailureDetails& details);

struct ArgumentFailure {
  std::string procedure;
  std::string message;
  std::optional<std::string> parameter;
  uint64_t position = 0;  // 1-based; 0 when the call as a whole failed (a wrong count)
};

// Replaces the run's failure details (recorders call this just before they fail). Records are not
// cleared when their failure is trapped: they describe the last such failure of the run.
void record_failure_details(VmState& state, FailureDetails details);

// Records ARRAY_INDEX_OUT_OF_BOUNDS with upper = lower + count - 1 and gives "Subscript out of
// range".
std::string record_subscript_failure(VmState& state, std::string_view array_name, int64_t index, int64_t lower,
                                     int64_t count);

// Stores the run's argument failure (replacing an earlier one) and gives the message back.
std::string record_argument_failure(VmState& state, std::string_view procedure, uint64_t position,
                                    std::optional<std::string_view> parameter, std::string message);

// Hidden rows and columns inside a copied rectangle.
struct HiddenCellsObservation {
  std::string sheet;
  std::string address;
  uint64_t rows = 0;
  uint64_t cols = 0;
  std::vector<std::pair<uint32_t, uint32_t>> hidden_row_spans;  // inclusive, clipped to the rectangle
  std::vector<std::pair<uint32_t, uint32_t>> hidden_col_spans;
  uint64_t total_cells = 0;
  uint64_t visible_cells = 0;
};

// The hidden rows and columns of the sheet (by key) that fall inside `rect`, in their stored
// order; none when the sheet has no hidden spans there. `sheet` and `address` are reported as
// given. The clipboard's observation is this for its one copied area.
std::optional<HiddenCellsObservation> observe_hidden_cells(const VmState& state, std::string_view sheet_key,
                                                           std::string sheet, std::string address, CellRect rect);

}  // namespace vorpane
