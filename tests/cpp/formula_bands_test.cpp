// The combined cell space, formula precedents, structured-reference expansion and named-range
// resolution.
#include "formula/formula_parser.h"
#include "formula/formula_precedents.h"
#include "formula/named_ranges.h"
#include "formula/sheet_bands.h"
#include "formula/structured_refs.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

// A text that fails to parse is recorded as a test failure with its text, and a default expression
// is returned so that the remaining checks still run instead of dereferencing an empty result.
FormulaExpr parse(const std::string& text) {
  auto e = formula_parse_expr(text);
  EXPECT_TRUE(e.has_value()) << text;
  return e ? *e : FormulaExpr();
}

// Folds both outcomes into one string. A lowering that fails as a whole reads "message: ...",
// while one that succeeds with an error node in its tree reads "Error(...)", so the expected texts
// below tell the two apart.
std::string lowered(const std::string& formula, const std::string& own, const SheetRowBands& bands) {
  auto e = lower_formula_to_bands(parse(formula), own, bands);
  return e ? formula_expr_debug_text(*e) : "message: " + e.error();
}

// A sheet's band starts at its index in the sorted key order times 2,000,000, whatever order the
// keys were passed in: data is 0, sheet1 is 1, summary is 2.
TEST(SheetBands, SortedKeysGetBandsAndReferencesLowerIntoThem) {
  const std::vector<std::string> keys{"sheet1", "data", "summary"};
  auto bands = build_sheet_row_bands(keys);
  ASSERT_TRUE(bands);
  EXPECT_EQ(bands->order, (std::vector<std::string>{"data", "sheet1", "summary"}));
  EXPECT_EQ(*bands->find("data"), 0u);
  EXPECT_EQ(*bands->find("sheet1"), 2'000'000u);
  EXPECT_EQ(*bands->find("summary"), 4'000'000u);
  // Positions count from 1, which leaves 0 free to mean that the key has no band.
  EXPECT_EQ(bands->position("sheet1"), 2u);
  EXPECT_EQ(bands->position("nope"), 0u);

  // The lowered reference has no sheet qualifier, because the row alone now identifies the sheet.
  // The band of data starts at 0, so row 3 stays 3 even though the formula sits on summary.
  EXPECT_EQ(lowered("=Data!B3", "summary", *bands), "CellRef(B3)");
  // A reference without a qualifier belongs to the formula's own sheet: 2,000,000 + 3.
  EXPECT_EQ(lowered("=B3", "sheet1", *bands), "CellRef(B2000003)");
  // One qualifier shifts both corners of the range: rows 1 and 10 become 4,000,001 and 4,000,010.
  EXPECT_EQ(lowered("=SUM(Summary!A1:B10)", "data", *bands), "Call(SUM; Range(A4000001:B4000010))");
  EXPECT_EQ(lowered("=DATA!A1+data!A1", "sheet1", *bands), "Binary(+, CellRef(A1), CellRef(A1))");
  // A sheet that does not exist (deleted under the formula) gives #REF! in place of the reference.
  EXPECT_EQ(lowered("='Q4 Plan'!A1", "sheet1", *bands), "Error(#REF!)");
  // An unknown sheet costs only its own argument. The lowering still succeeds and the neighbouring
  // arguments are lowered as usual.
  EXPECT_EQ(lowered("=SUM(Nope!A1:B2, Data!A1, #REF!)", "sheet1", *bands),
            "Call(SUM; Error(#REF!), CellRef(A1), Error(#REF!))");
  // The first failure in tree order wins; a formula without references lowers to an equal tree.
  // A row past the grid is no reference: it never reaches the lowering.
  EXPECT_EQ(lowered("=SUM(Nope!A1, Summary!A4294967295)", "sheet1", *bands),
            "Call(SUM; Error(#REF!), Error(#NAME?))");
  EXPECT_EQ(lowered("=1+\"x\"", "sheet1", *bands), formula_expr_debug_text(parse("=1+\"x\"")));
}

