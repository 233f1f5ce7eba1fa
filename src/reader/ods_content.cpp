#include "reader/ods_content.h"

#include "reader/part_numbers.h"
#include "reader/xml/xml_tokenizer.h"
#include "types/unicode_case.h"

#include <algorithm>
#include <string>
#include <utility>

namespace vorpane {
namespace {

constexpr uint64_t kLastRow = kSheetLastRow;
constexpr uint64_t kLastColumn = kSheetLastColumn;

// The first attribute with that local name, whatever its prefix.
const XmlAttribute* local_attribute(std::span<const XmlAttribute> attributes, std::string_view local) {
  for (const XmlAttribute& a : attributes) {
    if (xml_local_name(a.name) == local) return &a;
  }
  return nullptr;
}

std::string local_text(std::span<const XmlAttribute> attributes, std::string_view local) {
  const XmlAttribute* a = local_attribute(attributes, local);
  return a == nullptr ? std::string() : a->value().str();
}

// Repeat and span counts: unsigned 32-bit decimal; absent, malformed, too large or 0 count as 1.
uint64_t count_attribute(std::span<const XmlAttribute> attributes, std::string_view local) {
  const XmlAttribute* a = local_attribute(attributes, local);
  if (a == nullptr) return 1;
  const std::optional<uint32_t> n = parse_part_unsigned<uint32_t>(a->value().view());
  return n && *n > 0 ? *n : 1;
}

// The value a finished cell stores, or none.
std::optional<Value> ods_cell_value(std::string_view type, std::string_view value, std::string_view boolean,
                                    std::string&& text) {
  if (type == "float" || type == "currency" || type == "percentage") {
    const std::optional<double> number = parse_part_float(value);
    if (!number) return std::nullopt;
    return part_number_value(*number);
  }
  if (type == "string") {
    if (text.empty()) return std::nullopt;
    return Value::str(text);
  }
  if (type == "boolean") return Value::boolean(boolean == "true");
  return std::nullopt;
}

class OdsReader {
 public:
  Result<std::vector<LoadedSheet>> run(std::string_view text) {
    XmlPullReader reader(text);
    while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
      if (Result<void> handled = on_event(*event); !handled) return fail(std::move(handled.error()));
    }
    // A cell still open is dropped; the cells of the row already finished are stored.
    pending_.reset();
    if (Result<void> flushed = flush_row(); !flushed) return fail(std::move(flushed.error()));
    for (LoadedSheet& sheet : sheets_) sheet.cells.finish();
    return std::move(sheets_);
  }

 private:
  struct PendingCell {
    std::string type;
    std::string value;
    std::string boolean;
    uint64_t col = 0;
    uint64_t repeat = 1;
  };

  Result<void> on_event(const XmlEvent& event) {
    if (event.kind == XmlEventKind::Text) {
      if (in_table_ && in_paragraph_ && pending_ && annotation_depth_ == 0) text_ += event.text().view();
      return {};
    }
    const std::string_view local = xml_local_name(event.name);
    const bool opens = event.kind == XmlEventKind::Start || event.kind == XmlEventKind::Empty;
    if (local == "table") {
      if (opens) return open_table(event.attributes);
      return close_table();
    }
    if (!in_table_) return {};
    if (local == "table-row" && opens) return open_row(event.attributes);
    if (local == "table-cell" || local == "covered-table-cell") {
      if (opens) return open_cell(event, local == "table-cell");
      if (event.kind == XmlEventKind::End && pending_) commit_cell();
      in_paragraph_ = false;
      return {};
    }
    // An annotation (a comment on the cell) holds paragraphs of its own that are not the cell's text.
    if (local == "annotation" && pending_) {
      if (event.kind == XmlEventKind::Start) ++annotation_depth_;
      if (event.kind == XmlEventKind::End && annotation_depth_ > 0) --annotation_depth_;
      return {};
    }
    if (local == "p") {
      if (event.kind == XmlEventKind::Start) in_paragraph_ = true;
      if (event.kind == XmlEventKind::End) in_paragraph_ = false;
    }
    return {};
  }

  Result<void> open_table(std::span<const XmlAttribute> attributes) {
    if (Result<void> flushed = flush_row(); !flushed) return flushed;
    pending_.reset();
    LoadedSheet sheet;
    const XmlAttribute* name = local_attribute(attributes, "name");
    sheet.name = name == nullptr ? std::string("sheet1") : unicode_to_lower(name->value().view());
    sheets_.push_back(std::move(sheet));
    stored_ = 0;
    in_table_ = true;
    row_ = 0;
    row_repeat_ = 1;
    next_col_ = 1;
    return {};
  }

