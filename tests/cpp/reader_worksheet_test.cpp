// The worksheet part: cell values, formulas (shared ones filled in), layout, budget and limits.
#include "reader/part_numbers.h"
#include "reader/shared_formula.h"
#include "reader/worksheet_part.h"
#include "reader/xml/xml_validator.h"
#include "worksheet_outcome_util.h"
#include "types/coercion.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// Indexes 0 to 2 are valid, so 2 gives "two" and 3 is the first one past the end. Many cases below
// use 3 as the bad index; a fourth string here would turn those into good cells.
SharedStringTable abc_strings() {
  SharedStringTable t;
  for (const char* s : {"zero", "one", "two"}) t.push_back(s);
  return t;
}

// Parses the given markup as the content of a worksheet element, so the caller writes sheetData,
// cols or mergeCells itself. By default the parse is unvalidated, unbudgeted and has no format
// ids; in that mode malformed markup and bad indexes are tolerated rather than reported.
Result<ParsedWorksheet> parse(const std::string& sheet_data, bool validate = false,
                              const SharedStringTable& strings = abc_strings(), const ReadBudget* budget = nullptr,
                              std::vector<std::optional<uint32_t>> xf_ids = {}) {
  // This text is gone when the function returns, while the tests go on reading the result: a
  // ParsedWorksheet must own what it holds.
  const std::string text = "<worksheet>" + sheet_data + "</worksheet>";
  // Validation is switched on by passing a part path, which is also the name the error messages
  // carry. With no path the same text is read leniently.
  return parse_worksheet_part(text, strings, xf_ids,
                              validate ? std::optional<std::string_view>("xl/worksheets/sheet1.xml") : std::nullopt,
                              budget);
}

// A null pointer means that no value is stored at the position. That differs from an empty text,
// which shows as Str("").
std::string show(const Value* v) {
  if (v == nullptr) return "none";
  return value_debug_text(*v);
}

// Puts the markup into row 1 and reports only what ends up at A1. Cells at other positions matter
// through their effect on A1 or through an error, which comes back as text so that one table can
// expect either.
std::string cell(const std::string& c, bool validate = false) {
  Result<ParsedWorksheet> sheet = parse("<sheetData><row r='1'>" + c + "</row></sheetData>", validate);
  if (!sheet) return "error: " + sheet.error();
  return show(sheet->cells.find(1, 1));
}

// Runs without validation, which is why the shared string index 3 gives "none" here and an error
// in SharedStringIndexesWithValidation.
TEST(WorksheetPart, CellValues) {
  // Some numbers traced: 18:00 is 18/24 of a day, so day 45292 becomes 45292.75. The text
  // 9223372036854775808 is 2^63, one past the largest 64-bit integer, and lands on that maximum,
  // while 1e19 lies further out and stays a Float. With xml:space='preserve' the spaces around 42
  // remain, and the text is then no number.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<c r='A1'><v> 42 </v></c>", "Integer(42)"},
      {"<c r='A1'><v xml:space='preserve'> 42 </v></c>", "none"},
      {"<c r='A1'><v>1.0</v></c>", "Integer(1)"},
      {"<c r='A1'><v>1E3</v></c>", "Integer(1000)"},
      {"<c r='A1' t='n'><v>1.5</v></c>", "Float(1.5)"},
      {"<c r='A1'><v>-0</v></c>", "Integer(0)"},
      {"<c r='A1'><v>-0.0</v></c>", "Integer(0)"},
      {"<c r='A1'><v>-7</v></c>", "Integer(-7)"},
      {"<c r='A1'><v>007</v></c>", "Integer(7)"},
      {"<c r='A1'><v>999999999999999</v></c>", "Integer(999999999999999)"},
      {"<c r='A1'><v>-9999999999999999</v></c>", "Integer(-10000000000000000)"},  // through the nearest double
      {"<c r='A1'><v>-</v></c>", "none"},
      {"<c r='A1'><v>2.50</v></c>", "Float(2.5)"},
      // No cell holds a number that is not finite: what would read as one is #NUM!.
      {"<c r='A1'><v>inf</v></c>", "Error(Num)"},
      {"<c r='A1'><v>NaN</v></c>", "Error(Num)"},
      {"<c r='A1'><v>-1e400</v></c>", "Error(Num)"},
      {"<c r='A1'><v>9223372036854775808</v></c>", "Integer(9223372036854775807)"},
      {"<c r='A1'><v>-9223372036854775808</v></c>", "Integer(-9223372036854775808)"},
      {"<c r='A1'><v>1e19</v></c>", "Float(1e19)"},
      {"<c r='A1'><v>1,5</v></c>", "none"},
      {"<c r='A1' t='d'><v>2024-01-01</v></c>", "Integer(45292)"},
      {"<c r='A1' t='d'><v>2024-01-01T18:00:00Z</v></c>", "Float(45292.75)"},
      {"<c r='A1' t='d'><v>2024-02-30</v></c>", "none"},
      {"<c r='A1' t='b'><v>true</v></c>", "Boolean(true)"},  // other writers' spelling, any case
      {"<c r='A1' t='b'><v>FALSE</v></c>", "Boolean(false)"},
      {"<c r='A1' t='b'><v>1</v></c>", "Boolean(true)"},
      {"<c r='A1' t='e'><v>#SPILL!</v></c>", "Error(Spill)"},
      {"<c r='A1' t='e'><v>#ref!</v></c>", "Error(Ref)"},
      {"<c r='A1' t='e'><v>#N/A</v></c>", "Error(NA)"},
      // A text keeps its outer spaces; a number around spaces is read as the number.
      {"<c r='A1' t='str'><v> padded </v></c>", "Str(\" padded \")"},
      {"<c r='A1' t='str'><v>a_x000D_b</v></c>", "Str(\"a\\rb\")"},
      {"<c r='A1' t='str'><v></v></c>", "Str(\"\")"},
      {"<c r='A1' t='e'><v></v></c>", "Error(Value)"},
      {"<c r='A1' t='b'><v></v></c>", "Boolean(false)"},
      {"<c r='A1' t='s'><v>2</v></c>", "Str(\"two\")"},
      {"<c r='A1' t='s'><v>3</v></c>", "none"},
      {"<c r='A1' t='inlineStr'><is><t>hi</t></is></c>", "Str(\"hi\")"},
      {"<c r='A1' t='inlineStr'><is><r><t>ab</t></r><r><t>cd</t></r></is></c>", "Str(\"abcd\")"},
      {"<c r='A1' t='inlineStr'><is><t>_x0007_</t></is></c>", "Str(\"\\u{7}\")"},
      {"<c r='A1' t='inlineStr'><is><t></t></is></c>", "Str(\"\")"},
      {"<c r='A1' t='inlineStr'><is><t>a</t><rPh sb='0' eb='1'><t>b</t></rPh><t>c</t></is></c>", "Str(\"ac\")"},
      {"<c r='A1' t='str'><v>a\r\nb</v></c>", "Str(\"a\\nb\")"},
      {"<c r='A1' t='inlineStr'><is><t>a\rb&#13;</t></is></c>", "Str(\"a\\nb\\r\")"},
      {"<c r='A1'><f>1+\r\n2</f><v>\r\n3\r\n</v></c>", "Integer(3)"},
      {"<x:c x:r='a1'><x:v>7</x:v></x:c>", "Integer(7)"},
  };
  for (const auto& [xml, expected] : cases) EXPECT_EQ(cell(xml), expected) << xml;
}

