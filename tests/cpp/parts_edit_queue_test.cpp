// The part edit queue: what each operation stores, what a later call for the same key does, and
// that a failed call, a fork and the edit history leave the queue as the rules say.
#include "parts/part_edit_requests.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "workbook/sheet_registry.h"
#include "reader_test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <fstream>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// The three names serve twice: loaded_state uses them as zip entry names, and the tests use them
// as keys into the maps of state.part_edits. Changing one here therefore changes both the package
// and the lookups.
constexpr char kChart[] = "xl/charts/chart1.xml";
constexpr char kDrawing[] = "xl/drawings/drawing1.xml";
constexpr char kCache[] = "xl/pivotCache/pivotCacheDefinition1.xml";

// A workbook loaded from `path` (under the test's temporary folder), whose package holds the chart,
// drawing and pivot cache parts the edits aim at: an edit of a part the package lacks is refused.
// A folder of this process's own: the tests run side by side, and another one's half-written
// package must never be read. It goes when the test program ends.
std::string own_folder() { return ::testing::TempDir() + "/edit_queue_" + std::to_string(::getpid()); }
// The destructor of this static object does the cleanup at normal program exit. A run that ends in
// abort() skips it and leaves the folder behind.
struct OwnFolderRemoval {
  ~OwnFolderRemoval() {
    std::error_code ignored;
    // The overload taking an error_code reports a failure instead of throwing. An exception
    // leaving a destructor would end the program through std::terminate.
    std::filesystem::remove_all(own_folder(), ignored);
  }
} const own_folder_removal;

// Writes the package to disk but fills in the state by hand: source path, one sheet and the active
// sheet are set directly, with no loader involved. The path may contain a folder, and a second
// call with the same path overwrites the earlier file.
VmState loaded_state(const char* path = "book.xlsx") {
  const std::string full = own_folder() + "/" + path;
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::vector<testing::ZipEntry> entries = testing::workbook_entries({{"Data", "<sheetData/>"}});
  // Each part holds only a bare root, yet the tests expect edits of series 0 or shape 2 to be
  // accepted. Queuing therefore does not check an index against the content of the part.
  for (const char* part : {kChart, kDrawing, kCache}) entries.push_back({part, "<x/>"});
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the path is handed to the state.
  std::ofstream(full, std::ios::binary) << testing::make_zip(entries);
  VmState state = new_vm_state();
  state.workbook.source_path = full;
  add_sheet(state.workbook, "Data");
  // The active sheet is given in lower case although the sheet was added as "Data". Cells written
  // through it are read back through Data! references in NewChartsReadTheirCellsWhenQueued.
  state.workbook.active_sheet = "data";
  return state;
}

// Every value is followed by a space, so an expected string ends in one too, and an empty list
// gives an empty string.
std::string shown(const std::vector<Value>& values) {
  std::string out;
  for (const Value& v : values) out += value_debug_text(v) + " ";
  return out;
}

TEST(PartEditQueue, OnlyWorkbooksWithAnXlsxPackageAcceptEdits) {
  // Upper and mixed case pass, and only the file's own extension counts: "dir.ods/b.Xlsx" is
  // accepted despite its folder, while "a.xlsx.bak" below is refused.
  for (const char* path : {"a.xlsx", "A.XLSM", "dir.ods/b.Xlsx"}) {
    VmState state = loaded_state(path);
    EXPECT_TRUE(queue_chart_style_edit(state, kChart, 3)) << path;
  }
  for (const char* path : {"a.ods", "a.xlsx.bak"}) {
    VmState state = loaded_state(path);
    EXPECT_EQ(queue_chart_style_edit(state, kChart, 3).error(), "chart style edits require a loaded XLSX/XLSM workbook");
  }
  VmState empty = new_vm_state();
  // The loaded check comes before the path form.
  EXPECT_EQ(queue_drawing_anchor_edit(empty, "bad", 0, {1, 1, 1, 1}).error(),
            "drawing anchor edits require a loaded XLSX/XLSM workbook");
}

