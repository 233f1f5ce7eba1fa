#include "writer/ods_writer.h"

#include "reader/ods_content.h"
#include "reader/package_archive.h"
#include "reader/xml/xml_part_text.h"
#include "types/address.h"
#include "types/error_code.h"
#include "types/number_format.h"
#include "types/shown_date.h"
#include "vm/workbook_ops/cell_writes.h"
#include "types/flat_map.h"
#include "types/work_meter.h"
#include "workbook/cell_grid.h"
#include "workbook/cell_styles.h"
#include "workbook/sheet_registry.h"
#include "workbook/unreadable_formulas.h"
#include "formula/formula_parser.h"
#include "formula/sheet_name_quote.h"
#include "types/unicode_case.h"
#include "writer/cancellable_output.h"
#include "writer/cell_order.h"
#include "writer/defined_names_chunk.h"
#include "writer/ods_formula_out.h"
#include "writer/temp_output.h"
#include "writer/xlsx_package.h"
#include "writer/zip_stream.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <vector>

namespace vorpane {
namespace {

constexpr std::string_view kManifest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
    "manifest:version=\"1.2\">\n"
    " <manifest:file-entry manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\" "
    "manifest:version=\"1.2\" manifest:full-path=\"/\"/>\n"
    " <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"content.xml\"/>\n"
    "</manifest:manifest>\n";

constexpr std::string_view kContentHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\">\n"
    "<office:body><office:spreadsheet>\n";
constexpr std::string_view kContentTail = "</office:spreadsheet></office:body>\n</office:document-content>\n";

constexpr std::string_view kEmptyCell = "<table:table-cell/>";
// Cells gathered or checked between two polls of the sink (an empty piece) before any text is made.
constexpr size_t kOdsPollCells = 65'536;
// The content text is handed on in pieces of about this size as it is built.
constexpr size_t kContentPieceBytes = 1 << 20;

// Room for any number text: a fixed-notation double has at most 309 digits before the point, or
// 324 zeros and 17 digits after it.
using NumberText = std::array<char, 400>;

std::string_view integer_text(NumberText& buf, int64_t v) {
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return {buf.data(), static_cast<size_t>(res.ptr - buf.data())};
}

// A number as ODS writes it: the shortest decimal text that reads back as the same double, in
// positional notation ("-0" for negative zero, no fraction for an integral value); the non-finite
// values in the forms a number of the format's type allows.
std::string_view ods_float_text(NumberText& buf, double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  return {buf.data(), static_cast<size_t>(res.ptr - buf.data())};
}

// The text of a cell as paragraphs: one per line, runs of spaces after the first and tabs as the
// elements that keep them (the format folds white space written as characters).
void append_cell_paragraphs(std::string& out, std::string_view text) {
  out += "<text:p>";
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      out += "</text:p><text:p>";
      ++i;
    } else if (c == '\t') {
      out += "<text:tab/>";
      ++i;
    } else if (c == ' ') {
      size_t run = i;
      while (run < text.size() && text[run] == ' ') ++run;
      // A space between other characters is written as one; the others, and every space that
      // begins or ends a line, as the element that keeps them.
      const bool edge = i == 0 || text[i - 1] == '\n' || text[i - 1] == '\t' || run == text.size() ||
                        text[run] == '\n' || text[run] == '\t';
      size_t kept = run - i;
      if (!edge) {
        out += ' ';
        --kept;
      }
      if (kept == 1) {
        out += "<text:s/>";
      } else if (kept > 1) {
        fmt::format_to(std::back_inserter(out), "<text:s text:c=\"{}\"/>", kept);
      }
      i = run;
    } else {
      size_t end = i;
      while (end < text.size() && text[end] != '\n' && text[end] != '\t' && text[end] != ' ') ++end;
      append_xml_text(out, text.substr(i, end - i), XmlTextKind::Element);
      i = end;
    }
  }
  out += "</text:p>";
}

// A cell's formula as written: its text (none for a cell without one) and, for an array formula,
// the block its values fill (0 rows for a plain formula).
struct OdsFormula {
  const std::string* text = nullptr;
  uint64_t matrix_rows = 0;
  uint64_t matrix_cols = 0;
};

