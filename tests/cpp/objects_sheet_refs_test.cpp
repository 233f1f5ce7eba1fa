// Worksheet references: the forms a sheet is named by, the existence checks, the did-you-mean
// suggestion and the failure details left for the macro diagnosis.
#include "vba_test_util.h"

#include "types/unicode_case.h"
#include "vm/engine/failure_records.h"
#include "vm/engine/variables.h"
#include "vm/objects/array_checks.h"
#include "vm/objects/sheet_refs.h"
#include "workbook/sheet_registry.h"

#include <string>
#include <vector>

namespace vorpane {
namespace {

using testing::parse_expr;
using testing::sym;

using Names = std::vector<std::string>;

// A state with the sheets Data, Summary and alpha (tab order), Data active.
VmState three_sheets() {
  VmState state = new_vm_state();
  // The sheet map, the tab order and the per-sheet info are separate containers, so all three are
  // emptied before adding; a leftover entry in any of them would shift positions or show up in the
  // lists of available names.
  state.workbook.sheets.clear();
  state.workbook.sheet_order.clear();
  state.workbook.sheet_info.clear();
  // The order of adding is the tab order. It differs from the sorted order of the keys (alpha,
  // data, summary), so the tests can tell which of the two a function used.
  for (const char* name : {"Data", "Summary", "alpha"}) add_sheet(state.workbook, name);
  // The active sheet is stored as the lower-case key, which is why ActiveSheet later displays
  // "data" and not "Data".
  state.workbook.active_sheet = "data";
  return state;
}

// The sheet reference of `{ref}.Cells(1, 1)`, resolved in the state.
Result<SheetName> resolve(VmState& state, std::string_view ref) {
  // The Cells call is only a carrier: it makes the parser build a sheet read, and the operand
  // taken from that node is what gets resolved.
  testing::ParsedExpr e = parse_expr(state, std::string(ref) + ".Cells(1, 1)");
  const ExprNode& read = e.code->expr(e.id);
  EXPECT_EQ(read.kind, ExprKind::SheetCellsRead) << ref;
  return resolve_worksheet_name(state, *e.code, read.sheet());
}

// Any expression standing where a sheet is expected (as Worksheets(x) of an object expression).
Result<SheetName> resolve_value_of(VmState& state, std::string_view expression) {
  testing::ParsedExpr e = parse_expr(state, expression);
  // The root of the expression is passed directly, so the resolver meets a plain value or operator
  // instead of a sheet form.
  return resolve_worksheet_name(state, *e.code, e.id);
}

TEST(SheetRefs, FormsGiveKeyAndDisplayText) {
  VmState state = three_sheets();
  // Set before resolving because the value is read when the expression is evaluated; 3 then
  // selects the third tab, alpha.
  state.run.vars.locals.set(sym(state, "i"), Value::integer(3));
  struct Case {
    std::string_view ref;
    std::string_view key;
    std::string_view display;
  };
  // The key is lower-cased for lookup while the display keeps what was written: "DATA" gives data
  // and DATA, and position 1 gives data and the text 1.
  const Case cases[] = {
      {"Worksheets(\"DATA\")", "data", "DATA"},
      {"Worksheets(1)", "data", "1"},  // tab order, not name order
      {"Sheets(3)", "alpha", "3"},
      {"ActiveSheet", "data", "data"},
      {"Worksheets(\"Nope\")", "nope", "Nope"},  // existence is require_sheet's business
  };
  for (const Case& c : cases) {
    auto r = resolve(state, c.ref);
    ASSERT_TRUE(r) << c.ref << ": " << r.error();
    EXPECT_EQ(r->key, c.key) << c.ref;
    EXPECT_EQ(r->display, c.display) << c.ref;
  }
  // Other expressions are evaluated: a variable holding an Integer counts, a text names.
  auto by_var = resolve_value_of(state, "i");
  ASSERT_TRUE(by_var);
  EXPECT_EQ(by_var->key, "alpha");
  // The joined text is SumMARY; lower-casing gives the key summary, and the mixed spelling
  // survives in the display.
  auto by_text = resolve_value_of(state, "\"Sum\" & \"MARY\"");
  ASSERT_TRUE(by_text);
  EXPECT_EQ(by_text->key, "summary");
  EXPECT_EQ(by_text->display, "SumMARY");
  auto by_float = resolve_value_of(state, "2.0");  // a Float is a position too
  ASSERT_TRUE(by_float);
  EXPECT_EQ(by_float->key, "summary");
  // An error raised while evaluating the operand is passed on unchanged, not turned into a message
  // about a missing sheet.
  auto failed = resolve_value_of(state, "1 / 0");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Division by zero");
}

TEST(SheetRefs, IndexOutOfRangeRecordsTabOrder) {
  VmState state = three_sheets();
  // Valid positions are 1 to 3, so these try one past the end, zero and a negative number.
  for (std::string_view index : {"4", "0", "-1"}) {
    // Cleared on each round so that the record checked below can only come from this call.
    state.run.failure_details.reset();
    auto r = resolve_value_of(state, index);
    ASSERT_FALSE(r) << index;
    EXPECT_EQ(r.error(), "Sheet index " + std::string(index) + " not found");
    ASSERT_TRUE(state.run.failure_details);
    const auto& d = std::get<WorksheetNotFound>(*state.run.failure_details);
    EXPECT_EQ(d.expression, "Worksheets(" + std::string(index) + ")");
    EXPECT_EQ(d.requested, index);
    // After a failed position the keys are listed in tab order, whereas a failed name lists them
    // sorted. No suggestion is made for a number.
    EXPECT_EQ(d.available, (Names{"data", "summary", "alpha"}));
    EXPECT_FALSE(d.suggested);
  }
}

TEST(SheetRefs, WorkbookQualifiedReferences) {
  VmState state = three_sheets();
  // Without a file name no workbook reference matches, not even 1.
  auto unnamed = resolve(state, "Workbooks(1).Worksheets(\"Data\")");
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error(), "Workbook '1' not found");
  const auto& none = std::get<WorkbookNotFound>(*state.run.failure_details);
  EXPECT_EQ(none.expression, "Workbooks(1)");
  EXPECT_TRUE(none.available.empty());
  EXPECT_FALSE(none.suggested);

