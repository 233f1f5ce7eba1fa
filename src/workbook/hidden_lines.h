// Hiding and showing single rows and columns of a sheet in its hidden-line intervals. The lists
// keep their intervals in the order they were added: hiding appends a one-line interval, showing
// splits every interval that holds the line.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorpane {

struct WorkbookState;

void set_row_hidden_flag(WorkbookState& wb, std::string_view sheet_key, uint32_t row, bool hidden);
void set_column_hidden_flag(WorkbookState& wb, std::string_view sheet_key, uint32_t col, bool hidden);

// The same as set_row_hidden_flag(first_row + i, hidden[i]) for every i in increasing order, in
// one pass over the sheet's row intervals.
void set_row_hidden_flags(WorkbookState& wb, std::string_view sheet_key, uint32_t first_row,
                          const std::vector<bool>& hidden);

}  // namespace vorpane
