/*
 * Checks that strip_formula_prefixes turns a formula from its stored spelling into the typed one,
 * and that parse_defined_names returns its formulas already converted. A prefix goes only where a
 * function name followed by an opening bracket, or a parameter name, starts with it.
 */
#include "reader/formula_prefixes.h"
#include "reader/workbook_part.h"

#include <gtest/gtest.h>

namespace vorpane {
namespace {

TEST(FormulaPrefixes, AreDroppedOnlyAtTheStartOfFunctionAndParameterNames) {
  // Stacked prefixes go together, so _xlfn._xlws.FILTER( becomes FILTER(, and case is ignored. A
  // doubled quote does not end a text literal, and a prefix with no name after it stays.
  const struct {
    const char* stored;
    const char* typed;
  } cases[] = {
      {"_xlfn.XLOOKUP(A1,B:B,C:C)", "XLOOKUP(A1,B:B,C:C)"},
      {"_xlfn._xlws.FILTER(A1:A9,B1:B9>0)", "FILTER(A1:A9,B1:B9>0)"},
      {"_xlws.SORT(A1:A3)", "SORT(A1:A3)"},
      {"SUM(_xlfn.IFS(A1>0,1,TRUE,2),_xlfn.STDEV.S(B1:B3))", "SUM(IFS(A1>0,1,TRUE,2),STDEV.S(B1:B3))"},
      {"_xlfn.LET(_xlpm.total,SUM(A:A),_xlpm.total*2)", "LET(total,SUM(A:A),total*2)"},
      {"_xlfn.LAMBDA(_xlpm.x,_xlpm.y,_xlpm.x+_xlpm.y)(1,2)", "LAMBDA(x,y,x+y)(1,2)"},
      {"_XLFN.IFS(TRUE,1)", "IFS(TRUE,1)"},
      // Kept: text literals, quoted sheet names, structured references, longer names, no "(".
      {"\"_xlfn.IFS(\"&_xlfn.CONCAT(\"a\"\"_xlfn.X(\")", "\"_xlfn.IFS(\"&CONCAT(\"a\"\"_xlfn.X(\")"},
      {"'_xlfn.IFS(x'!A1+1", "'_xlfn.IFS(x'!A1+1"},
      {"SUM(T[_xlfn.COL(1)])", "SUM(T[_xlfn.COL(1)])"},
      {"my_xlfn.IFS(1)+A1_xlpm.x", "my_xlfn.IFS(1)+A1_xlpm.x"},
      {"_xlfn.Rate*2", "_xlfn.Rate*2"},
      {"_xlfn.(1)+_xlpm.", "_xlfn.(1)+_xlpm."},
      {"SUM(A1:B2)", "SUM(A1:B2)"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_formula_prefixes(c.stored), c.typed) << c.stored;
}

TEST(FormulaPrefixes, DefinedNamesAreReadAsTyped) {
  const auto names = parse_defined_names(
      "<workbook><definedNames>"
      "<definedName name=\"Twice\">_xlfn.LAMBDA(_xlpm.v,_xlpm.v*2)</definedName>"
      "<definedName name=\"Area\" localSheetId=\"0\">'_xlfn.S'!$A$1:$B$2</definedName>"
      "</definedNames></workbook>");
  // Shows the parser's error on failure and stops before names is dereferenced.
  ASSERT_TRUE(names.has_value()) << names.error();
  ASSERT_EQ(names->size(), 2u);
  EXPECT_EQ((*names)[0].formula, "LAMBDA(v,v*2)");
  // The prefix belongs to a quoted sheet name here, so removing it would point the reference at
  // another sheet.
  EXPECT_EQ((*names)[1].formula, "'_xlfn.S'!$A$1:$B$2");
}

}  // namespace
}  // namespace vorpane
