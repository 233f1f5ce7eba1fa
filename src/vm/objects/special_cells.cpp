/*
 * Answers a SpecialCells request: given a range and a cell type, it returns the matching cells as
 * rectangles. The last-cell and visible-cells requests are worked out directly from the stored
 * cells and the hidden row and column intervals. The other types pass a cell-count budget check
 * and are then scanned area by area: a per-cell test yields runs of columns within a row, and the
 * runs of all areas are merged into rectangles that do not overlap. Finding nothing is a success
 * with an empty list; an unknown type, an overflowing count or an exceeded budget is a failure.
 */
#include "vm/objects/special_cells.h"

#include "workbook/cell_reads.h"

#include "vm/objects/object_messages.h"
#include "vm/vm_state.h"
#include "workbook/cell_grid.h"
#include "workbook/sheet_registry.h"

#include "types/flat_map.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace vorpane {
namespace {

// The values are those of VBA's XlCellType. The underlying type is int64_t so that whatever number
// a macro passes can be cast to it and then fall through a switch to its default.
enum class CellType : int64_t {
  Constants = 2,
  Blanks = 4,
  Formulas = -4123,
  Comments = -4144,
  AllValidation = -4174,
  SameValidation = -4175,
  AllFormatConditions = -4172,
  SameFormatConditions = -4173,
  LastCell = 11,
  Visible = 12,
};

// 1 + 2 + 4 + 16, the bits value_type_bit gives out; used when the caller names no value filter.
constexpr int64_t kAllValueTypes = 23;  // xlNumbers + xlTextValues + xlLogical + xlErrors

// LastCell and Visible are left out because special_cells answers them before it asks this; a
// number that is no member at all also gives false.
bool is_scanned_type(int64_t type) {
  switch (static_cast<CellType>(type)) {
    case CellType::Constants:
    case CellType::Blanks:
    case CellType::Formulas:
    case CellType::Comments:
    case CellType::AllValidation:
    case CellType::SameValidation:
    case CellType::AllFormatConditions:
    case CellType::SameFormatConditions:
      return true;
    default:
      return false;
  }
}

// Numbers and dates share one bit. A value of any other kind, an empty one included, gives 0 and
// so passes no filter.
int64_t value_type_bit(const Value& v) {
  switch (v.tag()) {
    case ValueTag::Integer:
    case ValueTag::Float:
    case ValueTag::Date:
      return 1;
    case ValueTag::Str:
      return 2;
    case ValueTag::Boolean:
      return 4;
    case ValueTag::Error:
      return 16;
    default:
      return 0;
  }
}

// Both ends are inclusive, so an inverted rectangle contains nothing.
bool contains(const CellRect& r, uint32_t row, uint32_t col) {
  return r.first_row <= row && row <= r.last_row && r.first_col <= col && col <= r.last_col;
}

// The rules' sqref is left out on purpose: two rules entered separately over different cells count
// as the same validation when these settings agree.
bool same_settings(const DataValidationRule& a, const DataValidationRule& b) {
  return std::tie(a.validation_type, a.operator_, a.formula1, a.formula2, a.allow_blank, a.show_input_message,
                  a.show_error_message, a.prompt_title, a.prompt, a.error_style, a.error_title, a.error) ==
         std::tie(b.validation_type, b.operator_, b.formula1, b.formula2, b.allow_blank, b.show_input_message,
                  b.show_error_message, b.prompt_title, b.prompt, b.error_style, b.error_title, b.error);
}

// Everything a scan reads of the sheet, each part possibly missing.
struct SheetView {
  // A null member means the sheet has nothing of that kind. The pointers lead into the workbook
  // state, which must not change while a scan uses them.
  const SheetCells* cells = nullptr;
  const std::vector<DataValidationRule>* validations = nullptr;
  const std::vector<ConditionalFormat>* formats = nullptr;
  const FlatSet<uint64_t>* comments = nullptr;
};

// Indexes come out ascending and each at most once, which lets SameFormatConditions compare two
// cells' rules with a plain vector ==.
std::vector<size_t> format_rules_covering(const SheetView& sheet, uint32_t row, uint32_t col) {
  std::vector<size_t> out;
  if (sheet.formats == nullptr) return out;
  for (size_t i = 0; i < sheet.formats->size(); ++i) {
    for (const CellRect& r : (*sheet.formats)[i].sqref) {
      if (contains(r, row, col)) {
        out.push_back(i);
        // One covering rectangle is enough; going on would list the rule twice where its own
        // rectangles overlap.
        break;
      }
    }
  }
  return out;
}

const DataValidationRule* first_validation_covering(const SheetView& sheet, uint32_t row, uint32_t col) {
  if (sheet.validations == nullptr) return nullptr;
  for (const DataValidationRule& rule : *sheet.validations) {
    for (const CellRect& r : rule.sqref) {
      if (contains(r, row, col)) return &rule;
    }
  }
  return nullptr;
}

// The test of one cell for the scanned types.
struct CellTest {
  // Held by reference, so the view must outlive the test. The first three members are filled by
  // position in special_cells.
  const SheetView& sheet;
  CellType type;
  int64_t filter;
  // The two anchors describe the first cell of the first area. They are set after construction,
  // and only for the matching Same... type.
  const DataValidationRule* anchor_rule = nullptr;
  std::vector<size_t> anchor_formats;

