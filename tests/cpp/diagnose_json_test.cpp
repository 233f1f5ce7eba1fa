// The diagnosis JSON of every root-cause code and optional member, written from constructed
// records, and the Diagnosis gathered from a state after a run.
#include "diagnose/diagnose_run.h"
#include "diagnose/diagnosis_json.h"
#include "vm/vm_state.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

// The expected texts below spell this location out as "line":2,"column":5, so a change here has to
// be made in those literals as well.
const SourceLocation kCopyAt{"<vba>", 2, 5};

// Rows come before columns and both count from 1: rect(2, 2, 4, 28) is written as B2:AB4, column
// 28 being 26 + 2, hence AB.
CellRect rect(uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) { return CellRect{r1, c1, r2, c2}; }

// The JSON of a failed run with one root cause and nothing else; `cause` is the root-cause object.
std::string failed_with(const std::string& cause) {
  // The message, line and column here must match what json_of puts in. The members that such a run
  // does not have, such as observations or trace, are expected to be absent altogether, while the
  // empty messages list is still written.
  return R"({"schema_version":1,"ok":false,"message":"m","location":{"file":"<vba>","line":3,"column":1},)"
         R"("root_causes":[)" +
         cause + R"(],"messages":[]})";
}

// Leaves ok untouched, so the "ok":false in the expected text also pins the default of a fresh
// Diagnosis. The details come by value, which lets the caller's table keep its own copy for the
// failure label.
std::string json_of(FailureDetails details, bool with_copy_location = true) {
  Diagnosis d;
  d.message = "m";
  d.root_cause = RootCause{std::move(details)};
  // Both locations are handed over as arguments beside the diagnosis. The paste records in the
  // table carry no span of their own, yet their JSON has a copy_location, so it is this third
  // argument that the writer prints.
  return diagnosis_to_json(d, SourceLocation{"<vba>", 3, 1},
                           with_copy_location ? std::optional<SourceLocation>(kCopyAt) : std::nullopt);
}

