// Hiding and showing single rows and columns of a sheet in its hidden-line intervals, and the
// hidden lines as numbers. The lists keep their intervals in the order they were added: hiding
// appends a one-line interval, showing splits every interval that holds the line; intervals are
// never sorted or joined.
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

// Every row (column) that at least one interval of the sheet's list holds, ascending, each once;
// empty for a sheet without an entry. Only lines of the grid are reported: a loaded interval may
// reach far past it (any 32-bit number), and expanding that would mean billions of entries.
std::vector<uint32_t> hidden_row_numbers(const WorkbookState& wb, std::string_view sheet_key);
std::vector<uint32_t> hidden_column_numbers(const WorkbookState& wb, std::string_view sheet_key);

}  // namespace vorpane