  bool operator()(uint32_t row, uint32_t col) const {
    switch (type) {
      case CellType::Constants:
      case CellType::Formulas:
      case CellType::Blanks: {
        const Value* v = sheet.cells == nullptr ? nullptr : sheet.cells->find_value(row, col);
        const bool formula = v != nullptr && sheet.cells->has_formula(row, col);
        // A cell that was never stored is blank, and so is a stored empty one without a formula. A
        // formula whose value is empty is not blank, and its type bit of 0 keeps it out of
        // Formulas too.
        if (type == CellType::Blanks) return v == nullptr || (!formula && v->is_empty());
        if (v == nullptr || formula != (type == CellType::Formulas)) return false;
        return (value_type_bit(*v) & filter) != 0;
      }
      case CellType::Comments:
        return sheet.comments != nullptr && sheet.comments->contains(cell_grid::cell_key(row, col));
      case CellType::AllValidation:
        return first_validation_covering(sheet, row, col) != nullptr;
      case CellType::SameValidation: {
        if (anchor_rule == nullptr || sheet.validations == nullptr) return false;
        // Looks at each rule covering the cell, not just the first, so a cell under two rules
        // matches if either has the anchor's settings.
        for (const DataValidationRule& rule : *sheet.validations) {
          for (const CellRect& r : rule.sqref) {
            if (contains(r, row, col)) {
              if (same_settings(rule, *anchor_rule)) return true;
              // The rule's other rectangles carry the same settings, so only the next rule can
              // still match.
              break;
            }
          }
        }
        return false;
      }
      case CellType::AllFormatConditions:
        return !format_rules_covering(sheet, row, col).empty();
      case CellType::SameFormatConditions:
        // The whole set must agree: with rules 0 and 2 on the anchor, a cell under rule 0 alone
        // does not match.
        return !anchor_formats.empty() && format_rules_covering(sheet, row, col) == anchor_formats;
      default:
        return false;
    }
  }
};

// Columns first to last of one row, both inclusive.
struct RowRun {
  uint32_t row;
  uint32_t first;
  uint32_t last;
};

// The rule rectangles whose cells the scan must tell apart from their neighbours.
std::vector<CellRect> rule_rects(const SheetView& sheet, CellType type) {
  std::vector<CellRect> out;
  if ((type == CellType::AllValidation || type == CellType::SameValidation) && sheet.validations != nullptr) {
    for (const auto& rule : *sheet.validations) out.insert(out.end(), rule.sqref.begin(), rule.sqref.end());
  }
  if ((type == CellType::AllFormatConditions || type == CellType::SameFormatConditions) && sheet.formats != nullptr) {
    for (const auto& format : *sheet.formats) out.insert(out.end(), format.sqref.begin(), format.sqref.end());
  }
  return out;
}

// The selected runs of one area, row by row. Within a row, the cells between two stored cells (or
// comment marks, or rule edges) all answer the test alike, so each such stretch is tested once at
// its first cell: the work follows the stored cells and the rows, not the area.
void scan_area(const SheetView& sheet, const CellTest& test, const std::vector<CellRect>& rules, const CellRect& area,
               std::vector<RowRun>& out) {
  // Columns holding something the test can see, by row.
  FlatMap<uint32_t, std::vector<uint32_t>> marks;
  // Cell values have no bearing on the Comments test, so walking them there would only add cuts.
  if (sheet.cells != nullptr && test.type != CellType::Comments) {
    sheet.cells->for_each_in_rect(area, [&](uint32_t row, uint32_t col, const Value&, const std::string_view*) {
      marks[row].push_back(col);
    });
  }
  if (sheet.comments != nullptr && test.type == CellType::Comments) {
    for (uint64_t key : *sheet.comments) {
      // The key holds the row in its upper 32 bits and the column in its lower 32.
      const uint32_t row = static_cast<uint32_t>(key >> 32);
      const uint32_t col = static_cast<uint32_t>(key & 0xffffffffu);
      if (contains(area, row, col)) marks[row].push_back(col);
    }
  }
  std::vector<uint32_t> cuts;
  // The counter is 64 bits wide so that the loop still ends when last_row is the largest uint32_t.
  for (uint64_t row = area.first_row; row <= area.last_row; ++row) {
    const auto r = static_cast<uint32_t>(row);
    cuts.clear();
    cuts.push_back(area.first_col);
    if (auto it = marks.find(r); it != marks.end()) {
      for (uint32_t col : it->second) {
        cuts.push_back(col);
        // A marked cell is cut off on both sides to stand alone. In columns 1 to 10 with a stored
        // cell at 3, the cuts are 1, 3 and 4, giving the stretches 1-2, 3 and 4-10.
        if (col < area.last_col) cuts.push_back(col + 1);
      }
    }
    for (const CellRect& rule : rules) {
      if (rule.first_row > r || rule.last_row < r) continue;
      // Only edges strictly inside the area become cuts: its first column is a cut already, and a
      // cut past its last column would make a stretch outside it.
      if (rule.first_col > area.first_col && rule.first_col <= area.last_col) cuts.push_back(rule.first_col);
      if (rule.last_col >= area.first_col && rule.last_col < area.last_col) cuts.push_back(rule.last_col + 1);
    }
    // Marks and rule edges arrive in no common order and may coincide; the stretches below need
    // ascending, distinct starts.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (size_t i = 0; i < cuts.size(); ++i) {
      const uint32_t first = cuts[i];
      const uint32_t last = i + 1 < cuts.size() ? cuts[i + 1] - 1 : area.last_col;
      if (!test(r, first)) continue;
      // Stretches that touch and both pass become one run, so a cut that changed nothing leaves no
      // trace.
      if (!out.empty() && out.back().row == r && uint64_t{out.back().last} + 1 == first) {
        out.back().last = last;
      } else {
        out.push_back(RowRun{r, first, last});
      }
    }
  }
}