// Whole texts are compared, so member order, spacing and the wording of the suggestions are all
// fixed here. Each case is given a copy location, which shows too that codes such as
// WORKSHEET_NOT_FOUND and PASTE_WITHOUT_COPY leave it out.
TEST(DiagnosisJson, EveryRootCauseCode) {
  struct Case {
    FailureDetails details;
    std::string cause;
  };
  // The suggestions depend on the record: a close name gives "did you mean", no close name lists
  // the available ones, and an empty list gives none. Pasting 3 x 2 transposed at Z4 needs 2 rows
  // and 3 columns, rows 4 to 5 and columns 26 to 28, hence Z4:AB5. Texts that contain a
  // parenthesis followed by a quote need the R"j( delimiter, as a plain raw string would end
  // there.
  const std::vector<Case> cases = {
      {WorksheetNotFound{{"Worksheets(\"Dta\")", "Dta", {"data", "sum"}, "data"}},
       R"j({"code":"WORKSHEET_NOT_FOUND","certainty":"definite","expression":"Worksheets(\"Dta\")","requested":"Dta",)j"
       R"("available":["data","sum"],"suggested":"data","suggestions":["did you mean 'data'?"]})"},
      {WorksheetNotFound{{"Worksheets(x)", "x", {"a", "b c"}, std::nullopt}},
       R"j({"code":"WORKSHEET_NOT_FOUND","certainty":"definite","expression":"Worksheets(x)","requested":"x",)j"
       R"("available":["a","b c"],"suggested":null,"suggestions":["check the available names: a, b c"]})"},
      {WorksheetNotFound{{"Worksheets(1)", "1", {}, std::nullopt}},
       R"j({"code":"WORKSHEET_NOT_FOUND","certainty":"definite","expression":"Worksheets(1)","requested":"1",)j"
       R"("available":[],"suggested":null,"suggestions":[]})"},
      {WorkbookNotFound{{"Workbooks(b.xlsx)", "b.xlsx", {"a.xlsx"}, "a.xlsx"}},
       R"j({"code":"WORKBOOK_NOT_FOUND","certainty":"definite","expression":"Workbooks(b.xlsx)","requested":"b.xlsx",)j"
       R"("available":["a.xlsx"],"suggested":"a.xlsx","suggestions":["did you mean 'a.xlsx'?"]})"},
      {ArrayIndexOutOfBounds{"arr", -7, -2, 9223372036854775807},
       R"({"code":"ARRAY_INDEX_OUT_OF_BOUNDS","certainty":"definite","name":"arr","index":-7,"lower":-2,)"
       R"("upper":9223372036854775807,"suggestions":["check that 'arr' is large enough for index -7 )"
       R"j((valid range is -2 To 9223372036854775807)"]})j"},
      // Destination D4 for a 3 x 2 source: D4:E6, or transposed D4:F5.
      {PasteShapeMismatch{"A1:B3", "D4:H4", 3, 2, 1, 5, 4, 4, false, std::nullopt},
       R"({"code":"PASTE_SHAPE_MISMATCH","certainty":"definite","source_addr":"A1:B3","source_rows":3,)"
       R"("source_cols":2,"dest_addr":"D4:H4","dest_rows":1,"dest_cols":5,"transpose":false,)"
       R"("copy_location":{"file":"<vba>","line":2,"column":5},)"
       R"("suggestions":["resize the destination to D4:E6","or specify only the top-left cell D4"]})"},
      {PasteShapeMismatch{"A1:B3", "Z4", 3, 2, 1, 1, 4, 26, true, std::nullopt},
       R"({"code":"PASTE_SHAPE_MISMATCH","certainty":"definite","source_addr":"A1:B3","source_rows":3,)"
       R"("source_cols":2,"dest_addr":"Z4","dest_rows":1,"dest_cols":1,"transpose":true,)"
       R"("copy_location":{"file":"<vba>","line":2,"column":5},)"
       R"("suggestions":["resize the destination to Z4:AB5","or specify only the top-left cell Z4"]})"},
      {PasteWithoutCopy{"<dest>"},
       R"({"code":"PASTE_WITHOUT_COPY","certainty":"definite","dest_addr":"<dest>","suggestions":["add a )"
       R"(Range(...).Copy before this Paste, or check whether Application.CutCopyMode was cleared first"]})"},
      // The name enters the suggestion unchanged and is escaped once, with the rest of the text.
      {SheetProtected{"My \"Sheet\"\\"},
       R"({"code":"SHEET_PROTECTED","certainty":"definite","sheet":"My \"Sheet\"\\",)"
       R"("suggestions":["unprotect the sheet first: Worksheets(\"My \"Sheet\"\\\").Unprotect"]})"},
      {PasteIntoNonAnchorMergedCell{"C3", "Data", rect(2, 2, 4, 28), std::nullopt},
       R"({"code":"PASTE_INTO_NON_ANCHOR_MERGED_CELL","certainty":"definite","dest_addr":"C3","dest_sheet":"Data",)"
       R"("merged_range":"B2:AB4","copy_location":{"file":"<vba>","line":2,"column":5},)"
       R"("suggestions":["unmerge B2:AB4 before pasting","or paste into its top-left cell B2 instead"]})"},
      {PastePartialMergedRange{"A1:B2", "data", {rect(2, 2, 3, 3), rect(4, 28, 4, 28)}, std::nullopt},
       R"({"code":"PASTE_PARTIAL_MERGED_RANGE","certainty":"definite","dest_addr":"A1:B2","dest_sheet":"data",)"
       R"("conflicts":["B2:C3","AB4"],"copy_location":{"file":"<vba>","line":2,"column":5},)"
       R"("suggestions":["unmerge B2:C3, AB4 before pasting, or resize the destination to fully contain it"]})"},
      {PasteMergeLayoutMismatch{"A1:C10", "src", "E1:G10", "dst", {rect(1, 5, 2, 5)}, std::nullopt},
       R"({"code":"PASTE_MERGE_LAYOUT_MISMATCH","certainty":"definite","source_addr":"A1:C10","source_sheet":"src",)"
       R"("dest_addr":"E1:G10","dest_sheet":"dst","conflicts":["E1:E2"],)"
       R"("copy_location":{"file":"<vba>","line":2,"column":5},"suggestions":["unmerge E1:E2 before pasting",)"
       R"("or make the source and destination merge layouts identical"]})"},
      {MultiAreaToSingleAreaPaste{{{rect(1, 1, 10, 3), rect(4, 28, 4, 28)}, {rect(1, 5, 1, 5)}}},
       R"({"code":"MULTI_AREA_TO_SINGLE_AREA_PASTE","certainty":"definite",)"
       R"("source_areas":[{"address":"A1:C10","rows":10,"columns":3},{"address":"AB4","rows":1,"columns":1}],)"
       R"("destination_areas":[{"address":"E1","rows":1,"columns":1}],"suggestions":["paste each source area )"
       R"(separately","copy a contiguous rectangular range","use destination areas with matching count and shapes"]})"},
      {MultiAreaCountMismatch{{{rect(1, 1, 1, 1), rect(3, 1, 3, 1)}, {}}},
       R"({"code":"MULTI_AREA_COUNT_MISMATCH","certainty":"definite","source_areas":[{"address":"A1","rows":1,)"
       R"("columns":1},{"address":"A3","rows":1,"columns":1}],"destination_areas":[],"suggestions":["match the )"
       R"(destination area count to the source area count","paste each source area separately"]})"},
      {MultiAreaShapeMismatch{2, rect(1, 1, 2, 2), rect(5, 5, 5, 7)},
       R"({"code":"MULTI_AREA_SHAPE_MISMATCH","certainty":"definite","area_index":2,)"
       R"("source_area":{"address":"A1:B2","rows":2,"columns":2},)"
       R"("destination_area":{"address":"E5:G5","rows":1,"columns":3},)"
       R"("suggestions":["resize destination area 2 to match the source area's shape",)"
       R"("paste each source area separately"]})"},
      {MultiAreaPasteUnsupported{{{rect(1, 1, 1, 1)}, {rect(2, 2, 2, 2)}}},
       R"({"code":"MULTI_AREA_PASTE_UNSUPPORTED","certainty":"definite",)"
       R"("source_areas":[{"address":"A1","rows":1,"columns":1}],)"
       R"("destination_areas":[{"address":"B2","rows":1,"columns":1}],)"
       R"("suggestions":["paste each source area separately"]})"},
  };
  for (const Case& c : cases) {
    // The code in the failure output tells which case broke, since the loop goes on after a
    // mismatch.
    EXPECT_EQ(json_of(c.details), failed_with(c.cause)) << failure_details_code(c.details);
  }
  // Without a copy span the paste codes still have the member, as null.
  EXPECT_NE(json_of(PasteWithoutCopy{"A1"}, false).find(R"("dest_addr":"A1",)"), std::string::npos);
  // Searching for a fragment is enough here, because the loop above has already fixed the rest of
  // the object. The comma after null shows that the suggestions still follow.
  EXPECT_NE(json_of(PasteIntoNonAnchorMergedCell{"C3", "d", rect(2, 2, 4, 4), std::nullopt}, false)
                .find(R"("merged_range":"B2:D4","copy_location":null,)"),
            std::string::npos);
}