// Cell numbers take short paths for plain decimals; they must give the very double (and so the very cell
// value) the general reading gives, sign of zero included, and leave everything else to it.
TEST(WorksheetPart, PlainDecimalsReadExactly) {
  // Compares two short paths with the general reading: parse_part_plain_number, which yields a
  // cell value, and parse_part_float, which yields a double. True means that neither of them
  // disagrees with parse_float_strict.
  auto same = [](const std::string& text) {
    const std::optional<double> quick = parse_part_float(text);
    const std::optional<double> general = parse_float_strict(text);
    Value plain;
    // A refusal here is no mismatch, since the short path may leave a text to the general one.
    // Accepting a text that the general reading refuses is a mismatch.
    if (parse_part_plain_number(text, plain)) {
      if (!general) return false;
      // The general double goes through the same conversion a cell uses, so that 1.0 is expected
      // as an Integer and 1.5 as a Float.
      const Value expected = part_number_value(*general);
      // The tags are compared first, so that the accessor chosen below fits both values.
      if (plain.tag() != expected.tag()) return false;
      // The conditional binds more loosely than the comparisons: integers are compared as
      // integers, and otherwise the bit patterns of the two floats. Comparing doubles with ==
      // would let 0.0 pass for -0.0.
      if (plain.tag() == ValueTag::Integer ? plain.as_integer() != expected.as_integer()
                                           : std::bit_cast<uint64_t>(plain.as_float()) !=
                                                 std::bit_cast<uint64_t>(expected.as_float())) {
        return false;
      }
    }
    // When either reading gives no number, the two agree only if the other gives none as well.
    if (!quick || !general) return quick.has_value() == general.has_value();
    return std::bit_cast<uint64_t>(*quick) == std::bit_cast<uint64_t>(*general);
  };
  // Texts at the edges of what a short path can take: 15 and 16 digits, 9007199254740993 (2^53 +
  // 1, which no double holds exactly), a point at either end or twice, signs, exponents, spaces
  // and signed zeros.
  for (const std::string text : {"0", "-0", "-0.0", "0.1", "0.3", "1.5", "123456789012345", "1234567890123456",
                                 "99999999999999.9", "0.000000000000001", "9007199254740993", "-", "", ".5", "5.",
                                 "1.2.3", "+1.5", "--1", "1e5", "1.5e-3", " 1", "1 ", "12a", "0x10", "1..2", "1.0", "-2.50",
                                 "-.5", "-5.", "1.000000000000000", "999999999999999", "-999999999999999.0"}) {
    EXPECT_TRUE(same(text)) << text;
  }
  // A fixed seed makes the 20000 texts the same on each run, so a failing one can be reproduced.
  // The multiplication wraps modulo 2^64, as unsigned arithmetic does.
  uint64_t seed = 12345;
  for (int n = 0; n < 20000; ++n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // Below 10^15, hence at most 15 digits.
    const uint64_t digits = (seed >> 11) % 1'000'000'000'000'000ull;
    // The shift by 0 to 39 bits varies the length: unshifted, the number can have 15 digits, and
    // after 39 bits it is at most 1818.
    std::string text = std::to_string(digits >> (seed % 40));
    // The position runs from 0 to the length, and both ends are skipped below. Those texts stay
    // whole numbers, and no text made here starts or ends with a point.
    const size_t point = (seed >> 7) % (text.size() + 1);
    if (point > 0 && point < text.size()) text.insert(point, ".");
    // The sign goes in after the point, so it does not move the position chosen above.
    if ((seed >> 5) & 1) text.insert(0, "-");
    EXPECT_TRUE(same(text)) << text;
  }
}

// An empty v reads as <v></v>, and the text that follows its cell (which no cell owns) is no value.
TEST(WorksheetPart, EmptyValueElementIsOpenedAndClosed) {
  // The texts 7, 8 and 9 stand outside any v: after a cell's end tag or, in the last case, inside
  // the cell but behind its v. An empty v still counts as a value for a text or boolean cell,
  // while a cell without a type gets none.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<c r='A1' t='str'><v/></c>", "Str(\"\")"},
      {"<c r='A1' t='str'><v></v></c>", "Str(\"\")"},
      {"<c r='A1' t='b'><v/></c>", "Boolean(false)"},
      {"<c r='A1'><v/></c>", "none"},
      {"<c r='A1' t='str'><v/></c>7", "Str(\"\")"},
      {"<c r='A1'><v/></c>7<c r='B1'/>8", "none"},
      {"<c r='A1' t='str'><v/>9</c>", "Str(\"\")"},
  };
  for (const auto& [text, expected] : cases) {
    // These texts are well formed, so the validated and the lenient parse must agree on each of
    // them.
    EXPECT_EQ(cell(text), expected) << text;
    EXPECT_EQ(cell(text, true), expected) << text;
  }
  // The helper looks at A1 only, so the 8 that follows B1 needs a look of its own: it must not
  // become the value of B1.
  Result<ParsedWorksheet> sheet = parse("<sheetData><row r='1'><c r='A1'><v/></c>7<c r='B1'/>8</row></sheetData>");
  ASSERT_TRUE(sheet.has_value());
  EXPECT_EQ(show(sheet->cells.find(1, 2)), "none");
}