TEST(SheetBands, QualifiersFoldLikeSheetKeys) {
  // Sheet keys are lower-cased by the Unicode mapping; so are qualifiers, in any letter case.
  const std::vector<std::string> keys{"лист2", "übersicht", "ärger"};
  // In UTF-8 byte order ä comes before ü, and both before the Cyrillic л, so the bands start at 0
  // for ärger, 2,000,000 for übersicht and 4,000,000 for лист2.
  auto bands = build_sheet_row_bands(keys);
  ASSERT_TRUE(bands);
  EXPECT_EQ(normalize_formula_sheet_name("x", nullptr), "x");
  EXPECT_EQ(lowered("='Лист2'!A1", "ärger", *bands), "CellRef(A4000001)");
  EXPECT_EQ(lowered("=ÜBERSICHT!B3", "ärger", *bands), "CellRef(B2000003)");
  EXPECT_EQ(lowered("='ÄRGER'!A1", "лист2", *bands), "CellRef(A1)");
}

TEST(SheetBands, LimitsOfTheCoordinateSpace) {
  std::vector<std::string> keys;
  // Padding to four digits makes text order equal numeric order, so the sheet numbered i also gets
  // band i.
  for (int i = 0; i < 2148; ++i) keys.push_back(fmt::format("s{:04}", i));
  auto bands = build_sheet_row_bands(keys);
  ASSERT_TRUE(bands);
  EXPECT_EQ(*bands->find("s2147"), 2147u * 2'000'000u);
  // The last row a 32-bit number can hold: 2147 * 2,000,000 = 4,294,000,000, plus 967,295 gives
  // 4,294,967,295. One row more would wrap around into the first band, so the next case has to
  // fail.
  EXPECT_EQ(lowered("=s2147!A967295", "s0000", *bands), "CellRef(A4294967295)");
  // Unlike an unknown sheet, an overflowing row fails the whole lowering and leaves no tree.
  EXPECT_EQ(lowered("=s2147!A967296", "s0000", *bands),
            "message: worksheet row overflows formula coordinate remapping");
  // The first failure in tree order wins.
  EXPECT_EQ(lowered("=SUM(Nope!A1, s2147!A967296, s2147!A967297)", "s0000", *bands),
            "message: worksheet row overflows formula coordinate remapping");
  auto row = band_row_for_sheet(*bands, "s0001", nullptr, 5);
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, 2'000'005u);
  // A sheet at index 2148 would start at 4,296,000,000, beyond 32 bits even for its first row, so
  // building the bands is refused before any formula is lowered.
  keys.push_back("s2148");
  auto refused = build_sheet_row_bands(keys);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "too many worksheets for formula coordinate remapping");
}

TEST(SheetBands, LoweringKeepsTheDefinedNameMarkAndArgumentOrder) {
  auto bands = build_sheet_row_bands(std::vector<std::string>{"a", "b"});
  ASSERT_TRUE(bands);
  // Column 2, row 1 at both corners, that is B1:B1. On sheet b the row becomes 2,000,000 + 1.
  FormulaExpr named = FormulaExpr::range(std::nullopt, 2, 1, 2, 1, false, false, false, false);
  // Set by hand, because a parsed range does not carry the mark. Lowering builds a shifted range
  // and has to copy the mark over.
  named.mark_from_defined_name();
  auto out = lower_formula_to_bands(named, "b", *bands);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->from_defined_name());
  EXPECT_EQ(out->row1(), 2'000'001u);

  // lower_call_arguments: the second argument's failure drops the first's lowered form.
  std::vector<std::string> keys;
  for (int i = 0; i < 2148; ++i) keys.push_back(fmt::format("s{:04}", i));
  auto many = build_sheet_row_bands(keys);
  ASSERT_TRUE(many);
  FormulaExpr call = parse("=F(A1, s2147!A967296, Zed!A1)");
  // A1 lowers without trouble and s2147!A967296 overflows, so the result is that error alone and
  // no partial list.
  auto args = lower_call_arguments(call.args(), BandLowering{*many, "s0000"});
  ASSERT_FALSE(args);
  EXPECT_EQ(args.error(), "worksheet row overflows formula coordinate remapping");
  // A call without arguments is a success with an empty list, not a failure.
  auto none = lower_call_arguments({}, BandLowering{*bands, "a"});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// --- precedents

