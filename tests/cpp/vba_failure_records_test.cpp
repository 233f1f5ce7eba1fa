// Failure classification, Err evidence, failure details, the hidden-cells observation, run
// outcomes, and the key texts of Collections and Dictionaries.
#include "vba_flow_test_util.h"

#include "vm/engine/collection_keys.h"
#include "vm/engine/failure_records.h"
#include "vm/engine/run_failure.h"
#include "vm/workbook_ops/cell_writes.h"

namespace vorpane {
namespace {

using namespace testing;

// One state serves all five runs, so each later check also shows that a run replaces what the
// previous one stored: the division error ending the third run must not reach the type mismatch of
// the fourth, and the last run must empty the evidence.
TEST(VbaFailureRecords, EvidenceOfAFailedRun) {
  VmState state = new_vm_state();
  // An untrapped Err.Raise: its own number and description, class Other.
  ASSERT_FALSE(run_vba(state, main_sub("Err.Raise 1000, \"src\", \"custom\", \"help\", 3")));
  ASSERT_TRUE(state.run.err_evidence);
  EXPECT_EQ(state.run.err_evidence->number, 1000);
  EXPECT_EQ(state.run.err_evidence->description, "custom");
  EXPECT_EQ(state.run.err_evidence->source, "src");
  EXPECT_EQ(state.run.err_evidence->help_file, "help");
  EXPECT_EQ(state.run.err_evidence->help_context, 3);
  EXPECT_EQ(state.run.termination_class, static_cast<uint8_t>(TerminationClass::Other));

  // An earlier trapped failure left Err set: the failure that ends the run is another, and the
  // evidence gives that one's own number and text, not the earlier error's.
  ASSERT_FALSE(run_vba(state, main_sub("Trap\ny = z") + "Sub Trap()\nOn Error Resume Next\nx = 1 / 0\nEnd Sub\n"));
  EXPECT_EQ(state.run.err_evidence->number, 1004);
  EXPECT_EQ(state.run.err_evidence->description, "Undefined variable: 'z'");
  // The class follows the failure that ended the run, not the division by zero that Trap absorbed.
  EXPECT_EQ(state.run.termination_class, static_cast<uint8_t>(TerminationClass::UndefinedVariable));
  // The same error again: Err's record of it stands.
  ASSERT_FALSE(run_vba(state, main_sub("Trap\ny = 2 / 0") + "Sub Trap()\nOn Error Resume Next\nx = 1 / 0\nEnd Sub\n"));
  EXPECT_EQ(state.run.err_evidence->number, 11);
  EXPECT_EQ(state.run.err_evidence->description, "Division by zero");

  // With Err clear: the message's own number and text.
  ASSERT_FALSE(run_vba(state, main_sub("x = \"a\" * 1")));
  EXPECT_EQ(state.run.err_evidence->number, 13);
  EXPECT_EQ(state.run.err_evidence->description, "Type mismatch");
  // A successful run leaves no evidence.
  ASSERT_TRUE(run_vba(state, main_sub("x = 1")));
  EXPECT_FALSE(state.run.err_evidence);
}

TEST(VbaFailureRecords, RunOutcomes) {
  // One failed run: the failure text, the class stored in the state beforehand, whether it failed
  // in parsing, and the expected outcome.
  struct Case {
    std::string_view message;
    TerminationClass cls;
    bool parse;
    std::string_view outcome;
  };
  // The rows pin precedence. A TIMEOUT message yields "timeout" even with the class MsgBoxBlocked,
  // so the text wins there. "Type mismatch" says nothing about policy, so its class decides:
  // SecurityBlocked gives "policy_blocked", Other gives "runtime_error".
  for (const Case& c : {Case{"TIMEOUT: loop execution exceeded the configured deadline", TerminationClass::MsgBoxBlocked,
                             false, "timeout"},
                        Case{"CANCELED: VBA execution was canceled", TerminationClass::Other, false, "canceled"},
                        Case{"MsgBox: hi", TerminationClass::MsgBoxBlocked, false, "policy_blocked"},
                        Case{"Type mismatch", TerminationClass::SecurityBlocked, false, "policy_blocked"},
                        Case{"Type mismatch", TerminationClass::Other, false, "runtime_error"},
                        Case{"expected newline", TerminationClass::Unset, true, "parse_error"}}) {
    VmState state = new_vm_state();
    state.run.termination_class = static_cast<uint8_t>(c.cls);
    EXPECT_EQ(failed_run_outcome(state, c.message, c.parse), c.outcome) << c.message;
    // The call consumes the class: whatever the row stored, 255 is left, so a second call on the
    // same state would not see it.
    EXPECT_EQ(state.run.termination_class, 255);
  }
}

TEST(VbaFailureRecords, DetailsCarryTheirDiagnosisCode) {
  VmState state = new_vm_state();
  // The arguments after the name are index, lower bound, upper bound. The three numbers differ, so
  // a swapped pair would show in the checks below. The call returns the message and stores the
  // details in the state.
  EXPECT_EQ(record_subscript_failure(state, "a", 9, 1, 5), "Subscript out of range");
  // This reference points into the state's own variant, so read it only before another failure is
  // recorded there; the refused write below puts a different alternative in its place.
  const auto& detail = std::get<ArrayIndexOutOfBounds>(*state.run.failure_details);
  EXPECT_EQ(detail.lower, 1);
  EXPECT_EQ(detail.upper, 5);
  EXPECT_EQ(detail.index, 9);
  EXPECT_EQ(failure_details_code(*state.run.failure_details), "ARRAY_INDEX_OUT_OF_BOUNDS");
  EXPECT_EQ(failure_details_code(WorksheetNotFound{}), "WORKSHEET_NOT_FOUND");
  EXPECT_EQ(failure_details_code(SheetProtected{}), "SHEET_PROTECTED");
  EXPECT_EQ(failure_details_code(MultiAreaPasteUnsupported{}), "MULTI_AREA_PASTE_UNSUPPORTED");

  // A refused write to a protected sheet leaves SHEET_PROTECTED with the display name.
  state.workbook.protected_sheets.insert("sheet1");
  auto r = write_cell_checked(state, "sheet1", 1, 1, Value::integer(1));
  ASSERT_FALSE(r);
  ASSERT_TRUE(state.run.failure_details);
  // The subscript failure had already filled the optional, so it is this std::get that proves the
  // replacement: it throws if the variant still holds another alternative.
  EXPECT_EQ(std::get<SheetProtected>(*state.run.failure_details).sheet, "Sheet1");

  // Argument failures have a field of their own, apart from failure_details, and the message comes
  // back unchanged.
  EXPECT_EQ(record_argument_failure(state, "sub1", 2, "p", "bad"), "bad");
  EXPECT_EQ(state.run.argument_failure->parameter, "p");
  EXPECT_EQ(state.run.argument_failure->position, 2u);
}

TEST(VbaFailureRecords, HiddenCellsObservation) {
  VmState state = new_vm_state();
  const CellRect rect{1, 1, 10, 3};  // A1:C10
  // A sheet with no entry in hidden_intervals gives no observation.
  EXPECT_FALSE(observe_hidden_cells(state, "sheet1", "Sheet1", "A1:C10", rect));
  // Row spans come first, then column spans, both ends included. Rows 20 to 30 lie below the
  // rectangle and must not appear in the result.
  state.workbook.hidden_intervals["sheet1"] = HiddenAxes{{{4, 4}, {20, 30}}, {{2, 2}}};
  auto o = observe_hidden_cells(state, "sheet1", "Sheet1", "A1:C10", rect);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->rows, 10u);
  EXPECT_EQ(o->cols, 3u);
  EXPECT_EQ(o->hidden_row_spans, (std::vector<std::pair<uint32_t, uint32_t>>{{4, 4}}));
  EXPECT_EQ(o->hidden_col_spans, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 2}}));
  EXPECT_EQ(o->total_cells, 30u);
  // Nine of the ten rows and two of the three columns remain, 9 * 2 = 18. Subtracting the hidden
  // row and column separately would count their shared cell twice.
  EXPECT_EQ(o->visible_cells, 18u);
  // Spans clipped to the rectangle; nothing inside it means no observation.
  state.workbook.hidden_intervals["sheet1"] = HiddenAxes{{{8, 40}}, {}};
  o = observe_hidden_cells(state, "sheet1", "Sheet1", "A1:C10", rect);
  EXPECT_EQ(o->hidden_row_spans, (std::vector<std::pair<uint32_t, uint32_t>>{{8, 10}}));
  // Rows 8 to 10 are hidden, which leaves 7 rows of 3 columns.
  EXPECT_EQ(o->visible_cells, 21u);
  // Both spans miss the rectangle; row 11 is the first one past its end.
  state.workbook.hidden_intervals["sheet1"] = HiddenAxes{{{11, 40}}, {{5, 6}}};
  EXPECT_FALSE(observe_hidden_cells(state, "sheet1", "Sheet1", "A1:C10", rect));
}

