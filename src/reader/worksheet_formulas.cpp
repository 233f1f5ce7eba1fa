// The worksheet parser's formulas: a cell's own formula, the groups of shared formulas (their masters,
// their followers and the blocks written back), array formulas and what-if data tables.
#include "reader/worksheet_parser.h"

#include "reader/formula_prefixes.h"
#include "reader/shared_formula.h"
#include "reader/xml/xml_chars.h"
#include "types/stack_guard.h"

#include <algorithm>

namespace vorpane::sheet_parse {
namespace {

// The attribute text of a tag, each attribute as written: name="raw value".
std::string attributes_text(std::span<const XmlAttribute> attributes) {
  std::string out;
  for (const XmlAttribute& a : attributes) {
    if (!out.empty()) out += ' ';
    out.append(a.name).append("=\"");
    // A value quoted with apostrophes may hold a quotation mark.
    for (const char c : a.raw_value) {
      if (c == '"') {
        out += "&quot;";
      } else {
        out += c;
      }
    }
    out += '"';
  }
  return out;
}

}  // namespace

// The shared-formula group of an f element: its si when its t is "shared".
std::optional<uint64_t> WorksheetParser::shared_group(const XmlEvent& event) {
  const XmlAttribute* t = attribute(event.attributes, "t");
  if (t == nullptr || t->value().view() != "shared") return std::nullopt;
  return unsigned_attribute<uint64_t>(event.attributes, "si");
}

// The block of an f element written as an array formula: its ref, when its t is "array" and the
// block starts at the formula's own cell.
std::optional<CellRect> WorksheetParser::array_block(const XmlEvent& event) const {
  const XmlAttribute* t = attribute(event.attributes, "t");
  if (t == nullptr || t->value().view() != "array") return std::nullopt;
  const XmlAttribute* ref = attribute(event.attributes, "ref");
  if (ref == nullptr) return std::nullopt;
  // A one-cell formula's ref names its cell alone.
  // Held: a ref written with a character reference is decoded into this object, which the view reads.
  const XmlUnescaped ref_text = ref->value();
  const std::string_view text = ref_text.view();
  std::optional<CellRect> block = parse_ref_range(text);
  if (!block && text.find(':') == std::string_view::npos) {
    if (const std::optional<CellAddress> cell = parse_cell_reference(text)) {
      block = CellRect{cell->row, cell->col, cell->row, cell->col};
    }
  }
  if (!block || block->first_row != row_ || block->first_col != col_) return std::nullopt;
  // A block that leaves the sheet, or that is larger than a whole column, is no block a program
  // saved: its formula is read as a plain one rather than filling billions of cells.
  if (block->last_row < block->first_row || block->last_col < block->first_col ||
      block->last_row > kSheetLastRow || block->last_col > kSheetLastColumn) {
    return std::nullopt;
  }
  const uint64_t cells = (uint64_t{block->last_row} - block->first_row + 1) * (uint64_t{block->last_col} - block->first_col + 1);
  if (cells > kMaxArrayFormulaCells) return std::nullopt;
  return block;
}

void WorksheetParser::on_formula_start(const XmlEvent& event) {
  formula_.clear();
  in_f_ = true;
  formula_group_ = shared_group(event);
  formula_block_.reset();
  if (formula_group_) {
    const XmlAttribute* ref = attribute(event.attributes, "ref");
    if (ref != nullptr) formula_block_ = ref_block(ref->value().view());
  }
  array_block_ = array_block(event);
  in_data_table_ = note_data_table(event);
}

// A self-closing f holds no text; in a shared group it marks a follower.
void WorksheetParser::on_formula_empty(const XmlEvent& event) {
  if (!at_cell()) return;
  note_data_table(event);
  if (std::optional<uint64_t> group = shared_group(event)) followers_.push_back({row_, col_, *group});
}

void WorksheetParser::on_formula_end() {
  if (in_f_ && at_cell() && in_data_table_) {
    // A data table's formula element is no formula of the cell: whatever it holds goes back with it.
    sheet_.data_tables.back().text = formula_;
  } else if (in_f_ && at_cell()) {
    if (!formula_.empty()) {
      if (may_hold_formula_prefix(formula_)) formula_ = strip_formula_prefixes(formula_);
      sheet_.formulas.put(row_, col_, formula_);
      if (array_block_) sheet_.array_formulas.push_back(ArrayFormulaBlock{row_, col_, *array_block_, cell_metadata_});
      if (formula_group_ && !masters_.contains(*formula_group_)) {
        masters_.emplace(*formula_group_, SharedFormulaMaster{row_, col_, formula_, formula_block_});
      }
    } else if (formula_group_) {
      followers_.push_back({row_, col_, *formula_group_});
    }
  }
  in_f_ = false;
  in_data_table_ = false;
  formula_group_.reset();
  array_block_.reset();
}

// The block a ref attribute names; a block of one cell may be written as a single reference.
std::optional<CellRect> WorksheetParser::ref_block(std::string_view text) {
  std::optional<CellRect> rect = parse_ref_range(text);
  if (!rect) {
    CellAddress at;
    if (read_letters_digits(xml_chars::trim(text), at.row, at.col)) rect = CellRect{at.row, at.col, at.row, at.col};
  }
  return rect;
}

// The formula element of a what-if data table, on the first cell of its range: kept with its
// attributes, while its cells keep the values they hold. True when it was kept.
bool WorksheetParser::note_data_table(const XmlEvent& event) {
  const XmlAttribute* t = attribute(event.attributes, "t");
  if (t == nullptr || t->value().view() != "dataTable" || !at_cell()) return false;
  const XmlAttribute* ref = attribute(event.attributes, "ref");
  const std::optional<CellRect> rect = ref != nullptr ? ref_block(ref->value().view()) : std::nullopt;
  if (!rect) return false;
  sheet_.data_tables.push_back(DataTableRecord{*rect, attributes_text(event.attributes), {}});
  return true;
}

// Gives every follower of a shared formula the master's formula moved by its offset. A group whose
// master is missing or does not parse leaves its followers with their cached values only; a
// master whose parse ran out of stack fails the part, since the text may well be good.
Result<void> WorksheetParser::resolve_shared_formulas() {
  if (followers_.empty()) return {};
  FlatMap<uint64_t, std::optional<SharedFormulaTemplate>> templates;
  bool added = false;
  for (const SharedFormulaFollower& follower : followers_) {
    auto master = masters_.find(follower.group);
    if (master == masters_.end()) continue;
    if (follower.row == master->second.row && follower.col == master->second.col) continue;
    if (sheet_.formulas.find(follower.row, follower.col) != nullptr) continue;
    auto [slot, inserted] = templates.try_emplace(follower.group);
    if (inserted) {
      const uint64_t stack_low_before = native_stack_low_count();
      Result<SharedFormulaTemplate> built = SharedFormulaTemplate::build(master->second.text);
      if (!built && native_stack_low_count() != stack_low_before) return fail(std::move(built.error()));
      if (built) slot->second.emplace(std::move(*built));
    }
    if (!slot->second) continue;
    sheet_.formulas.put(follower.row, follower.col,
                        slot->second->shifted(int64_t{follower.row} - master->second.row,
                                              int64_t{follower.col} - master->second.col));
    added = true;
  }
  if (added) sheet_.formulas.finish();
  // The groups whose followers were filled in, for the save to write back as they came; a block
  // that does not start at its master is no block a program wrote.
  for (const auto& [group, slot] : templates) {
    const auto master = masters_.find(group);
    if (!slot || master == masters_.end() || !master->second.ref) continue;
    const CellRect& ref = *master->second.ref;
    if (ref.first_row != master->second.row || ref.first_col != master->second.col) continue;
    sheet_.shared_formulas.push_back(SharedFormulaRecord{ref, group, master->second.text});
  }
  std::sort(sheet_.shared_formulas.begin(), sheet_.shared_formulas.end(),
            [](const SharedFormulaRecord& a, const SharedFormulaRecord& b) { return a.group < b.group; });
  return {};
}

}  // namespace vorpane::sheet_parse
