#include "vm/workbook_ops/table_references.h"

#include "formula/sheet_name_quote.h"
#include "formula/table_specifier.h"
#include "reader/ooxml_escapes.h"
#include "types/ascii.h"

#include "types/flat_map.h"
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

bool is_table_ref_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view trim_table_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

struct RowSpan {
  uint32_t first;
  uint32_t last;
};

// The replacement text of an existing form whose rows the table lacks (#Totals of a table without a
// totals row), as a spreadsheet shows it.
constexpr std::string_view kMissingPart = "#REF!";

// The suffix of an internal name for the parts a reference names (TablePart bits).
constexpr std::array<std::pair<uint8_t, std::string_view>, 8> kPartSuffix = {{
    {0, "data"},
    {kTablePartData, "data"},
    {kTablePartHeaders, "headers"},
    {kTablePartTotals, "totals"},
    {kTablePartAll, "all"},
    {kTablePartThisRow, "thisrow"},
    {kTablePartHeaders | kTablePartData, "headersdata"},
    {kTablePartData | kTablePartTotals, "datatotals"},
}};

std::string_view part_suffix(uint8_t parts) {
  for (const auto& [set, suffix] : kPartSuffix) {
    if (set == parts) return suffix;
  }
  return "data";
}

// One table as the lookup sees it: where it stands and, built on first use, its columns by name.
struct TableSlot {
  const TableDef* table = nullptr;
  const SheetKey* sheet = nullptr;
  size_t sheet_position = 0;  // 1-based tab position
  size_t table_index = 0;     // in the sheet's list
  size_t order = 0;           // visiting order over all tables
  std::string quoted_sheet;
  bool indexed = false;
  // Column names lower-cased, "_xHHHH_" escapes decoded (a line break in a column name is stored
  // so in the table part, as written in the formula), to their indexes, ascending; and the same
  // with outer spaces trimmed, for a name whose trailing spaces the formula does not repeat.
  TextMap<std::vector<uint32_t>> columns;
  TextMap<std::vector<uint32_t>> trimmed_columns;

  void index_columns() {
    if (indexed) return;
    indexed = true;
    for (size_t k = 0; k < table->columns.size(); ++k) {
      std::string name = table->columns[k].name;
      if (has_ooxml_escape(name)) decode_ooxml_escapes(name);
      std::string lower = ascii_lower(name);
      trimmed_columns[std::string(trim_table_spaces(lower))].push_back(static_cast<uint32_t>(k));
      columns[std::move(lower)].push_back(static_cast<uint32_t>(k));
    }
  }

  [[nodiscard]] const std::vector<uint32_t>* find_column(std::string_view written) const {
    const std::string lower = ascii_lower(written);
    if (auto it = columns.find(lower); it != columns.end()) return &it->second;
    if (auto it = trimmed_columns.find(trim_table_spaces(lower)); it != trimmed_columns.end()) return &it->second;
    return nullptr;
  }

  [[nodiscard]] std::optional<RowSpan> band(uint8_t part) const {
    const CellRect& ref = table->ref;
    const uint64_t first = ref.first_row;
    const uint64_t last = ref.last_row;
    const uint64_t headers = table->header_row_count;
    const uint64_t totals = table->totals_row_count;
    auto span = [](uint64_t a, uint64_t z) -> std::optional<RowSpan> {
      if (a > z || z > UINT32_MAX) return std::nullopt;
      return RowSpan{static_cast<uint32_t>(a), static_cast<uint32_t>(z)};
    };
    switch (part) {
      case kTablePartHeaders:
        return headers >= 1 ? span(first, first + headers - 1) : std::nullopt;
      case kTablePartAll:
        return span(first, last);
      case kTablePartTotals:
        return totals >= 1 ? span(last >= totals ? last - totals + 1 : 0, last) : std::nullopt;
      default:
        return span(first + headers, last >= totals ? last - totals : 0);
    }
  }

  // The rows a set of parts covers: two neighbouring bands together (#Headers with #Data) cover
  // those of them the table has; nothing when it has none.
  [[nodiscard]] std::optional<RowSpan> rows_of(uint8_t parts) const {
    if (parts == 0 || parts == kTablePartThisRow) return band(kTablePartData);
    std::optional<RowSpan> out;
    for (const uint8_t part : {kTablePartHeaders, kTablePartData, kTablePartTotals, kTablePartAll}) {
      if ((parts & part) == 0) continue;
      const auto rows = band(part);
      if (!rows) continue;
      if (!out) {
        out = rows;
      } else {
        out->first = std::min(out->first, rows->first);
        out->last = std::max(out->last, rows->last);
      }
    }
    return out;
  }

  [[nodiscard]] bool holds(uint32_t row, uint32_t col) const {
    const CellRect& ref = table->ref;
    return row >= ref.first_row && row <= ref.last_row && col >= ref.first_col && col <= ref.last_col;
  }
};

// What one reference text stands for: the text put in its place and, when that is an internal name
// or a row template, the range text it resolves to.
struct Resolution {
  std::string value;
  std::optional<std::string> range;
};

