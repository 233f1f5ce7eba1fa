// Formula text inside carried parts: the definedName scan, the rename rewrite of a definedNames
// element, the UTF-8 guard, and the defined names a save writes back after sheets and cells moved.
#include "reader/loaded_sheet.h"
#include "reader/workbook_part.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/defined_names.h"
#include "vm/workbook_ops/row_col_edits.h"
#include "vm/workbook_ops/sheet_edits.h"
#include "vm/workbook_ops/workbook_open.h"
#include "workbook/sheet_registry.h"
#include "writer/defined_names_chunk.h"
#include "writer/part_formula_rewrite.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// Turns an absent value into "(none)" so that it can be compared and printed as plain text; an
// empty string stays empty, so the two remain distinct in a failure message.
std::string show(const std::optional<std::string>& text) { return text ? *text : "(none)"; }
// A failed result becomes its error text behind "(failed) ", so a string comparison shows the
// reason and does not read a value that is not there.
std::string show(const Result<std::optional<std::string>>& text) { return text ? show(*text) : "(failed) " + text.error(); }

// The formula offsets count from the start of outer, not from the start of the scanned text. In
// the second case the start tag of name a takes 22 characters, so formula_start is 22, formula_end
// is 24, and substr(22, 2) gives A1.
TEST(PartFormulas, DefinedNameSpansCutEachElementAndItsFormula) {
  struct Case {
    std::string text;
    std::vector<std::string> outers;
    std::vector<std::string> formulas;
  };
  // A name before the definedNames element is not reported, and the comment and white space
  // between names are passed over. Self-closing names yield an empty formula, with or without a
  // space before the slash. Formulas are cut as raw XML, so the escaped less-than sign of name d
  // stays escaped. The definedNameX case shows that a longer tag name with the same beginning is
  // no match.
  const std::vector<Case> cases = {
      {"<workbook><definedName name=\"outside\">X</definedName><definedNames>"
       "<definedName name=\"a\" localSheetId=\"0\">Data!$A$1</definedName>\n  <!-- c -->"
       "<definedName name=\"b\"/><definedName name=\"c\" />"
       "<x:definedName name=\"d\">1&lt;2</x:definedName></definedNames></workbook>",
       {"<definedName name=\"a\" localSheetId=\"0\">Data!$A$1</definedName>", "<definedName name=\"b\"/>",
        "<definedName name=\"c\" />", "<x:definedName name=\"d\">1&lt;2</x:definedName>"},
       {"Data!$A$1", "", "", "1&lt;2"}},
      // A prefixed start tag needs the same prefix on its end tag: the scan stops there.
      {"<definedNames><definedName name=\"a\">A1</definedName><x:definedName name=\"b\">B1</definedName>"
       "<definedName name=\"c\">C1</definedName></definedNames>",
       {"<definedName name=\"a\">A1</definedName>"},
       {"A1"}},
      {"<definedNames><definedNameX name=\"a\">A1</definedNameX></definedNames>", {}, {}},
      {"<workbook><sheets/></workbook>", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> outers, formulas;
    for (const DefinedNameSpan& span : defined_name_formula_spans(c.text)) {
      // These two checks establish start <= end <= size before substr uses the offsets: a start
      // past the end of the string would make substr throw, and an end before the start would give
      // a wrong length.
      ASSERT_LE(span.formula_start, span.formula_end);
      ASSERT_LE(span.formula_end, span.outer.size());
      outers.push_back(span.outer);
      formulas.push_back(span.outer.substr(span.formula_start, span.formula_end - span.formula_start));
    }
    EXPECT_EQ(outers, c.outers) << c.text;
    EXPECT_EQ(formulas, c.formulas) << c.text;
  }
}

// The rename map is keyed by the old sheet name in lower case and holds the new name as it is to
// be spelled, so the key data matches the qualifier Data. The result is a whole new definedNames
// element, or nothing when the element holds no names.
TEST(PartFormulas, RewritePartFormulasRenamesAndRebuildsTheElement) {
  struct Case {
    std::string element;
    SheetRenameMap renames;
    std::string expected;
  };
  // Quoting and escaping are two separate steps. The new name It's needs quotes inside a formula
  // and its own apostrophe doubled, which gives 'It''s'; the XML escape then turns those four
  // apostrophes into four references. Whole-row and whole-column references are renamed like cell
  // ranges, on both sides of a union.
  const std::vector<Case> cases = {
      {"<definedNames><definedName name=\"t\" localSheetId=\"0\" hidden=\"1\">Data!$A$1:$B$4</definedName>"
       "<definedName name=\"u\">Other!A1&amp;&quot;x&quot;</definedName></definedNames>",
       {{"data", "Sales"}},
       "<definedNames><definedName name=\"t\" localSheetId=\"0\" hidden=\"1\">Sales!$A$1:$B$4</definedName>"
       "<definedName name=\"u\">Other!A1&amp;&quot;x&quot;</definedName></definedNames>"},
      // The new formula is escaped: quotes of the sheet name and of a string literal.
      {"<definedNames><definedName name=\"q\">IF(Data!A1=\"a\",1,2)</definedName></definedNames>",
       {{"data", "It's"}},
       "<definedNames><definedName name=\"q\">IF(&apos;It&apos;&apos;s&apos;!A1=&quot;a&quot;,1,2)</definedName>"
       "</definedNames>"},
      // Its own attributes and the white space and comments between names are not written.
      {"<definedNames count=\"3\">\n  <definedName name=\"x\"/>\n  <!-- note -->\n  "
       "<definedName name=\"p\">Data!$1:$1,Data!$A:$A</definedName>\n</definedNames>",
       {{"data", "New"}},
       "<definedNames><definedName name=\"x\"/><definedName name=\"p\">New!$1:$1,New!$A:$A</definedName></definedNames>"},
      // Unreadable text naming a renamed sheet stays as it was.
      {"<definedNames><definedName name=\"b\">Data!A1 +* ((</definedName></definedNames>", {{"data", "New"}},
       "<definedNames><definedName name=\"b\">Data!A1 +* ((</definedName></definedNames>"},
      {"<definedNames>\n</definedNames>", {{"data", "New"}}, "(none)"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(rewrite_part_formulas(c.renames, c.element)), c.expected) << c.element;
}

TEST(PartFormulas, Utf8GuardAndItsRefusals) {
  // The bytes C3 A9 form one complete two-byte character, so the text comes back unchanged.
  EXPECT_EQ(utf8_part_text(std::string_view("<a>\xc3\xa9</a>")), std::string_view("<a>\xc3\xa9</a>"));
  // Here C3 announces a second byte, but the next one is the "<" of the end tag, which cannot
  // continue a character.
  EXPECT_EQ(utf8_part_text(std::string_view("<a>\xc3</a>")), std::nullopt);
  // Absent text gives the same empty result as bad bytes, so a caller that must tell the two apart
  // has to look at its input.
  EXPECT_EQ(utf8_part_text(std::nullopt), std::nullopt);

  // The path decides which kind of part the message names, and the path itself is appended so that
  // the user can find the part.
  EXPECT_EQ(show(part_not_utf8_error("xl/charts/chart2.xml")),
            "chart part is not UTF-8 and cannot be safely rewritten: xl/charts/chart2.xml");
  EXPECT_EQ(show(part_not_utf8_error("xl/pivotCache/pivotCacheDefinition1.xml")),
            "pivot cache part is not UTF-8 and cannot be safely rewritten: xl/pivotCache/pivotCacheDefinition1.xml");
  EXPECT_EQ(show(part_not_utf8_error("xl/drawings/drawing1.xml")),
            "drawing part is not UTF-8 and cannot be safely rewritten: xl/drawings/drawing1.xml");
  // A worksheet path gets no message, so an empty result here means that this check does not
  // refuse the part, not that its bytes were examined.
  EXPECT_EQ(part_not_utf8_error("xl/worksheets/sheet1.xml"), std::nullopt);
}

// A loaded workbook of three sheets (sheetIds not in order) with its names, edited by the model's
// own operations, then asked for the names a save writes.
constexpr char kWorkbook[] =
    "<workbook><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"
    "<sheet name=\"Costs\" sheetId=\"5\" r:id=\"rId2\"/><sheet name=\"Notes\" sheetId=\"3\" r:id=\"rId3\"/></sheets>"
    "<definedNames>\n"
    "  <definedName name=\"Total\">Data!$A$1:$B$4</definedName>\n"
    "  <definedName name=\"_xlnm.Print_Area\" localSheetId=\"1\">Costs!$A$1:$C$9</definedName>\n"
    "  <definedName name=\"Titles\" localSheetId=\"2\" hidden=\"1\">Notes!$1:$1,Costs!$A:$A</definedName>\n"
    "  <definedName name=\"Odd\">OFFSET(Costs!$A$1,0,0,COUNTA(Costs!$A$1:$A$99),1)</definedName>\n"
    "  <definedName name=\"Broken\">Costs!$A$1 +* ((</definedName>\n"
    "</definedNames></workbook>";

// The sheets repeat those of kWorkbook in the same order. Position and sheetId differ on purpose
// of the checks: localSheetId 1 is Costs with sheetId 5, and localSheetId 2 is Notes with sheetId
// 3, so mixing up the two numbers attaches a name to the wrong sheet.
VmState loaded_workbook() {
  VmState state = new_vm_state();
  std::vector<LoadedSheet> sheets(3);
  sheets[0].name = "Data";
  sheets[0].sheet_id = "1";
  sheets[1].name = "Costs";
  sheets[1].sheet_id = "5";
  sheets[2].name = "Notes";
  sheets[2].sheet_id = "3";
  // GoogleTest's ASSERT macros return without a value, so they do not compile in a function that
  // returns a VmState; EXPECT is used instead.
  EXPECT_TRUE(load_workbook_model(state, std::move(sheets)));
  auto names = parse_defined_names(kWorkbook);
  EXPECT_TRUE(names);
  // The names come after the sheets because a localSheetId is a position in the sheet list, which
  // has to exist by then.
  rebuild_defined_names(state, *names);
  return state;
}

// Nothing is escaped or spaced here: attrs must bring its own leading space, and formula must
// already be in its escaped XML form.
std::string name_line(std::string_view name, std::string_view attrs, std::string_view formula) {
  return "<definedName name=\"" + std::string(name) + "\"" + std::string(attrs) + ">" + std::string(formula) +
         "</definedName>";
}

TEST(DefinedNamesChunk, FollowsTheSheetsAndCellsOfTheModel) {
  // These three are the expected elements for cases whose edit does not touch the name; they have
  // no localSheetId, so moving sheets leaves them alone.
  const std::string total = name_line("Total", "", "Data!$A$1:$B$4");
  const std::string odd = name_line("Odd", "", "OFFSET(Costs!$A$1,0,0,COUNTA(Costs!$A$1:$A$99),1)");
  const std::string broken = name_line("Broken", "", "Costs!$A$1 +* ((");
  struct Case {
    std::string what;
    std::function<void(VmState&)> edit;
    std::string expected;
  };
  // Names keep their source order even when sheets move; only localSheetId is renumbered. With
  // Notes in front the order is Notes, Data, Costs, so Costs goes from 1 to 2 and Notes from 2 to
  // 0. Once something differs the element is rebuilt without its white space. Inserting two rows
  // at row 1 of Data turns $A$1:$B$4 into $A$3:$B$6.
  const std::vector<Case> cases = {
      {"unchanged: byte for byte, white space kept", [](VmState&) {},
       std::string(std::string_view(kWorkbook).substr(std::string_view(kWorkbook).find("<definedNames>"),
                                                       std::string_view(kWorkbook).find("</workbook>") -
                                                           std::string_view(kWorkbook).find("<definedNames>")))},
      {"moved to the front: localSheetId follows its sheet",
       [](VmState& s) { ASSERT_TRUE(move_sheet(s, "Notes", 0)); },
       "<definedNames>" + total + name_line("_xlnm.Print_Area", " localSheetId=\"2\"", "Costs!$A$1:$C$9") +
           name_line("Titles", " localSheetId=\"0\" hidden=\"1\"", "Notes!$1:$1,Costs!$A:$A") + odd + broken +
           "</definedNames>"},
      {"a sheet added in front, no flag set",
       [](VmState& s) { add_sheet(s.workbook, "New", 0); },
       "<definedNames>" + total + name_line("_xlnm.Print_Area", " localSheetId=\"2\"", "Costs!$A$1:$C$9") +
           name_line("Titles", " localSheetId=\"3\" hidden=\"1\"", "Notes!$1:$1,Costs!$A:$A") + odd + broken +
           "</definedNames>"},
      {"renamed: model text or source text renamed, unreadable text's qualifiers too",
       [](VmState& s) { ASSERT_TRUE(rename_sheet(s, "Costs", "Cost's")); },
       "<definedNames>" + total +
           name_line("_xlnm.Print_Area", " localSheetId=\"1\"", "&apos;Cost&apos;&apos;s&apos;!$A$1:$C$9") +
           name_line("Titles", " localSheetId=\"2\" hidden=\"1\"", "Notes!$1:$1,&apos;Cost&apos;&apos;s&apos;!$A:$A") +
           name_line("Odd", "",
                     "OFFSET(&apos;Cost&apos;&apos;s&apos;!$A$1,0,0,COUNTA(&apos;Cost&apos;&apos;s&apos;!$A$1:$A$99),1)") +
           name_line("Broken", "", "&apos;Cost&apos;&apos;s&apos;!$A$1 +* ((") + "</definedNames>"},
      {"deleted: its names dropped, references #REF!, in unreadable text too",
       [](VmState& s) { ASSERT_TRUE(delete_sheet_checked(s, "Costs")); },
       "<definedNames>" + total + name_line("Titles", " localSheetId=\"1\" hidden=\"1\"", "Notes!$1:$1,#REF!") +
           name_line("Odd", "", "OFFSET(#REF!,0,0,COUNTA(#REF!),1)") + name_line("Broken", "", "#REF! +* ((") +
           "</definedNames>"},
      {"deleted, then another sheet took its name",
       [](VmState& s) {
         // The order matters: references to the deleted sheet must already be #REF! when Data
         // takes the name Costs. Otherwise they would seem to point at the renamed sheet. Only
         // Total, which pointed at Data, ends up naming Costs.
         ASSERT_TRUE(delete_sheet_checked(s, "Costs"));
         ASSERT_TRUE(rename_sheet(s, "Data", "Costs"));
       },
       "<definedNames>" + name_line("Total", "", "Costs!$A$1:$B$4") +
           name_line("Titles", " localSheetId=\"1\" hidden=\"1\"", "Notes!$1:$1,#REF!") +
           name_line("Odd", "", "OFFSET(#REF!,0,0,COUNTA(#REF!),1)") + name_line("Broken", "", "#REF! +* ((") +
           "</definedNames>"},
      {"rows inserted: the model's shifted text, an unreadable name on another sheet as it was",
       [](VmState& s) { ASSERT_TRUE(insert_rows(s, "data", 1, 2)); },
       "<definedNames>" + name_line("Total", "", "Data!$A$3:$B$6") +
           name_line("_xlnm.Print_Area", " localSheetId=\"1\"", "Costs!$A$1:$C$9") +
           name_line("Titles", " localSheetId=\"2\" hidden=\"1\"", "Notes!$1:$1,Costs!$A:$A") + odd + broken +
           "</definedNames>"},
      {"rows inserted where a formula name points: it follows, unreadable text too",
       [](VmState& s) { ASSERT_TRUE(insert_rows(s, "costs", 1, 1)); },
       "<definedNames>" + total + name_line("_xlnm.Print_Area", " localSheetId=\"1\"", "Costs!$A$2:$C$10") +
           name_line("Titles", " localSheetId=\"2\" hidden=\"1\"", "Notes!$1:$1,Costs!$A:$A") +
           name_line("Odd", "", "OFFSET(Costs!$A$2,0,0,COUNTA(Costs!$A$2:$A$100),1)") +
           name_line("Broken", "", "Costs!$A$2 +* ((") + "</definedNames>"},
      {"rows deleted, renamed, then columns inserted: unreadable text follows each in turn",
       [](VmState& s) {
         // Deleting row 2 shortens $A$1:$C$9 to $A$1:$C$8, and the column inserted at 1 then makes
         // it $B$1:$D$8. Likewise the COUNTA range ends at row 98 and moves to column B.
         ASSERT_TRUE(delete_rows(s, "costs", 2, 1));
         ASSERT_TRUE(rename_sheet(s, "Costs", "Cost's"));
         // The sheet has to be addressed by its new name from here on; lower case is accepted.
         ASSERT_TRUE(insert_columns(s, "cost's", 1, 1));
       },
       "<definedNames>" + total +
           name_line("_xlnm.Print_Area", " localSheetId=\"1\"", "&apos;Cost&apos;&apos;s&apos;!$B$1:$D$8") +
           name_line("Titles", " localSheetId=\"2\" hidden=\"1\"", "Notes!$1:$1,&apos;Cost&apos;&apos;s&apos;!$B:$B") +
           name_line("Odd", "",
                     "OFFSET(&apos;Cost&apos;&apos;s&apos;!$B$1,0,0,COUNTA(&apos;Cost&apos;&apos;s&apos;!$B$1:$B$98),1)") +
           name_line("Broken", "", "&apos;Cost&apos;&apos;s&apos;!$B$1 +* ((") + "</definedNames>"},
  };
  // The edits change the state in place, so each case starts from a freshly loaded workbook.
  for (const Case& c : cases) {
    VmState state = loaded_workbook();
    // An ASSERT that fails inside the lambda leaves only the lambda; the comparison below still
    // runs.
    c.edit(state);
    // The original workbook text is passed again because the edited state is written against it:
    // it supplies the elements, their order and their attributes.
    EXPECT_EQ(show(defined_names_chunk(state, kWorkbook)), c.expected) << c.what;
  }
}

TEST(DefinedNamesChunk, NoneWhenNoNameIsLeft) {
  const std::vector<SheetEntry> source = {{"A", "rId1", "1", std::nullopt}, {"B", "rId2", "2", std::nullopt}};
  // Only A is still in the order. Name x has localSheetId 1, which is B in the source list, so it
  // goes with its sheet; name y has 7, beyond the two source sheets, and is dropped as well.
  const std::vector<SheetKey> order = {"a"};
  PerSheet<SheetInfo> info;
  info["a"].sheet_id = "1";
  // B still has an info entry although it has left the order; that entry alone does not keep its
  // name.
  info["b"].sheet_id = "2";
  const TextMap<std::string> workbook_names;
  const PerSheet<TextMap<std::string>> sheet_names;
  const SheetRenameMap renames;
  const DefinedNamesContext context{source, order, info, workbook_names, sheet_names, renames, true};
  // The comparison is with a successful result that holds nothing, so an error would not pass for
  // an empty list.
  EXPECT_EQ(defined_names_chunk("<definedNames><definedName name=\"x\" localSheetId=\"1\">B!A1</definedName>"
                                "<definedName name=\"y\" localSheetId=\"7\">A1</definedName></definedNames>",
                                context),
            Result<std::optional<std::string>>(std::nullopt));
  // A self-closing name keeps its form whatever the model holds for it.
  TextMap<std::string> held = {{"x", "A!B2"}};
  // The held key is x while the element says X: model names are keyed in lower case.
  const DefinedNamesContext with_model{source, order, info, held, sheet_names, renames, true};
  EXPECT_EQ(show(defined_names_chunk("<definedNames><definedName name=\"X\"/></definedNames>", with_model)),
            "<definedNames><definedName name=\"X\"/></definedNames>");
}

// The name kept differs from its source only by the _xlfn. prefix, so its source text is expected
// back. The name changed now holds XLOOKUP where the source had IFS, so the model's text is
// written and must gain the prefix that the model leaves out.
TEST(DefinedNamesChunk, FormulasOfNewerFunctionsKeepOrGetTheirPrefixes) {
  const std::vector<SheetEntry> source = {{"A", "rId1", "1", std::nullopt}};
  const std::vector<SheetKey> order = {"a"};
  PerSheet<SheetInfo> info;
  info["a"].sheet_id = "1";
  const PerSheet<TextMap<std::string>> sheet_names;
  const SheetRenameMap renames;
  // The model holds the source formulas without prefixes; one of them was changed since.
  const TextMap<std::string> held = {{"kept", "IFS(TRUE,A!A1)"},
                                     {"changed", "XLOOKUP(1,A!A1:A2,A!B1:B2)"}};
  const DefinedNamesContext context{source, order, info, held, sheet_names, renames, true};
  EXPECT_EQ(show(defined_names_chunk("<definedNames>"
                                     "<definedName name=\"kept\">_xlfn.IFS(TRUE,A!A1)</definedName>"
                                     "<definedName name=\"changed\">_xlfn.IFS(TRUE,A!A1)</definedName>"
                                     "</definedNames>",
                                     context)),
            "<definedNames><definedName name=\"kept\">_xlfn.IFS(TRUE,A!A1)</definedName>"
            "<definedName name=\"changed\">_xlfn.XLOOKUP(1,A!A1:A2,A!B1:B2)</definedName></definedNames>");
}

}  // namespace
}  // namespace vorpane