// The start of a cell element with its formula, when it has one.
void open_cell(std::string& out, const OdsFormula& formula) {
  out += "<table:table-cell";
  if (formula.text != nullptr) {
    out += " table:formula=\"";
    append_xml_text(out, *formula.text, XmlTextKind::Attribute);
    out += '"';
    if (formula.matrix_rows > 0) {
      fmt::format_to(std::back_inserter(out),
                     " table:number-matrix-columns-spanned=\"{}\" table:number-matrix-rows-spanned=\"{}\"",
                     formula.matrix_cols, formula.matrix_rows);
    }
  }
}

void append_number_cell(std::string& out, std::string_view number, const OdsFormula& formula) {
  open_cell(out, formula);
  fmt::format_to(std::back_inserter(out),
                 " office:value-type=\"float\" office:value=\"{0}\"><text:p>{0}</text:p></table:table-cell>", number);
}

void append_string_cell(std::string& out, std::string_view text, const OdsFormula& formula) {
  open_cell(out, formula);
  out += " office:value-type=\"string\">";
  append_cell_paragraphs(out, text);
  out += "</table:table-cell>";
}

// A number shown through a date or time format (`kind`) as a date or time cell, as shown_date reads
// it. False, nothing written, for a number no calendar date stands for.
bool append_date_cell(std::string& out, double x, DateFormatKind kind, bool date1904, const OdsFormula& formula) {
  const std::optional<ShownDate> shown = shown_date(x, kind, date1904);
  if (!shown) return false;
  std::string seconds = fmt::format("{:02}", shown->second);
  if (shown->microsecond != 0) {
    std::string digits = fmt::format("{:06}", shown->microsecond);
    digits.erase(digits.find_last_not_of('0') + 1);
    seconds += '.' + digits;
  }
  open_cell(out, formula);
  if (shown->form == ShownDate::Form::Time) {
    fmt::format_to(std::back_inserter(out),
                   " office:value-type=\"time\" office:time-value=\"PT{:02}H{:02}M{}S\">"
                   "<text:p>{:02}:{:02}:{}</text:p></table:table-cell>",
                   shown->hour, shown->minute, seconds, shown->hour, shown->minute, seconds);
    return true;
  }
  const CalendarDate& d = shown->date;
  std::string text = fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
  if (shown->form == ShownDate::Form::DateTime) {
    text += fmt::format("T{:02}:{:02}:{}", shown->hour, shown->minute, seconds);
  }
  fmt::format_to(std::back_inserter(out),
                 " office:value-type=\"date\" office:date-value=\"{0}\"><text:p>{0}</text:p></table:table-cell>", text);
  return true;
}

// The cell element of a value, with the cell's formula in the format's form when it has one; false
// (nothing written) for a plain cell of a kind written as an empty cell. A number or a Date through
// a date or time format (`date_kind`) as a date or time cell.
bool append_value_cell(std::string& out, const Value& v, const OdsFormula& formula,
                       DateFormatKind date_kind = DateFormatKind::None, bool date1904 = false) {
  if (date_kind != DateFormatKind::None) {
    // A Date counts in the 1900 system whatever the workbook's.
    if (v.is(ValueTag::Date) &&
        append_date_cell(out, static_cast<double>(v.as_date()), date_kind, false, formula)) {
      return true;
    }
    if (v.is(ValueTag::Integer) || v.is(ValueTag::Float)) {
      const double x = v.is(ValueTag::Integer) ? static_cast<double>(v.as_integer()) : v.as_float();
      if (append_date_cell(out, x, date_kind, date1904, formula)) return true;
    }
  }
  NumberText buf;
  switch (v.tag()) {
    case ValueTag::Integer:
      append_number_cell(out, integer_text(buf, v.as_integer()), formula);
      return true;
    case ValueTag::Float:
      append_number_cell(out, ods_float_text(buf, v.as_float()), formula);
      return true;
    case ValueTag::Date:
      append_number_cell(out, integer_text(buf, v.as_date()), formula);
      return true;
    case ValueTag::Str:
      append_string_cell(out, v.as_str(), formula);
      return true;
    case ValueTag::Boolean:
      open_cell(out, formula);
      out += v.as_boolean() ? " office:value-type=\"boolean\" office:boolean-value=\"true\">"
                              "<text:p>TRUE</text:p></table:table-cell>"
                            : " office:value-type=\"boolean\" office:boolean-value=\"false\">"
                              "<text:p>FALSE</text:p></table:table-cell>";
      return true;
    case ValueTag::Error:
      append_string_cell(out, error_code_text(v.as_error()), formula);
      return true;
    default:
      // A formula not calculated yet is written without a value.
      if (formula.text == nullptr) return false;
      open_cell(out, formula);
      out += "/>";
      return true;
  }
}

