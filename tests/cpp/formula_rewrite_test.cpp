#include "formula/formula_rewrite.h"
#include "formula/formula_sheet_rename.h"
#include "formula/sheet_name_quote.h"
#include "types/work_meter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

// "-" for Unchanged, "refused" for Refused, "!" for a parse failure, else the new body.
std::string outcome_text(const FormulaRewriteOutcome& out) {
  if (std::holds_alternative<FormulaUnchanged>(out)) return "-";
  if (std::holds_alternative<FormulaRefused>(out)) return "refused";
  return std::get<FormulaRewritten>(out).body;
}

TEST(FormulaRewrite, CellsPastTheGridAreNamesAndStayAsWritten) {
  const AxisShift insert{AxisShiftKind::Insert, 1, 1};
  auto out = rewrite_formula_rows_cols("=A4294967295+XFE1", "sheet1", "sheet1", EditAxis::Rows, insert);
  ASSERT_TRUE(out);
  EXPECT_FALSE(*out);

  auto moved = rewrite_formula_move_range("=A4294967295", "sheet1", "sheet1", CellRect{1, 1, 4294967295u, 1}, 1, 0);
  ASSERT_TRUE(moved);
  EXPECT_EQ(outcome_text(*moved), "-");
}

TEST(FormulaRewrite, MovesReferencesIntoTheBlock) {
  struct Case {
    std::string text;
    CellRect block;
    int64_t rows, cols;
    std::string expected;
  };
  const CellRect a1b2{1, 1, 2, 2};
  const std::vector<Case> cases = {
      {"=A1+C1+SUM(A1:B2)", a1b2, 1, 0, "A2+C1+SUM(A2:B3)"},
      {"=SUM(A1:C3)", a1b2, 1, 0, "refused"},
      {"=A1+SUM(C3:A1)", a1b2, 1, 0, "refused"},  // one corner inside, splices already made are dropped
      {"=SUM(A1:Z99)", CellRect{2, 2, 3, 3}, 1, 1, "-"},
      {"= $B$2 + 'Sheet1'!b$3 + sheet2!B2 + \"B2\"", CellRect{2, 2, 3, 3}, 2, -1,
       " $A$4 + 'Sheet1'!A$5 + sheet2!B2 + \"B2\""},
      {"=B2:A1", a1b2, 0, 3, "E2:D1"},  // each corner keeps its role and its own flags
      {"=((", a1b2, 0, 0, "-"},        // no movement: not even parsed
  };
  for (const Case& c : cases) {
    auto out = rewrite_formula_move_range(c.text, "sheet1", "sheet1", c.block, c.rows, c.cols);
    ASSERT_TRUE(out) << c.text;
    EXPECT_EQ(outcome_text(*out), c.expected) << c.text;
  }
  EXPECT_FALSE(rewrite_formula_move_range("=SUM(", "sheet1", "sheet1", a1b2, 1, 0));
}

// A formula on another sheet follows the block through its qualified references only; references to
// the cells the block lands on are lost; stored texts the parser does not read follow by the same
// rule (areas of a list, references found in unread text).
TEST(FormulaRewrite, MovesReferencesIntoTheBlockFromEverywhere) {
  struct Case {
    std::string text;
    std::string own_key;
    std::string expected;
  };
  // A1:B2 of sheet1 moved two columns right: it lands on C1:D2.
  const CellRect a1b2{1, 1, 2, 2};
  const std::vector<Case> cases = {
      {"=Sheet1!A1+A1+'SHEET1'!B2", "other", "Sheet1!C1+A1+'SHEET1'!D2"},
      {"=SUM(Sheet1!C1:E2)+Other!C1+C1", "other", "-"},  // a range reaching past the landing cells stays
      {"=Sheet1!D2*2+SUM(Sheet1!C1:D2)+SUM(Sheet1!C1:E2)", "other", "Sheet1!#REF!*2+SUM(Sheet1!#REF!)+SUM(Sheet1!C1:E2)"},
      {"=C2+SUM(A1:B1)", "sheet1", "#REF!+SUM(C1:D1)"},
      {"=SUM(Sheet1!A1:A5)", "other", "refused"},
  };
  for (const Case& c : cases) {
    auto out = rewrite_formula_move_range(c.text, c.own_key, "sheet1", a1b2, 0, 2);
    ASSERT_TRUE(out) << c.text;
    EXPECT_EQ(outcome_text(*out), c.expected) << c.text;
  }
  const std::vector<Case> stored = {
      {"Sheet1!$A$1:$B$2,Sheet1!$1:$2,Sheet1!$D$2", "", "Sheet1!$C$1:$D$2,Sheet1!$1:$2,Sheet1!#REF!"},
      {"=SUM(Sales[Qty])+Sheet1!B1+C1", "sheet1", "SUM(Sales[Qty])+Sheet1!D1+#REF!"},
      {"=SUM(Sales[Qty])+Sheet1!A1:A9", "other", "refused"},
      {"=A1^2", "other", "-"},
  };
  for (const Case& c : stored) {
    EXPECT_EQ(outcome_text(rewrite_stored_formula_move_range(c.text, c.own_key, "sheet1", a1b2, 0, 2)), c.expected)
        << c.text;
  }
}

