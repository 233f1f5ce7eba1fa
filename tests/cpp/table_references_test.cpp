// Structured references to tables: which reference texts the map holds for the formulas of a
// workbook, what they stand for, and formulas using them recalculated through vm_recalculate.
#include "types/ascii.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/sheet_access.h"
#include "vm/workbook_ops/table_references.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "workbook/tables.h"
#include "workbook_test_util.h"

#include "types/flat_map.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

using testing::cell_text;

TableDef table(std::string name, std::string display, CellRect ref, std::vector<std::string> columns) {
  TableDef t;
  t.name = std::move(name);
  t.display_name = std::move(display);
  t.ref = ref;
  for (std::string& c : columns) t.columns.push_back(TableColumn{std::nullopt, std::move(c), {}, {}, {}});
  return t;
}

// The rectangle a reference text stands for, through the two maps; "" when the map lacks it.
std::string target(const TableReferenceMaps& maps, const std::string& lower_reference) {
  auto ref = maps.references.find(lower_reference);
  if (ref == maps.references.end()) return "";
  auto range = maps.ranges.find(ref->second);
  return range == maps.ranges.end() ? "no range" : range->second;
}

// Sales (display Q1Sales) on Orders!B3:D10 with Item, Qty, Price; one formula cell holds `text`.
TableReferenceMaps maps_for(const std::string& text, TableDef t = table("Sales", "Q1Sales", {3, 2, 10, 4},
                                                                          {"Item", "Qty", "Price"})) {
  VmState s = new_vm_state();
  add_sheet(s.workbook, "Orders");
  s.workbook.sheet_tables["orders"].push_back(std::move(t));
  s.workbook.sheets.at("sheet1").set_formula(1, 1, text, Value());
  return table_reference_map(s.workbook);
}

TEST(TableReferences, EachFormResolvesToItsRectangle) {
  struct Case {
    const char* formula;
    const char* reference;
    const char* range;
  };
  const Case cases[] = {
      {"=ROWS(Sales[#Headers])", "sales[#headers]", "orders!B3:D3"},
      {"=ROWS(Sales[#All])", "sales[#all]", "orders!B3:D10"},
      {"=ROWS(Sales[#Data])", "sales[#data]", "orders!B4:D10"},
      {"=SUM(Sales[QTY])", "sales[qty]", "orders!C4:C10"},
      {"=SALES[@Qty]", "sales[@qty]", "orders!C4:C10"},
      {"=Sales[[#This Row],[Price]]", "sales[[#this row],[price]]", "orders!D4:D10"},
      {"=Sales[[#Headers],[Qty]]", "sales[[#headers],[qty]]", "orders!C3:C3"},
      {"=SUM(Sales[[#All],[Item]])", "sales[[#all],[item]]", "orders!B3:B10"},
      {"=SUM(Sales[[#Data],[Item]])", "sales[[#data],[item]]", "orders!B4:B10"},
      {"=SUM(Sales[[Qty]:[Price]])", "sales[[qty]:[price]]", "orders!C4:D10"},
      {"=SUM(Sales[[Item]:[Price]])", "sales[[item]:[price]]", "orders!B4:D10"},
      {"=SUM(Sales[[#Headers],[Item]:[Qty]])", "sales[[#headers],[item]:[qty]]", "orders!B3:C3"},
      {"=SUM(Sales[[#All],[Item]:[Qty]])", "sales[[#all],[item]:[qty]]", "orders!B3:C10"},
      {"=SUM(Sales[[#Data],[Item]:[Qty]])", "sales[[#data],[item]:[qty]]", "orders!B4:C10"},
      {"=SUM(Q1Sales[Qty])", "q1sales[qty]", "orders!C4:C10"},
  };
  for (const Case& c : cases) {
    const TableReferenceMaps maps = maps_for(c.formula);
    EXPECT_EQ(target(maps, c.reference), c.range) << c.formula;
    EXPECT_EQ(maps.references.size(), 1u) << c.formula;
  }
  // The current-row forms map to a row template for the sheet's data rows.
  EXPECT_EQ(maps_for("=Sales[@Qty]").references.at("sales[@qty]"), "@sheet:orders;rows:4-10|orders!C{row}");
}