// Positions without a value: one empty cell, or one cell element repeated.
void append_empty_run(std::string& out, uint64_t count) {
  if (count == 1) {
    out += kEmptyCell;
  } else if (count > 1) {
    fmt::format_to(std::back_inserter(out), "<table:table-cell table:number-columns-repeated=\"{}\"/>", count);
  }
}

// A stored cell with its formula in the format's form (empty when it has none, or one that does
// not parse: such a cell is written with its value alone).
struct OdsCell {
  uint32_t row = 0;
  uint32_t col = 0;
  const Value* value = nullptr;
  std::string formula;
  uint64_t matrix_rows = 0;  // of an array formula's block
  uint64_t matrix_cols = 0;
  DateFormatKind date_kind = DateFormatKind::None;  // what the cell's number format shows
};

// Whether a load reads the cell back from the element written for it: it has a formula, or a value
// other than an empty text (an empty paragraph, which reads as no value).
bool ods_cell_reads_back(const OdsCell& cell) {
  if (!cell.formula.empty()) return true;
  const Value* shown = written_cell_value(*cell.value);
  if (shown == nullptr) return false;
  if (shown->is_str()) return !shown->as_str().empty();
  return shown->is(ValueTag::Integer) || shown->is(ValueTag::Float) || shown->is(ValueTag::Date) ||
         shown->is(ValueTag::Boolean) || shown->is(ValueTag::Error);
}

bool append_ods_cell(std::string& out, const OdsCell& cell, bool date1904) {
  const Value* shown = written_cell_value(*cell.value);
  static const Value kNone;
  const OdsFormula formula{cell.formula.empty() ? nullptr : &cell.formula, cell.matrix_rows, cell.matrix_cols};
  return append_value_cell(out, shown != nullptr ? *shown : kNone, formula, cell.date_kind, date1904);
}

// The content text as it is built, handed to a sink whenever it has grown past a piece.
class ContentPieces {
 public:
  explicit ContentPieces(const OdsContentSink& sink) : sink_(sink) { text.reserve(kContentPieceBytes + 4096); }
  std::string text;
  // After a row: hands the text on once it is large enough.
  Result<void> row_done() { return text.size() < kContentPieceBytes ? Result<void>() : hand_on(); }
  Result<void> hand_on() {
    Result<void> taken = sink_(text);
    text.clear();
    return taken;
  }

 private:
  const OdsContentSink& sink_;
};

Result<void> append_dense_rows(ContentPieces& pieces, std::span<const OdsCell> cells, uint32_t rows, uint32_t cols,
                               bool date1904) {
  std::string& out = pieces.text;
  size_t next = 0;
  for (uint32_t r = 1; r <= rows; ++r) {
    out += "<table:table-row>";
    for (uint32_t c = 1; c <= cols; ++c) {
      if (next < cells.size() && cells[next].row == r && cells[next].col == c) {
        if (!append_ods_cell(out, cells[next], date1904)) out += kEmptyCell;
        ++next;
      } else {
        out += kEmptyCell;
      }
    }
    out += "</table:table-row>\n";
    if (auto ok = pieces.row_done(); !ok) return ok;
  }
  return {};
}

Result<void> append_repeated_rows(ContentPieces& pieces, std::span<const OdsCell> cells, uint32_t cols,
                                  bool date1904) {
  std::string& out = pieces.text;
  uint32_t previous_row = 0;
  size_t i = 0;
  while (i < cells.size()) {
    const uint32_t row = cells[i].row;
    const uint32_t gap = row - previous_row - 1;
    if (gap == 1) {
      out += "<table:table-row>";
      append_empty_run(out, cols);
      out += "</table:table-row>\n";
    } else if (gap > 1) {
      fmt::format_to(std::back_inserter(out), "<table:table-row table:number-rows-repeated=\"{}\">", gap);
      append_empty_run(out, cols);
      out += "</table:table-row>\n";
    }
    out += "<table:table-row>";
    uint64_t pending = 0;  // positions without a value not yet written
    uint32_t col = 0;      // last position accounted for
    for (; i < cells.size() && cells[i].row == row; ++i) {
      pending += cells[i].col - col - 1;
      col = cells[i].col;
      const size_t mark = out.size();
      // The run before a value goes first; written now and taken back when the cell has no value.
      append_empty_run(out, pending);
      if (append_ods_cell(out, cells[i], date1904)) {
        pending = 0;
      } else {
        out.resize(mark);
        ++pending;
      }
    }
    append_empty_run(out, pending + (cols - col));
    out += "</table:table-row>\n";
    previous_row = row;
    if (auto ok = pieces.row_done(); !ok) return ok;
  }
  return {};
}