// Runs of all areas, overlaps joined, rows ascending; then rectangles grown downwards where a row's
// run repeats the run directly above it.
std::vector<CellRect> merge_runs(std::vector<RowRun> runs) {
  // Areas may be given in any order and may overlap; sorting brings runs that can join next to
  // each other.
  std::sort(runs.begin(), runs.end(), [](const RowRun& a, const RowRun& b) {
    return std::tie(a.row, a.first, a.last) < std::tie(b.row, b.first, b.last);
  });
  std::vector<RowRun> joined;
  for (const RowRun& run : runs) {
    if (!joined.empty() && joined.back().row == run.row && uint64_t{run.first} <= uint64_t{joined.back().last} + 1) {
      // The maximum matters when one run lies inside another: 1-9 followed by 2-4 must stay 1-9.
      joined.back().last = std::max(joined.back().last, run.last);
    } else {
      joined.push_back(run);
    }
  }
  std::vector<CellRect> rects;
  // Both maps go from a run's column pair to its rectangle's index in rects: previous for the last
  // row that had runs, current for the row being read.
  FlatMap<std::pair<uint32_t, uint32_t>, size_t> previous;
  FlatMap<std::pair<uint32_t, uint32_t>, size_t> current;
  for (size_t i = 0; i < joined.size();) {
    const uint32_t row = joined[i].row;
    current.clear();
    for (; i < joined.size() && joined[i].row == row; ++i) {
      const auto key = std::pair{joined[i].first, joined[i].last};
      auto it = previous.find(key);
      // The row check is needed because rows without runs are skipped. Runs 1-5 in rows 2, 3 and 5
      // give one rectangle for rows 2-3 and another for row 5.
      if (it != previous.end() && uint64_t{rects[it->second].last_row} + 1 == row) {
        rects[it->second].last_row = row;
        current[key] = it->second;
      } else {
        rects.push_back(CellRect{row, key.first, row, key.second});
        current[key] = rects.size() - 1;
      }
    }
    std::swap(previous, current);
  }
  return rects;
}