// Sets every optional member at once to fix their order: messages, observations, debug output,
// argument failure, error evidence, trace. The second half leaves most of them unset to show that
// they then vanish.
TEST(DiagnosisJson, OptionalMembersInOrderAndEscapes) {
  Diagnosis d;
  // A successful run has no message, location or root_causes member at all, not even as null.
  d.ok = true;
  d.messages = {"quote \" backslash \\ tab \t", "cr\r lf\n nul\x01 del\x7f \x1f é"};
  d.debug_output = {"x"};
  // Line spans are written with both ends even for a single line, so {7, 7} becomes "7:7" and
  // column 28 becomes "AB:AB". The counts are printed as given, not worked out again: 6 visible
  // rows by 26 visible columns would be 156, but the text has the record's 147.
  d.observation = HiddenCellsObservation{"data", "<rng>", 10, 30, {{3, 5}, {7, 7}}, {{2, 4}, {28, 28}}, 300, 147};
  // The parameter name is missing, so the JSON gives null for it and the position is what still
  // identifies the argument.
  d.argument_failure = ArgumentFailure{"foo", "too many", std::nullopt, 3};
  d.err_evidence = ErrEvidence{"desc", "src", "help.chm", -2147024809, 12};
  // The second event has neither procedure nor span. Both stay in the JSON as null, and an empty
  // detail stays as an empty string, so the events share one set of members.
  d.trace = {TraceEvent{0, "run-1", "h", "entry", "main", SourceSpan{0, 10}, ""},
             TraceEvent{1, "run-1", "h", "truncated", std::nullopt, std::nullopt, "trace event limit reached"}};
  EXPECT_EQ(diagnosis_to_json(d, std::nullopt, std::nullopt),
            R"({"schema_version":1,"ok":true,)"
            R"("messages":["quote \" backslash \\ tab \t","cr\r lf\n nul\u0001 del)"
            "\x7f"
            R"( \u001f é"],)"
            R"("observations":[{"code":"RANGE_CONTAINS_HIDDEN_CELLS","certainty":"observed",)"
            R"("range":{"sheet":"data","address":"<rng>","rows":10,"columns":30},)"
            R"("visibility":{"hidden_rows":["3:5","7:7"],"hidden_columns":["B:D","AB:AB"],"total_cells":300,)"
            R"("visible_cells":147},"message":"The range contains hidden rows or columns. Excel operations using )"
            R"(visible cells only may produce a multi-area range."}],)"
            R"("debug_output":["x"],)"
            R"("argument_failure":{"procedure":"foo","parameter":null,"position":3,"message":"too many"},)"
            R"("error_evidence":{"number":-2147024809,"description":"desc","source":"src","help_file":"help.chm",)"
            R"("help_context":12},)"
            R"("trace":[{"sequence":0,"execution_id":"run-1","source_hash":"h","kind":"entry","procedure":"main",)"
            R"("span":{"start":0,"end":10},"detail":""},{"sequence":1,"execution_id":"run-1","source_hash":"h",)"
            R"("kind":"truncated","procedure":null,"span":null,"detail":"trace event limit reached"}]})");

  // A failure: message, location (null without a span) and root causes come before the messages.
  Diagnosis f;
  f.message = "line one\nline two";
  f.argument_failure = ArgumentFailure{"f", "bad", "n", 1};
  // With no location the failure still has the member, as null, and root_causes and messages are
  // written as empty lists. Error evidence, debug output, observations and trace were never set
  // and so do not appear.
  EXPECT_EQ(diagnosis_to_json(f, std::nullopt, std::nullopt),
            R"({"schema_version":1,"ok":false,"message":"line one\nline two","location":null,"root_causes":[],)"
            R"("messages":[],"argument_failure":{"procedure":"f","parameter":"n","position":1,"message":"bad"}})");
}