// With validation a bad index fails the whole parse, even though the good cell B1 stands before
// it. Without validation only the cell itself is dropped.
TEST(WorksheetPart, SharedStringIndexesWithValidation) {
  EXPECT_EQ(cell("<c r='B1'/><c r='A1' t='s'><v>3</v></c>", true),
            "error: shared string cell refers to an invalid index");
  // An empty v holds no index at all and counts as an invalid one.
  EXPECT_EQ(cell("<c r='A1' t='s'><v/></c>", true), "error: shared string cell refers to an invalid index");
  // Spaces around an index are ignored, as they are around a number.
  EXPECT_EQ(cell("<c r='A1' t='s'><v> 1 </v></c>", true), "Str(\"one\")");
  // With two strings, index 2 is the first past the end. The table size decides, not a fixed
  // number.
  SharedStringTable two;
  two.push_back("a");
  two.push_back("b");
  Result<ParsedWorksheet> sheet = parse("<sheetData><row><c r='B3' t='s'><v>2</v></c></row></sheetData>", false, two);
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->cells.empty());
}

// The same malformed text is parsed twice: with a path the mismatched tag is the error, and
// without one the value read up to that point is kept.
TEST(WorksheetPart, ValidationInTheSamePass) {
  EXPECT_EQ(cell("<c r='A1'><v>1</c>", true),
            "error: XML document has mismatched closing tag: xl/worksheets/sheet1.xml (expected </v>, got </c>)");
  EXPECT_EQ(cell("<c r='A1'><v>1</c>"), "Integer(1)");
}

using testing::outcome;

// Common cells are read in one step when no budget counts events; a budget that polls sends every cell
// through the events. Both ways must give the same sheet, or the same first error.
TEST(WorksheetPart, CellsReadInOneStepMatchTheEventByEventRead) {
  // No expected results are listed, as each document is compared with itself read the other way. A
  // document that both ways refuse with the same message passes too, so malformed ones belong
  // here.
  const std::vector<std::string> documents = {
      "<worksheet><sheetData><row r='1'><c r='A1' s='1'><v>1.25</v></c><c r='B1' t='s'><v>2</v></c>"
      "<c r='C1' s='2'/><c r='D1' t='b'><v>1</v></c><c r='E1' t='e'><v>#N/A</v></c><c r='F1' t='str'><v>a&amp;b</v></c>"
      "<c r='G1'><v> 7 </v></c><c r='H1' t='str'><v></v></c><c><v>9</v></c><c r='A1'><v>3</v></c></row></sheetData></worksheet>",
      "<worksheet><sheetData><row r='1'><c r='A1' t='s'><v>3</v></c></row></sheetData></worksheet>",
      "<worksheet><sheetData><row r='1'><c r='A1' t='s'><v></v></c></row></sheetData></worksheet>",
      "<worksheet><sheetData><row r='1'><c r='A1' r='B1'><v>1</v></c></row></sheetData></worksheet>",
      "<worksheet><sheetData><row r='1'><c r='A1' s='1' s='1'/></row></sheetData></worksheet>",
      "<worksheet><sheetData><row r='1'><c r='A1'><v>1</v></c></row></sheetData></worksheet><c r='A2'><v>2</v></c>",
      "<c r='A1'><v>1</v></c>",
      "<c r='A1'/>",
      "<worksheet><is><t>x<c r='A1'><v>5</v></c></t></is></worksheet>",
      "<worksheet><c r='A1'><f>1+1</f><v>2</v></c><c r='B1'><v>4</v></c></worksheet>",
      // Shapes near the plain one: attribute orders, other or prefixed attributes, white space in and
      // between tags, references and CRs, quotes inside values, escapes, inline and rich strings,
      // empty cells, a formula, malformed markup right after a plain cell.
      "<worksheet><sheetData><row r='2'><c t=\"s\" s='2' r='A2'><v>1</v></c><c s='1'\nr='B2'\tt='n'><v>-0.50</v></c>"
      "<c r='C2's='1't='b'><v>0</v></c><c r='D2' t='e'/><c r='E2'></c><c r='F2' t='str'><v>x\"y'z</v></c>"
      "<c r='G2' t='str'><v>a_x0041_b</v></c><c r='H2' t='s'><v> 2 </v></c><c r='I2' t='d'><v>2024-01-01</v></c>"
      "<c r='J2' t='n'><v>1e3</v></c><c r='K2'><v>123456789012345678</v></c></row></sheetData></worksheet>",
      "<worksheet><sheetData><row r='3'><c r='A3' x:s='1'><v>1</v></c><c r='B3' cm='1'><v>2</v></c>"
      "<x:c r='C3'><v>3</v></x:c><c r=\"D3 \"><v>4</v></c><c r='E3' ><v>5</v></c ><c r='F3'> <v>6</v></c>"
      "<c r='G3'><v>7</v> </c><c r='H3' / ><c r='&#73;3'><v>9</v></c><c r='J3' t='&#115;'><v>0</v></c>"
      "<c r='K3'><v>1&#48;</v></c><c r='L3'><v>2\r\n</v></c><c r='M3' s='1\r'><v>3</v></c></row></sheetData></worksheet>",
      "<worksheet><sheetData><row r='4'><c r='A4' t='inlineStr'><is><t>in_x000D_line</t></is></c>"
      "<c r='B4' t='inlineStr'><is><r><t>ri</t></r><r><t>ch</t></r><rPh><t>no</t></rPh></is></c>"
      "<c r='C4'><f>A4&amp;B4</f><v>5</v></c><c r='D4'><v><![CDATA[6]]></v></c><c r='E4'><v>7<!-- c --></v></c>"
      "<c r='F4' xml:space='preserve'><v>8</v></c><c r='G4'><v xml:space='preserve'> 9</v></c><c r='H4'><v/></c>"
      "<c r='I4' t='b'><v>true</v></c><c r='J4'><v>1</v></c><c r='K4'><v>2</v></row></sheetData></worksheet>",
      "<worksheet><sheetData><row r='5'><c r='A5'><v>1</v></c><c r='B5' s='1'<v>2</v></c><c r='C5'><v>3</v></c></row>"
      "</sheetData></worksheet>",
      "<worksheet><sheetData><row r='6'><c r='A6'><v>1</v></c><c r='B6'><v>2<v></c></row></sheetData></worksheet>",
      "<worksheet><sheetData><row><c><v>1</v></c><c s='99999999999'/><c t='s'><v>9</v></c></row><row><c/><c><v>2</v></c>"
      "</row></sheetData></worksheet>",
      // Plain cells inside a shared-string cell's v whose index is still to be checked.
      "<worksheet><c r='A1' t='s'><v><c r='B1'/>1<c r='C1'></c></v></c><c r='D1' t='s'><v><c r='E1'><v>2</v></c>"
      "</v></c></worksheet>",
      "<worksheet><c r='A1' t='s'><v><c r='B1'/>x</v></c></worksheet>",
      // A v after its cell's end tag, after a plain cell and after one of the general form.
      "<worksheet><sheetData><row r='7'><c r='G7' t='s'></c><v>1</v><c r='H7' t='s' x='1'></c><v>2</v>"
      "<c r='I7'/><v/></row></sheetData></worksheet>",
      std::string(1022, '\0') /* depth: filled in below */,
      std::string(1023, '\0'),
  };
  // Taken by copy, because the two placeholder entries are rewritten in the loop.
  for (std::string document : documents) {
    // A leading NUL marks a placeholder whose length is the number of wrapper elements to build,
    // not text to parse.
    if (!document.empty() && document[0] == '\0') {
      // Cells at the deepest level allowed, and one level deeper.
      const size_t wrappers = document.size();
      // The length is saved above because clearing the string loses it.
      document.clear();
      for (size_t i = 0; i < wrappers; ++i) document += "<a>";
      document += "<c r='A1'><v>1</v></c><c r='B1'/>";
      for (size_t i = 0; i < wrappers; ++i) document += "</a>";
      // The deepest element is the v, two levels below the wrappers. With 1022 of them it stands
      // at level 1024 and the document passes; with 1023 it stands at level 1025 and the document
      // is refused.
      EXPECT_EQ(parse_worksheet_part(document, abc_strings(), {}, "x.xml", nullptr).has_value(), wrappers == 1022);
    }
    // The flag is never set, so this budget cannot stop the parse. It is here only to choose the
    // road the cells take.
    ReadBudget polled;
    polled.cancellation = new_cancellation_flag();
    for (const bool validate : {false, true}) {
      const std::optional<std::string_view> path =
          validate ? std::optional<std::string_view>("xl/worksheets/sheet1.xml") : std::nullopt;
      // Three entries make the style indexes 0 to 2 usable. Index 1 leads to a nonzero format id,
      // so number formats take part in the comparison besides styles, and 99999999999 lies far
      // outside.
      const std::vector<std::optional<uint32_t>> xf_ids = {0, 4, 0};
      EXPECT_EQ(outcome(parse_worksheet_part(document, abc_strings(), xf_ids, path, nullptr)),
                outcome(parse_worksheet_part(document, abc_strings(), xf_ids, path, &polled)))
          << document.substr(0, 200) << (validate ? " (validated)" : "");
    }
  }
}