Result<void> check_sheet_texts(const WorkbookState& wb, const SheetKey& key, std::span<const OdsCell> cells,
                               const OdsContentSink& sink) {
  for (const OdsCell& cell : cells) {
    if (cell.row == 0 || cell.col == 0 || cell.row > kMaxSheetRows || cell.col > kMaxSheetCols) {
      return fail(msg_cell_outside_grid(key, cell.row, cell.col));
    }
  }
  for (size_t i = 0; i < cells.size(); ++i) {
    // A sheet of many cells is checked between polls of the sink, before its text is made.
    if (i % kOdsPollCells == kOdsPollCells - 1) {
      if (auto ok = sink(std::string_view()); !ok) return ok;
    }
    const OdsCell& cell = cells[i];
    const Value* shown = written_cell_value(*cell.value);
    for (std::string_view text : {shown != nullptr && shown->is_str() ? std::string_view(shown->as_str()) : std::string_view(),
                                  std::string_view(cell.formula)}) {
      const auto c = first_unwritable_xml_char(text);
      if (!c) continue;
      const std::string place =
          fmt::format("cell {}!{}", sheet_display_name(wb, key), cell_a1_text(cell.row, cell.col));
      return fail(msg_unwritable_xml_char(place, *c));
    }
  }
  return {};
}

// The sheet's cells in row order, each with its formula in the format's form. Read from the cell
// blocks in their order (no sort), with the sink polled every kOdsPollCells cells.
// `leave_formula_values`: the formula cells are written without their values.
Result<std::vector<OdsCell>> ods_cells(const WorkbookState& wb, const SheetKey& key, const OdsContentSink& sink,
                                       bool leave_formula_values) {
  static const Value kNoFormulaValue;
  const SheetCells& sheet = wb.sheets.find(key)->second;
  // The array formulas, written as matrix formulas over their blocks: a spilled dynamic array and an
  // array formula over a fixed block alike, since the format knows no spilling.
  FlatMap<uint64_t, SpillRect> matrices;
  for (const auto* records : {&wb.formula.spill_anchors, &wb.formula.array_formulas}) {
    const auto found = records->find(key);
    if (found == records->end() || !found->second) continue;
    for (const auto& [anchor, rect] : *found->second) {
      if (rect.rows == 0 || rect.cols == 0) continue;
      const FormulaArrayKind kind = sheet.formula_array_kind(rect.anchor_row, rect.anchor_col);
      if (kind == (records == &wb.formula.spill_anchors ? FormulaArrayKind::Spills : FormulaArrayKind::ArrayBlock)) {
        matrices.insert_or_assign(anchor, rect);
      }
    }
  }
  std::vector<OdsCell> cells;
  cells.reserve(sheet.size());
  const bool formulas = sheet.formula_count() > 0;
  // A cell without a format of its own shows its row's or column's.
  const SheetNumberFormats number_formats(wb, key);
  const SheetNumberFormats* formats = number_formats.empty() ? nullptr : &number_formats;
  // A sheet has a few codes: the last one met is asked again first.
  std::string_view last_code;
  DateFormatKind last_kind = DateFormatKind::None;
  Result<void> polled;
  const bool walked = for_each_cell_in_block_row_order(sheet, [&](uint32_t row, uint32_t col, const Value& value,
                                                                  const Value*) {
    OdsCell out{row, col, &value, {}};
    if (formats != nullptr && (value.is(ValueTag::Integer) || value.is(ValueTag::Float) || value.is(ValueTag::Date))) {
      if (const std::string* code = formats->find(row, col)) {
        if (*code != last_code) {
          last_code = *code;
          last_kind = worksheet_code_date_kind(last_code);
        }
        out.date_kind = last_kind;
      }
    }
    if (formulas) {
      if (const std::optional<std::string_view> text = sheet.formula_at(row, col)) {
        out.formula = ods_cell_formula_text(*text);
        // Without a value the program opening the file computes the formula.
        if (leave_formula_values && !out.formula.empty()) out.value = &kNoFormulaValue;
        if (!matrices.empty() && !out.formula.empty()) {
          if (const auto m = matrices.find(cell_grid::cell_key(row, col)); m != matrices.end()) {
            out.matrix_rows = m->second.rows;
            out.matrix_cols = m->second.cols;
          }
        }
      }
    }
    cells.push_back(std::move(out));
    if (cells.size() % kOdsPollCells == 0) polled = sink(std::string_view());
    return polled.has_value();
  });
  if (!walked) return fail(std::move(polled.error()));
  return cells;
}