TEST(PartEditQueue, PartPathForms) {
  EXPECT_TRUE(is_chart_part_path("xl/charts/sub/chart1.xml"));
  // The check looks at prefix and suffix, both case-sensitive. Nothing has to stand between them,
  // so this passes, while "xl/charts/" fails for want of the suffix.
  EXPECT_TRUE(is_chart_part_path("xl/charts/.xml"));
  EXPECT_FALSE(is_chart_part_path("XL/charts/chart1.xml"));
  EXPECT_FALSE(is_chart_part_path("xl/charts/chart1.XML"));
  EXPECT_FALSE(is_chart_part_path("xl/charts/"));
  // Prefix and suffix both fit here; it is the _rels folder that rules the path out.
  EXPECT_FALSE(is_drawing_part_path("xl/drawings/_rels/drawing1.xml"));
  EXPECT_TRUE(is_pivot_cache_part_path(kCache));
  EXPECT_FALSE(is_pivot_cache_part_path("xl/pivotcache/pivotCacheDefinition1.xml"));
  EXPECT_TRUE(has_control_character("a\tb"));
  EXPECT_TRUE(has_control_character("a\xC2\x85"));  // U+0085
  // U+00A0 is the first code point after the control range U+0080 to U+009F, so it marks the upper
  // edge of what is refused.
  EXPECT_FALSE(has_control_character("caf\xC3\xA9 \xC2\xA0"));
}

// All calls for one chart and series index share one ChartSeriesEdit. A call writes just the
// fields it covers, so the two flags set first must survive the formula and cache calls that
// follow.
TEST(PartEditQueue, SeriesRecordsMergeFieldByField) {
  VmState state = loaded_state();
  ASSERT_TRUE(queue_chart_series_flag_edit(state, kChart, 0, &ChartSeriesEdit::smooth, true));
  ASSERT_TRUE(queue_chart_series_flag_edit(state, kChart, 0, &ChartSeriesEdit::deleted, true));
  ASSERT_TRUE(queue_chart_series_formulas_edit(state, kChart, 0, "Data!A1:A3", "Data!B1:B3"));
  // Number texts are kept as written. "1e-400" is too small for a double and still passes, whereas
  // "1e400" is refused in FailedCallsLeaveTheQueueAsItWas.
  ASSERT_TRUE(queue_chart_series_cache_edit(state, kChart, 0, std::vector<std::string>{"a"},
                                            std::vector<std::string>{"1.5", "-2", "1e3", ".5", "1e-400"}));
  // A formula or cache list not given clears the earlier one.
  ASSERT_TRUE(queue_chart_series_formulas_edit(state, kChart, 0, std::nullopt, "Data!C1:C3"));
  // An absent list and an empty one are different: nullopt clears the cached categories, while the
  // empty vector is stored as a list with no entries.
  ASSERT_TRUE(queue_chart_series_cache_edit(state, kChart, 0, std::nullopt, std::vector<std::string>{}));
  const ChartSeriesEdit& edit = state.part_edits.chart_series.at(kChart).at(0);
  EXPECT_EQ(edit.smooth, true);
  EXPECT_EQ(edit.deleted, true);
  EXPECT_EQ(edit.categories_formula, std::nullopt);
  EXPECT_EQ(edit.values_formula, "Data!C1:C3");
  EXPECT_EQ(edit.cached_categories, std::nullopt);
  EXPECT_EQ(edit.cached_values, std::vector<std::string>{});
}

