// The regenerated worksheet part: exact text for cells, rows, columns, merges and the carried
// source fragments, and cancellation between writes.
#include "vm/vm_state.h"
#include "workbook/cell_grid.h"
#include "workbook/sheet_registry.h"
#include "writer/worksheet_writer.h"

#include "writer_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vorpane {
namespace {

constexpr char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n";

class WorksheetWriter : public ::testing::Test {
 protected:
  VmState state = new_vm_state();
  WorkbookState& wb = state.workbook;
  SourceSheetFragments fragments;
  WorksheetStyleMaps replacements;

  SheetCells& cells() { return wb.sheets.at("sheet1"); }
  void set(uint32_t row, uint32_t col, Value v, std::optional<std::string> formula = std::nullopt) {
    cells().set(row, col, Cell{std::move(formula), std::move(v)});
  }
  Result<std::string> part(CancellationHandle cancel = nullptr) {
    SharedStringIndex strings = build_shared_string_index(wb);
    StringEntry entry;
    CancellableOutput out(entry, std::move(cancel));
    if (auto ok = write_worksheet_part(wb, "Sheet1", strings, fragments, replacements, out); !ok) {
      return fail(ok.error());
    }
    if (auto ok = out.flush(); !ok) return fail(ok.error());
    return entry.taken;
  }
  // The text between <sheetData> and </sheetData>.
  std::string rows() {
    const std::string text = part().value();
    const size_t from = text.find("<sheetData>\n") + 12;
    return text.substr(from, text.find("</sheetData>") - from);
  }
};

TEST_F(WorksheetWriter, WorkedExampleByteForByte) {
  set(1, 1, Value::str("hello"));
  set(1, 2, Value::number(2.5));
  set(1, 3, Value::error(ErrorCode::Value), "=A1");
  wb.cell_style_indexes["sheet1"][cell_grid::cell_key(1, 2)] = 3;
  wb.row_heights["sheet1"][1] = 20;
  wb.column_widths["sheet1"].push_back({2, 2, 12});
  EXPECT_EQ(part().value(), std::string(kHead) +
                                "<cols>\n<col min=\"2\" max=\"2\" customWidth=\"1\" width=\"12\"/>\n</cols>\n"
                                "<sheetData>\n<row r=\"1\" customHeight=\"1\" ht=\"20\">\n"
                                "<c r=\"A1\" t=\"s\"><v>0</v></c>\n<c r=\"B1\" s=\"3\"><v>2.5</v></c>\n"
                                "<c r=\"C1\" t=\"e\"><f>A1</f><v>#VALUE!</v></c>\n</row>\n</sheetData>\n"
                                "</worksheet>\n");
}

TEST_F(WorksheetWriter, CellKindsAndFormulaText) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<Value> spill = {Value::integer(7), Value::integer(8)};
  VbaArray vba{{{0, 1}}, {Value::str("x"), Value::integer(1)}};
  struct Case {
    Value value;
    std::optional<std::string> formula;
    std::string written;
  } cases[] = {
      {Value::integer(-12), {}, "<c r=\"A1\"><v>-12</v></c>\n"},
      {Value::number(1e21), {}, "<c r=\"A1\"><v>1000000000000000000000</v></c>\n"},
      {Value::number(1.5e-7), {}, "<c r=\"A1\"><v>0.00000015</v></c>\n"},
      {Value::date(45000), {}, "<c r=\"A1\"><v>45000</v></c>\n"},
      {Value::boolean(true), {}, "<c r=\"A1\" t=\"b\"><v>1</v></c>\n"},
      {Value::error(ErrorCode::Null), {}, "<c r=\"A1\" t=\"e\"><v>#NULL!</v></c>\n"},
      {Value::empty(), "=1", "<c r=\"A1\"><f>1</f></c>\n"},
      {Value::empty(), {}, ""},
      {Value::integer(3), "  ==SUM(A1:A2) ", "<c r=\"A1\"><f>SUM(A1:A2)</f><v>3</v></c>\n"},
      {Value::boolean(false), "=A2<B2&C2", "<c r=\"A1\" t=\"b\"><f>A2&lt;B2&amp;C2</f><v>0</v></c>\n"},
      // A cell cannot hold NaN or an infinity: the error #NUM! takes its place, the formula kept.
      {Value::number(inf), "=SUM(X1:X2)", "<c r=\"A1\" t=\"e\"><f>SUM(X1:X2)</f><v>#NUM!</v></c>\n"},
      {Value::number(-inf), {}, "<c r=\"A1\" t=\"e\"><v>#NUM!</v></c>\n"},
      {Value::number(std::nan("")), {}, "<c r=\"A1\" t=\"e\"><v>#NUM!</v></c>\n"},
      // A formula holding an array until the spilling recalculation keeps its formula and shows the
      // first element; kinds without a cell form show no value.
      {Value::array(spill), "=SEQUENCE(2)", "<c r=\"A1\"><f>SEQUENCE(2)</f><v>7</v></c>\n"},
      {Value::array({}), "=SORT(B1:B0)", "<c r=\"A1\"><f>SORT(B1:B0)</f></c>\n"},
      {Value::array({Value::null()}), "=F()", "<c r=\"A1\"><f>F()</f></c>\n"},
      {Value::null(), "=G()", "<c r=\"A1\"><f>G()</f></c>\n"},
      {Value::record({}), "=H()", "<c r=\"A1\"><f>H()</f></c>\n"},
      {Value::vba_array(vba), {}, "<c r=\"A1\" t=\"s\"><v>0</v></c>\n"},
      {Value::array(spill), {}, "<c r=\"A1\"><v>7</v></c>\n"},
      {Value::null(), {}, ""},
  };
  for (const Case& c : cases) {
    cells().clear();
    set(1, 1, c.value, c.formula);
    // A stored cell makes its row appear even when it writes no element.
    EXPECT_EQ(rows(), "<row r=\"1\">\n" + c.written + "</row>\n") << c.written;
  }
}