// The sheets in tab order; a sheet the order does not list (none should) follows in key order.
std::vector<const SheetKey*> sheets_in_tab_order(const WorkbookState& wb) {
  std::vector<const SheetKey*> keys;
  keys.reserve(wb.sheets.size());
  SheetKeySet listed;
  for (const SheetKey& key : wb.sheet_order) {
    if (wb.sheets.contains(key) && listed.insert(key).second) keys.push_back(&key);
  }
  std::vector<const SheetKey*> rest;
  for (const auto& [key, cells] : wb.sheets) {
    if (!listed.contains(key)) rest.push_back(&key);
  }
  std::sort(rest.begin(), rest.end(), [](const SheetKey* a, const SheetKey* b) { return *a < *b; });
  keys.insert(keys.end(), rest.begin(), rest.end());
  return keys;
}

// The areas of a print area, "Data!$A$1:$C$9,Data!$E$1:$F$9", as the format's print ranges, one
// address per area separated by spaces; none when an area is not a reference with its sheet.
std::optional<std::string> ods_print_ranges(std::string_view formula) {
  std::string out;
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i <= formula.size(); ++i) {
    if (i < formula.size() && formula[i] == '\'') quoted = !quoted;
    if (i < formula.size() && (quoted || formula[i] != ',')) continue;
    const std::optional<std::string> address = ods_range_address(formula.substr(start, i - start));
    if (!address) return std::nullopt;
    if (!out.empty()) out += ' ';
    out += *address;
    start = i + 1;
  }
  return out;
}

void append_named_item(std::string& out, std::string_view element, std::string_view name, std::string_view base,
                       std::string_view value_attribute, std::string_view value) {
  out += "<table:";
  out += element;
  out += " table:name=\"";
  append_xml_text(out, name, XmlTextKind::Attribute);
  out += "\" table:base-cell-address=\"";
  append_xml_text(out, base, XmlTextKind::Attribute);
  out += "\" table:";
  out += value_attribute;
  out += "=\"";
  append_xml_text(out, value, XmlTextKind::Attribute);
  out += "\"/>";
}

void append_named_expressions(std::string& out, std::string_view items) {
  if (items.empty()) return;
  out += "<table:named-expressions>";
  out += items;
  out += "</table:named-expressions>\n";
}

}  // namespace

std::string msg_ods_name_unwritable(std::string_view name, std::string_view formula) {
  return fmt::format("cannot save as .ods: the defined name '{}' ({}) has no form in an .ods file; delete it or "
                     "save as .xlsx", name, formula);
}

