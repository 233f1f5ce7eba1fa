/*
 * Queues charts to be created, adds further series to them, and reads the cell values their
 * formulas name. queue_new_chart appends to the state's new_charts and returns a path whose number
 * is the entry's position counted from 1. queue_new_chart_series turns that number back into an
 * index, so the paths handed out hold only while the entries keep their order. Both finish their
 * checks before they store anything, and both read the cell values at the time of the call.
 */
#include "parts/part_edit_requests.h"

#include "types/address.h"
#include "types/ascii.h"
#include "vm/vm_state.h"
#include "workbook/sheet_cells.h"
#include "workbook/sheet_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace vorpane {
namespace {

// The series a chart is created with comes on top of these, which gives the 65 in
// kMsgTooManySeries.
constexpr size_t kMaxExtraSeries = 64;
// A formula naming a larger rectangle reads no cells: its cache would be unbounded.
constexpr uint64_t kMaxFormulaCells = 1'048'576;
constexpr char kMsgLoaded[] = "chart creation requires a loaded XLSX/XLSM workbook";
constexpr char kMsgChartDrawingPath[] = "drawing_part must be an xl/drawings/*.xml path";
constexpr char kMsgChartType[] = "chart_type must be line, bar, area, or pie";
constexpr char kMsgChartAnchorOrder[] = "chart anchor must be positive and ordered";
constexpr char kMsgAnchorSpan[] = "chart anchor span is too large";
constexpr char kMsgChartTitle[] = "chart title must be 1..=16384 bytes without control characters";
constexpr char kMsgNewChartPath[] = "chart_part must be an xl/charts/chart-new-N.xml path";
constexpr char kMsgCreationIndex[] = "chart_part creation index must be positive";
constexpr char kMsgSeriesEmpty[] = "created chart series formulas must not be empty";
constexpr char kMsgSeriesLength[] = "created chart series formulas must be 1..=16384 bytes";
constexpr char kMsgSeriesControl[] = "created chart series formulas contain a control character";
constexpr char kMsgSeriesTitle[] = "created chart series title is invalid";
constexpr char kMsgTooManySeries[] = "created chart supports at most 65 series";
constexpr std::string_view kNewChartPrefix = "xl/charts/chart-new-";

constexpr std::array<std::string_view, 4> kChartTypes = {"line", "bar", "area", "pie"};

bool clean_title(std::string_view title) {
  return !title.empty() && title.size() <= kPartEditTextLimit && !has_control_character(title);
}

// The number N of "xl/charts/chart-new-{N}.xml": an optional "+", digits only, within 64 bits, >= 1.
std::optional<uint64_t> new_chart_part_number(std::string_view digits) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t n = 0;
  // Leading zeros are accepted, so "7", "+7" and "007" all name chart 7.
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    // Tested before the multiplication so that n * 10 + d cannot wrap. With n at
    // 1844674407370955161, a next digit of 5 gives exactly UINT64_MAX and passes, while a 6 is
    // refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  // The caller subtracts 1 to get an index, so zero must not get through.
  if (n == 0) return std::nullopt;
  return n;
}

// Strips the apostrophes at both ends, then writes each doubled one inside once: 'It''s' becomes
// It's.
std::string unquote_sheet(std::string_view text) {
  while (text.starts_with('\'')) text.remove_prefix(1);
  while (text.ends_with('\'')) text.remove_suffix(1);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'') ++i;
  }
  return out;
}

}  // namespace

std::vector<Value> parse_chart_formula_ref(const VmState& state, std::string_view formula) {
  // The last "!" is the separator, because a quoted sheet name may hold one itself: 'A!B'!$C$1
  // splits into 'A!B' and $C$1.
  const size_t bang = formula.rfind('!');
  if (bang == std::string_view::npos) return {};
  const std::string sheet = unquote_sheet(formula.substr(0, bang));
  std::string range;
  for (char c : formula.substr(bang + 1)) {
    if (c != '$') range.push_back(c);
  }
  const auto corners = parse_range_a1(range);
  if (!corners) return {};
  const SheetCells* cells = find_sheet_cells(state.workbook, sheet);
  if (cells == nullptr) return {};
  // The corners are put in order here, so B3:A1 reads the same cells as A1:B3 and the unsigned
  // subtractions below cannot wrap.
  const uint32_t top = std::min(corners->first.row, corners->second.row);
  const uint32_t bottom = std::max(corners->first.row, corners->second.row);
  const uint32_t left = std::min(corners->first.col, corners->second.col);
  const uint32_t right = std::max(corners->first.col, corners->second.col);
  // Widened to 64 bits before multiplying, so that a huge rectangle is measured correctly and then
  // refused. A1:B3 gives 3 * 2 = 6, and exactly 1,048,576 cells still pass.
  const uint64_t count = (uint64_t{bottom} - top + 1) * (uint64_t{right} - left + 1);
  if (count > kMaxFormulaCells) return {};
  std::vector<Value> out;
  out.reserve(count);
  // The 64-bit counters let the loops end even if a bound is the largest 32-bit number.
  for (uint64_t row = top; row <= bottom; ++row) {
    for (uint64_t col = left; col <= right; ++col) {
      const Value* value = cells->find_value(static_cast<uint32_t>(row), static_cast<uint32_t>(col));
      // A cell without a value still takes a slot, so the result has exactly count entries and
      // positions in it match positions in the range.
      out.push_back(value != nullptr ? *value : Value{});
    }
  }
  return out;
}