TEST_F(WorksheetWriter, RowsFromCellsStylesHiddenIntervalsHeightsAndRowStyles) {
  EXPECT_EQ(rows(), "");
  set(2, 28, Value::integer(1));
  set(2, 3, Value::empty());  // stored, empty, styled: keeps its style
  set(2, 4, Value::empty());  // stored, empty, unstyled: nothing
  auto& styles = wb.cell_style_indexes["sheet1"];
  styles[cell_grid::cell_key(2, 3)] = 4;
  styles[cell_grid::cell_key(2, 1)] = 5;   // style only
  styles[cell_grid::cell_key(2, 28)] = 6;  // s before t
  wb.hidden_intervals["sheet1"].rows = {{4, 5}, {9, 9}};
  wb.row_heights["sheet1"][9] = 15.75;
  wb.row_style_indexes["sheet1"][9] = 2;
  EXPECT_EQ(rows(),
            "<row r=\"2\">\n<c r=\"A2\" s=\"5\"/>\n<c r=\"C2\" s=\"4\"/>\n<c r=\"AB2\" s=\"6\"><v>1</v></c>\n</row>\n"
            "<row r=\"4\" hidden=\"1\">\n</row>\n<row r=\"5\" hidden=\"1\">\n</row>\n"
            "<row r=\"9\" customHeight=\"1\" ht=\"15.75\" s=\"2\" customFormat=\"1\" hidden=\"1\">\n</row>\n");
  // The style passes' maps take the place of the model's.
  CellKeyed<uint32_t> cell_map{{cell_grid::cell_key(2, 28), 11}};
  FlatMap<uint32_t, uint32_t> row_map{{5, 12}};
  replacements.cell_styles = &cell_map;
  replacements.row_styles = &row_map;
  EXPECT_EQ(rows(),
            "<row r=\"2\">\n<c r=\"AB2\" s=\"11\"><v>1</v></c>\n</row>\n"
            "<row r=\"4\" hidden=\"1\">\n</row>\n<row r=\"5\" s=\"12\" customFormat=\"1\" hidden=\"1\">\n</row>\n"
            "<row r=\"9\" customHeight=\"1\" ht=\"15.75\" hidden=\"1\">\n</row>\n");
}

TEST_F(WorksheetWriter, ColumnsKeepTheirRangesAndMergesFollowTheAutofilter) {
  wb.hidden_intervals["sheet1"].cols = {{2, 4}};
  wb.column_widths["sheet1"] = {{3, 3, 8.5}, {2, 4, 10}};
  wb.column_style_indexes["sheet1"] = {{3, 3, 7}};
  wb.merged_ranges["sheet1"] = {{1, 1, 2, 2}, {5, 5, 5, 6}};
  fragments.auto_filter = "<autoFilter ref=\"A1:B3\"/>";
  const std::string text = part().value();
  EXPECT_NE(text.find("<cols>\n<col min=\"2\" max=\"4\" customWidth=\"1\" width=\"10\" hidden=\"1\"/>\n"
                      "<col min=\"3\" max=\"3\" customWidth=\"1\" width=\"8.5\" style=\"7\"/>\n</cols>\n"
                      "<sheetData>\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("</sheetData>\n<autoFilter ref=\"A1:B3\"/>\n<mergeCells count=\"2\">\n"
                      "<mergeCell ref=\"A1:B2\"/>\n<mergeCell ref=\"E5:F5\"/>\n</mergeCells>\n</worksheet>\n"),
            std::string::npos)
      << text;
}