Result<OdsDefinedNames> ods_defined_names(const WorkbookState& wb, std::span<const DefinedNameEntry> names) {
  OdsDefinedNames out;
  std::string document;
  PerSheet<std::string> tables;
  for (const DefinedNameEntry& entry : names) {
    const SheetKey* scope = nullptr;
    if (entry.local_sheet_id) {
      if (*entry.local_sheet_id >= wb.sheet_order.size()) continue;
      scope = &wb.sheet_order[static_cast<size_t>(*entry.local_sheet_id)];
    }
    const std::string formula(formula_body(entry.formula));
    const std::string shown_name =
        scope == nullptr ? entry.name : quote_sheet_name(sheet_display_name(wb, *scope)) + "!" + entry.name;
    const std::string folded = unicode_to_lower(entry.name);
    if (folded == "_xlnm._filterdatabase") continue;
    if (folded == "_xlnm.print_area" && scope != nullptr) {
      std::optional<std::string> ranges = ods_print_ranges(formula);
      if (!ranges) return fail(msg_ods_name_unwritable(shown_name, formula));
      out.print_ranges.insert_or_assign(*scope, std::move(*ranges));
      continue;
    }
    if (folded.starts_with("_xlnm.")) return fail(msg_ods_name_unwritable(shown_name, formula));
    // Relative parts of a name are relative to A1 of its sheet (the first sheet for a
    // workbook-level name), as the names of an .xlsx file are.
    const SheetKey* base_sheet = scope != nullptr ? scope : (wb.sheet_order.empty() ? nullptr : &wb.sheet_order.front());
    const std::string base =
        base_sheet == nullptr ? std::string("$Sheet1.$A$1")
                              : "$" + quote_sheet_name(sheet_display_name(wb, *base_sheet)) + ".$A$1";
    std::string& items = scope == nullptr ? document : tables[*scope];
    if (const std::optional<std::string> address = ods_range_address(formula)) {
      append_named_item(items, "named-range", entry.name, base, "cell-range-address", *address);
    } else if (const std::optional<std::string> expression = ods_formula_text(formula)) {
      append_named_item(items, "named-expression", entry.name, base, "expression", *expression);
    } else {
      return fail(msg_ods_name_unwritable(shown_name, formula));
    }
  }
  append_named_expressions(out.document, document);
  for (const auto& [key, items] : tables) append_named_expressions(out.tables[key], items);
  return out;
}

Result<void> write_ods_content(const WorkbookState& wb, const OdsContentSink& sink, bool date1904) {
  return write_ods_content(wb, sink, OdsDefinedNames{}, date1904);
}

Result<void> write_ods_content(const WorkbookState& wb, const OdsContentSink& sink, const OdsDefinedNames& names,
                               bool date1904, uint64_t max_cells_per_sheet) {
  ContentPieces pieces(sink);
  // All the sheets share the one content part, whose load bounds the cells of them all.
  const uint64_t max_cells = ods_workbook_max_cells(max_cells_per_sheet);
  uint64_t workbook_cells = 0;
  std::string& out = pieces.text;
  out += kContentHead;
  // The format has no flag asking for a full calculation on open, but a program computes a formula
  // whose cell holds no value. While the workbook holds a formula outside the formula language, whose
  // value here is #NAME? (or the file's, left uncomputed), every formula cell is written so: the
  // formulas reading it are computed again too.
  const bool recalculate_on_open = workbook_holds_unreadable_formula(wb);
  for (const SheetKey* key : sheets_in_tab_order(wb)) {
    const std::string name = sheet_display_name(wb, *key);
    if (const auto c = first_unwritable_xml_char(name)) {
      const auto position = sheet_position(wb, *key);
      const std::string place = position ? fmt::format("the name of sheet {}", *position)
                                         : fmt::format("the name of sheet '{}'", *key);
      return fail(msg_unwritable_xml_char(place, *c));
    }
    Result<std::vector<OdsCell>> gathered = ods_cells(wb, *key, sink, recalculate_on_open);
    if (!gathered) return fail(std::move(gathered.error()));
    const std::vector<OdsCell>& cells = *gathered;
    if (auto ok = check_sheet_texts(wb, *key, cells, sink); !ok) return fail(ok.error());
    workbook_cells += static_cast<uint64_t>(std::count_if(cells.begin(), cells.end(), ods_cell_reads_back));
    if (workbook_cells > max_cells) {
      return fail(msg_ods_too_many_cells_to_save(workbook_cells, max_cells, max_cells_per_sheet));
    }

    out += "<table:table table:name=\"";
    append_xml_text(out, name, XmlTextKind::Attribute);
    out += '"';
    if (const std::string* ranges = find_in(names.print_ranges, *key)) {
      out += " table:print-ranges=\"";
      append_xml_text(out, *ranges, XmlTextKind::Attribute);
      out += '"';
    }
    out += ">\n";
    if (!cells.empty()) {
      const uint32_t rows = cells.back().row;
      uint32_t cols = 0;
      for (const OdsCell& cell : cells) cols = std::max(cols, cell.col);
      const Result<void> rows_written = uint64_t{rows} * cols <= kOdsDenseTablePositions
                                            ? append_dense_rows(pieces, cells, rows, cols, date1904)
                                            : append_repeated_rows(pieces, cells, cols, date1904);
      if (!rows_written) return rows_written;
    }
    if (const std::string* own = find_in(names.tables, *key)) out += *own;
    out += "</table:table>\n";
    // Every sheet ends a piece, so that the sink sees each sheet boundary go by.
    if (auto ok = pieces.hand_on(); !ok) return ok;
  }
  out += names.document;
  out += kContentTail;
  return pieces.hand_on();
}