TEST(FormulaRewrite, QuotesSheetNamesAsTheParserReadsThem) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Sheet1", "Sheet1"},    {"Données", "Données"}, {"_Data", "_Data"},     {"A1", "A1"},
      {"My Sheet", "'My Sheet'"}, {"2019", "'2019'"},  {"Q1-Q2", "'Q1-Q2'"}, {"Sheet.1", "'Sheet.1'"},
      {"It's", "'It''s'"},     {"", "''"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(quote_sheet_name(name), expected) << name;
}

TEST(FormulaRewrite, RenamesOneSheetInQualifiersOnly) {
  struct Case {
    std::string text, old_key, new_name, expected;  // "-" for no change, "!" for a parse failure
  };
  const std::vector<Case> cases = {
      {"=Sheet1!A1+SHEET1!B2+A3", "sheet1", "Sales", "Sales!A1+Sales!B2+A3"},
      {"=SUM(Sheet1!A1:B2)", "sheet1", "My Sales", "SUM('My Sales'!A1:B2)"},
      {"='My Sales'!A1", "my sales", "Data", "Data!A1"},
      {"='It''s'!A1", "it's", "Plain", "Plain!A1"},
      {"=\"Sheet1!A1\"&Sheet2!A1", "sheet1", "Sales", "-"},
      {"=A1", "sheet1", "Sales", "-"},
      {"=Sheet1!", "sheet1", "Sales", "!"},
  };
  for (const Case& c : cases) {
    auto out = rewrite_formula_sheet_rename(c.text, c.old_key, c.new_name);
    const std::string got = !out ? "!" : (*out ? **out : "-");
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

TEST(FormulaRewrite, RenamesByMapOnceEachAndFallsBackToReferenceLists) {
  struct Case {
    std::string text;
    SheetRenameMap renames;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"=A!X1+B!Y1", {{"a", "B"}, {"b", "A"}}, "B!X1+A!Y1"},
      {"Sheet1!$A$1:$A$5,Sheet2!$B$1", {{"sheet2", "Costs"}}, "Sheet1!$A$1:$A$5,Costs!$B$1"},
      {"Sheet1!$A$1:$A$5,'Sheet 2'!$B$1", {{"sheet 2", "It's"}}, "Sheet1!$A$1:$A$5,'It''s'!$B$1"},
      {"Sheet1!$A$1:$A$5,Sheet2!$B$1", {{"other", "X"}}, "-"},
      {"Sheet1!$A$1:$A$5, Sheet2!$B$1", {{"other", "X"}}, "Sheet1!$A$1:$A$5,Sheet2!$B$1"},
      {"A1,B2", {{"other", "X"}}, "-"},
      {"(Sheet1!A1,Sheet1!A3)", {{"sheet1", "X"}}, "refused"},
      {"(Sheet1!A1,Sheet1!A3)", {{"other", "X"}}, "-"},
      {"Sheet1!A1,,B2", {{"sheet1", "X"}}, "refused"},  // an empty piece fails the list
      {"((", {{"", "X"}}, "refused"},                  // an empty key is in every text
      {"=((", {}, "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome_text(rewrite_formula_sheet_renames(c.text, c.renames)), c.expected) << c.text;
}

TEST(FormulaRewrite, DeletedSheetsBecomeRefErrorsWholeReferences) {
  const SheetKeySet deleted = {"old data", "b"};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"=SUM('Old Data'!A1:B2)+B!C3*A1", "SUM(#REF!)+#REF!*A1"},
      {"'OLD DATA'!$A$1,Keep!$1:$1", "#REF!,Keep!$1:$1"},  // a list the parser does not read as one formula
      {"Keep!A1+bb!A1", "-"},
      {"B!A1 +* ((", "refused"},
      {"Keep!A1 +* ((", "-"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(outcome_text(rewrite_formula_deleted_sheets(text, deleted)), expected) << text;
  }
}

TEST(FormulaRewrite, UnreadTextHasItsQualifiersFoundByScanning) {
  const SheetRenameMap renames = {{"data", "My Data"}, {"b", "A"}};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"OFFSET(Data!$A$1,0,0,COUNTA(Data!$A:$A),1)", "OFFSET('My Data'!$A$1,0,0,COUNTA('My Data'!$A:$A),1)"},
      {"'DATA'!$A$1^2+\"Data!A1\"&B!B1", "'My Data'!$A$1^2+\"Data!A1\"&A!B1"},
      {"MyData!A1+#REF!+Data.x!A1+Sheet1:Data!A1", "-"},  // inside names, error literals and 3-D spans
      {"Data!^2", "-"},                                   // no address after the '!'
      {"SUM(Datä!A1,Data!A1)", "SUM(Datä!A1,'My Data'!A1)"},
      // Another workbook's sheet, a table's columns; an error reference keeps following its sheet.
      {"[1]Data!A1+Tbl[[#This Row],[Data!A1]]", "-"},
      {"Data!#REF!^2", "'My Data'!#REF!^2"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(outcome_text(rewrite_unread_formula_sheet_renames(text, renames)), expected) << text;
  }
  const SheetKeySet deleted = {"data"};
  EXPECT_EQ(outcome_text(rewrite_unread_formula_deleted_sheets("COUNTA(Data!$A:$A)^2+Keep!A1", deleted)),
            "COUNTA(#REF!)^2+Keep!A1");
}

TEST(FormulaRewrite, UnreadTextFollowsRowAndColumnEdits) {
  struct Case {
    std::string text;
    EditAxis axis;
    AxisShift shift;
    std::string expected;  // "-" when nothing changes
  };
  const AxisShift insert2at2{AxisShiftKind::Insert, 2, 2};
  const AxisShift delete3{AxisShiftKind::Delete, 3, 1};
  const AxisShift delete2to4{AxisShiftKind::Delete, 2, 3};
  const AxisShift insert1{AxisShiftKind::Insert, 1, 1};
  const std::vector<Case> cases = {
      {"OFFSET(Data!$A$1,0,0,COUNTA(Data!$A:$A),1)", EditAxis::Rows, insert2at2, "-"},
      {"OFFSET(Data!$A$1,0,0,COUNTA(Data!$A:$A),1)", EditAxis::Columns, insert1,
       "OFFSET(Data!$B$1,0,0,COUNTA(Data!$B:$B),1)"},
      {"OFFSET(Data!$A$1,0,0,COUNTA(Data!$A:$A),1)", EditAxis::Columns, AxisShift{AxisShiftKind::Delete, 1, 1},
       "OFFSET(Data!#REF!,0,0,COUNTA(Data!#REF!),1)"},
      {"SUM(Data!$2:$4)^2", EditAxis::Rows, insert2at2, "SUM(Data!$4:$6)^2"},
      {"SUM(Data!$2:$4)^2", EditAxis::Rows, delete3, "SUM(Data!$2:$3)^2"},
      {"SUM(Data!$2:$4)^2", EditAxis::Rows, delete2to4, "SUM(Data!#REF!)^2"},
      {"SUM(Data!$2:$4)^2", EditAxis::Columns, insert1, "-"},
      {"SUM(Data!b2:C3)^2", EditAxis::Rows, delete3, "SUM(Data!B2:C2)^2"},
      {"SUM(Data!A1:A1)^2", EditAxis::Rows, insert1, "SUM(Data!A2:A2)^2"},
      {"SUM('My Data'!$B$2:$B$5)^2+Data!B2", EditAxis::Rows, insert1, "SUM('My Data'!$B$2:$B$5)^2+Data!B3"},
      {"Data!$B$3^1&\"Data!B3 B3\"&Other!B3", EditAxis::Rows, delete3, "Data!#REF!^1&\"Data!B3 B3\"&Other!B3"},
      // Names, functions and tables that look like cells, and a name past the grid, stay.
      {"Data!Sales2024+Data!XFE1+LOG10(2)+Tbl1[B3]+B3.x", EditAxis::Rows, insert1, "-"},
      {"Data!A1:INDEX(Data!B:B,2)^2", EditAxis::Rows, insert1, "Data!A2:INDEX(Data!B:B,2)^2"},
      // Unqualified references belong to the formula's own sheet ("data" here).
      {"=SUM(A:A)^2+B3+Other!B3", EditAxis::Rows, delete3, "SUM(A:A)^2+#REF!+Other!B3"},
      {"=SUM(A:A)^2+B3+Other!B3", EditAxis::Columns, insert1, "SUM(B:B)^2+C3+Other!B3"},
      {"=SUM(1:2)^2", EditAxis::Rows, insert1, "SUM(2:3)^2"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> out = rewrite_unread_formula_rows_cols(c.text, "data", "data", c.axis, c.shift);
    EXPECT_EQ(out.value_or("-"), c.expected) << c.text;
  }
  // Edits of another sheet touch only the references to it.
  EXPECT_EQ(rewrite_unread_formula_rows_cols("SUM(A:A)^2+Data!B3", "other", "data", EditAxis::Columns, insert1),
            "SUM(A:A)^2+Data!C3");
}

// The one-pass replay gives what the edits made one after the other give, in each of the three
// readings of a text (a formula, a list of areas, text the parser does not read).
TEST(FormulaRewrite, EditsReplayedInOnePassMatchTheEditsOneByOne) {
  const std::vector<std::string> texts = {
      "SUM(Data!B2:C9)+Other!D4*$E$5",
      "Data!$B$3+Data!B7:B2+Other!A1:Z1",
      "Data!$A$1:$C$9,Data!$5:$7,Other!$B:$D",
      "$A$1:$B$2,$D:$E",
      "OFFSET(Data!$A$1,0,0,COUNTA(Data!$A:$A),1)^2+B3+Other!C3",
      "SUM(Data!$2:$4)^2+\"Data!B3\"&Data!b2:C3",
      "=Data!A1:INDEX(Data!B:B,2)^2+XFD1048576",
  };
  using E = AxisEdit;
  const AxisShift ins2at3{AxisShiftKind::Insert, 3, 2};
  const AxisShift del1at2{AxisShiftKind::Delete, 2, 1};
  const AxisShift del3at4{AxisShiftKind::Delete, 4, 3};
  const AxisShift ins1at1{AxisShiftKind::Insert, 1, 1};
  const AxisShift banded{AxisShiftKind::Delete, 2, 1, 1, 3};  // cells of columns A:C only
  const AxisShift to_edge{AxisShiftKind::Insert, 5, 1048570};
  struct Case {
    std::vector<E> data;
    std::vector<E> other;
  };
  const std::vector<Case> cases = {
      {{{EditAxis::Rows, ins2at3}, {EditAxis::Rows, del1at2}, {EditAxis::Columns, ins1at1}}, {}},
      {{{EditAxis::Rows, del3at4}, {EditAxis::Rows, del1at2}, {EditAxis::Rows, del1at2}},
       {{EditAxis::Columns, del1at2}}},
      {{{EditAxis::Columns, del3at4}, {EditAxis::Rows, ins1at1}, {EditAxis::Rows, banded}},
       {{EditAxis::Rows, ins2at3}, {EditAxis::Columns, ins1at1}}},
      {{{EditAxis::Rows, ins1at1}, {EditAxis::Rows, to_edge}, {EditAxis::Rows, del1at2}}, {}},
      {{{EditAxis::Rows, ins2at3}, {EditAxis::Rows, AxisShift{AxisShiftKind::Delete, 3, 2}}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<SheetAxisEdits> sheets;
    if (!c.data.empty()) sheets.push_back({"data", c.data});
    if (!c.other.empty()) sheets.push_back({"other", c.other});
    for (const std::string& text : texts) {
      std::optional<std::string> one_by_one;
      for (const SheetAxisEdits& sheet : sheets) {
        for (const AxisEdit& e : sheet.edits) {
          const std::string_view now = one_by_one ? std::string_view(*one_by_one) : std::string_view(text);
          if (auto out = rewrite_stored_formula_rows_cols(now, "data", sheet.sheet_key, e.axis, e.shift)) {
            one_by_one = std::move(out);
          }
        }
      }
      const Result<std::optional<std::string>> once = rewrite_stored_formula_through_edits(text, "data", sheets);
      ASSERT_TRUE(once) << text;
      EXPECT_EQ(once->value_or("-"), one_by_one.value_or("-")) << text;
    }
  }
  // The work is charged to the meter: past its deadline the replay fails with the meter's message.
  const WorkLimits past{std::chrono::steady_clock::now() - std::chrono::seconds(1), nullptr, "", "TIMEOUT: replay"};
  const ScopedWorkLimits meter(past);
  std::string long_text;
  for (int i = 0; i < 20000; ++i) long_text += "Data!$B$3^2+";
  const std::vector<AxisEdit> edits = {{EditAxis::Rows, ins1at1}};
  const std::vector<SheetAxisEdits> sheets = {{"data", edits}};
  const Result<std::optional<std::string>> stopped = rewrite_stored_formula_through_edits(long_text + "1", "data", sheets);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "TIMEOUT: replay");
}

}  // namespace
}  // namespace vorpane
