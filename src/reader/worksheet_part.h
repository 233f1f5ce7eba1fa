// One worksheet part (e.g. "xl/worksheets/sheet1.xml") to its cells (values, formula texts, styles),
// row heights and styles, hidden rows and columns, column widths and styles, and merged ranges.
//
// A single forward pass over the tokenizer's events, building no tree and checking no nesting:
// known elements are recognised by local name wherever they stand, so a bare row also parses (the
// streaming reader wraps one row at a time). With a part path the document is validated in the same
// pass; with a budget carrying a deadline or a cancellation flag the budget is polled per event.
#pragma once

#include "reader/cell_entries.h"
#include "reader/read_options.h"
#include "reader/shared_strings.h"
#include "types/address.h"
#include "types/result.h"
#include "types/value.h"
#include "workbook/kept_records.h"

#include "types/flat_map.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

struct XmlValidator;

inline constexpr size_t kMaxSheetCells = 5'000'000;
inline constexpr size_t kMaxSheetMergedRanges = 1'000'000;
// The XML shape limits of a worksheet part, above the document limits of every other part, so that a
// sheet can reach kMaxSheetCells. Sized for 5,000,000 cells that each have a value, a formula and a
// style, one row element per row and the most merged ranges:
//   elements:   3 per cell (c, f, v) 15,000,000 + one row per sheet row 1,048,576 + mergeCell
//               1,000,000 = 17,048,576, and room for columns, views, links and the like: 20,000,000;
//   attributes: c with r, s and t 15,000,000 + f of a shared group with t, ref and si 15,000,000 +
//               row with r, spans, s, customFormat, ht, customHeight and hidden 7,340,032 + the ref
//               of each mergeCell 1,000,000 = 38,340,032, and room as above: 40,000,000.
// The work stays bounded by the part's size, which the package preflight and the read budget cap.
inline constexpr uint64_t kWorksheetMaxElements = 20'000'000;
inline constexpr uint64_t kWorksheetMaxAttributes = 40'000'000;

// The last row and column of a sheet. Every cell must lie inside them, whether placed by its r or
// after the previous one (it has no usable r).
inline constexpr uint32_t kSheetLastRow = 1'048'576;
inline constexpr uint32_t kSheetLastColumn = 16'384;

// "cell coordinates must be within row 1..=1048576 and column 1..=16384; got row {}, column {}": the
// system's text for a cell outside the sheet, written or computed.
std::string msg_cell_outside_sheet(uint32_t row, uint32_t col);

// An inclusive interval of rows or columns.
struct AxisSpan {
  uint32_t first = 0;
  uint32_t last = 0;
  friend bool operator==(const AxisSpan&, const AxisSpan&) = default;
};
struct ColumnWidthSpan {
  uint32_t min = 0;
  uint32_t max = 0;
  double width = 0;
  ColumnLook look;
  friend bool operator==(const ColumnWidthSpan&, const ColumnWidthSpan&) = default;
};
struct ColumnStyleSpan {
  uint32_t min = 0;
  uint32_t max = 0;
  uint32_t style = 0;
  friend bool operator==(const ColumnStyleSpan&, const ColumnStyleSpan&) = default;
};

// Cell key (parsed_cell_key) -> T.
template <class T>
using CellKeyMap = FlatMap<uint64_t, T>;

// A parsed cell value is a Value of one of five kinds only: Integer, Float, Str, Boolean, Error.
// A formula written as an array formula (`t="array"`) in its first cell, with the block its `ref`
// gives: the cells of that block hold the array's values, not constants of their own. Its cell's
// metadata record (the cell's cm, from 1; 0 when it has none) tells a dynamic array, which spills,
// from an array formula over a fixed block.
// The most cells an array formula's block may cover (a whole column): a larger one is read as a
// plain formula, so that a file cannot make one formula fill billions of cells.
inline constexpr uint64_t kMaxArrayFormulaCells = uint64_t{1} << 20;

struct ArrayFormulaBlock {
  uint32_t row = 0;
  uint32_t col = 0;
  CellRect block;
  uint32_t cell_metadata = 0;
  bool dynamic = false;  // set by the package load from the cell metadata part
};