// The streaming reader's rows: a row of plain cells is checked and parsed in one pass, which must give
// what the general roads give (the shared-string check, then the row parse), or leave the row to them.
TEST(WorksheetPart, PlainRowsReadInOnePassMatchTheGeneralRoads) {
  const SharedStringTable strings = abc_strings();
  // The flag says whether parse_plain takes the row itself. A row with a bad shared string index
  // can still be taken, with the fault reported through bad_index. Rows with an inline string, a
  // reference, an empty v tag, a formula, broken markup or a cell off the grid are left to the
  // general road.
  const std::vector<std::pair<std::string, bool>> rows = {
      {"<row r='1'><c r='A1' s='3'><v>1.5</v></c><c r='B1' t='s'><v>2</v></c><c r='C1'/><c r='D1' t='str'><v>_x0041_</v></c>"
       "<c r='E1' t='b'><v>1</v></c><c r='F1' t='e'><v>#REF!</v></c><c><v>7</v></c></row>", true},
      {"\n <row spans='1:2' r='2' hidden='1'>\n  <c r='B2'><v>-3</v></c>\n</row >", true},
      {"<row r='3'/>", true},
      {"<row spans=\"1:2\" r='+8'><c><v>1</v></c></row>", true},
      {"<row r='x' spans='1:1'><c><v>1</v></c><c r='B2'><v>2</v></c></row>", true},
      {"<row r='9' r='10'><c><v>1</v></c></row>", true},
      {"<row r='9' hidden='1' ht='3' customHeight='1'><c><v>1</v></c></row>", true},
      {"<row x:r='11'><c><v>1</v></c></row>", true},
      {"<row r='1&#50;'><c><v>1</v></c></row>", true},
      {"<row><c t='s'><v>3</v></c></row>", true},
      {"<row r='4'><c r='A4' t='s'><v></v></c></row>", true},
      {"<row r='4'><c r='A4' t='s'><v>x</v></c><c r='B4'><v>1</v></c></row>", true},
      // A cell off the grid: the checked road refuses it, as a load does.
      {"<row r='4'><c r='XFE4' t='s'><v>7</v></c></row>", false},
      {"<row r='5'><c r='A5' t='s'><v>1</v></c><c r='B5' t='inlineStr'><is><t>i</t></is></c></row>", false},
      {"<row r='5'><c r='A5' t='s'><v>5</v></c><c r='B5' t='str'><v>a&amp;b</v></c></row>", false},
      {"<row r='6'><c r='A6'><v>1</v></c><c r='B6' t='s'><v/></c></row>", false},
      {"<row r='6'><c r='A6'><v>1</v></c><c r='B6'><f>A6</f><v>1</v></c></row>", false},
      {"<row r='7'><c r='A7'><v>1</v></c><c r='B7' <v>2</v></c></row>", false},
  };
  // Each parser serves all the rows in turn, so anything one row leaves behind in it would show in
  // a later comparison. There are two of them so that the one-pass reading cannot lean on state
  // set by the general one.
  WorksheetRowParser general(strings);
  WorksheetRowParser one_pass(strings);
  for (const auto& [row, plain] : rows) {
    std::string expected;
    // The index check comes before the parse and its error takes the place of the outcome. The
    // one-pass road has to report the same fault even when the row holds other good cells.
    if (Result<void> checked = check_shared_string_indexes(row, strings.size()); !checked) {
      expected = "error: " + checked.error();
    } else {
      // The parser hands back a pointer to a sheet rather than a sheet. The outcome is therefore
      // taken from a copy, which leaves the parser's result alone.
      Result<ParsedWorksheet*> parsed = general.parse(row);
      ASSERT_TRUE(parsed) << row;
      expected = std::to_string((*parsed)->first_row_number.value_or(0)) + ": " + outcome(ParsedWorksheet(**parsed));
    }
    // Both are outputs, set afresh for each row. The sheet is read below only when bad_index is
    // false.
    ParsedWorksheet* sheet = nullptr;
    bool bad_index = false;
    // This has to be an assertion that stops the test: after an unexpected refusal the pointer may
    // still be null, and the comparison below would dereference it.
    ASSERT_EQ(one_pass.parse_plain(row, sheet, bad_index), plain) << row;
    // A refused row has no one-pass result to compare; that it was refused is the whole check.
    if (!plain) continue;
    EXPECT_EQ(bad_index ? std::string("error: ") + kMsgSharedStringIndexInvalid
                        : std::to_string(sheet->first_row_number.value_or(0)) + ": " + outcome(ParsedWorksheet(*sheet)),
              expected)
        << row;
  }
}