TEST(FormulaPrecedents, CellsAndRangesInWalkOrder) {
  std::vector<CellPrecedent> cells;
  std::vector<RangePrecedent> ranges;
  // The corners are written in reverse. The precedent is stored as top row, left column, bottom
  // row, right column, so B5:A1 becomes 1, 1, 5, 2.
  collect_formula_precedents(parse("=SUM(B5:A1)"), "sheet1", cells, ranges);
  EXPECT_TRUE(cells.empty());
  EXPECT_EQ(ranges, (std::vector<RangePrecedent>{{"sheet1", 1, 1, 5, 2}}));

  cells.clear();
  ranges.clear();
  collect_formula_precedents(parse("=A1+A1+SUM(A1:A3)+SHEET1!C2+'Données'!D4"), "other", cells, ranges);
  // Repeated references are kept, so A1 appears twice. References without a qualifier take the
  // sheet passed in, and qualifiers are lower-cased. The range goes to its own list and leaves no
  // trace of its place among the cells.
  EXPECT_EQ(cells, (std::vector<CellPrecedent>{{"other", 1, 1}, {"other", 1, 1}, {"sheet1", 2, 3}, {"données", 4, 4}}));
  EXPECT_EQ(ranges, (std::vector<RangePrecedent>{{"other", 1, 1, 3, 1}}));

  cells.clear();
  ranges.clear();
  collect_formula_precedents(parse("=LAMBDA(x, x+C3)(A1)"), "s", cells, ranges);
  // The parameter x is no cell and adds nothing. The body is walked before the call's arguments,
  // so C3 precedes A1.
  EXPECT_EQ(cells, (std::vector<CellPrecedent>{{"s", 3, 3}, {"s", 1, 1}}));

  for (const char* none : {"=\"x\"", "=1+2", "=NOW()"}) {
    cells.clear();
    ranges.clear();
    collect_formula_precedents(parse(none), "s", cells, ranges);
    EXPECT_TRUE(cells.empty() && ranges.empty()) << none;
  }
}

TEST(FormulaPrecedents, SheetReferenceAndDefinedNameTests) {
  EXPECT_TRUE(formula_has_sheet_reference(parse("=1+SUM(x!A1:B2)")));
  EXPECT_FALSE(formula_has_sheet_reference(parse("=1+SUM(A1:B2)")));
  NameMap names{{"sum", "A1"}, {"now", "B1"}};
  EXPECT_FALSE(formula_uses_defined_name(parse("=SUM(A1)"), names, nullptr));
  // A bare name parses as a call without arguments, so NOW() matches the name now, while SUM(A1)
  // has an argument and does not match sum.
  EXPECT_TRUE(formula_uses_defined_name(parse("=NOW()"), names, nullptr));
  NameMap local{{"rate", "B1"}};
  // Rate is only in the local map; a hit in either map is enough, in any letter case.
  EXPECT_TRUE(formula_uses_defined_name(parse("=A1*Rate"), names, &local));
  EXPECT_FALSE(formula_uses_defined_name(parse("=A1*Rate"), names, nullptr));
}

// --- structured references