TEST(TableReferences, FormsOnceLeftOutResolveAndUnknownNamesGetNoEntry) {
  // Forms an older reading left out: empty brackets, two parts, a pair right to left, spacing.
  struct Case {
    const char* formula;
    const char* reference;
    const char* range;
  };
  const Case resolved[] = {
      {"=SUM(Sales[])", "sales[]", "orders!B4:D10"},
      {"=SUM(Sales[[#Headers],[#Data]])", "sales[[#headers],[#data]]", "orders!B3:D10"},
      {"=SUM(Sales[[Price]:[Qty]])", "sales[[price]:[qty]]", "orders!C4:D10"},
      {"=SUM(Sales[ Qty])", "sales[ qty]", "orders!C4:C10"},
      {"=SUM(Sales[ [#Data] , [Qty] ])", "sales[ [#data] , [qty] ]", "orders!C4:C10"},
  };
  for (const Case& c : resolved) EXPECT_EQ(target(maps_for(c.formula), c.reference), c.range) << c.formula;
  // A column or table the workbook lacks, or brackets that are no form: left as written.
  for (const char* formula : {"=SUM(Sales[Nope])", "=SUM(XSales[Qty])", "=SUM(Sales_[Qty])",
                              "=SUM(Sales[[#Headers],[#Totals]])", "=SUM(Sales[[Qty],[Price]])", "=Sales[#Bad]"}) {
    EXPECT_TRUE(maps_for(formula).references.empty()) << formula;
  }
  // A part the table lacks is #REF!: no header row, no totals row, a table holding only its header.
  TableDef no_header = table("Sales", "Sales", {3, 2, 10, 4}, {"Item", "Qty", "Price"});
  no_header.header_row_count = 0;
  EXPECT_EQ(maps_for("=Sales[[#Headers],[Qty]]", no_header).references.at("sales[[#headers],[qty]]"), "#REF!");
  EXPECT_EQ(target(maps_for("=SUM(Sales[Qty])", no_header), "sales[qty]"), "orders!C3:C10");
  EXPECT_EQ(maps_for("=Sales[#Totals]").references.at("sales[#totals]"), "#REF!");
  TableDef header_only = table("Sales", "Sales", {3, 2, 3, 4}, {"Item", "Qty", "Price"});
  for (const char* formula : {"=SUM(Sales[Qty])", "=Sales[@Qty]", "=SUM(Sales[[Item]:[Qty]])", "=Sales[#Data]"}) {
    const TableReferenceMaps maps = maps_for(formula, header_only);
    ASSERT_EQ(maps.references.size(), 1u) << formula;
    EXPECT_EQ(maps.references.begin()->second, "#REF!") << formula;
  }
  EXPECT_EQ(target(maps_for("=Sales[#Headers]", header_only), "sales[#headers]"), "orders!B3:D3");
  // A totals row: data rows 4 to 10, totals row 11.
  TableDef totals = table("Sales", "Sales", {3, 2, 11, 4}, {"Item", "Qty", "Price"});
  totals.totals_row_count = 1;
  EXPECT_EQ(target(maps_for("=Sales[#Totals]", totals), "sales[#totals]"), "orders!B11:D11");
  EXPECT_EQ(target(maps_for("=Sales[[#Totals],[Qty]:[Price]]", totals), "sales[[#totals],[qty]:[price]]"),
            "orders!C11:D11");
  EXPECT_EQ(target(maps_for("=SUM(Sales[[#Data],[#Totals]])", totals), "sales[[#data],[#totals]]"), "orders!B4:D11");
  EXPECT_EQ(target(maps_for("=SUM(Sales[Qty])", totals), "sales[qty]"), "orders!C4:C10");
}

TEST(TableReferences, AReferenceWithoutTableNameBelongsToTheTableHoldingItsCell) {
  VmState s = new_vm_state();
  auto& tables = s.workbook.sheet_tables["sheet1"];
  tables.push_back(table("Left", "Left", {1, 1, 5, 2}, {"Qty", "Note"}));
  tables.push_back(table("Right", "Right", {1, 4, 5, 5}, {"Qty", "Other"}));
  SheetCells& cells = s.workbook.sheets.at("sheet1");
  cells.set_formula(3, 2, "=[@Qty]*2", Value());
  cells.set_formula(3, 5, "=SUM([Other])", Value());
  TableReferenceMaps maps = table_reference_map(s.workbook);
  EXPECT_EQ(maps.references.at("[@qty]"), "@sheet:sheet1;rows:2-5|sheet1!A{row}");
  EXPECT_EQ(maps.references.at("[other]"), "@sheet:sheet1;rows:1-5|sheet1!E2:E5");
  // Both tables writing [@Qty] disagree on its column: it is left as written (and reported).
  cells.set_formula(4, 5, "=[@Qty]", Value());
  maps = table_reference_map(s.workbook);
  EXPECT_FALSE(maps.references.contains("[@qty]"));
  EXPECT_TRUE(maps.references.contains("[other]"));
}

