/*
 * Fills the run's diagnosis records beside the plain failure text. The recorders write into
 * `state.run`, each replacing what its slot held; the two that build a message's record also
 * return the message, so a caller can record and fail in one expression. The hidden-cells
 * observation differs: it reads the workbook's hidden intervals and returns its result without
 * storing it.
 */
#include "vm/engine/failure_records.h"

#include "types/vba_array.h"
#include "vm/vm_state.h"
#include "workbook/cell_walks.h"

#include <algorithm>
#include <array>

namespace vorpane {
namespace {

// Indexed by the variant's `index()`, so the order here must match the alternatives of
// FailureDetails. The array size follows the variant, but a forgotten entry would still compile
// and give an empty code.
constexpr std::array<std::string_view, std::variant_size_v<FailureDetails>> kDetailCodes = {
    "WORKSHEET_NOT_FOUND",
    "WORKBOOK_NOT_FOUND",
    "ARRAY_INDEX_OUT_OF_BOUNDS",
    "PASTE_SHAPE_MISMATCH",
    "PASTE_WITHOUT_COPY",
    "SHEET_PROTECTED",
    "PASTE_INTO_NON_ANCHOR_MERGED_CELL",
    "PASTE_PARTIAL_MERGED_RANGE",
    "PASTE_MERGE_LAYOUT_MISMATCH",
    "MULTI_AREA_TO_SINGLE_AREA_PASTE",
    "MULTI_AREA_COUNT_MISMATCH",
    "MULTI_AREA_SHAPE_MISMATCH",
    "MULTI_AREA_PASTE_UNSUPPORTED",
};

// The lines the clipped spans cover.
uint64_t covered_lines(const std::vector<std::pair<uint32_t, uint32_t>>& spans) {
  uint64_t covered = 0;
  // Both ends are inclusive, so (3, 5) covers 3 lines. Widening before the subtraction keeps the +
  // 1 from overflowing 32 bits.
  for (const auto& [lo, hi] : spans) covered += uint64_t{hi} - lo + 1;
  return covered;
}

}  // namespace

std::string_view failure_details_code(const FailureDetails& details) { return kDetailCodes[details.index()]; }

void record_failure_details(VmState& state, FailureDetails details) { state.run.failure_details = std::move(details); }

std::string record_subscript_failure(VmState& state, std::string_view array_name, int64_t index, int64_t lower,
                                     int64_t count) {
  // upper = lower + count - 1, wrapping like the bounds it describes.
  const auto upper = static_cast<int64_t>(static_cast<uint64_t>(lower) + static_cast<uint64_t>(count) - 1u);
  // A lower bound of 1 with 10 elements records upper 10; a count of 0 from lower 0 records upper
  // -1.
  state.run.failure_details = ArrayIndexOutOfBounds{std::string(array_name), index, lower, upper};
  return kMsgSubscriptOutOfRange;
}

std::string record_argument_failure(VmState& state, std::string_view procedure, uint64_t position,
                                    std::optional<std::string_view> parameter, std::string message) {
  ArgumentFailure record;
  record.procedure = std::string(procedure);
  record.message = message;
  if (parameter) record.parameter = std::string(*parameter);
  record.position = position;
  state.run.argument_failure = std::move(record);
  return message;
}

std::optional<HiddenCellsObservation> observe_hidden_cells(const VmState& state, std::string_view sheet_key,
                                                           std::string sheet, std::string address, CellRect rect) {
  const auto& hidden = state.workbook.hidden_intervals;
  auto it = hidden.find(sheet_key);
  if (it == hidden.end()) return std::nullopt;
  HiddenCellsObservation o;
  o.hidden_row_spans = clipped_intervals(it->second.rows, rect.first_row, rect.last_row);
  o.hidden_col_spans = clipped_intervals(it->second.cols, rect.first_col, rect.last_col);
  const uint64_t hidden_rows = covered_lines(o.hidden_row_spans);
  const uint64_t hidden_cols = covered_lines(o.hidden_col_spans);
  if (o.hidden_row_spans.empty() && o.hidden_col_spans.empty()) return std::nullopt;
  o.sheet = std::move(sheet);
  o.address = std::move(address);
  o.rows = uint64_t{rect.last_row} - rect.first_row + 1;
  o.cols = uint64_t{rect.last_col} - rect.first_col + 1;
  o.total_cells = o.rows * o.cols;
  // Visible cells are visible rows times visible columns, so a cell hidden both ways is not
  // subtracted twice: 10 x 4 with 2 rows and 1 column hidden leaves 8 * 3 = 24. The guard gives 0
  // where the unsigned subtraction would wrap.
  o.visible_cells = hidden_rows > o.rows || hidden_cols > o.cols ? 0 : (o.rows - hidden_rows) * (o.cols - hidden_cols);
  return o;
}

}  // namespace vorpane
