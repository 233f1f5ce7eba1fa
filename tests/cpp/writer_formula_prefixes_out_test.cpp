#include "reader/formula_prefixes.h"
#include "writer/data_validation_xml.h"
#include "writer/formula_prefixes_out.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

TEST(FormulaPrefixesOut, ListedFunctionsAndLetLambdaParametersGetTheirPrefixes) {
  const struct {
    const char* model;
    const char* written;
  } cases[] = {
      {"XLOOKUP(A1,B:B,C:C)", "_xlfn.XLOOKUP(A1,B:B,C:C)"},
      {"SORT(FILTER(A1:A9,B1:B9>0))", "_xlfn._xlws.SORT(_xlfn._xlws.FILTER(A1:A9,B1:B9>0))"},
      {"SUM(ifs(A1>0,1,TRUE,2),STDEV.S(B1:B3))+ISO.CEILING(2)", "SUM(_xlfn.ifs(A1>0,1,TRUE,2),_xlfn.STDEV.S(B1:B3))+ISO.CEILING(2)"},
      // Parameters: declared names and their uses inside the call, nested scopes, a value using
      // an earlier name, the name of a parameter called as a function.
      {"LET(total, SUM(A:A), total*2)", "_xlfn.LET(_xlpm.total, SUM(A:A), _xlpm.total*2)"},
      {"LET(x,1,y,x+1,LET(z,x*y,z+Total))", "_xlfn.LET(_xlpm.x,1,_xlpm.y,_xlpm.x+1,_xlfn.LET(_xlpm.z,_xlpm.x*_xlpm.y,_xlpm.z+Total))"},
      {"LAMBDA(x,y,x+y)(1,2)+x", "_xlfn.LAMBDA(_xlpm.x,_xlpm.y,_xlpm.x+_xlpm.y)(1,2)+x"},
      {"MAP(A1:A3,LAMBDA(v,v*2))", "_xlfn.MAP(A1:A3,_xlfn.LAMBDA(_xlpm.v,_xlpm.v*2))"},
      {"LET(f,LAMBDA(n,n+1),f(2))", "_xlfn.LET(_xlpm.f,_xlfn.LAMBDA(_xlpm.n,_xlpm.n+1),_xlpm.f(2))"},
      {"LET(x,{1,2},INDEX(x,1,2))", "_xlfn.LET(_xlpm.x,{1,2},INDEX(_xlpm.x,1,2))"},
      // Left alone: text literals, quoted sheet names, structured references, error literals,
      // sheet-qualified names, names that are not calls, names that already carry a prefix.
      {"\"XLOOKUP(\"&CONCAT(\"a\"\"IFS(\")", "\"XLOOKUP(\"&_xlfn.CONCAT(\"a\"\"IFS(\")"},
      {"'IFS(x'!A1+Sheet1!IFS+T[IFS(1)]", "'IFS(x'!A1+Sheet1!IFS+T[IFS(1)]"},
      {"LET(a,1,IF(ISNA(#N/A),a,Sheet1!a))", "_xlfn.LET(_xlpm.a,1,IF(ISNA(#N/A),_xlpm.a,Sheet1!a))"},
      {"IFS+XLOOKUP2(1)+MY.IFS(1)", "IFS+XLOOKUP2(1)+MY.IFS(1)"},
      {"_xlfn.XLOOKUP(1,A:A,B:B)+_xlfn.LET(_xlpm.x,1,x)", "_xlfn.XLOOKUP(1,A:A,B:B)+_xlfn.LET(_xlpm.x,1,_xlpm.x)"},
      {"SUM(A1:B2)", "SUM(A1:B2)"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string written = add_formula_prefixes(c.model);
    EXPECT_EQ(written, c.written) << c.model;
    // Written twice gives the same text, and the reader takes the model's text back out of it.
    EXPECT_EQ(add_formula_prefixes(written), written) << c.model;
    if (std::string(c.model).find("_xl") == std::string::npos) {
      EXPECT_EQ(strip_formula_prefixes(written), c.model);
    }
  }
}

TEST(FormulaPrefixesOut, TableFollowsTheList) {
  EXPECT_EQ(future_function_prefix("FILTER"), "_xlfn._xlws.");
  EXPECT_EQ(future_function_prefix("xlookup"), "_xlfn.");
  EXPECT_EQ(future_function_prefix("BINOM.DIST.RANGE"), "_xlfn.");
  EXPECT_EQ(future_function_prefix("NETWORKDAYS.INTL"), "");  // listed without a prefix
  EXPECT_EQ(future_function_prefix("SUM"), "");
  EXPECT_EQ(future_function_prefix(std::string(100, 'A')), "");
}

TEST(FormulaPrefixesOut, XmlTextIsEscapedAroundThePrefixes) {
  std::string out = "<f>";
  append_formula_xml_text(out, "IF(A1<2,\"a&b\",XLOOKUP(1,A:A,B:B))");
  EXPECT_EQ(out, "<f>IF(A1&lt;2,&quot;a&amp;b&quot;,_xlfn.XLOOKUP(1,A:A,B:B))");
}

TEST(FormulaPrefixesOut, ValidationFormulasAreWrittenWithPrefixes) {
  DataValidationRule rule;
  rule.validation_type = "custom";
  rule.sqref = {CellRect{1, 1, 2, 1}};
  rule.formula1 = "XOR(A1>0,B1>0)";
  EXPECT_NE(write_data_validation_xml(rule).find("<formula1>_xlfn.XOR(A1&gt;0,B1&gt;0)</formula1>"), std::string::npos);
}

}  // namespace
}  // namespace vorpane