TEST(PartEditQueue, StoredForms) {
  VmState state = loaded_state();
  // The leading "#" is dropped and the digits are put in upper case.
  ASSERT_TRUE(queue_chart_series_fill_color_edit(state, kChart, 1, "#00ff7f"));
  EXPECT_EQ(state.part_edits.chart_series_fill_colors.at(kChart).at(1), "00FF7F");
  ASSERT_TRUE(queue_chart_data_labels_position_edit(state, kChart, "  ctr "));
  // The flag goes into the same record as the position set just before, so the trimmed "ctr" must
  // still be there afterwards.
  ASSERT_TRUE(queue_chart_data_labels_flag_edit(state, kChart, &ChartDataLabelsEdit::show_percent, false));
  EXPECT_EQ(state.part_edits.chart_data_labels.at(kChart).position, "ctr");
  EXPECT_EQ(state.part_edits.chart_data_labels.at(kChart).show_percent, false);

  // The two shape colours are stored differently. A six-digit fill gains "FF" in front and keeps
  // its letter case; the line colour already has eight digits and is only put in upper case.
  ASSERT_TRUE(queue_drawing_shape_fill_edit(state, kDrawing, 0, "#1f2e3d"));
  ASSERT_TRUE(queue_drawing_shape_line_color_edit(state, kDrawing, 0, "80c0ffee"));
  EXPECT_EQ(state.part_edits.drawing_shape_fills.at(kDrawing).at(0), "FF1f2e3d");
  EXPECT_EQ(state.part_edits.drawing_shape_line_colors.at(kDrawing).at(0), "80C0FFEE");
  // A point is 12700 EMU, so 0.75 gives 9525 and 1584 gives 20116800. Negative zero counts as zero
  // rather than as a negative width, and 0.5 / 12700 comes to half an EMU, which rounds up to 1.
  for (auto [points, emu] : {std::pair{0.75, 9525u}, {1584.0, 20116800u}, {-0.0, 0u}, {0.5 / 12700, 1u}}) {
    ASSERT_TRUE(queue_drawing_shape_line_width_edit(state, kDrawing, 0, points));
    EXPECT_EQ(state.part_edits.drawing_shape_line_widths.at(kDrawing).at(0), emu) << points;
  }
  // Dash and geometry names match in any letter case and are stored in the spelling of the known
  // name; the dash is trimmed as well.
  ASSERT_TRUE(queue_drawing_shape_line_dash_edit(state, kDrawing, 0, " sysdashdot "));
  ASSERT_TRUE(queue_drawing_shape_geometry_edit(state, kDrawing, 0, "ROUNDRECT"));
  EXPECT_EQ(state.part_edits.drawing_shape_line_dashes.at(kDrawing).at(0), "sysDashDot");
  EXPECT_EQ(state.part_edits.drawing_shape_geometries.at(kDrawing).at(0), "roundRect");

  // Unlike the chart series calls, a flip call replaces the whole record: the second call leaves
  // the first flag at nullopt, not true.
  ASSERT_TRUE(queue_drawing_shape_flip_edit(state, kDrawing, 0, {true, std::nullopt}));
  ASSERT_TRUE(queue_drawing_shape_flip_edit(state, kDrawing, 0, {std::nullopt, true}));
  EXPECT_EQ(state.part_edits.drawing_shape_flips.at(kDrawing).at(0), (DrawingShapeFlipEdit{std::nullopt, true}));
  ASSERT_TRUE(queue_drawing_shape_text_run_edit(state, kDrawing, 2, 3, "run"));
  EXPECT_EQ(state.part_edits.drawing_shape_text_runs.at(kDrawing).at(RunKey(2, 3)), "run");
}

TEST(PartEditQueue, PivotSourceKeepsCaptionsAndRefreshFlag) {
  VmState state = loaded_state();
  ASSERT_TRUE(queue_pivot_cache_refresh_on_load_edit(state, kCache, true));
  ASSERT_TRUE(queue_pivot_cache_field_caption_edit(state, kCache, 2, "Total"));
  ASSERT_TRUE(queue_pivot_worksheet_source_edit(state, kCache, "Data", "A1:B9"));
  // The sheet is found in any letter case, but the text is stored as the caller gave it. Source
  // sheet and range are replaced together, so leaving out the range clears "A1:B9".
  ASSERT_TRUE(queue_pivot_worksheet_source_edit(state, kCache, "DATA", std::nullopt));
  const PivotCacheEdit& edit = state.part_edits.pivot_caches.at(kCache);
  EXPECT_EQ(edit.source_sheet, "DATA");
  EXPECT_EQ(edit.source_ref, std::nullopt);
  EXPECT_EQ(edit.refresh_on_load, true);
  EXPECT_EQ(edit.field_captions.at(2), "Total");
}