TEST(StructuredReferences, PlainKeysReplacedOutsideWordsAndStrings) {
  const StructuredReferenceMap map{{"Table1[Amount]", "Sheet1!$C$2:$C$10"}};
  const auto expand = [&](const char* text) { return expand_structured_references(text, "sheet1", 5, map); };
  EXPECT_EQ(expand("=SUM(Table1[Amount])"), "=SUM(Sheet1!$C$2:$C$10)");
  EXPECT_EQ(expand("=SUM(table1[amount])"), "=SUM(Sheet1!$C$2:$C$10)");
  EXPECT_EQ(expand("=LEN(\"Table1[Amount]\")"), "=LEN(\"Table1[Amount]\")");
  // The doubled quote does not end the string. The scan has to leave it at the right quote, or the
  // reference after it would be taken for string text.
  EXPECT_EQ(expand("=LEN(\"a\"\"b\")+Table1[Amount]"), "=LEN(\"a\"\"b\")+Sheet1!$C$2:$C$10");
  // The key also occurs inside MyTable1[Amount], but a word character stands before it, so it is
  // part of a longer name.
  EXPECT_EQ(expand("=SUM(MyTable1[Amount])"), "=SUM(MyTable1[Amount])");
  EXPECT_EQ(expand("=Table1[Amount]&Table1[Amount]"), "=Sheet1!$C$2:$C$10&Sheet1!$C$2:$C$10");
}

TEST(StructuredReferences, RowTemplatesApplyOnTheirSheetAndRows) {
  const auto with = [](const std::string& replacement, const char* sheet, uint32_t row) {
    const StructuredReferenceMap map{{"Table1[@Amount]", replacement}};
    return expand_structured_references("=Table1[@Amount]*2", sheet, row, map);
  };
  // The part before the bar names the sheet and the inclusive row span, and the part after it is
  // the text put in, with {row} replaced by the formula's row.
  const std::string tmpl = "@sheet:sheet1;rows:2-10|Sheet1!C{row}";
  EXPECT_EQ(with(tmpl, "sheet1", 5), "=Sheet1!C5*2");
  EXPECT_EQ(with(tmpl, "SHEET1", 10), "=Sheet1!C10*2");
  // Only the first bar separates the parts, a plus sign before a row number is accepted, and both
  // {row} marks are filled in.
  EXPECT_EQ(with("@sheet:sheet1;rows:+2-+10|x{row}|{row}", "sheet1", 2), "=x2|2*2");
  // A template that cannot be read leaves the text as written.
  for (const std::string& unread :
       {std::string("@sheet:sheet1;rows:-5-9|C{row}"), std::string("@sheet:sheet1;rows:2-|C{row}"),
        std::string("@sheet:sheet1;rows:2-10"), std::string("@sheet:sheet1;rows:2-99999999999|C{row}")}) {
    EXPECT_EQ(with(unread, "sheet1", 5), "=Table1[@Amount]*2") << unread;
  }
  // From a row the table does not hold, or another sheet, the current row is #VALUE!.
  EXPECT_EQ(with(tmpl, "sheet1", 11), "=#VALUE!*2");
  // A reversed span can be read but holds no row, so it gives #VALUE! and does not leave the text
  // as written.
  EXPECT_EQ(with("@sheet:sheet1;rows:10-2|Sheet1!C{row}", "sheet1", 5), "=#VALUE!*2");
  EXPECT_EQ(with(tmpl, "sheet2", 5), "=#VALUE!*2");
}

TEST(StructuredReferences, LongerKeysFirst) {
  const StructuredReferenceMap map{{"Table1[Amount]", "T1A"}, {"[Amount]", "X"}};
  // The short key applies after a bracket but not straight after T2, where it belongs to another
  // table's reference.
  EXPECT_EQ(expand_structured_references("=Table1[Amount]+T2[Amount]+([Amount])", "s", 1, map), "=T1A+T2[Amount]+(X)");
}

// --- named ranges

std::string resolved(const std::string& formula, const NameMap& names, const NameMap* local = nullptr) {
  auto e = resolve_named_ranges(parse(formula), names, local);
  return e ? formula_expr_debug_text(*e) : "message: " + e.error();
}

