// The shared-string part of a saved package: every text held in a cell, once, numbered by its first
// use, and the writer of xl/sharedStrings.xml.
#pragma once

#include "types/result.h"
#include "workbook/sheet_key.h"
#include "workbook/workbook_state.h"
#include "writer/cancellable_output.h"

#include "types/flat_map.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

inline constexpr char kSpreadsheetMainNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Texts (compared byte for byte) to dense indexes 0 to n - 1.
class SharedStringIndex {
 public:
  SharedStringIndex() = default;
  // The map refers to the texts by address: a move keeps them in place, a copy would not.
  SharedStringIndex(SharedStringIndex&&) = default;
  SharedStringIndex& operator=(SharedStringIndex&&) = default;
  SharedStringIndex(const SharedStringIndex&) = delete;
  SharedStringIndex& operator=(const SharedStringIndex&) = delete;

  // The text's index; a text not yet present gets the next one.
  uint64_t add(std::string_view text);
  // The index of a text with formatted runs: an entry of its own (a plain entry of the same text is
  // another), one per item the runs came from.
  uint64_t add_rich(const RichText& rich);
  // The runs an entry is written with, or null for a plain text.
  [[nodiscard]] const RichText* rich_at(uint64_t index) const;
  [[nodiscard]] std::optional<uint64_t> find(std::string_view text) const;
  // Drops the texts numbered n and above.
  void truncate(size_t n);
  [[nodiscard]] size_t size() const { return texts_.size(); }
  // The texts in index order.
  [[nodiscard]] const std::deque<std::string>& texts() const { return texts_; }

  // The indexes of a sheet's text cells of rows and columns from 1, in ascending (row, column)
  // order, as the numbering met them; nullptr for a sheet it did not walk that way. The worksheet
  // writer meets the same cells in the same order and takes their indexes from here instead of
  // looking each text up again.
  [[nodiscard]] const std::vector<uint64_t>* cell_indexes(std::string_view sheet_key) const;
  void set_cell_indexes(std::string_view sheet_key, std::vector<uint64_t> indexes);

 private:
  std::deque<std::string> texts_;  // a deque keeps every text where the map's views point
  FlatMap<std::string_view, uint64_t, TextHash, TextEq> indexes_;  // the plain entries
  // The entries with runs, both ways; the runs are the workbook's, which outlives the save.
  FlatMap<const RichText*, uint64_t> rich_indexes_;
  FlatMap<uint64_t, const RichText*> rich_entries_;
  FlatMap<std::string, std::vector<uint64_t>, TextHash, TextEq> cell_indexes_;
};

// Numbers the texts of the workbook: sheets in tab order, in each the text cells (formula cells
// too, and array cells by their first element) by row, then column; a text keeps the index of its
// first use. A loaded cell that still shows the text of its formatted runs gets the entry of those
// runs.
SharedStringIndex build_shared_string_index(const WorkbookState& wb);

// Writes the sst part through the entry's output: header with count = uniqueCount = n, one si per
// text in index order (xml:space="preserve" when it begins or ends with white space); an entry with
// runs is written with the markup they were read with. The first write error ends it.
Result<void> write_shared_strings_part(CancellableOutput& out, const SharedStringIndex& index);

}  // namespace vorpane