// The last row and the last column are found separately, so their crossing may itself be empty:
// values at row 5, column 2 and row 3, column 7 give row 5, column 7. The cell is returned only if
// an area of the range contains it.
std::vector<CellRect> last_cell(const VmState& state, const RangeRef& range) {
  const SheetCells* cells = find_sheet_cells(state.workbook, range.sheet);
  if (cells == nullptr) return {};
  uint32_t last_row = 0;
  uint32_t last_col = 0;
  cells->for_each([&](uint32_t row, uint32_t col, const Value& v, const std::string_view*) {
    if (v.is_empty()) return;
    last_row = std::max(last_row, row);
    last_col = std::max(last_col, col);
  });
  // Still 0 when no stored cell has a value.
  if (last_row == 0) return {};
  for (const CellRect& area : range.areas) {
    if (contains(area, last_row, last_col)) return {CellRect{last_row, last_col, last_row, last_col}};
  }
  return {};
}

std::vector<std::pair<uint32_t, uint32_t>> intervals(const std::vector<AxisInterval>* axis) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  if (axis != nullptr) {
    for (const AxisInterval& i : *axis) out.emplace_back(i.first, i.last);
  }
  return out;
}

// Works on intervals rather than cells: each visible row run is paired with each visible column
// run, so one hidden row and one hidden column inside an area leave four rectangles. Areas are
// handled separately, and overlapping ones give overlapping rectangles.
std::vector<CellRect> visible_cells(const VmState& state, const RangeRef& range) {
  const HiddenAxes* hidden = find_in(state.workbook.hidden_intervals, range.sheet);
  const auto rows = intervals(hidden == nullptr ? nullptr : &hidden->rows);
  const auto cols = intervals(hidden == nullptr ? nullptr : &hidden->cols);
  std::vector<CellRect> out;
  for (const CellRect& area : range.areas) {
    const auto row_runs = visible_runs(area.first_row, area.last_row, rows);
    const auto col_runs = visible_runs(area.first_col, area.last_col, cols);
    for (const auto& [r0, r1] : row_runs) {
      for (const auto& [c0, c1] : col_runs) out.push_back(CellRect{r0, c0, r1, c1});
    }
  }
  return out;
}

}  // namespace