// A document without any '&' or CR is read with no resolution at all; one of them anywhere (the scan
// that tells reads 64 bytes at a time) brings it back.
TEST(WorksheetPart, ReferencesAndLineEndsAreResolvedWhereverTheOnlyOneStands) {
  // With 140 offsets, more than twice 64, the character looked for falls on each position of a
  // 64-byte block at least twice, block borders included.
  for (size_t offset = 0; offset < 140; ++offset) {
    // One reference stands in an attribute and one in a value: &#65;1 must decode to A1 for the
    // cell to be placed, and &#66; to B for its text. The plain cells after them must come out
    // unchanged.
    const std::string text = "<worksheet><!--" + std::string(offset, 'x') +
                             "--><c r='&#65;1' t='str'><v>&#66;</v></c><c r='B1' t='s'><v>1</v></c>"
                             "<c r='C1' t='str'><v>c</v></c></worksheet>";
    Result<ParsedWorksheet> sheet = parse_worksheet_part(text, abc_strings(), {}, "x.xml", nullptr);
    ASSERT_TRUE(sheet) << offset;
    EXPECT_EQ(show(sheet->cells.find(1, 1)), "Str(\"B\")") << offset;
    EXPECT_EQ(show(sheet->cells.find(1, 2)), "Str(\"one\")") << offset;

    // This text has a CR and no '&', so the CR alone must bring the resolution back. The pair CR
    // LF then reads as one line feed.
    std::string with_cr = "<worksheet><!--" + std::string(offset, 'x') + "--><c r='C1' t='str'><v>a\r\nb</v></c></worksheet>";
    sheet = parse_worksheet_part(with_cr, abc_strings(), {}, "x.xml", nullptr);
    ASSERT_TRUE(sheet) << offset;
    EXPECT_EQ(show(sheet->cells.find(1, 3)), "Str(\"a\\nb\")") << offset;
  }
}

// A worksheet part may hold more elements than any other part, so that a sheet can reach its cell
// limit; the same text as another part fails the document limit.
// Cells and rows without a reference: a cell goes to the column after the previous cell of its row
// (column 1 for the row's first), a row after the previous row (row 1 for the first).
TEST(WorksheetPart, CellsAndRowsWithoutAReference) {
  // Lists the stored cells in their stored order as A1=value. It parses with validation, so that a
  // cell off the grid shows as an error instead of going missing. A cell with a style but no value
  // does not appear.
  auto placed = [](const std::string& sheet_data) {
    Result<ParsedWorksheet> sheet = parse("<sheetData>" + sheet_data + "</sheetData>", true);
    if (!sheet) return "error: " + sheet.error();
    std::string out;
    for (size_t i = 0; i < sheet->cells.size(); ++i) {
      // The key holds row and column together; the two helpers take it apart.
      const uint64_t key = sheet->cells.key(i);
      out += cell_a1_text(parsed_cell_row(key), parsed_cell_col(key)) + "=" + value_debug_text(sheet->cells.value(i)) + " ";
    }
    return out;
  };
  // The shared start of the messages; each case adds the row and column it was refused for.
  const std::string outside = "error: cell coordinates must be within row 1..=1048576 and column 1..=16384; ";
  // Two cases traced: after row 5 the row without r is row 6, but its cell B7 moves it to 7, so
  // the next row is 8. After row 1048576 the empty row counts as 1048577 and is accepted, having
  // no cell; the cell in the row after it fails at 1048578. An empty cell off the grid, such as
  // B4294967295, fails like one with a value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<row r='1'><c r='A1'><v>1</v></c><c><v>2</v></c><c><v>3</v></c></row>",
       "A1=Integer(1) B1=Integer(2) C1=Integer(3) "},
      {"<row><c><v>1</v></c><c s='1'/><c t='s'><v>2</v></c></row><row><c><v>4</v></c></row>",
       "A1=Integer(1) C1=Str(\"two\") A2=Integer(4) "},
      // An unusable r is placed like a missing one; a cell's own r also sets the row.
      {"<row r='5'><c r='C5'><v>1</v></c><c r='$X$9'><v>2</v></c></row><row><c r='B7'><v>3</v></c></row>"
       "<row><c><v>4</v></c></row>",
       "C5=Integer(1) D5=Integer(2) B7=Integer(3) A8=Integer(4) "},
      // A row whose r is unusable is row 0, whose cells are dropped; the next row follows it.
      {"<row r='x'><c><v>1</v></c></row><row><c><v>2</v></c></row>", "A1=Integer(2) "},
      {"<row r='1'><c r='XFD1'><v>1</v></c><c><v>2</v></c></row>", outside + "got row 1, column 16385"},
      {"<row r='1048576'><c><v>1</v></c></row><row/><row><c><v>2</v></c></row>", outside + "got row 1048578, column 1"},
      // A reference as written must lie inside the grid too.
      {"<row r='1'><c r='XFD1048576'><v>1</v></c></row>", "XFD1048576=Integer(1) "},
      {"<row r='1'><c r='XFE1'><v>1</v></c></row>", outside + "got row 1, column 16385"},
      {"<row r='1'><c r='A1048577'><v>1</v></c></row>", outside + "got row 1048577, column 1"},
      {"<row><c r='B4294967295'/></row>", outside + "got row 4294967295, column 2"},
      {"<row><c r='A1'><v>1</v></c><c r='A0'><v>2</v></c></row>", outside + "got row 0, column 1"},
  };
  for (const auto& [xml, expected] : cases) EXPECT_EQ(placed(xml), expected) << xml;
  // Without validation (a bare row of the streaming reader) the parse never fails: such a cell is
  // dropped, and the cells placed by their r stay.
  Result<ParsedWorksheet> bare = parse(
      "<row r='1'><c r='XFD1'><v>1</v></c><c><v>2</v></c><c r='B1'><v>3</v></c><c r='A1048577'><v>4</v></c></row>");
  // XFD1 is the last column, so the cell after it would be column 16385 and is dropped, as is
  // A1048577. The values at XFD1 and B1 are the two left.
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->cells.size(), 2u);
  EXPECT_EQ(show(bare->cells.find(1, 2)), "Integer(3)");
}

