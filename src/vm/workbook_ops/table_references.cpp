#include "vm/workbook_ops/table_references.h"

#include "formula/sheet_name_quote.h"
#include "types/ascii.h"

#include "types/flat_map.h"
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vorpane {
namespace {

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

struct RowSpan {
  uint32_t first;
  uint32_t last;
};

enum class Band : uint8_t { Headers, All, Totals, Data };

// One table as the lookup sees it: where it stands and, built on first use, its columns by
// lower-cased name.
struct TableSlot {
  const TableDef* table = nullptr;
  const SheetKey* sheet = nullptr;
  size_t sheet_position = 0;  // 1-based tab position
  size_t table_index = 0;     // in the sheet's list
  size_t order = 0;           // visiting order over all tables
  std::string quoted_sheet;
  bool indexed = false;
  size_t longest_column = 0;
  TextMap<std::vector<uint32_t>> columns;  // lower-cased name -> indexes, ascending

  void index_columns() {
    if (indexed) return;
    indexed = true;
    for (size_t k = 0; k < table->columns.size(); ++k) {
      std::string lower = ascii_lower(table->columns[k].name);
      longest_column = std::max(longest_column, lower.size());
      columns[std::move(lower)].push_back(static_cast<uint32_t>(k));
    }
  }

  // The last index of a column with that lower-cased name.
  [[nodiscard]] std::optional<uint32_t> last_column(std::string_view lower) const {
    auto it = columns.find(lower);
    if (it == columns.end()) return std::nullopt;
    return it->second.back();
  }

  [[nodiscard]] std::optional<RowSpan> band(Band b) const {
    const CellRect& ref = table->ref;
    const uint64_t first = ref.first_row;
    const uint64_t last = ref.last_row;
    const uint64_t headers = table->header_row_count;
    const uint64_t totals = table->totals_row_count;
    auto span = [](uint64_t a, uint64_t z) -> std::optional<RowSpan> {
      if (a > z || z > UINT32_MAX) return std::nullopt;
      return RowSpan{static_cast<uint32_t>(a), static_cast<uint32_t>(z)};
    };
    switch (b) {
      case Band::Headers:
        return headers >= 1 ? span(first, first + headers - 1) : std::nullopt;
      case Band::All:
        return span(first, last);
      case Band::Totals:
        return totals >= 1 ? span(last >= totals ? last - totals + 1 : 0, last) : std::nullopt;
      case Band::Data:
        return span(first + headers, last >= totals ? last - totals : 0);
    }
    return std::nullopt;
  }
};

// What one reference text registers: the position of its registration within the table's pass
// (a later one wins), the replacement and the rectangle.
struct Registration {
  uint64_t sequence = 0;
  std::string value;
  std::string range;
};

constexpr std::string_view kSuffix[] = {"headers", "all", "totals", "data"};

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

// The lookups of one table name pass (its name or its display name).
//
// Internal names read as one plain name to the formula parser (letters, then segments of letters
// and digits after '.'): "vorpanetable", the letters of the table name, the sheet's tab position
// and the table's index in its list (".s2t0"), the column index or the pair's two (".c3",
// ".c1c4"), then the form (".data", ".headersrange"; the plain column form has none). The
// positions keep them apart where names do not: Table1 and Table2, columns Q1 and Q2, a column
// named Data beside the table's own Data form, two tables of one name.
class TableForms {
 public:
  TableForms(const TableSlot& slot, std::string_view table_name)
      : slot_(slot),
        base_(fmt::format("vorpanetable{}.s{}t{}", letters_of(table_name), slot.sheet_position, slot.table_index)),
        n_(slot.table->columns.size()),
        left_(slot.table->ref.first_col) {}

  // The registration of the bracketed part of a reference text (from '[' to the final ']'), or
  // nothing when the pass registers no such text. Where several forms give the same text, the one
  // registered last wins, as when every form is listed in turn.
  [[nodiscard]] std::optional<Registration> resolve(std::string_view part) const {
    std::optional<Registration> best;
    auto offer = [&](std::optional<Registration> r) {
      if (r && (!best || r->sequence > best->sequence)) best = std::move(r);
    };
    constexpr std::array<std::pair<std::string_view, Band>, 4> kTableForms = {
        {{"[#headers]", Band::Headers}, {"[#all]", Band::All}, {"[#totals]", Band::Totals}, {"[#data]", Band::Data}}};
    for (size_t f = 0; f < kTableForms.size(); ++f) {
      if (part == kTableForms[f].first) offer(table_form(f, kTableForms[f].second));
    }
    struct Single {
      std::string_view prefix, suffix;
    };
    constexpr Single kSingle[] = {{"[", "]"},
                                  {"[@", "]"},
                                  {"[[#this row],[", "]]"},
                                  {"[[#headers],[", "]]"},
                                  {"[[#all],[", "]]"},
                                  {"[[#data],[", "]]"},
                                  {"[[#totals],[", "]]"}};
    for (size_t f = 0; f < std::size(kSingle); ++f) {
      const auto inner = between(part, kSingle[f].prefix, kSingle[f].suffix);
      if (!inner) continue;
      if (auto k = slot_.last_column(*inner)) offer(single_form(f, *k));
    }
    constexpr std::string_view kPair[] = {"[[", "[[#headers],[", "[[#all],[", "[[#data],[", "[[#totals],["};
    for (size_t f = 0; f < std::size(kPair); ++f) {
      const auto inner = between(part, kPair[f], "]]");
      if (!inner) continue;
      for (size_t at = inner->find("]:["); at != std::string_view::npos; at = inner->find("]:[", at + 1)) {
        if (auto ij = last_pair(inner->substr(0, at), inner->substr(at + 3))) offer(pair_form(f, ij->first, ij->second));
      }
    }
    return best;
  }

 private:
  static std::optional<std::string_view> between(std::string_view part, std::string_view prefix,
                                                 std::string_view suffix) {
    if (part.size() < prefix.size() + suffix.size() || !part.starts_with(prefix) || !part.ends_with(suffix)) {
      return std::nullopt;
    }
    return part.substr(prefix.size(), part.size() - prefix.size() - suffix.size());
  }

  // The pair registered last for two lower-cased names: the highest left index that has a right
  // index above it, with the highest right index.
  [[nodiscard]] std::optional<std::pair<uint32_t, uint32_t>> last_pair(std::string_view a, std::string_view b) const {
    auto left = slot_.columns.find(a);
    auto right = slot_.columns.find(b);
    if (left == slot_.columns.end() || right == slot_.columns.end()) return std::nullopt;
    const uint32_t j = right->second.back();
    auto below = std::lower_bound(left->second.begin(), left->second.end(), j);
    if (below == left->second.begin()) return std::nullopt;
    return std::pair{*(below - 1), j};
  }

  [[nodiscard]] std::optional<Registration> table_form(size_t f, Band band) const {
    const auto rows = slot_.band(band);
    if (!rows) return std::nullopt;
    return Registration{f, fmt::format("{}.{}", base_, kSuffix[static_cast<size_t>(band)]),
                        range_text(slot_, *rows, left_, slot_.table->ref.last_col)};
  }

  [[nodiscard]] std::optional<Registration> single_form(size_t f, uint32_t k) const {
    static constexpr Band kBands[] = {Band::Data, Band::Data, Band::Data, Band::Headers,
                                      Band::All,  Band::Data, Band::Totals};
    const auto rows = slot_.band(kBands[f]);
    if (!rows) return std::nullopt;
    const uint64_t col = left_ + k;
    if (col > UINT32_MAX) return std::nullopt;
    const uint64_t sequence = 4 + 7 * uint64_t{k} + f;
    std::string range = range_text(slot_, *rows, col, col);
    if (f == 1 || f == 2) {
      // The cell of the column in the formula's own row, for formulas on this sheet within the data rows.
      std::string row_template = fmt::format("{}{};rows:{}-{}|{}!{}{{row}}", kRowTemplatePrefix, *slot_.sheet,
                                             rows->first, rows->last, slot_.quoted_sheet,
                                             column_letters(static_cast<uint32_t>(col)));
      return Registration{sequence, std::move(row_template), std::move(range)};
    }
    std::string name = fmt::format("{}.c{}", base_, k);
    if (f >= 3) name += fmt::format(".{}", kSuffix[static_cast<size_t>(kBands[f])]);
    return Registration{sequence, std::move(name), std::move(range)};
  }

  [[nodiscard]] std::optional<Registration> pair_form(size_t f, uint32_t i, uint32_t j) const {
    static constexpr Band kBands[] = {Band::Data, Band::Headers, Band::All, Band::Data, Band::Totals};
    static constexpr std::string_view kPairSuffix[] = {"range", "headersrange", "allrange", "datarange",
                                                       "totalsrange"};
    const auto rows = slot_.band(kBands[f]);
    if (!rows) return std::nullopt;
    const uint64_t a = left_ + i;
    const uint64_t b = left_ + j;
    if (b > UINT32_MAX) return std::nullopt;
    // Pairs (i, j) in the order i < j, left index first: those before (i, j) number
    // i(2n - i - 1)/2 + (j - i - 1).
    const uint64_t pair_index = uint64_t{i} * (2 * n_ - i - 1) / 2 + (j - i - 1);
    const uint64_t sequence = 4 + 7 * uint64_t{n_} + 5 * pair_index + f;
    return Registration{sequence, fmt::format("{}.c{}c{}.{}", base_, i, j, kPairSuffix[f]),
                        range_text(slot_, *rows, a, b)};
  }

  const TableSlot& slot_;
  std::string base_;
  uint64_t n_;
  uint64_t left_;
};

// A reference's winner so far: the later table, then the later pass, then the later form.
struct Winner {
  std::tuple<size_t, int, uint64_t> order;
  std::string value;
  std::string range;
};

}  // namespace

TableReferenceMaps table_reference_map(const WorkbookState& wb) {
  TableReferenceMaps maps;
  std::vector<TableSlot> slots;
  for (size_t p = 0; p < wb.sheet_order.size(); ++p) {
    auto it = wb.sheet_tables.find(wb.sheet_order[p]);
    if (it == wb.sheet_tables.end()) continue;
    for (size_t t = 0; t < it->second.size(); ++t) {
      TableSlot slot;
      slot.table = &it->second[t];
      slot.sheet = &wb.sheet_order[p];
      slot.sheet_position = p + 1;
      slot.table_index = t;
      slot.order = slots.size();
      slot.quoted_sheet = quote_sheet_name(wb.sheet_order[p]);
      slots.push_back(std::move(slot));
    }
  }
  if (slots.empty()) return maps;

  // Table names, lower-cased, to (slot, pass); pass 0 is the name, 1 the display name.
  TextMap<std::vector<std::pair<size_t, int>>> by_name;
  FlatSet<size_t> name_lengths;
  for (size_t s = 0; s < slots.size(); ++s) {
    const TableDef& table = *slots[s].table;
    for (int pass = 0; pass < 2; ++pass) {
      std::string lower = ascii_lower(pass == 0 ? table.name : table.display_name);
      name_lengths.insert(lower.size());
      by_name[std::move(lower)].emplace_back(s, pass);
    }
  }

  // Every reference text a formula holds: a table name, not preceded by a word character, then a
  // bracketed part up to a ']' not followed by one.
  TextMap<Winner> winners;
  TextSet seen;
  for (const auto& [key, cells] : wb.sheets) {
    cells.for_each_formula([&](uint32_t, uint32_t, std::string_view text) {
      if (text.find('[') == std::string_view::npos) return;
      const std::string lower = ascii_lower(text);
      for (size_t open = lower.find('['); open != std::string::npos; open = lower.find('[', open + 1)) {
        for (size_t length : name_lengths) {
          if (length > open) continue;
          const size_t start = open - length;
          if (start > 0 && is_word_byte(lower[start - 1])) continue;
          auto names = by_name.find(std::string_view(lower).substr(start, length));
          if (names == by_name.end()) continue;
          for (const auto& [s, pass] : names->second) {
            TableSlot& slot = slots[s];
            slot.index_columns();
            // The longest bracketed part of any form: "[[#headers],[" a "]:[" b "]]".
            const size_t longest = 2 * slot.longest_column + 20;
            for (size_t close = lower.find(']', open + 1);
                 close != std::string::npos && close - open < longest; close = lower.find(']', close + 1)) {
              if (close + 1 < lower.size() && is_word_byte(lower[close + 1])) continue;
              const std::string_view reference = std::string_view(lower).substr(start, close - start + 1);
              std::string seen_key = fmt::format("{}\x1f{}\x1f{}", reference, s, pass);
              if (!seen.insert(std::move(seen_key)).second) continue;
              const TableDef& table = *slot.table;
              TableForms forms(slot, pass == 0 ? table.name : table.display_name);
              std::optional<Registration> r = forms.resolve(std::string_view(lower).substr(open, close - open + 1));
              if (!r) continue;
              const std::tuple<size_t, int, uint64_t> order{slot.order, pass, r->sequence};
              auto [it, inserted] = winners.try_emplace(std::string(reference));
              if (inserted || it->second.order < order) it->second = Winner{order, std::move(r->value), std::move(r->range)};
            }
          }
        }
      }
    });
  }
  for (auto& [reference, winner] : winners) {
    maps.ranges.insert_or_assign(winner.value, std::move(winner.range));
    maps.references.emplace(reference, std::move(winner.value));
  }
  return maps;
}

}  // namespace vorpane