TEST(VbaCollectionKeys, DictionaryAndCollectionKeyTexts) {
  // One value with the key text expected from each container. The mode reaches only the dictionary
  // key; the collection function does not take it.
  struct Case {
    Value value;
    uint8_t mode;
    std::string_view dictionary;  // empty: fails
    std::string_view collection;  // empty: fails
  };
  // Dictionary keys carry a type prefix, so the number 1 ("i:1") and the text "1" ("s:1") stay
  // apart, while both give the collection text "1". Mode 1 lowercases text, beyond ASCII too. 1e20
  // is whole but outside the 64-bit integer range, and keeps the "f:" form.
  const std::vector<Case> cases = {
      {Value::integer(1), 0, "i:1", "1"},
      {Value::integer(-12), 0, "i:-12", "-12"},
      {Value::number(1.0), 0, "i:1", "1"},  // a whole Double is the key of the Long of its value
      {Value::number(2.5), 0, "f:2.5", "2.5"},
      {Value::number(1e20), 0, "f:100000000000000000000", "1E+20"},
      {Value::str("1"), 0, "s:1", "1"},
      {Value::str("ABC"), 0, "s:ABC", "ABC"},
      {Value::str("ABC"), 1, "s:abc", "ABC"},
      {Value::str("ÄÖ"), 1, "s:äö", "ÄÖ"},
      {Value::boolean(true), 0, "b:true", "True"},
      {Value::date(45000), 0, "v:2023-03-15", "2023-03-15"},
      {Value::str(""), 0, "", ""},
      {Value::empty(), 0, "", ""},
      {Value::null(), 0, "", ""},
  };
  for (const Case& c : cases) {
    auto d = dictionary_key_of_value(c.value, c.mode);
    auto k = value_to_collection_key(c.value);
    const std::string what = value_debug_text(c.value);
    if (c.dictionary.empty()) {
      // The assertion must stop the test here, because error() may be read only from a failed
      // result.
      ASSERT_FALSE(d) << what;
      EXPECT_EQ(d.error(), "Invalid procedure call or argument");
    } else {
      // The fallback text turns an unexpected failure into an ordinary mismatch instead of an
      // access to a missing value.
      EXPECT_EQ(d.value_or("<failed>"), c.dictionary) << what;
    }
    if (c.collection.empty()) {
      ASSERT_FALSE(k) << what;
      EXPECT_EQ(k.error(), "Invalid procedure call or argument");
    } else {
      EXPECT_EQ(k.value_or("<failed>"), c.collection) << what;
    }
  }
  EXPECT_EQ(dictionary_key_display("i:5"), "5");
  // Only the prefix up to the first colon is dropped, so colons within the key text survive.
  EXPECT_EQ(dictionary_key_display("s:a:b"), "a:b");
}

}  // namespace
}  // namespace vorpane