TEST_F(WorksheetWriter, CarriedFragmentsInSchemaOrder) {
  fragments.root_attributes = "xmlns=\"m\" xmlns:r=\"r\"";
  fragments.ext_lst = "<extLst/>";
  fragments.table_parts = "<tableParts/>";
  fragments.legacy_drawing = "<legacyDrawing/>";
  fragments.drawing = "<drawing/>";
  fragments.ignored_errors = "<ignoredErrors/>";
  fragments.col_breaks = "<colBreaks/>";
  fragments.row_breaks = "<rowBreaks/>";
  fragments.header_footer = "<headerFooter/>";
  fragments.page_setup = "<pageSetup/>";
  fragments.page_margins = "<pageMargins/>";
  fragments.print_options = "<printOptions/>";
  fragments.hyperlinks = {"<hyperlink ref=\"A1\"/>", "<hyperlink ref=\"A2\"/>"};
  fragments.data_validations = "<dataValidations count=\"0\"/>";
  fragments.conditional_formats = {"<conditionalFormatting/>", "<conditionalFormatting sqref=\"B1\"/>"};
  fragments.phonetic_pr = "<phoneticPr/>";
  fragments.auto_filter = "<autoFilter/>";
  fragments.protected_ranges = "<protectedRanges/>";
  fragments.sheet_protection = "<sheetProtection/>";
  fragments.sheet_format_pr = "<sheetFormatPr/>";
  fragments.sheet_views = "<sheetViews/>";
  fragments.sheet_pr = "<sheetPr/>";
  EXPECT_EQ(part().value(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<worksheet xmlns=\"m\" xmlns:r=\"r\">\n<sheetPr/>\n<sheetViews/>\n<sheetFormatPr/>\n"
            "<sheetData>\n</sheetData>\n<sheetProtection/>\n<protectedRanges/>\n<autoFilter/>\n<phoneticPr/>\n"
            "<conditionalFormatting/>\n<conditionalFormatting sqref=\"B1\"/>\n<dataValidations count=\"0\"/>\n"
            "<hyperlinks>\n<hyperlink ref=\"A1\"/>\n<hyperlink ref=\"A2\"/>\n</hyperlinks>\n"
            "<printOptions/>\n<pageMargins/>\n<pageSetup/>\n<headerFooter/>\n<rowBreaks/>\n<colBreaks/>\n"
            "<ignoredErrors/>\n<drawing/>\n<legacyDrawing/>\n<tableParts/>\n<extLst/>\n</worksheet>\n");
}

TEST_F(WorksheetWriter, EditedFilterAndValidationsAreRegeneratedOthersKept) {
  fragments.auto_filter = "<autoFilter ref=\"A1:C9\"><filterColumn colId=\"0\"/></autoFilter>";
  fragments.data_validations = "<dataValidations count=\"1\"><dataValidation sqref=\"A1\"/></dataValidations>";
  wb.autofilter_changed_sheets.insert("sheet1");
  wb.validation_edited_sheets.insert("sheet1");
  std::string text = part().value();
  // No autofilter and no rule left: both source elements are dropped.
  EXPECT_EQ(text.find("autoFilter"), std::string::npos);
  EXPECT_EQ(text.find("dataValidation"), std::string::npos);
  wb.autofilters["sheet1"] = AutoFilter{{1, 1, 9, 2}, {}};
  wb.sheet_validations["sheet1"].push_back(DataValidationRule{.sqref = {{1, 1, 1, 1}}, .xml = "<dataValidation sqref=\"A1\"/>"});
  text = part().value();
  EXPECT_NE(text.find("</sheetData>\n<autoFilter ref=\"A1:B9\"/>\n<dataValidations count=\"1\">"
                      "<dataValidation sqref=\"A1\"/></dataValidations>\n</worksheet>"),
            std::string::npos)
      << text;
}

TEST_F(WorksheetWriter, CancellationStopsThePartAtTheNextWrite) {
  for (uint32_t row = 1; row <= 20000; ++row) set(row, 1, Value::integer(row));
  auto flag = std::make_shared<CancellationFlag>();
  flag->cancel();
  EXPECT_EQ(part(flag).error(), "CANCELED: workbook save was canceled");
}

TEST_F(WorksheetWriter, TextWithoutSharedStringEndsThePart) {
  set(3, 2, Value::str("not numbered"));
  const SharedStringIndex empty;
  StringEntry entry;
  CancellableOutput out(entry, nullptr);
  EXPECT_EQ(write_worksheet_part(wb, "sheet1", empty, fragments, replacements, out).error(),
            "internal error: the text of cell B3 has no shared string");
}

}  // namespace
}  // namespace vorpane