struct ParsedWorksheet {
  std::vector<CellRect> merged_ranges;          // document order, as written
  std::vector<ArrayFormulaBlock> array_formulas;  // document order
  std::vector<AxisSpan> hidden_rows;            // intervals of consecutive hidden rows
  std::vector<AxisSpan> hidden_columns;         // one per hidden col element
  std::vector<ColumnWidthSpan> column_widths;   // one per col with a width, an outline or bestFit
  std::vector<ColumnStyleSpan> column_styles;   // one per col with a style
  std::optional<uint32_t> first_row_number;     // the first row element's non-zero r
  CellEntries<Value> cells;                     // sorted, one per position
  FlatMap<uint32_t, double> row_heights;        // every usable ht, customHeight or not
  FlatMap<uint32_t, RowLook> row_looks;         // rows whose look is not the default
  FlatMap<uint32_t, uint32_t> row_styles;
  // Text cells with formatted runs (parsed_cell_key), in document order, and the data tables.
  std::vector<std::pair<uint64_t, std::shared_ptr<const RichText>>> rich_texts;
  std::vector<DataTableRecord> data_tables;
  std::vector<SharedFormulaRecord> shared_formulas;  // the groups whose followers were filled in
  CellEntries<std::string> formulas;            // sorted, one per position, as written (no "=")
  CellEntries<uint32_t> cell_number_formats;    // sorted: number format id of the cell's style, when not 0
  CellEntries<uint32_t> cell_styles;            // sorted: the cell's style index
  // The keys (parsed_cell_key) of the cells written as ISO dates (t="d"), in document order: their
  // values are serials of the 1900 system, which a 1904 workbook's load moves to its own.
  std::vector<uint64_t> iso_date_cells;
};

// `part_path` switches validation on and names the part in its messages; `budget` (may be null) is
// polled when it has a deadline or a cancellation flag. A cell without a usable r goes to the column
// after the previous cell of its row, a row without r after the previous row; a cell so placed outside
// the sheet fails the parse with msg_cell_outside_sheet when validating, and is dropped otherwise.
Result<ParsedWorksheet> parse_worksheet_part(std::string_view text, const SharedStringTable& shared_strings,
                                             std::span<const std::optional<uint32_t>> xf_num_fmt_ids,
                                             std::optional<std::string_view> part_path, const ReadBudget* budget);

// parse_worksheet_part with validation, but for the prescan of the raw text (xml_prescan_forbidden),
// which the caller runs beside it: when the prescan fails, its message is the outcome, whatever this
// gives; when it passes, this gives what parse_worksheet_part gives.
Result<ParsedWorksheet> parse_worksheet_part_unscanned(std::string_view text, const SharedStringTable& shared_strings,
                                                       std::span<const std::optional<uint32_t>> xf_num_fmt_ids,
                                                       std::string_view part_path, const ReadBudget* budget);

// From this size on, a validated sheet's text is cut at row starts inside its sheetData into pieces
// that up to four threads parse (no more than the cores idle at the time, each thread given at least
// half a megabyte) and that are then joined, with the same outcome as a parse on one thread. Each
// thread reads on from piece to piece while no other has taken the next, so on a busy machine the
// caller's thread takes the pieces the others have not begun, and results are joined only where two
// threads' runs meet.
inline constexpr size_t kWorksheetSplitFrom = size_t{1} << 20;

// The offsets at which the text is cut into `segments` pieces of about equal size: each the start of a
// row element with an r inside sheetData (fewer cuts when the rows run out).
std::vector<size_t> worksheet_row_cuts(std::string_view text, size_t segments);

// parse_worksheet_part with validation (with the prescan of the raw text first when `prescan`, else as
// parse_worksheet_part_unscanned), the text cut at `cuts` (ascending offsets) and each piece parsed on
// a thread of its own, the first on the caller's, then joined; `shared`: as many threads as pieces
// share them as the split above does (which runs form then depends on timing). Gives exactly what the
// parse on one thread gives, whatever the cuts: a cut that does not fall at the start of a row element, a piece
// that does not end where the next one begins parsing (inside sheetData, no cell open, no comment,
// CDATA section or tag running across the cut) or that reads what the text before it decides, and any
// failure in any piece, make the whole text parse again on one thread, whose outcome and message stand.
// A failure in one piece ends the others at their next event; every thread has ended on return.
Result<ParsedWorksheet> parse_worksheet_part_at_cuts(std::string_view text, const SharedStringTable& shared_strings,
                                                     std::span<const std::optional<uint32_t>> xf_num_fmt_ids,
                                                     std::string_view part_path, const ReadBudget* budget,
                                                     std::span<const size_t> cuts, bool prescan, bool shared = false);