// Fills the run records by hand, collects them three times with different results, then swaps the
// clipboard to find where the observation stops.
TEST(DiagnoseRun, CollectsAndEmptiesTheStateRecords) {
  VmState state = new_vm_state();
  state.run.msgbox_log.push("prompt", std::nullopt);
  state.run.print_log = {"line"};
  state.run.current_span = SourceSpan{12, 20};
  // The span at the end is the copy statement's. It is the source of copy_span below, since a root
  // cause without such a span gives none even though the clipboard has its own.
  state.run.failure_details = PasteShapeMismatch{"A1:C3", "E1", 3, 3, 1, 1, 1, 5, false, SourceSpan{4, 9}};
  state.run.argument_failure = ArgumentFailure{"p", "m", std::nullopt, 2};
  state.run.err_evidence = ErrEvidence{"d", "", "", 1004, 0};
  // Rows 3 to 5 hidden; the copy of A1:C10 sees them.
  state.workbook.hidden_intervals["sheet1"] = HiddenAxes{{{3, 5}, {40, 50}}, {}};
  const Clipboard copied{"A1:C10", "sheet1", {rect(1, 1, 10, 3)}, SourceSpan{4, 9}, 10, 3};
  // The state shares a const clipboard, so the variants further down are built as new objects and
  // swapped in, not edited in place.
  state.run.clipboard = std::make_shared<const Clipboard>(copied);

  Diagnosis d = collect_diagnosis(state, fail("boom"));
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.message, "boom");
  ASSERT_TRUE(d.root_cause);
  EXPECT_EQ(failure_details_code(d.root_cause->details), "PASTE_SHAPE_MISMATCH");
  EXPECT_EQ(d.copy_span, (SourceSpan{4, 9}));
  EXPECT_EQ(d.failure_span, (SourceSpan{12, 20}));
  ASSERT_TRUE(d.observation);
  EXPECT_EQ(d.observation->sheet, "sheet1");
  EXPECT_EQ(d.observation->address, "A1:C10");
  EXPECT_EQ(d.observation->hidden_row_spans, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 5}}));
  EXPECT_EQ(d.observation->total_cells, 30u);
  // Of the 10 x 3 copied cells, the 3 hidden rows take away 3 x 3 = 9, which leaves 21.
  EXPECT_EQ(d.observation->visible_cells, 21u);
  EXPECT_EQ(d.messages, std::vector<std::string>{"prompt"});
  EXPECT_EQ(d.debug_output, std::vector<std::string>{"line"});
  EXPECT_TRUE(d.argument_failure);
  EXPECT_TRUE(d.err_evidence);
  // Collecting takes the records out of the state. If they stayed, the next collection from the
  // same state would report them again.
  EXPECT_FALSE(state.run.failure_details);
  EXPECT_FALSE(state.run.argument_failure);
  EXPECT_FALSE(state.run.err_evidence);
  EXPECT_TRUE(state.run.msgbox_log.empty());
  EXPECT_TRUE(state.run.print_log.empty());

  // A root cause without a copy statement gives no copy span; success has no failure records.
  state.run.failure_details = WorksheetNotFound{};
  d = collect_diagnosis(state, fail("x"));
  EXPECT_TRUE(d.root_cause);
  EXPECT_FALSE(d.copy_span);
  // A failure record is left in the state on purpose, to show that a successful result does not
  // pick it up as a root cause.
  state.run.failure_details = SheetProtected{"s"};
  d = collect_diagnosis(state, Result<void>{});
  EXPECT_TRUE(d.ok);
  EXPECT_FALSE(d.message || d.root_cause || d.failure_span || d.copy_span);
  EXPECT_TRUE(d.observation);  // the clipboard is observed on success too

  // Two copied areas, or a copy clear of the hidden lines: no observation.
  Clipboard two_areas = copied;
  // The first area still covers hidden rows 3 to 5, so it is the second area alone that makes the
  // observation go away.
  two_areas.areas.push_back(rect(20, 1, 20, 1));
  state.run.clipboard = std::make_shared<const Clipboard>(two_areas);
  EXPECT_FALSE(collect_diagnosis(state, Result<void>{}).observation);
  Clipboard clear_of_hidden = copied;
  // Rows 6 to 39 fill the gap between hidden rows 3 to 5 and 40 to 50 exactly. One row more at
  // either end would overlap, so an off-by-one in the comparison shows here.
  clear_of_hidden.areas = {rect(6, 1, 39, 3)};
  state.run.clipboard = std::make_shared<const Clipboard>(clear_of_hidden);
  EXPECT_FALSE(collect_diagnosis(state, Result<void>{}).observation);
}

}  // namespace
}  // namespace vorpane