TEST(PartEditQueue, FailedCallsLeaveTheQueueAsItWas) {
  VmState state = loaded_state();
  ASSERT_TRUE(queue_chart_series_formulas_edit(state, kChart, 0, "Data!A1", "Data!B1"));
  // This has to be a copy. A reference would follow any change made by the failing calls, and the
  // comparison below would prove nothing.
  const ChartSeriesEdit before = state.part_edits.chart_series.at(kChart).at(0);
  // The categories formula is valid and only the values formula is bad, so both must be checked
  // before either is stored.
  EXPECT_FALSE(queue_chart_series_formulas_edit(state, kChart, 0, "Data!A2", std::string_view("")));
  EXPECT_FALSE(queue_chart_series_cache_edit(state, kChart, 0, std::nullopt, std::vector<std::string>{"1", "nan"}));
  // "1e400" overflows a double. Series 1 has no record yet, and the refused call must not leave an
  // empty one, which the contains(1) check below confirms.
  EXPECT_FALSE(queue_chart_series_cache_edit(state, kChart, 1, std::nullopt, std::vector<std::string>{"1e400"}));
  EXPECT_EQ(state.part_edits.chart_series.at(kChart).at(0), before);
  EXPECT_FALSE(state.part_edits.chart_series.at(kChart).contains(1));
  EXPECT_FALSE(queue_pivot_worksheet_source_edit(state, kCache, "Nope", std::nullopt));
  EXPECT_FALSE(queue_drawing_shape_rotation_edit(state, kDrawing, 0, 360));
  // This looks at the outer map: a refused call may not even leave a key for the part with nothing
  // under it.
  EXPECT_TRUE(state.part_edits.pivot_caches.empty());
  EXPECT_TRUE(state.part_edits.drawing_shape_rotations.empty());
}

TEST(PartEditQueue, ForkCopiesAndHistoryLeavesTheQueueAlone) {
  VmState state = loaded_state();
  ASSERT_TRUE(queue_chart_title_edit(state, kChart, "one"));
  VmState fork = state;
  ASSERT_TRUE(queue_chart_title_edit(fork, kChart, "two"));
  EXPECT_EQ(state.part_edits.chart_titles.at(kChart), "one");

  // The transaction holds both a queued title and a cell write. Aborting it must leave the title
  // at "three".
  ASSERT_TRUE(begin_transaction(state));
  ASSERT_TRUE(queue_chart_title_edit(state, kChart, "three"));
  ASSERT_TRUE(set_active_sheet_cell(state, 1, 1, Value::number(1.0)));
  ASSERT_TRUE(abort_transaction(state));
  EXPECT_EQ(state.part_edits.chart_titles.at(kChart), "three");
  ASSERT_TRUE(set_active_sheet_cell(state, 1, 1, Value::number(2.0)));
  ASSERT_TRUE(queue_chart_title_edit(state, kChart, "four"));
  // The title "four" is the latest change, yet undo succeeds without touching it. Queue calls are
  // thus no steps in the edit history; otherwise the title would go back to "three".
  ASSERT_TRUE(undo_edit(state));
  EXPECT_EQ(state.part_edits.chart_titles.at(kChart), "four");
}

