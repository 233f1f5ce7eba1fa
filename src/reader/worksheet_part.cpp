// The worksheet part's entry points: a whole part, a part checked beside its prescan, the streaming
// reader's rows, and the cell references the part's records are written in.
#include "reader/worksheet_part.h"

#include "reader/plain_cell.h"
#include "reader/worksheet_parser.h"
#include "reader/xml/xml_chars.h"

#include <fmt/format.h>

#include <cstring>
#include <limits>
#include <memory>

namespace vorpane {
namespace sheet_parse {

// The parse on one thread, with the prescan of the raw text first or beside it.
Result<ParsedWorksheet> parse_whole(std::string_view text, const SharedStringTable& shared_strings,
                                    std::span<const std::optional<uint32_t>> xf_num_fmt_ids,
                                    std::optional<std::string_view> part_path, const ReadBudget* budget, bool prescan) {
  WorksheetParser parser(text, shared_strings, xf_num_fmt_ids, budget);
  return parser.run(part_path, text, prescan);
}

}  // namespace sheet_parse

std::string msg_cell_outside_sheet(uint32_t row, uint32_t col) {
  return fmt::format("cell coordinates must be within row 1..={} and column 1..={}; got row {}, column {}",
                     kSheetLastRow, kSheetLastColumn, row, col);
}

std::optional<CellAddress> parse_cell_reference(std::string_view text) {
  CellAddress at;
  if (!sheet_parse::read_letters_digits(xml_chars::trim(text), at.row, at.col)) return std::nullopt;
  return at;
}

std::optional<CellRect> parse_ref_range(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<CellAddress> first = parse_cell_reference(text.substr(0, colon));
  const std::optional<CellAddress> last = parse_cell_reference(text.substr(colon + 1));
  if (!first || !last) return std::nullopt;
  return CellRect{first->row, first->col, last->row, last->col};
}

Result<ParsedWorksheet> parse_worksheet_part(std::string_view text, const SharedStringTable& shared_strings,
                                             std::span<const std::optional<uint32_t>> xf_num_fmt_ids,
                                             std::optional<std::string_view> part_path, const ReadBudget* budget) {
  if (part_path) return sheet_parse::parse_validated(text, shared_strings, xf_num_fmt_ids, *part_path, budget, true);
  return sheet_parse::parse_whole(text, shared_strings, xf_num_fmt_ids, part_path, budget, true);
}

Result<ParsedWorksheet> parse_worksheet_part_unscanned(std::string_view text, const SharedStringTable& shared_strings,
                                                       std::span<const std::optional<uint32_t>> xf_num_fmt_ids,
                                                       std::string_view part_path, const ReadBudget* budget) {
  return sheet_parse::parse_validated(text, shared_strings, xf_num_fmt_ids, part_path, budget, false);
}

struct WorksheetRowParser::State {
  explicit State(const SharedStringTable& shared_strings)
      : parser({}, shared_strings, {}, nullptr), strings(shared_strings) {
    parser.refuse_cells_off_grid();
  }
  sheet_parse::WorksheetParser parser;
  const SharedStringTable& strings;
};

WorksheetRowParser::WorksheetRowParser(const SharedStringTable& shared_strings)
    : state_(std::make_unique<State>(shared_strings)) {}
WorksheetRowParser::~WorksheetRowParser() = default;

Result<ParsedWorksheet*> WorksheetRowParser::parse(std::string_view row_text) {
  return state_->parser.run_row(row_text);
}

Result<ParsedWorksheet*> WorksheetRowParser::parse_checked(std::string_view row_text, XmlValidator& validator) {
  return state_->parser.run_row_checked(row_text, validator);
}

bool WorksheetRowParser::parse_plain(std::string_view row_text, ParsedWorksheet*& row, bool& bad_index) {
  return state_->parser.run_plain_row(row_text, row, bad_index);
}

bool WorksheetRowParser::past_last_column() const { return state_->parser.past_last_column(); }

bool WorksheetRowParser::scan_plain_row(std::string_view text, size_t tag_length, uint32_t max_columns,
                                        std::vector<Value>& values, PlainRow& row) const {
  using sheet_parse::cell_type_of;
  using sheet_parse::CellType;
  using sheet_parse::read_letters_digits;
  std::string_view r;
  // The tag runs through its first '>' only: a '>' in a value ends it early, and the row goes the general way.
  size_t tag_end = 4;  // past "<row"
  if (!read_plain_row_attributes(text.data(), tag_length, tag_end, r, row.has_r)) return false;
  if (text[tag_end] == '/' && tag_end + 2 != tag_length) return false;
  // The row's number as the parser takes it from its r; without r, the parser's own count starts at 1.
  uint32_t row_number = 1;
  if (row.has_r) row_number = parse_part_unsigned<uint32_t>(r).value_or(0);
  row.number = row.has_r ? row_number : 0;
  if (text[tag_length - 2] == '/') {
    row.length = tag_length;
    return true;
  }
  const SharedStringTable& strings = state_->strings;
  const size_t first = values.size();
  const auto give_up = [&] {
    values.resize(first);
    return false;
  };
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = tag_length;
  uint32_t cell_row = row_number;
  uint32_t row_col = 0;   // the previous cell's column, which a cell without r follows
  uint32_t last_col = 0;  // of the last cell with a value
  PlainCell cell;
  for (;;) {
    while (i < n && plain_cell_detail::is_tag_space(p[i])) ++i;
    if (n - i < 6) return give_up();  // the row runs on past the text
    if (p[i + 1] != 'c') {
      if (std::memcmp(p + i, "</row>", 6) != 0) return give_up();
      row.length = i + 6;
      return true;
    }
    uint32_t ref_row = 0;
    uint32_t ref_col = 0;
    const bool common = read_common_cell(text.substr(i), cell, ref_row, ref_col);
    if (!common && !read_plain_cell(text.substr(i), cell)) return give_up();
    i += cell.length;
    // Numbers (no t, or a t the parser reads as a number) and shared strings; anything else the
    // general road.
    const bool shared = cell.has_t() && cell.t.size() == 1 && cell.t[0] == 's';
    if (cell.has_t() && !shared) {
      const CellType type = cell_type_of(cell.t);
      if (type != CellType::Number && type != CellType::Inline) return give_up();
    }
    // The cell's place, as the parser finds it.
    uint32_t col = 0;
    bool referenced = false;
    if (cell.has_r()) {
      if (common || read_letters_digits(xml_chars::trim(cell.r), ref_row, ref_col)) {
        referenced = true;
        cell_row = ref_row;
        row_col = ref_col;
        // Any cell past the limit, even one without a value, is the general road's to judge.
        if (ref_col > max_columns) return give_up();
        // A cell off the grid is refused by the general road.
        if (ref_row == 0 || ref_row > kSheetLastRow || ref_col > kSheetLastColumn) return give_up();
        col = ref_col;
      }
    }
    if (!referenced) {
      if (row_col != std::numeric_limits<uint32_t>::max()) ++row_col;
      col = row_col;
      if (col > max_columns) return give_up();
      if (cell_row != 0 && (cell_row > kSheetLastRow || col > kSheetLastColumn)) return give_up();
    }
    const bool at_cell = cell_row != 0 && col != 0;
    if (cell.form != PlainCell::Form::Value) continue;
    row.styled = row.styled || cell.has_s();
    const std::string_view value_text = xml_chars::trim(cell.text);
    if (shared) {
      // A bad index fails the row: the general road reports it.
      const std::optional<uint64_t> index = parse_part_unsigned<uint64_t>(value_text);
      if (!index || *index >= strings.size()) return give_up();
      // Formatted runs are noted by the general road.
      if (strings.has_rich() && strings.rich(*index) != nullptr) return give_up();
      if (!at_cell) continue;
      if (col <= last_col || col > max_columns) return give_up();
      if (col != last_col + 1) values.resize(first + col - 1);
      values.push_back(strings.value(*index));
      last_col = col;
      continue;
    }
    if (!at_cell || cell.text.empty()) continue;
    // (A cell out of order gives the row up even when its text would give no value.)
    if (col <= last_col || col > max_columns) return give_up();
    if (col != last_col + 1) values.resize(first + col - 1);
    Value& number = values.emplace_back();
    if (!parse_part_plain_number(value_text, number)) {
      const std::optional<double> parsed = parse_part_float(value_text);
      if (!parsed) {
        values.resize(first + last_col);  // no value
        continue;
      }
      number = part_number_value(*parsed);
    }
    last_col = col;
  }
}

}  // namespace vorpane