// How many parses split into pieces have ended joined (not parsed again on one thread) in this process:
// for tests and benchmarks, which cannot tell the two roads apart by their outcome.
uint64_t worksheet_split_parses_joined();

// Parses row elements one at a time, each as parse_worksheet_part parses a text without part path or
// budget, reusing the storage of one row for the next (the streaming reader's rows).
class WorksheetRowParser {
 public:
  explicit WorksheetRowParser(const SharedStringTable& shared_strings);
  ~WorksheetRowParser();
  WorksheetRowParser(const WorksheetRowParser&) = delete;
  WorksheetRowParser& operator=(const WorksheetRowParser&) = delete;

  // The row's cells and its r (first_row_number), valid until the next call; the cells' values may
  // be moved out.
  Result<ParsedWorksheet*> parse(std::string_view row_text);
  // The same with the row's events checked by `validator`, which stands where the row stands in its
  // part (a streamed part's XmlPieceCheck), and a cell off the grid refused as a whole read refuses it.
  Result<ParsedWorksheet*> parse_checked(std::string_view row_text, XmlValidator& validator);

  // The same in one pass for a row of plain cells (nearly every row), with the shared-string check
  // of check_shared_string_indexes: true with the row, and `bad_index` set when that check fails. False
  // when the row holds anything else: then the caller checks and parses it the general way.
  bool parse_plain(std::string_view row_text, ParsedWorksheet*& row, bool& bad_index);

  // Whether the row last given to parse or parse_plain held a cell placed past the grid's last
  // column (in a row of the grid): such a cell is left out of the row's cells.
  [[nodiscard]] bool past_last_column() const;

  // The most common row read in one pass straight from the text it stands in, with neither a parser nor a
  // copy: a start tag with no attribute but r and spans, each at most once, quoted without markup or
  // references; then plain cells (read_plain_cell) whose t is absent, "s" or any number type, with tag
  // white space between them; then "</row>". `text` starts at "<row" and `tag_length` is the length of
  // the start tag through its first '>'. The row's values are appended to `values` (column c at c - 1
  // past its former end, Empty where the row has no cell); `row` tells the element's length and its r.
  //
  // True only when parse_plain would give the same cells and the same r without a bad shared-string
  // index, every cell in its own column and no cell, with a value or not, past `max_columns`. False for anything else, with
  // `values` as it was: the caller then takes the general road, which also reports the failures.
  struct PlainRow {
    size_t length = 0;    // of the element, through the '>' of its end tag
    bool has_r = false;   // whether the start tag has an r attribute
    uint32_t number = 0;  // its value, when it is a usable row number other than 0
    bool styled = false;  // whether a cell with a value has a style (s)
  };
  bool scan_plain_row(std::string_view text, size_t tag_length, uint32_t max_columns, std::vector<Value>& values,
                      PlainRow& row) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// At most 5,000,000 cells with a value and 1,000,000 merged ranges; the cells are tested first.
Result<void> check_sheet_limits(std::string_view sheet_name, size_t cell_count, size_t merged_count,
                                uint64_t max_cells = kMaxSheetCells);
// The XML shape limits of a worksheet part read under `budget` (none: the defaults): raised with a
// cell limit above the default in proportion to it, so that the sheet's cells can be read.
uint64_t worksheet_max_elements(const ReadBudget* budget);
uint64_t worksheet_max_attributes(const ReadBudget* budget);

// The r:id of every self-closing tablePart inside the first tableParts element, in order.
std::vector<std::string> parse_table_part_ids(std::string_view worksheet_text);

// "A1:C3" (no '$', both corners required, not ordered) to a rectangle.
std::optional<CellRect> parse_ref_range(std::string_view text);
// A cell reference as the worksheet writes it: trimmed, ASCII letters then ASCII digits, each part
// within 32 bits.
std::optional<CellAddress> parse_cell_reference(std::string_view text);

}  // namespace vorpane