  Result<void> close_table() {
    if (Result<void> flushed = flush_row(); !flushed) return flushed;
    pending_.reset();
    in_table_ = false;
    return {};
  }

  Result<void> open_row(std::span<const XmlAttribute> attributes) {
    if (Result<void> flushed = flush_row(); !flushed) return flushed;
    pending_.reset();
    row_ += row_repeat_;
    row_repeat_ = count_attribute(attributes, "number-rows-repeated");
    next_col_ = 1;
    return {};
  }

  Result<void> open_cell(const XmlEvent& event, bool spans) {
    if (pending_) commit_cell();
    PendingCell cell;
    cell.col = next_col_;
    cell.type = local_text(event.attributes, "value-type");
    cell.value = local_text(event.attributes, "value");
    cell.boolean = local_text(event.attributes, "boolean-value");
    cell.repeat = count_attribute(event.attributes, "number-columns-repeated");
    next_col_ = cell.col + cell.repeat;
    if (spans) {
      const uint64_t c = count_attribute(event.attributes, "number-columns-spanned");
      const uint64_t r = count_attribute(event.attributes, "number-rows-spanned");
      const uint64_t last_row = row_ + r - 1;
      const uint64_t last_col = cell.col + c - 1;
      // A merge that reaches past the grid is not kept: every stored position is a cell of the sheet.
      if ((c > 1 || r > 1) && row_ >= 1 && last_row <= kLastRow && last_col <= kLastColumn) {
        sheets_.back().merged_ranges.push_back(CellRect{static_cast<uint32_t>(row_), static_cast<uint32_t>(cell.col),
                                                        static_cast<uint32_t>(last_row),
                                                        static_cast<uint32_t>(last_col)});
      }
    }
    text_.clear();
    in_paragraph_ = false;
    annotation_depth_ = 0;
    pending_ = std::move(cell);
    if (event.kind == XmlEventKind::Empty) commit_cell();
    return {};
  }

  // The finished cell's value goes to the row buffer once per column it repeats over, inside the grid.
  void commit_cell() {
    PendingCell cell = std::move(*pending_);
    pending_.reset();
    std::optional<Value> value = ods_cell_value(cell.type, cell.value, cell.boolean, std::move(text_));
    text_.clear();
    if (!value || row_ < 1 || row_ > kLastRow) return;
    const uint64_t last = std::min(cell.col + cell.repeat - 1, kLastColumn);
    for (uint64_t c = cell.col; c <= last; ++c) row_cells_.emplace_back(static_cast<uint32_t>(c), *value);
  }

  // The current row's cells go to every row it repeats over, inside the grid. The cell limit is
  // tested with all the copies counted before any is made, so that a hostile repeat count fails
  // before it costs anything.
  Result<void> flush_row() {
    if (row_cells_.empty() || sheets_.empty() || row_ < 1 || row_ > kLastRow) {
      row_cells_.clear();
      return {};
    }
    LoadedSheet& sheet = sheets_.back();
    const uint64_t last = std::min(row_ + row_repeat_ - 1, kLastRow);
    const uint64_t total = stored_ + row_cells_.size() * (last - row_ + 1);  // at most 2^34 more
    if (Result<void> limited = check_sheet_limits(sheet.name, total, 0); !limited) {
      row_cells_.clear();
      return limited;
    }
    for (uint64_t r = row_; r <= last; ++r) {
      for (const auto& [col, value] : row_cells_) sheet.cells.put(static_cast<uint32_t>(r), col, value);
    }
    stored_ = total;
    row_cells_.clear();
    return {};
  }

  std::vector<LoadedSheet> sheets_;
  std::vector<std::pair<uint32_t, Value>> row_cells_;  // the current row's values, by column
  std::optional<PendingCell> pending_;
  std::string text_;
  uint64_t stored_ = 0;  // cells stored in the current sheet
  uint64_t row_ = 0;
  uint64_t row_repeat_ = 1;
  uint64_t next_col_ = 1;
  uint32_t annotation_depth_ = 0;
  bool in_table_ = false;
  bool in_paragraph_ = false;
};

}  // namespace

Result<std::vector<LoadedSheet>> parse_ods_content(std::string_view text) {
  OdsReader reader;
  return reader.run(text);
}

}  // namespace vorpane