std::string letters_of(std::string_view name) {
  std::string out;
  for (char c : name) {
    const char l = ascii_lower(c);
    if (l >= 'a' && l <= 'z') out += l;
  }
  return out;
}

std::string range_text(const TableSlot& slot, RowSpan rows, uint64_t first_col, uint64_t last_col) {
  return fmt::format("{}!{}{}:{}{}", slot.quoted_sheet, column_letters(static_cast<uint32_t>(first_col)), rows.first,
                     column_letters(static_cast<uint32_t>(last_col)), rows.last);
}

// The specifier in one table. Nothing when it names a column the table lacks: the reference is left
// as written and its formula reported. Internal names read as one plain name to the formula parser
// (letters, then segments of letters and digits after '.'): "vorpanetable", the letters of the
// table name, the sheet's tab position and the table's index in its list (".s2t0"), the first and
// last column indexes (".c1c4") and the parts (".data"), so that every table, column range and
// part has its own. A reference from inside the table without the table's name (`unqualified`)
// applies only to formulas within the table's rows of its sheet, as a row template.
std::optional<Resolution> resolve_specifier(const TableSlot& slot, std::string_view table_name,
                                            const TableSpecifier& spec, bool unqualified) {
  const uint64_t n = slot.table->columns.size();
  if (n == 0) return std::nullopt;
  uint64_t i = 0;
  uint64_t j = n - 1;
  if (spec.first) {
    const std::vector<uint32_t>* a = slot.find_column(*spec.first);
    if (a == nullptr) return std::nullopt;
    if (spec.last) {
      const std::vector<uint32_t>* b = slot.find_column(*spec.last);
      if (b == nullptr) return std::nullopt;
      i = a->front();
      j = b->back();
      if (i > j) std::swap(i, j);  // written right to left, the same columns
    } else {
      i = j = a->back();
    }
  }
  const uint64_t left = slot.table->ref.first_col + i;
  const uint64_t right = slot.table->ref.first_col + j;
  if (right > UINT32_MAX) return std::nullopt;
  const auto rows = slot.rows_of(spec.parts);
  if (spec.parts == kTablePartThisRow) {
    // The cells of the columns in the formula's own row, for formulas on this sheet within the data rows.
    if (!rows) return Resolution{std::string(kMissingPart), std::nullopt};
    std::string target = fmt::format("{}!{}{{row}}", slot.quoted_sheet, column_letters(static_cast<uint32_t>(left)));
    if (right != left) target += fmt::format(":{}{{row}}", column_letters(static_cast<uint32_t>(right)));
    return Resolution{fmt::format("{}{};rows:{}-{}|{}", kRowTemplatePrefix, *slot.sheet, rows->first, rows->last, target),
                      range_text(slot, *rows, left, right)};
  }
  if (unqualified) {
    const CellRect& ref = slot.table->ref;
    std::string target = rows ? range_text(slot, *rows, left, right) : std::string(kMissingPart);
    std::string value =
        fmt::format("{}{};rows:{}-{}|{}", kRowTemplatePrefix, *slot.sheet, ref.first_row, ref.last_row, target);
    return Resolution{std::move(value), rows ? std::optional<std::string>(std::move(target)) : std::nullopt};
  }
  if (!rows) return Resolution{std::string(kMissingPart), std::nullopt};
  return Resolution{fmt::format("vorpanetable{}.s{}t{}.c{}c{}.{}", letters_of(table_name), slot.sheet_position,
                                slot.table_index, i, j, part_suffix(spec.parts)),
                    range_text(slot, *rows, left, right)};
}

// A reference's winner so far: the later table, then the later pass (its display name). Two tables
// of one sheet whose formulas write the same reference without a table name disagree on what it
// stands for: it is left as written then, and their formulas reported.
struct Winner {
  std::pair<size_t, int> order;
  Resolution resolution;
  bool unqualified = false;
  bool disputed = false;
};

class ReferenceCollector {
 public:
  explicit ReferenceCollector(const WorkbookState& wb) {
    for (size_t p = 0; p < wb.sheet_order.size(); ++p) {
      auto it = wb.sheet_tables.find(wb.sheet_order[p]);
      if (it == wb.sheet_tables.end()) continue;
      for (size_t t = 0; t < it->second.size(); ++t) {
        TableSlot slot;
        slot.table = &it->second[t];
        slot.sheet = &wb.sheet_order[p];
        slot.sheet_position = p + 1;
        slot.table_index = t;
        slot.order = slots_.size();
        slot.quoted_sheet = quote_sheet_name(wb.sheet_order[p]);
        slots_.push_back(std::move(slot));
      }
    }
    // Table names, lower-cased, to (slot, pass); pass 0 is the name, 1 the display name.
    for (size_t s = 0; s < slots_.size(); ++s) {
      const TableDef& table = *slots_[s].table;
      for (int pass = 0; pass < 2; ++pass) {
        std::string lower = ascii_lower(pass == 0 ? table.name : table.display_name);
        name_lengths_.insert(lower.size());
        by_name_[std::move(lower)].emplace_back(s, pass);
      }
    }
  }

  [[nodiscard]] bool empty() const { return slots_.empty(); }