TEST(TableReferences, InternalNamesStayDistinctAndTheLastRegistrationWins) {
  VmState s = new_vm_state();
  add_sheet(s.workbook, "My Data");
  add_sheet(s.workbook, "Later");
  auto& mine = s.workbook.sheet_tables["my data"];
  mine.push_back(table("Table1", "Table1", {1, 1, 5, 3}, {"Q1", "Q2", "Data"}));
  mine.push_back(table("Table2", "Table2", {1, 5, 5, 6}, {"Q1", "Q1"}));  // two columns of one name
  s.workbook.sheet_tables["later"].push_back(table("Table1", "Table1", {1, 1, 9, 1}, {"Q1"}));
  s.workbook.sheets.at("sheet1").set_formula(
      1, 1,
      "=Table2[Q1]+Table1[Q2]+Table1[Data]+Table1[#Data]+Table1[[Q1]:[Q2]]+Table1[[Q1]:[Data]]+Table2[[q1]:[Q1]]",
      Value());
  const TableReferenceMaps maps = table_reference_map(s.workbook);
  // Table1 on the later sheet (tab order) wins the plain column form, but has no Q2 or Data column.
  EXPECT_EQ(target(maps, "table1[q2]"), "'my data'!B2:B5");
  EXPECT_EQ(target(maps, "table1[data]"), "'my data'!C2:C5");
  EXPECT_EQ(target(maps, "table1[#data]"), "later!A2:A9");
  EXPECT_EQ(target(maps, "table2[q1]"), "'my data'!F2:F5");  // the later of two equal names
  EXPECT_EQ(target(maps, "table1[[q1]:[q2]]"), "'my data'!A2:B5");
  EXPECT_EQ(target(maps, "table1[[q1]:[data]]"), "'my data'!A2:C5");
  EXPECT_EQ(target(maps, "table2[[q1]:[q1]]"), "'my data'!E2:F5");
  // One internal name per rectangle here: no two references share a name.
  FlatSet<std::string> names;
  for (const auto& [reference, name] : maps.references) {
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(name.rfind("vorpanetable", 0), 0u) << name;
    EXPECT_EQ(name, ascii_lower(name));
  }
  EXPECT_EQ(maps.references.size(), 7u);
}

TEST(TableReferences, AWideTableCostsNothingUntilAFormulaUsesIt) {
  VmState s = new_vm_state();
  std::vector<std::string> columns;
  for (int i = 0; i < 16384; ++i) columns.push_back("C" + std::to_string(i));
  s.workbook.sheet_tables["sheet1"].push_back(table("Wide", "Wide", {1, 1, 3, 16384}, columns));
  s.workbook.sheets.at("sheet1").set_formula(5, 1, "=SUM(A1:B2)", Value());
  EXPECT_TRUE(table_reference_map(s.workbook).references.empty());
  s.workbook.sheets.at("sheet1").set_formula(6, 1, "=SUM(Wide[[C0]:[C16383]])+Wide[C9000]", Value());
  const TableReferenceMaps maps = table_reference_map(s.workbook);
  EXPECT_EQ(maps.references.size(), 2u);
  EXPECT_EQ(target(maps, "wide[[c0]:[c16383]]"), "sheet1!A2:XFD3");
}

// A table Sales on the sheet "My Data" (B3:D10: Item, Qty, Price; Qty = row, Price = 10 * row) and
// formulas on that sheet and on Sheet1 with every kind of form.
TEST(TableReferences, FormulasRecalculateOnASheetWhoseNameNeedsQuotes) {
  VmState s = new_vm_state();
  add_sheet(s.workbook, "My Data");
  SheetCells& data = s.workbook.sheets.at("my data");
  data.set_value(3, 2, Value::str("Item"));
  data.set_value(3, 3, Value::str("Qty"));
  data.set_value(3, 4, Value::str("Price"));
  for (uint32_t r = 4; r <= 10; ++r) {
    data.set_value(r, 2, Value::str("i" + std::to_string(r)));
    data.set_value(r, 3, Value::integer(r));
    data.set_value(r, 4, Value::integer(10 * r));
  }
  ASSERT_TRUE(create_table_on_sheet(s.workbook, "my data", {3, 2, 10, 4}, "Sales", std::nullopt, std::nullopt));
  struct Case {
    const char* sheet;
    uint32_t row, col;
    const char* formula;
    const char* value;
  };
  const Case cases[] = {
      {"my data", 5, 6, "=Sales[@Qty]*2", "10"},
      {"my data", 9, 6, "=Sales[[#This Row],[Price]]+1", "91"},
      {"my data", 1, 6, "=SUM(Sales[Qty])", "49"},
      {"my data", 1, 7, "=SUM(Sales[[Qty]:[Price]])", "539"},
      {"my data", 1, 8, "=SUM(Sales[#Data])+SUM(Sales[[#Headers],[Qty]:[Price]])", "539"},
      {"my data", 1, 9, "=Sales[[#Headers],[Price]]", "s:Price"},
      {"sheet1", 1, 1, "=SUM(Sales[Price])*2", "980"},
  };
  for (const Case& c : cases) s.workbook.sheets.at(c.sheet).set_formula(c.row, c.col, c.formula, Value::integer(-1));
  // Outside the data rows the current-row form meets no row of the table: #VALUE!.
  data.set_formula(2, 6, "=Sales[@Qty]", Value::integer(-7));
  auto recalculated = vm_recalculate(s);
  ASSERT_TRUE(recalculated) << recalculated.error();
  for (const Case& c : cases) EXPECT_EQ(cell_text(s, c.sheet, c.row, c.col), c.value) << c.formula;
  EXPECT_EQ(cell_text(s, "my data", 2, 6), "#VALUE!");
}

}  // namespace
}  // namespace vorpane