TEST(PartEditQueue, NewChartsReadTheirCellsWhenQueued) {
  VmState state = loaded_state();
  ASSERT_TRUE(set_active_sheet_cell(state, 2, 1, Value::number(1.0)));
  ASSERT_TRUE(set_active_sheet_cell(state, 4, 1, Value::str("x")));
  // A2 holds 1, A3 nothing and A4 "x". The quoted, absolute form and the reversed A4:A2 both give
  // these cells from top to bottom, with the gap kept as an Empty value.
  NewChartRequest request{kDrawing, "PIE", "'Data'!$A$2:$A$4", "Data!A4:A2", std::nullopt};
  EXPECT_EQ(queue_new_chart(state, request).value(), "xl/charts/chart-new-1.xml");
  request.categories = "Data!A1:XFD1048576";  // too many cells to read: an empty cache
  // A sheet that does not exist does not fail the call either: the chart is queued with no cells.
  request.values = "Missing!A1";
  EXPECT_EQ(queue_new_chart(state, request).value(), "xl/charts/chart-new-2.xml");
  // A2 changes after both charts are queued. The first chart must still show 1.0, while the series
  // added later reads 5.0.
  ASSERT_TRUE(set_active_sheet_cell(state, 2, 1, Value::number(5.0)));

  // Being a reference and not a copy, it lets the series added below show up in charts[1].
  const std::vector<NewChart>& charts = state.part_edits.new_charts;
  ASSERT_EQ(charts.size(), 2u);
  EXPECT_EQ(charts[0].chart_type, "pie");
  EXPECT_EQ(shown(charts[0].categories_cells), "Float(1.0) Empty Str(\"x\") ");
  EXPECT_EQ(shown(charts[0].values_cells), "Float(1.0) Empty Str(\"x\") ");
  EXPECT_TRUE(charts[1].categories_cells.empty());
  EXPECT_TRUE(charts[1].values_cells.empty());

  // Any text of the same number addresses the chart.
  ASSERT_TRUE(queue_new_chart_series(state, "xl/charts/chart-new-+002.xml", "Data!A2", "Data!A2", std::nullopt));
  EXPECT_EQ(shown(charts[1].extra_series.at(0).values_cells), "Float(5.0) ");
  // One extra series is there already, so 63 more make 64. With the chart's own first series that
  // is the limit of 65, and the next call fails without adding anything.
  for (int i = 1; i < 64; ++i) {
    ASSERT_TRUE(queue_new_chart_series(state, "xl/charts/chart-new-2.xml", "a", "b", "t"));
  }
  EXPECT_EQ(queue_new_chart_series(state, "xl/charts/chart-new-2.xml", "a", "b", "t").error(),
            "created chart supports at most 65 series");
  EXPECT_EQ(charts[1].extra_series.size(), 64u);
}

TEST(PartEditQueue, NewChartSeriesPathNumbers) {
  VmState state = loaded_state();
  ASSERT_TRUE(queue_new_chart(state, {kDrawing, "line", "a", "b", std::nullopt}));
  // An index of zero, no digits, a minus sign and 2^64, one more than 64 bits can hold, all give
  // the same message. Only a readable index beyond the single queued chart is reported as not
  // existing.
  const std::pair<const char*, const char*> cases[] = {
      {"xl/charts/chart1.xml", "chart_part must be an xl/charts/chart-new-N.xml path"},
      {"xl/charts/chart-new-0.xml", "chart_part creation index must be positive"},
      {"xl/charts/chart-new-+.xml", "chart_part creation index must be positive"},
      {"xl/charts/chart-new--1.xml", "chart_part creation index must be positive"},
      {"xl/charts/chart-new-18446744073709551616.xml", "chart_part creation index must be positive"},
      {"xl/charts/chart-new-2.xml", "created chart does not exist: xl/charts/chart-new-2.xml"},
  };
  for (auto [path, message] : cases) {
    EXPECT_EQ(queue_new_chart_series(state, path, "a", "b", std::nullopt).error(), message) << path;
  }
  EXPECT_TRUE(state.part_edits.new_charts[0].extra_series.empty());
}

}  // namespace
}  // namespace vorpane