// The document holds 500 rows of 1000 cells, each a c and a v: 1000000 elements, plus 500 rows and
// the two around them, 1000502 in all. That is just over the limit of 1000000 for an ordinary
// part. Fewer rows or cells would bring it under, and the last check would find no error.
TEST(WorksheetPart, ShapeLimitsAboveTheDocumentLimits) {
  std::string row = "<row>";
  for (int i = 0; i < 1'000; ++i) row += "<c><v>1</v></c>";
  row += "</row>";
  std::string document = "<worksheet><sheetData>";
  for (int i = 0; i < 500; ++i) document += row;
  document += "</sheetData></worksheet>";
  const std::string_view path = "xl/worksheets/sheet1.xml";
  // None of the cells or rows has an r, so half a million cells are also placed by counting alone.
  Result<ParsedWorksheet> sheet = parse_worksheet_part(document, abc_strings(), {}, path, nullptr);
  ASSERT_TRUE(sheet) << sheet.error();
  EXPECT_EQ(sheet->cells.size(), 500'000u);
  // The path is the same as above, so what lifts the limit is the worksheet parse itself and not
  // the name of the part.
  EXPECT_EQ(xml_validate_document(path, document).error(),
            "XML document has too many elements: xl/worksheets/sheet1.xml (maximum is 1000000)");
}

// B2 is written twice with A2 in between, so the positions come both out of order and repeated.
// The later B2 replaces the earlier one instead of adding a third cell.
TEST(WorksheetPart, CellsKeepTheLastValueAtAPosition) {
  Result<ParsedWorksheet> sheet =
      parse("<sheetData><row r='2'><c r='B2'><v>1</v></c><c r='A2'><v>2</v></c><c r='B2'><v>3</v></c></row></sheetData>");
  ASSERT_TRUE(sheet);
  ASSERT_EQ(sheet->cells.size(), 2u);
  EXPECT_EQ(show(sheet->cells.find(2, 1)), "Integer(2)");
  EXPECT_EQ(show(sheet->cells.find(2, 2)), "Integer(3)");
  EXPECT_EQ(sheet->first_row_number, 2u);
}

// Gives "none" for a cell without a formula, so a missing formula can be expected in the same way
// as a formula text.
std::string formula_at(const ParsedWorksheet& sheet, uint32_t row, uint32_t col) {
  const std::string* f = sheet.formulas.find(row, col);
  return f == nullptr ? "none" : *f;
}

// Formulas and values are stored apart, and a cell may have either alone. B1 has a formula and no
// cached value. C2 lies in the block C1:C3 and has a value, but the array formula is kept at C1
// only.
TEST(WorksheetPart, FormulasAndCachedValues) {
  Result<ParsedWorksheet> sheet = parse(
      "<sheetData><row r='1'><c r='A1'><f>SUM(A2:A3)</f><v>6</v></c><c r='B1'><f>A1&amp;\"x\"</f></c>"
      "<c r='C1'><f t='array' ref='C1:C3'>A2:A4*2</f><v>2</v></c><c r='C2'><v>4</v></c></row></sheetData>");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(formula_at(*sheet, 1, 1), "SUM(A2:A3)");
  EXPECT_EQ(show(sheet->cells.find(1, 1)), "Integer(6)");
  EXPECT_EQ(formula_at(*sheet, 1, 2), "A1&\"x\"");
  EXPECT_EQ(show(sheet->cells.find(1, 2)), "none");
  EXPECT_EQ(formula_at(*sheet, 1, 3), "A2:A4*2");
  EXPECT_EQ(formula_at(*sheet, 2, 3), "none");
}

TEST(WorksheetPart, ArrayBlockWrittenWithCharacterReferences) {
  // The decoded ref is read where it was decoded, for as long as it is read (a fuzzed package once
  // had the block read from a text already gone).
  Result<ParsedWorksheet> sheet = parse(
      "<sheetData><row r='1'><c r='C1'><f t='array' ref='C1&#58;C&#x33;'>A2:A4*2</f><v>2</v></c></row>"
      "<row r='5'><c r='A5'><f t='array' ref='&#65;5'>1</f><v>1</v></c></row></sheetData>");
  ASSERT_TRUE(sheet);
  ASSERT_EQ(sheet->array_formulas.size(), 2u);
  // A CellRect lists row and column of the first corner, then row and column of the second. The
  // references &#58; and &#x33; are a colon and a 3, which makes the block C1:C3.
  EXPECT_EQ(sheet->array_formulas[0].block, (CellRect{1, 3, 3, 3}));
  // The ref decodes to A5 with no colon, and a single cell counts as a block of one.
  EXPECT_EQ(sheet->array_formulas[1].block, (CellRect{5, 1, 5, 1}));
}

// If the stray v after G1 were taken as its value, G1 would read as the shared string "one". The 3
// after H1 must likewise not replace the 2 inside it.
TEST(WorksheetPart, AValueOutsideItsCellIsNoCellsValue) {
  ReadBudget polled;
  polled.cancellation = new_cancellation_flag();
  // The null budget lets cells be read in one step, and the polled one sends them through the
  // events, so both roads are covered. The list type is spelled out because it cannot be deduced
  // from nullptr and a pointer together.
  for (const ReadBudget* budget : std::initializer_list<const ReadBudget*>{nullptr, &polled}) {
    Result<ParsedWorksheet> sheet =
        parse("<sheetData><row r='1'><c r='G1' t='s'></c><v>1</v><c r='H1'><v>2</v></c><v>3</v></row></sheetData>",
              false, abc_strings(), budget);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(show(sheet->cells.find(1, 7)), "none");
    EXPECT_EQ(show(sheet->cells.find(1, 8)), "Integer(2)");
  }
}

// A follower takes the master's text moved by its distance from the master. D4 lies two rows and
// two columns from B2, so A2 becomes C4, A$1 becomes C$1, $A2 becomes $A4 and $A$1 stays.
// References to another sheet move as well: Other!C3 becomes Other!E5.
TEST(WorksheetPart, SharedFormulaFollowersAreFilledIn) {
  Result<ParsedWorksheet> sheet = parse(
      "<sheetData>"
      "<row r='2'><c r='B2'><f t='shared' ref='B2:D4' si='0'>A2+$A$1+A$1+$A2+SUM(A1:$B2)+Other!C3</f><v>1</v></c>"
      "<c r='C2'><f t='shared' si='0'/><v>2</v></c></row>"
      "<row r='4'><c r='B4'><f t='shared' si='0'></f><v>3</v></c><c r='D4'><f t='shared' si='0'/></c></row>"
      "</sheetData>");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(formula_at(*sheet, 2, 2), "A2+$A$1+A$1+$A2+SUM(A1:$B2)+Other!C3");
  EXPECT_EQ(formula_at(*sheet, 2, 3), "B2+$A$1+B$1+$A2+SUM(B1:$B2)+Other!D3");
  EXPECT_EQ(formula_at(*sheet, 4, 2), "A4+$A$1+A$1+$A4+SUM(A3:$B4)+Other!C5");
  EXPECT_EQ(formula_at(*sheet, 4, 4), "C4+$A$1+C$1+$A4+SUM(C3:$B4)+Other!E5");
  EXPECT_EQ(show(sheet->cells.find(2, 3)), "Integer(2)");
  // D4 was written without a v: filling in its formula does not invent a value.
  EXPECT_EQ(show(sheet->cells.find(4, 4)), "none");
}

// Group 7 has its follower in A1 and its master in A3, so a follower can be filled in only once
// its master has been read. Group 99 has no master, and its cell is left without a formula.
TEST(WorksheetPart, SharedFormulaEdgeCases) {
  Result<ParsedWorksheet> sheet = parse(
      "<sheetData>"
      // A follower written before its master, and a group whose master formula does not parse.
      "<row r='1'><c r='A1'><f t='shared' si='7'/><v>9</v></c><c r='B1'><f t='shared' si='8' ref='B1:B2'>1+(</f></c></row>"
      "<row r='2'><c r='B2'><f t='shared' si='8'/><v>5</v></c></row>"
      "<row r='3'><c r='A3'><f t='shared' si='7' ref='A1:A3'>'My Sheet'!B1*2</f></c></row>"
      "<row r='9'><c r='A9'><f t='shared' si='99'/></c></row>"
      "</sheetData>");
  ASSERT_TRUE(sheet);
  // A1 lies two rows above the master, so B1 would move to row -1. The reference becomes #REF!,
  // while the quoted sheet name is kept.
  EXPECT_EQ(formula_at(*sheet, 1, 1), "'My Sheet'!#REF!*2");
  // The parser refuses the master: the follower keeps its text, moved by the lexical scan.
  EXPECT_EQ(formula_at(*sheet, 2, 2), "1+(");
  EXPECT_EQ(show(sheet->cells.find(2, 2)), "Integer(5)");
  EXPECT_EQ(formula_at(*sheet, 9, 1), "none");
}

// Each case gives a text, the rows and columns to move it by, and the result. One row past 1048576
// or one column past XFD gives #REF!, and a range with one end off the grid becomes a single
// #REF!. Strings, quoted sheet names, function names such as LOG10 and words such as ZZZZ1, beyond
// the last column, are not moved.
TEST(SharedFormula, Shifting) {
  const std::vector<std::tuple<std::string, int64_t, int64_t, std::string>> cases = {
      {"A1", 1, 0, "A2"},
      {"=a1 + b$2", 0, 1, "=B1 + C$2"},
      {"$A$1", 5, 5, "$A$1"},
      {"SUM(A1:B2, 3)", 2, 1, "SUM(B3:C4, 3)"},
      {"A1048576", 1, 0, "#REF!"},
      {"SUM(A1:A1048576)", 1, 0, "SUM(#REF!)"},
      {"XFD1+1", 0, 1, "#REF!+1"},
      {"LOG10(A1)", 1, 1, "LOG10(B2)"},
      {"\"A1\"&A1", 1, 0, "\"A1\"&A2"},
      {"'Ünïcode'!A1&\"É\"&B1", 1, 0, "'Ünïcode'!A2&\"É\"&B2"},
      {"ZZZZ1+A1", 1, 0, "ZZZZ1+A2"},
      {"A2", -1, 0, "A1"},
      {"A2", -2, 0, "#REF!"},
  };
  for (const auto& [text, rows, cols, expected] : cases) {
    Result<std::string> shifted = shift_formula_references(text, rows, cols);
    EXPECT_EQ(shifted ? *shifted : "error: " + shifted.error(), expected) << text;
  }
  // Texts the parser refuses are moved by the lexical scan of their references.
  const std::vector<std::tuple<std::string, int64_t, int64_t, std::string>> scanned = {
      {"1+(", 1, 0, "1+("},
      {"SUM(A:B)+#N/A+A1+\"B2\"", 1, 1, "SUM(B:C)+#N/A+B2+\"B2\""},
      {"SUM(S1:S2!A1,1:$3)+LOG10(C3)+Table1[Col A1]+", 2, 0, "SUM(S1:S2!A3,3:$3)+LOG10(C5)+Table1[Col A1]+"},
      {"'A1'!$B1&A1(", 0, 1, "'A1'!$B1&A1("},
  };
  // In these texts whole columns and rows move too: A:B becomes B:C, and 1:$3 moved by two rows
  // becomes 3:$3. The sheet span S1:S2, the text in table brackets, error names and strings stay
  // as they are. In the last case the A1 before a parenthesis is a function name, and $B1 has a
  // fixed column, so nothing moves.
  for (const auto& [text, rows, cols, expected] : scanned) {
    Result<std::string> shifted = shift_formula_references(text, rows, cols);
    EXPECT_EQ(shifted ? *shifted : "error: " + shifted.error(), expected) << text;
  }
}

// The style is an index into the format ids, here 0, 0 and 14. A1 uses index 2 and so gets format
// 14. B1 keeps its style, but its id 0 stores no number format, and the 9 of C1 lies past the end
// of the list.
TEST(WorksheetPart, StylesAndNumberFormatIds) {
  Result<ParsedWorksheet> sheet = parse(
      "<sheetData><row r='1'><c r='A1' s='2'><v>1</v></c><c r='B1' s='1'/><c r='C1' s='9'/><c r='D1' s='x'/>"
      "</row></sheetData>",
      false, abc_strings(), nullptr, {0, 0, 14});
  ASSERT_TRUE(sheet);
  // Four cells carry an s and three styles are kept, so an s that cannot be used adds no entry.
  EXPECT_EQ(sheet->cell_styles.size(), 3u);
  EXPECT_EQ(*sheet->cell_styles.find(1, 1), 2u);
  ASSERT_EQ(sheet->cell_number_formats.size(), 1u);
  EXPECT_EQ(*sheet->cell_number_formats.find(1, 1), 14u);
}

// The markup mixes usable and unusable entries: the column with max='x' adds neither a width nor a
// hidden span, and the merges B2 and $A$1:$B$2 are left out.
TEST(WorksheetPart, RowsColumnsAndMerges) {
  Result<ParsedWorksheet> sheet = parse(
      "<cols><col min='1' max='2' width='12.5' customWidth='1' style='0'/><col min='4' max='4' hidden='true'/>"
      "<col min='5' max='x' hidden='1' width='3' customWidth='1'/></cols><sheetData>"
      "<row r='1' ht='30' customHeight='1' s='4' customFormat='1'/><row r='2' ht='20'/>"
      "<row r='3' hidden='1'/><row r='4' hidden='1'/><row r='5' hidden='TRUE'/><row r='6'/><row r='7' hidden='1'/>"
      "</sheetData><mergeCells><mergeCell ref='C3:A1'/><mergeCell ref='B2'/><mergeCell ref='$A$1:$B$2'/></mergeCells>");
  ASSERT_TRUE(sheet);
  // Neighbouring hidden rows are joined into one span: 3, 4 and 5 become {3, 5}. The visible row 6
  // ends it, so 7 starts another. The spelling TRUE counts as hidden too.
  EXPECT_EQ(sheet->hidden_rows, (std::vector<AxisSpan>{{3, 5}, {7, 7}}));
  EXPECT_EQ(sheet->hidden_columns, (std::vector<AxisSpan>{{4, 4}}));
  EXPECT_EQ(sheet->column_widths, (std::vector<ColumnWidthSpan>{{1, 2, 12.5}}));
  // Style 0 is recorded as well, since a column that names it differs from one that names none.
  EXPECT_EQ(sheet->column_styles, (std::vector<ColumnStyleSpan>{{1, 2, 0}}));
  EXPECT_EQ(sheet->row_heights.size(), 2u);
  EXPECT_EQ(sheet->row_heights.at(1), 30.0);
  // A height without customHeight is the one the row shows all the same, noted as measured.
  EXPECT_EQ(sheet->row_heights.at(2), 20.0);
  // Only row 2 has an entry: row 1 sets customHeight, and its height needs no such note.
  ASSERT_EQ(sheet->row_looks.size(), 1u);
  EXPECT_FALSE(sheet->row_looks.at(2).custom_height);
  EXPECT_EQ(sheet->row_styles.at(1), 4u);
  // The corners stay in the order they were written, so C3:A1 begins with row 3, column 3. Code
  // that uses a merged range must not take the first corner for the upper left one.
  EXPECT_EQ(sheet->merged_ranges, (std::vector<CellRect>{{3, 3, 1, 1}}));
}

// The document is just two elements long, so the budget has to be polled from the start and not
// only after many events. Cancellation is tested with validation and the deadline without it.
TEST(WorksheetPart, BudgetIsPolledPerEvent) {
  ReadBudget cancelled;
  cancelled.cancellation = new_cancellation_flag();
  cancelled.cancellation->cancel();
  EXPECT_EQ(parse("<sheetData/>", true, abc_strings(), &cancelled).error(),
            "READER_CANCELED: workbook read was canceled");
  ReadBudget late;
  // The deadline is the present moment, already reached when the parse first looks at the clock.
  late.deadline = ReadBudget::Clock::now();
  EXPECT_EQ(parse("<sheetData/>", false, abc_strings(), &late).error(),
            "READER_TIMEOUT: workbook read exceeded its deadline");
  const ReadBudget unlimited = default_read_budget();
  EXPECT_TRUE(parse("<sheetData/>", true, abc_strings(), &unlimited));
}

// Both limits are inclusive: exactly 5000000 cells and 1000000 merged ranges pass. With both
// exceeded, the cells are the ones reported.
TEST(WorksheetPart, SheetLimits) {
  EXPECT_TRUE(check_sheet_limits("S", 5'000'000, 1'000'000));
  EXPECT_EQ(check_sheet_limits("S", 5'000'001, 1'000'001).error(), "sheet has too many cells: S (5000001; maximum is 5000000, raise it with load_workbook(max_cells_per_sheet=...))");
  EXPECT_EQ(check_sheet_limits("S", 0, 1'000'001).error(),
            "sheet has too many merged ranges: S (1000001; maximum is 1000000)");
}

// The ids come back in document order, not sorted. A tablePart without an id is skipped, and the
// prefix on the element or on its id does not matter.
TEST(WorksheetPart, TablePartIdsAndRanges) {
  EXPECT_EQ(parse_table_part_ids("<worksheet><tableParts count='2'><tablePart r:id='rId2'/><tablePart/>"
                                 "<tablePart r:id='rId1'></tablePart><x:tablePart x:id='rId3'/></tableParts></worksheet>"),
            (std::vector<std::string>{"rId2", "rId1", "rId3"}));
  EXPECT_TRUE(parse_table_part_ids("<worksheet/>").empty());
  // Spaces and small letters are accepted, and the corners keep their written order: B2 stays
  // first.
  EXPECT_EQ(parse_ref_range(" b2 : a1 "), (CellRect{2, 2, 1, 1}));
  // A range needs two cells with a colon between them, so a lone cell and whole columns are
  // refused. The last row number does not fit in 32 bits and must be refused rather than wrap
  // round to a small row.
  EXPECT_FALSE(parse_ref_range("A1"));
  EXPECT_FALSE(parse_ref_range("A:B"));
  EXPECT_FALSE(parse_ref_range("A1:B99999999999"));
}

}  // namespace
}  // namespace vorpane
