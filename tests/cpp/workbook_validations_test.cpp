/*
 * Checks how a data validation rule is turned into XML and how the list of rules on a sheet is
 * kept. The XML tests compare whole strings, so attribute order, omitted attributes and escaping
 * are all fixed. The list tests add and remove rules by index and watch the set of edited sheets,
 * and they expect a stored rule to carry the same XML the writer gives.
 */
#include "vm/vm_state.h"
#include "workbook/data_validations.h"
#include "writer/data_validation_xml.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

// The two areas in sqref are written as one attribute separated by a blank, "A1:A10 C3"; the
// single-cell area is shortened to "C3".
DataValidationRule rule(std::string type) {
  DataValidationRule r;
  r.validation_type = std::move(type);
  r.allow_blank = true;
  r.show_error_message = true;
  r.sqref = {CellRect{1, 1, 10, 1}, CellRect{3, 3, 3, 3}};
  return r;
}

TEST(DataValidationXml, AttributesInOrderEscapedAndFormulasAsChildren) {
  DataValidationRule full = rule("whole");
  // The fields are filled in a different order from the output: the prompt is set before the error
  // texts but written after them.
  full.operator_ = "between";
  full.formula1 = "1";
  full.formula2 = "A1<\"x\"";
  full.show_input_message = true;
  full.prompt_title = "Tip & title";
  full.prompt = "p";
  full.error_style = "stop";
  full.error_title = "E";
  full.error = "bad <value>";
  EXPECT_EQ(write_data_validation_xml(full),
            "<dataValidation type=\"whole\" operator=\"between\" allowBlank=\"1\" showInputMessage=\"1\" "
            "showErrorMessage=\"1\" errorStyle=\"stop\" errorTitle=\"E\" error=\"bad &lt;value&gt;\" "
            "promptTitle=\"Tip &amp; title\" prompt=\"p\" sqref=\"A1:A10 C3\"><formula1>1</formula1>"
            "<formula2>A1&lt;&quot;x&quot;</formula2></dataValidation>");
  DataValidationRule bare = rule("custom");
  // With this flag off and no formulas, the attribute is left out instead of being written as "0",
  // and the element closes itself.
  bare.allow_blank = false;
  EXPECT_EQ(write_data_validation_xml(bare),
            "<dataValidation type=\"custom\" showErrorMessage=\"1\" sqref=\"A1:A10 C3\"/>");
  // Line ends and tabs in attribute values are written as references, so a reader does not turn
  // them into blanks; in the formula element only the carriage return needs one.
  DataValidationRule lines = rule("custom");
  lines.prompt = "two\nlines\tand\r\nmore";
  lines.formula1 = "\"a\r\nb\"";
  EXPECT_EQ(write_data_validation_xml(lines),
            "<dataValidation type=\"custom\" allowBlank=\"1\" showErrorMessage=\"1\" "
            "prompt=\"two&#10;lines&#9;and&#13;&#10;more\" sqref=\"A1:A10 C3\">"
            "<formula1>&quot;a&#13;\nb&quot;</formula1></dataValidation>");
}

TEST(DataValidations, IndexesFollowTheListAndRemovalsAreChecked) {
  VmState s = new_vm_state();
  WorkbookState& wb = s.workbook;
  EXPECT_EQ(remove_data_validation_rule(wb, "sheet1", 0).error(), "sheet 'sheet1' has no data validation rules");
  EXPECT_EQ(add_data_validation_rule(wb, "sheet1", rule("list")), 0u);
  EXPECT_EQ(add_data_validation_rule(wb, "sheet1", rule("decimal")), 1u);
  EXPECT_TRUE(wb.validation_edited_sheets.contains("sheet1"));
  EXPECT_EQ(wb.sheet_validations.at("sheet1")[1].xml, write_data_validation_xml(rule("decimal")));
  EXPECT_FALSE(wb.sheet_validations.at("sheet1")[1].sqref_changed);

  EXPECT_EQ(remove_data_validation_rule(wb, "sheet1", 2).error(),
            "data validation index 2 out of range (sheet 'sheet1' has 2 rule(s))");
  // Adding rules already marked the sheet, so the mark is cleared to show that a removal sets it
  // too.
  wb.validation_edited_sheets.clear();
  ASSERT_TRUE(remove_data_validation_rule(wb, "sheet1", 0));
  // The later rule moved down from index 1 to 0, so indexes handed out earlier are not stable
  // across removals.
  EXPECT_EQ(wb.sheet_validations.at("sheet1")[0].validation_type, "decimal");
  EXPECT_TRUE(wb.validation_edited_sheets.contains("sheet1"));
  ASSERT_TRUE(remove_data_validation_rule(wb, "sheet1", 0));
  // An emptied list still exists: the index is out of range, not the sheet without rules.
  EXPECT_EQ(remove_data_validation_rule(wb, "sheet1", 0).error(),
            "data validation index 0 out of range (sheet 'sheet1' has 0 rule(s))");
}

}  // namespace
}  // namespace vorpane