Result<std::string> ods_content_xml(const WorkbookState& wb, bool date1904) {
  std::string content;
  const OdsContentSink gather = [&content](std::string_view piece) -> Result<void> {
    content += piece;
    return {};
  };
  if (auto ok = write_ods_content(wb, gather, date1904); !ok) return fail(ok.error());
  return content;
}

std::string msg_ods_content_too_large(uint64_t maximum, uint64_t max_cells_per_sheet) {
  return fmt::format("the .ods content would hold more than {} bytes, the most a load reads of it under "
                     "max_cells_per_sheet={}: nothing was saved (an .xlsx keeps each sheet in a part of its own)",
                     maximum, max_cells_per_sheet);
}

std::string msg_ods_too_many_cells_to_save(uint64_t cells, uint64_t maximum, uint64_t max_cells_per_sheet) {
  return fmt::format("the .ods would hold {} cells, more than the {} a load reads of one file under "
                     "max_cells_per_sheet={}: nothing was saved (an .xlsx keeps each sheet in a part of its own)",
                     cells, maximum, max_cells_per_sheet);
}

Result<void> write_ods_package(const VmState& state, std::string_view path, const CancellationHandle& cancel) {
  auto cancelled = [&cancel] { return cancel != nullptr && cancel->is_cancelled(); };
  if (cancelled()) return fail(kMsgSaveCanceled);
  Result<std::vector<DefinedNameEntry>> saved = saved_defined_names(state);
  if (!saved) return fail(std::move(saved.error()));
  Result<OdsDefinedNames> names = ods_defined_names(state.workbook, *saved);
  if (!names) return fail(std::move(names.error()));
  Result<TempOutput> temp = create_temp_output(path);
  if (!temp) return fail(temp.error());
  // From here every failure drops the temporary file, which deletes it: the target is untouched.
  // The content is deflated into the file as it is built, and the flag is looked at between its
  // pieces, so a cancel stops the save within a piece's work.
  auto io = [](Result<void> done) -> Result<void> {
    if (!done) return fail(fmt::format("cannot write temporary output: {}", done.error()));
    return done;
  };
  Result<void> written = [&]() -> Result<void> {
    ZipStreamWriter zip(*temp);
    if (auto ok = io(zip.add_entry("mimetype", kOdsMediaType, /*stored=*/true)); !ok) return ok;
    if (auto ok = io(zip.begin_entry("META-INF/manifest.xml")); !ok) return ok;
    if (auto ok = io(zip.write(kManifest)); !ok) return ok;
    if (auto ok = io(zip.begin_entry("content.xml")); !ok) return ok;
    uint64_t content_bytes = 0;
    // The cell budget the workbook was loaded under: the saved file loads back under it.
    const uint64_t max_cells_per_sheet = state.flags.max_cells_per_sheet;
    const uint64_t content_max = ods_content_max_bytes(max_cells_per_sheet);
    const OdsContentSink into_zip = [&](std::string_view piece) -> Result<void> {
      // Every sheet shares the one content part: past what a load under that budget reads of it the
      // file would not load back, so the save stops instead.
      content_bytes += piece.size();
      if (content_bytes > content_max) return fail(msg_ods_content_too_large(content_max, max_cells_per_sheet));
      if (cancelled()) return fail(kMsgSaveCanceled);
      // A save inside a call with a deadline (run_and_save) is work that deadline covers.
      if (work_must_stop(piece.size())) return fail(work_stop_message());
      return io(zip.write(piece));
    };
    if (auto ok = write_ods_content(state.workbook, into_zip, *names, state.flags.workbook_date1904,
                                    max_cells_per_sheet);
        !ok) {
      return ok;
    }
    if (auto ok = io(zip.finish()); !ok) return ok;
    if (auto ok = io(temp->sync()); !ok) return ok;
    return io(temp->close());
  }();
  if (!written) return written;
  if (cancelled()) return fail(kMsgSaveCanceledBeforePublish);
  return publish_output_file(path, temp->release());
}

}  // namespace vorpane
