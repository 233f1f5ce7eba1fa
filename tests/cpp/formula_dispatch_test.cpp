/*
 * Pins down how a worksheet function name is looked up and how a call with the wrong number of
 * arguments is worded. The name table, the per-family function tables and the lookup are checked
 * against one another, so adding a function means changing the counts here as well. Calls with an
 * empty argument list then show which outcomes come back as error values and which as plain
 * messages. The last test covers the argument-count rules on their own, without calling a
 * function.
 */
#include "formula/function_dispatch.h"
#include "formula/functions/families.h"
#include "workbook/sheet_cells.h"

#include <gtest/gtest.h>

#include <map>

namespace vorpane {
namespace {

TEST(FunctionDispatch, RecognisesTheNameTable) {
  const auto names = recognised_worksheet_functions();
  EXPECT_EQ(names.size(), 534u);
  std::map<FunctionGroup, size_t> per_group;
  for (const RecognisedFunction& f : names) ++per_group[f.group];
  // The seven groups counted here add up to 495, so the other 39 of the 534 names sit in groups
  // that have no count of their own in this test.
  EXPECT_EQ(per_group[FunctionGroup::EvaluatorArm], 15u);
  EXPECT_EQ(per_group[FunctionGroup::Unavailable], 13u);
  EXPECT_EQ(per_group[FunctionGroup::Math], 139u);
  EXPECT_EQ(per_group[FunctionGroup::Statistical], 143u);
  EXPECT_EQ(per_group[FunctionGroup::FinancialDate], 80u);
  EXPECT_EQ(per_group[FunctionGroup::Text], 51u);
  EXPECT_EQ(per_group[FunctionGroup::Lookup], 54u);
  EXPECT_EQ(names.back().name, "FORECAST.ETS.SEASONALITY");
  for (const RecognisedFunction& f : names) {
    // The longest name, FORECAST.ETS.SEASONALITY, has 24 characters, which is why 25 is the
    // exclusive bound. No name has 19.
    EXPECT_NE(f.name.size(), 19u);
    EXPECT_LT(f.name.size(), 25u);
  }
}

TEST(FunctionDispatch, FamilyTablesAgreeWithTheNameTable) {
  EXPECT_EQ(worksheet_function_table_problems(), std::vector<std::string>{});
  for (std::string_view built : {"LEN", "LENB", "LEFT", "LEFTB", "RIGHT", "RIGHTB", "MID", "MIDB", "SUM", "PRODUCT",
                                 "SUMSQ", "SUMPRODUCT", "SUMX2MY2", "SUMX2PY2", "SUMXMY2", "SERIESSUM"}) {
    EXPECT_NE(find_worksheet_function(built), nullptr) << built;
  }
  // The evaluator's own functions: logical, conditional, information, LET and LAMBDA, and the
  // dispatcher's own arms.
  constexpr std::string_view kEvaluatorOwn[] = {
      "AND", "OR", "XOR", "NOT", "TRUE", "FALSE", "IFERROR", "IFNA", "IFS", "SWITCH", "IF", "T", "COUNTA",
      "ROUNDDOWN", "PERCENTILE", "PERCENTILE.INC", "PERCENTRANK", "PERCENTRANK.INC", "NEGBINOM.DIST",
      "NEGBINOMDIST", "AVERAGEIFS", "NETWORKDAYS.INTL", "FORECAST.ETS.CONFINT", "FORECAST.ETS.STAT",
      "FORECAST.ETS.SEASONALITY", "LET", "LAMBDA", "ISOMITTED", "MAP", "REDUCE", "SCAN", "BYROW", "BYCOL", "MAKEARRAY", "CELL",
      "ERROR.TYPE", "INFO", "ISBLANK", "ISERR", "ISERROR", "ISEVEN", "ISFORMULA", "ISLOGICAL", "ISNA", "ISNONTEXT",
      "ISNUMBER", "ISODD", "ISREF", "ISTEXT", "N", "NA", "SHEET", "SHEETS", "TYPE"};
  // Fails at compile time when a name is added to or dropped from the list without the count being
  // changed too.
  static_assert(std::size(kEvaluatorOwn) == 54);
  for (std::string_view built : kEvaluatorOwn) {
    EXPECT_NE(find_worksheet_function(built), nullptr) << built;
  }
  // Every available name is registered once; the thirteen unavailable ones are not.
  size_t registered = 0;
  // Sums table sizes, so a name entered twice would count twice. The tables must hold 521 entries,
  // since 521 + 13 = 534.
  for (const FunctionTable& table : all_function_tables()) registered += table.size();
  EXPECT_EQ(registered + 13, 534u);
}

TEST(FunctionDispatch, ExactNamesOnly) {
  SheetCells cells;
  // Folds both outcomes into one string: a value prints as its debug text, while a failed call
  // gets the "message: " prefix, so Error(Name) is a value here and not a failure.
  auto call = [&](std::string_view name) {
    auto r = call_worksheet_function(name, {}, cells);
    return r ? value_debug_text(*r) : "message: " + r.error();
  };
  EXPECT_EQ(call("sum"), "Error(Name)");  // names arrive upper-cased; any other road is not matched
  EXPECT_EQ(call("PI"), "Float(3.141592653589793)");
  EXPECT_EQ(call(""), "Error(Name)");
  // 25 letters, one more than the longest name in the table.
  EXPECT_EQ(call("ABCDEFGHIJKLMNOPQRSTUVWXY"), "Error(Name)");
  EXPECT_EQ(call(" SUM"), "Error(Name)");
  EXPECT_EQ(call("RTD"), "Error(NA)");
  EXPECT_EQ(call("CUBEKPIMEMBER"), "Error(NA)");
  EXPECT_EQ(call("FORECAST.ETS.SEASONALITY"), "message: FORECAST.ETS.SEASONALITY requires 2 to 4 arguments");
}

TEST(FunctionDispatch, ArityMessages) {
  EXPECT_EQ(Arity::none().failure_message("PI"), "PI takes no arguments");
  EXPECT_EQ(Arity::exactly(1).failure_message("LEN"), "LEN requires 1 argument");
  EXPECT_EQ(Arity::exactly(2).failure_message("EXACT"), "EXACT requires 2 arguments");
  // Adjacent bounds are joined with "or" and wider ones with "to". The noun follows the upper
  // bound, so 0 to 1 ends in the singular "argument".
  EXPECT_EQ(Arity::between(1, 2).failure_message("LEFT"), "LEFT requires 1 or 2 arguments");
  EXPECT_EQ(Arity::between(0, 1).failure_message("X"), "X requires 0 or 1 argument");
  EXPECT_EQ(Arity::between(1, 3).failure_message("FIXED"), "FIXED requires 1 to 3 arguments");
  EXPECT_EQ(Arity::at_least(1).failure_message("GCD"), "GCD requires at least 1 argument");
  EXPECT_EQ(Arity::at_least(2).failure_message("NPV"), "NPV requires at least 2 arguments");
  // A label given to the rule replaces the function's name in the message.
  EXPECT_EQ(Arity::exactly(1, "Trig function").failure_message("SIN"), "Trig function requires 1 argument");
  // Custom text is used word for word; between(1, 2) would have said "1 or 2".
  EXPECT_EQ(Arity::custom(1, 2, "IRR requires 1 to 2 arguments").failure_message("IRR"), "IRR requires 1 to 2 arguments");
  EXPECT_TRUE(Arity::any().accepts(0));
  EXPECT_TRUE(Arity::any().accepts(100000));
}

}  // namespace
}  // namespace vorpane