// Returns the parts of lo to hi, ends inclusive, that no hidden interval covers. The intervals may
// be unsorted, overlap or reach outside the bounds. For 1 to 10 with 3-4 and 4-6 hidden, the
// result is 1-2 and 7-10.
std::vector<std::pair<uint32_t, uint32_t>> visible_runs(uint32_t lo, uint32_t hi,
                                                        std::span<const std::pair<uint32_t, uint32_t>> hidden) {
  std::vector<std::pair<uint32_t, uint32_t>> clipped;
  for (auto [start, end] : hidden) {
    start = std::max(start, lo);
    end = std::min(end, hi);
    if (start <= end) clipped.emplace_back(start, end);
  }
  std::sort(clipped.begin(), clipped.end());
  std::vector<std::pair<uint32_t, uint32_t>> out;
  // The first position not yet accounted for. Taking the maximum below keeps it from moving back
  // when an interval ends inside an earlier one.
  uint64_t d = lo;
  for (const auto& [start, end] : clipped) {
    if (d > hi) break;
    if (d < start) out.emplace_back(static_cast<uint32_t>(d), start - 1);
    d = std::max<uint64_t>(d, std::min<uint64_t>(uint64_t{end} + 1, std::numeric_limits<uint32_t>::max()));
  }
  if (d <= hi) out.emplace_back(static_cast<uint32_t>(d), hi);
  return out;
}

Result<std::vector<CellRect>> special_cells(const VmState& state, const RangeRef& given, int64_t type,
                                            std::optional<int64_t> value_filter) {
  // Uses the range as given, before a single cell is widened below.
  if (type == static_cast<int64_t>(CellType::LastCell)) return last_cell(state, given);
  // One cell searches the cells in use on its sheet, as Excel does.
  RangeRef range = given;
  if (range.areas.size() == 1 && range.areas.front().is_single_cell()) {
    // On a sheet with no used rectangle the single cell stays as it is.
    if (auto used = sheet_used_rect(state.workbook, range.sheet)) range.areas.front() = *used;
  }
  if (type == static_cast<int64_t>(CellType::Visible)) return visible_cells(state, range);
  if (!is_scanned_type(type)) return fail(msg_special_cells_type(type));

  uint64_t count = 0;
  for (const CellRect& area : range.areas) {
    // An inverted area counts as no cells instead of wrapping around in the subtraction.
    const uint64_t rows = area.last_row >= area.first_row ? uint64_t{area.last_row} - area.first_row + 1 : 0;
    const uint64_t cols = area.last_col >= area.first_col ? uint64_t{area.last_col} - area.first_col + 1 : 0;
    uint64_t cells = 0;
    if (__builtin_mul_overflow(rows, cols, &cells) || __builtin_add_overflow(count, cells, &count)) {
      return fail(kMsgSpecialCellsOverflow);
    }
  }
  // The bound applies to the cells the areas span, not to those stored, and overlapping areas
  // count twice. A count equal to the bound passes.
  if (state.budgets.max_cells && count > *state.budgets.max_cells) {
    return fail(msg_special_cells_budget(count, *state.budgets.max_cells));
  }

  const WorkbookState& wb = state.workbook;
  SheetView sheet{find_sheet_cells(wb, range.sheet), find_in(wb.sheet_validations, range.sheet),
                  find_in(wb.conditional_formats, range.sheet), find_in(wb.comment_cells, range.sheet)};
  CellTest test{sheet, static_cast<CellType>(type), value_filter.value_or(kAllValueTypes)};
  if (!range.areas.empty()) {
    const CellRect& first = range.areas.front();
    if (test.type == CellType::SameValidation) {
      test.anchor_rule = first_validation_covering(sheet, first.first_row, first.first_col);
      // Without a rule on the anchor cell there is nothing to match, which is an empty result and
      // not a failure.
      if (test.anchor_rule == nullptr) return std::vector<CellRect>{};
    }
    if (test.type == CellType::SameFormatConditions) {
      test.anchor_formats = format_rules_covering(sheet, first.first_row, first.first_col);
      if (test.anchor_formats.empty()) return std::vector<CellRect>{};
    }
  }
  const std::vector<CellRect> rules = rule_rects(sheet, test.type);
  std::vector<RowRun> runs;
  for (const CellRect& area : range.areas) {
    // scan_area takes the area's first column as a cut without checking it, so an inverted area
    // must not reach it.
    if (area.first_row > area.last_row || area.first_col > area.last_col) continue;
    scan_area(sheet, test, rules, area, runs);
  }
  return merge_runs(std::move(runs));
}

}  // namespace vorpane