TEST(StructuredReferences, RenamingATableRewritesEveryPlaceItIsNamed) {
  const TextMap<std::string> renames = {{"sales", "Revenue"}};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"=SUM(Sales[Qty])+sales[[#This Row],[Qty]]", "=SUM(Revenue[Qty])+Revenue[[#This Row],[Qty]]"},
      {"=SUM(Sales)*2", "=SUM(Revenue)*2"},  // the bare name is the table's data
      // A column, a function, a sheet, a sheet's own name, a text and an escaped bracket stay.
      {"=Other[Sales]+SALES(1)+Sales!A1+Data!Sales+\"Sales[x]\"+Other['[Sales]", "-"},
      {"='Sales data'!A1+Sales[#Totals]", "='Sales data'!A1+Revenue[#Totals]"},
      {"=SalesTax[Qty]", "-"},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<std::string> out = rename_table_references(text, renames);
    // An empty optional means that nothing was renamed, which the cases write as "-".
    EXPECT_EQ(out.value_or("-"), expected) << text;
  }
}

TEST(NamedRanges, NamesBecomeRangesOrTheirFormulas) {
  const NameMap names{{"rates", "Sheet1!$B$1:$B$3"}, {"near", "B1:B3"},      {"rate", "B1"},
                      {"taxrate", "0.07"},            {"broken", "#REF!"},     {"x", "A1*2"},
                      {"bad", "1+"},                  {"worse", "(("}};
  EXPECT_EQ(resolved("=SUM(Rates)", names), "Call(SUM; Range(Sheet1!$B$1:$B$3))");
  EXPECT_EQ(resolved("=SUM(Near)", names), "Call(SUM; Range(B1:B3))");
  // A name for a single cell becomes a one-cell range, not a CellRef.
  EXPECT_EQ(resolved("=Rate*2", names), "Binary(*, Range(B1:B1), Number(2))");
  EXPECT_EQ(resolved("=A1*TaxRate", names), "Binary(*, CellRef(A1), Number(0.07))");
  // The name's formula goes in as a subtree, not as text, so the minus applies to the whole
  // product A1*2.
  EXPECT_EQ(resolved("=-X", names), "Negate(Binary(*, CellRef(A1), Number(2)))");
  // An undefined name is no failure here: it stays the call without arguments that the parser made
  // of it.
  EXPECT_EQ(resolved("=SUM(Undefined)", names), "Call(SUM; Call(UNDEFINED; ))");
  // The LAMBDA comes back unchanged, so Rates in its body is not replaced even though it is
  // defined.
  EXPECT_EQ(resolved("=LAMBDA(v, v+Rates)(1)", names), formula_expr_debug_text(parse("=LAMBDA(v, v+Rates)(1)")));
  EXPECT_EQ(resolved("=SUM(Broken)", names), "Call(SUM; Error(#REF!))");  // its reference was deleted
  EXPECT_EQ(resolved("=SUM(A1, Bad)", names), "message: named range has an invalid address: BAD");
  // Arguments are resolved from left to right and the first bad name ends the work. Bad
  // definitions that a formula does not use do no harm, as the cases above show.
  EXPECT_EQ(resolved("=SUM(Worse, Bad)", names), "message: named range has an invalid address: WORSE");
  const NameMap local{{"x", "C9"}};
  // The local map wins over the global one, where x is A1*2.
  EXPECT_EQ(resolved("=X", names, &local), "Range(C9:C9)");

  // Ranges put in for a name carry the mark; ranges written in the formula do not.
  auto named = resolve_named_ranges(parse("=Rate+Rates+A1:A2"), names, nullptr);
  ASSERT_TRUE(named);
  // Addition groups to the left, so the tree is (Rate+Rates)+A1:A2 and both names sit under
  // left().
  EXPECT_TRUE(named->left().left().from_defined_name());
  EXPECT_TRUE(named->left().right().from_defined_name());
  EXPECT_FALSE(named->right().from_defined_name());
}

}  // namespace
}  // namespace vorpane