Result<std::string> queue_new_chart(VmState& state, const NewChartRequest& r) {
  if (!has_source_package(state)) return fail(kMsgLoaded);
  // Unlike the drawing edits, a "/_rels/" segment is not refused here.
  if (r.drawing_part.size() < 12 || !r.drawing_part.starts_with("xl/drawings/") || !r.drawing_part.ends_with(".xml")) {
    return fail(kMsgChartDrawingPath);
  }
  const std::string type = ascii_lower(r.chart_type);
  // The lowered spelling is what gets compared and stored, so "Bar" is queued as "bar".
  if (std::find(kChartTypes.begin(), kChartTypes.end(), type) == kChartTypes.end()) return fail(kMsgChartType);
  if (auto checked = check_chart_formula(r.categories, "categories"); !checked) return fail(checked.error());
  if (auto checked = check_chart_formula(r.values, "values"); !checked) return fail(checked.error());
  if (r.from_row < 1 || r.from_col < 1 || r.to_row < r.from_row || r.to_col < r.from_col) return fail(kMsgChartAnchorOrder);
  // The order check above keeps these subtractions from wrapping. Rows 1 to 1001 pass, rows 1 to
  // 1002 do not.
  if (r.to_row - r.from_row > 1000 || r.to_col - r.from_col > 1000) return fail(kMsgAnchorSpan);
  if (r.title && !clean_title(*r.title)) return fail(kMsgChartTitle);
  // Left until after the argument checks, since this one opens the source file.
  if (auto present = check_source_has_part(state, r.drawing_part); !present) return fail(present.error());

  std::vector<NewChart>& charts = state.part_edits.new_charts;
  // Taken before the append: with two charts queued the number is 3 and the new entry lands at
  // index 2.
  const size_t number = charts.size() + 1;
  NewChart chart;
  chart.drawing_part = std::string(r.drawing_part);
  chart.chart_type = type;
  chart.categories_formula = std::string(r.categories);
  chart.values_formula = std::string(r.values);
  // A formula that names no readable range gives an empty list here, and the chart is queued all
  // the same.
  chart.categories_cells = parse_chart_formula_ref(state, r.categories);
  chart.values_cells = parse_chart_formula_ref(state, r.values);
  if (r.title) chart.title = std::string(*r.title);
  chart.from_row = r.from_row;
  chart.from_col = r.from_col;
  chart.to_row = r.to_row;
  chart.to_col = r.to_col;
  charts.push_back(std::move(chart));
  return fmt::format("xl/charts/chart-new-{}.xml", number);
}

Result<void> queue_new_chart_series(VmState& state, std::string_view chart_part, std::string_view categories,
                                    std::string_view values, std::optional<std::string_view> title) {
  // 24 is the 20 bytes of the prefix plus the 4 of ".xml", so the two cannot overlap and the
  // length computed below cannot go under zero. With nothing between them, the number check
  // refuses the path.
  if (chart_part.size() < 24 || !chart_part.starts_with(kNewChartPrefix) || !chart_part.ends_with(".xml")) {
    return fail(kMsgNewChartPath);
  }
  const std::string_view digits =
      chart_part.substr(kNewChartPrefix.size(), chart_part.size() - kNewChartPrefix.size() - 4);
  const std::optional<uint64_t> number = new_chart_part_number(digits);
  if (!number) return fail(kMsgCreationIndex);
  std::vector<NewChart>& charts = state.part_edits.new_charts;
  // Together with the refusal of zero, this keeps the index *number - 1 inside the vector.
  if (*number > charts.size()) return fail(fmt::format("created chart does not exist: {}", chart_part));
  if (categories.empty() || values.empty()) return fail(kMsgSeriesEmpty);
  if (categories.size() > kPartEditTextLimit || values.size() > kPartEditTextLimit) return fail(kMsgSeriesLength);
  if (has_control_character(categories) || has_control_character(values)) return fail(kMsgSeriesControl);
  if (title && !clean_title(*title)) return fail(kMsgSeriesTitle);
  NewChart& chart = charts[*number - 1];
  if (chart.extra_series.size() >= kMaxExtraSeries) return fail(kMsgTooManySeries);
  NewChartSeries series;
  series.categories_formula = std::string(categories);
  series.values_formula = std::string(values);
  series.categories_cells = parse_chart_formula_ref(state, categories);
  series.values_cells = parse_chart_formula_ref(state, values);
  if (title) series.title = std::string(*title);
  chart.extra_series.push_back(std::move(series));
  return {};
}

}  // namespace vorpane