  // With a file name set, the same kind of reference resolves, by position 1 or by name without
  // regard to case.
  state.workbook.workbook_file_name = "book.xlsx";
  for (std::string_view ref : {"Workbooks(1).Worksheets(\"Data\")", "Workbooks(\"BOOK.XLSX\").Sheets(\"Data\")"}) {
    auto ok = resolve(state, ref);
    ASSERT_TRUE(ok) << ref << ": " << ok.error();
    EXPECT_EQ(ok->key, "data");
  }
  auto sheet_by_index = resolve(state, "Workbooks(1).Worksheets(3)");
  ASSERT_TRUE(sheet_by_index);
  EXPECT_EQ(sheet_by_index->key, "alpha");

  auto other = resolve(state, "Workbooks(\"Other.xlsx\").Worksheets(\"Data\")");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "Workbook 'Other.xlsx' not found");
  const auto& d = std::get<WorkbookNotFound>(*state.run.failure_details);
  // The workbook name stands unquoted in this expression text, unlike the sheet name in the record
  // left by require_sheet.
  EXPECT_EQ(d.expression, "Workbooks(Other.xlsx)");
  EXPECT_EQ(d.requested, "Other.xlsx");
  EXPECT_EQ(d.available, (Names{"book.xlsx"}));
  EXPECT_EQ(d.suggested, "book.xlsx");  // distance 5, threshold 5
}

TEST(SheetRefs, WorksheetVariables) {
  VmState state = three_sheets();
  struct Case {
    std::string_view name;
    std::optional<ObjectRef> object;
    std::string_view failure;  // empty: resolves to sheet "summary"
  };
  const Case cases[] = {
      {"ws", WorksheetRef{"summary"}, ""},
      {"unset", std::nullopt, "Object required"},
      {"nothing", NothingRef{}, "Object variable or With block variable not set"},
      {"rng", RangeRef{"data", {CellRect{1, 1, 1, 1}}}, "'rng' is a Range object, not a Worksheet"},
      {"col", CollectionRef{1}, "'col' is a Collection object, not a Worksheet"},
      {"dict", DictionaryRef{1}, "'dict' is a Dictionary object, not a Worksheet"},
      {"inst", ClassInstanceRef{1}, "'inst' is a class-module object, not a Worksheet"},
      {"wb", WorkbookRef{},
       "'wb' is a Workbook object — use 'wb.Worksheets(name)', not '.Range(...)'/'.Cells(...)' directly"},
  };
  for (const Case& c : cases) {
    // A case without an object leaves the variable unbound, which fails differently from one bound
    // to Nothing. Every case uses its own name, so earlier bindings in the shared state don't
    // interfere.
    if (c.object) state.run.vars.local_objects.insert_or_assign(sym(state, c.name), *c.object);
    auto r = resolve(state, c.name);
    if (c.failure.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(r->key, "summary");
      // The reference carries just the key, so the display is the key too and not the tab's
      // spelling "Summary".
      EXPECT_EQ(r->display, "summary");
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.failure);
    }
  }
}