  // Every table reference of a formula text outside its string literals: a table name, not preceded
  // by a word character, then a specifier; or, for a formula in a cell of a table (`sheet` set), a
  // specifier standing alone.
  void collect(std::string_view text, const SheetKey* sheet, uint32_t row, uint32_t col) {
    if (text.find('[') == std::string_view::npos) return;
    const std::string lower = ascii_lower(text);
    bool in_string = false;
    for (size_t open = 0; open < text.size(); ++open) {
      if (text[open] == '"') in_string = !in_string;
      if (in_string || text[open] != '[') continue;
      const auto spec = read_table_specifier(text, open);
      if (!spec) continue;
      bool qualified = false;
      for (size_t length : name_lengths_) {
        if (length == 0 || length > open) continue;
        const size_t start = open - length;
        if (start > 0 && is_table_ref_word_byte(lower[start - 1])) continue;
        auto names = by_name_.find(std::string_view(lower).substr(start, length));
        if (names == by_name_.end()) continue;
        qualified = true;
        const std::string_view reference = std::string_view(lower).substr(start, spec->end - start);
        for (const auto& [s, pass] : names->second) {
          TableSlot& slot = slots_[s];
          slot.index_columns();
          const TableDef& table = *slot.table;
          auto r = resolve_specifier(slot, pass == 0 ? table.name : table.display_name, *spec, false);
          if (r) offer(reference, {slot.order, pass}, std::move(*r), false);
        }
      }
      const char before = open > 0 ? text[open - 1] : '\0';
      if (!qualified && sheet != nullptr && !is_table_ref_word_byte(before) && before != '\'' && before != ']') {
        if (TableSlot* slot = slot_holding(*sheet, row, col)) {
          slot->index_columns();
          auto r = resolve_specifier(*slot, slot->table->name, *spec, true);
          if (r) offer(std::string_view(lower).substr(open, spec->end - open), {slot->order, 0}, std::move(*r), true);
        }
      }
      open = spec->end - 1;
    }
  }

  TableReferenceMaps finish() {
    TableReferenceMaps maps;
    for (auto& [reference, winner] : winners_) {
      if (winner.disputed) continue;
      if (winner.resolution.range) maps.ranges.insert_or_assign(winner.resolution.value, std::move(*winner.resolution.range));
      maps.references.emplace(reference, std::move(winner.resolution.value));
    }
    // A table's name alone stands for its data rows, as a name does.
    for (TableSlot& slot : slots_) {
      const auto rows = slot.band(kTablePartData);
      if (!rows || slot.table->columns.empty()) continue;
      const CellRect& ref = slot.table->ref;
      std::string range = range_text(slot, *rows, ref.first_col, ref.last_col);
      maps.ranges.insert_or_assign(ascii_lower(slot.table->display_name), range);
      maps.ranges.insert_or_assign(ascii_lower(slot.table->name), std::move(range));
    }
    return maps;
  }

 private:
  TableSlot* slot_holding(const SheetKey& sheet, uint32_t row, uint32_t col) {
    for (TableSlot& slot : slots_) {
      if (*slot.sheet == sheet && slot.holds(row, col)) return &slot;
    }
    return nullptr;
  }

  void offer(std::string_view reference, std::pair<size_t, int> order, Resolution r, bool unqualified) {
    auto [it, inserted] = winners_.try_emplace(std::string(reference));
    Winner& w = it->second;
    if (inserted) {
      w = Winner{order, std::move(r), unqualified, false};
      return;
    }
    if (unqualified) {
      if (w.order.first != order.first) w.disputed = true;
      return;
    }
    if (w.order < order) w = Winner{order, std::move(r), false, false};
  }

  std::vector<TableSlot> slots_;
  TextMap<std::vector<std::pair<size_t, int>>> by_name_;
  FlatSet<size_t> name_lengths_;
  TextMap<Winner> winners_;
};

}  // namespace

TableReferenceMaps table_reference_map(const WorkbookState& wb) {
  ReferenceCollector collector(wb);
  if (collector.empty()) return {};
  for (const auto& [key, cells] : wb.sheets) {
    cells.for_each_formula(
        [&](uint32_t row, uint32_t col, std::string_view text) { collector.collect(text, &key, row, col); });
  }
  // Defined names read table references too; without a cell of their own, only by the table's name.
  for (const auto* names : {&wb.workbook_names, &wb.runtime_names}) {
    for (const auto& [name, text] : *names) collector.collect(text, nullptr, 0, 0);
  }
  for (const auto& [sheet, names] : wb.sheet_names) {
    for (const auto& [name, text] : names) collector.collect(text, nullptr, 0, 0);
  }
  return collector.finish();
}

StructuredReferenceMap table_reference_ranges(const TableReferenceMaps& maps) {
  StructuredReferenceMap direct = maps.references;
  for (auto& [reference, value] : direct) {
    if (value.starts_with(kRowTemplatePrefix)) continue;
    if (auto range = maps.ranges.find(value); range != maps.ranges.end()) value = range->second;
  }
  return direct;
}

}  // namespace vorpane