TEST(SheetRefs, RequireSheetRecordsSuggestion) {
  VmState state = three_sheets();
  EXPECT_TRUE(require_sheet(state, "DATA", "data"));
  EXPECT_FALSE(state.run.failure_details);

  struct Case {
    std::string_view display;
    std::optional<std::string> suggested;
  };
  const Case cases[] = {{"Sumary", "summary"}, {"xyz", std::nullopt}, {"Dat", "data"}};
  for (const Case& c : cases) {
    // The caller supplies both forms: the display goes into the message and the record, the
    // lower-cased key is what is looked up.
    auto r = require_sheet(state, c.display, unicode_to_lower(c.display));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Sheet '" + std::string(c.display) + "' not found");
    const auto& d = std::get<WorksheetNotFound>(*state.run.failure_details);
    EXPECT_EQ(d.expression, "Worksheets(\"" + std::string(c.display) + "\")");
    EXPECT_EQ(d.requested, c.display);
    EXPECT_EQ(d.available, (Names{"alpha", "data", "summary"}));
    // "Sumary" is one inserted letter away from summary and "Dat" one from data, while "xyz"
    // shares no letter with any key and gets no suggestion.
    EXPECT_EQ(d.suggested, c.suggested) << c.display;
  }
}

TEST(SheetRefs, EditDistanceCountsScalarValues) {
  struct Case {
    std::string_view a, b;
    size_t distance;
  };
  // Counting bytes would give other results: größe to grosse is two replacements and one
  // insertion, and 日本 lacks one character, not three bytes. Case counts as a difference here, so
  // callers must lower-case first.
  const Case cases[] = {
      {"", "", 0},        {"abc", "", 3},      {"", "ab", 2},           {"kitten", "sitting", 3},
      {"flaw", "lawn", 2}, {"größe", "grosse", 3}, {"日本語", "日本", 1}, {"Data", "data", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    // Swapping the arguments must not change the distance.
    EXPECT_EQ(edit_distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
  }
}

TEST(SheetRefs, SuggestionThresholdAndTies) {
  struct Case {
    std::string_view name;
    Names candidates;
    std::optional<std::string> expected;
  };
  // The thresholds noted here fit half the character count of the requested name, rounded down,
  // and a distance equal to the threshold is accepted: abcdef to abcxyz is 3 and passes, abcde to
  // abxyz is 3 against 2 and fails.
  const Case cases[] = {
      {"abcdef", {"abcxyz"}, "abcxyz"},            // six letters: threshold 3
      {"abcde", {"abxyz"}, std::nullopt},          // five letters: threshold 2
      {"abcde", {"abcyz"}, "abcyz"},
      {"xbc", {"bbc", "abc"}, "bbc"},               // equal distance: the first one stays
      {"xbc", {"xyz", "abc"}, "abc"},               // a strictly closer one replaces it
      {"SHEET", {"Sheet1"}, "Sheet1"},              // compared lower-cased, returned as stored
      {"名前一覧表です", {"名前一覧"}, "名前一覧"},  // seven characters, threshold 3
      {"anything", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sheet_name_suggestion(c.name, c.candidates), c.expected) << c.name;
}

TEST(SheetRefs, AliasIsDisplayNameOrKey) {
  VmState state = three_sheets();
  EXPECT_EQ(lookup_sheet_alias(state, "summary"), "Summary");
  // Only the info entry goes, so the display name is lost and the key is returned instead, just as
  // for a key that was never added.
  state.workbook.sheet_info.erase("summary");
  EXPECT_EQ(lookup_sheet_alias(state, "summary"), "summary");
  EXPECT_EQ(lookup_sheet_alias(state, "ghost"), "ghost");
}

TEST(SheetRefs, ArraySubscriptFailuresAlwaysFail) {
  VmState state = new_vm_state();
  const ArrayBound bounds[] = {{1, 3}, {0, 4}};
  // 2 fits the first dimension (1 to 3) but 5 exceeds the second (0 to 4), so the record names the
  // second dimension's index and bounds.
  const int64_t outside[] = {2, 5};
  auto r = check_array_subscripts(state, "arr", outside, bounds);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Subscript out of range");
  const auto& d = std::get<ArrayIndexOutOfBounds>(*state.run.failure_details);
  EXPECT_EQ(d.name, "arr");
  EXPECT_EQ(d.index, 5);
  EXPECT_EQ(d.lower, 0);
  EXPECT_EQ(d.upper, 4);

  const int64_t inside[] = {2, 3};
  const int64_t one[] = {2};
  // Both lists fail although no single subscript is out of bounds: the first fits both dimensions,
  // the second has one subscript for two dimensions. There is no index to blame, so no details are
  // left.
  for (std::span<const int64_t> subscripts : {std::span<const int64_t>(inside), std::span<const int64_t>(one)}) {
    // An unrelated record is planted first, to show that the call clears old details instead of
    // leaving them to describe the wrong failure.
    state.run.failure_details = SheetProtected{"x"};
    auto again = check_array_subscripts(state, "arr", subscripts, bounds);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Subscript out of range");
    EXPECT_FALSE(state.run.failure_details);
  }
}

}  // namespace
}  // namespace vorpane
