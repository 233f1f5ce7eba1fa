// The stream's one-pass road for plain rows against the general row parser: where it takes a row, it
// gives the same values by column and the same row number; anything it does not take it leaves
// untouched, for the general road to read (and to report).
#include "reader/plain_cell.h"
#include "reader/shared_strings.h"
#include "reader/worksheet_part.h"
#include "types/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace vorpane {
namespace {

SharedStringTable three_strings() {
  SharedStringTable t;
  for (const char* s : {"zero", "one", "two"}) t.push_back(s);
  return t;
}

std::string show_values(std::span<const Value> values) {
  std::string out;
  for (const Value& v : values) out += value_debug_text(v) + " ";
  return out;
}

// What the general road makes of a row: its r (0 when absent, 0 or unusable) and its values by column.
std::string general_outcome(WorksheetRowParser& parser, const std::string& row) {
  Result<ParsedWorksheet*> parsed = parser.parse(row);
  if (!parsed) return "error: " + parsed.error();
  const ParsedWorksheet& sheet = **parsed;
  uint32_t width = 0;
  for (size_t i = 0; i < sheet.cells.size(); ++i) width = std::max(width, parsed_cell_col(sheet.cells.key(i)));
  std::vector<Value> values(width);
  for (size_t i = 0; i < sheet.cells.size(); ++i) values[parsed_cell_col(sheet.cells.key(i)) - 1] = sheet.cells.value(i);
  return std::to_string(sheet.first_row_number.value_or(0)) + ": " + show_values(values);
}

TEST(StreamRowScan, PlainRowsReadAsTheGeneralRoadReadsThem) {
  const SharedStringTable strings = three_strings();
  struct Case {
    std::string row;
    bool taken;
    bool has_r;
  };
  const std::vector<Case> cases = {
      {"<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c></row>", true, true},
      {"<row spans='1:3' r='2'>\n <c r='B2' s='1'><v> 2.5 </v></c>\n <c r='A2'/>\t<c r='C2'></c></row>", true, true},
      {"<row><c><v>1</v></c><c><v>-2</v></c><c t='n'><v>1e3</v></c><c t='inlineStr'><v>4</v></c></row>", true, false},
      {"<row r='4'><c r='A4'><v>abc</v></c><c r='B4'><v></v></c><c r='C4' t='n'><v>7</v></c></row>", true, true},
      // An ISO date cell is read by the general road.
      {"<row r='4'><c r='A4'><v>1</v></c><c r='C4' t='d'><v>2024-01-01</v></c></row>", false, true},
      // A cell off the grid (row 0 here) is refused by the general road.
      {"<row r='5'><c r='B7'><v>1</v></c><c><v>2</v></c><c r='A0'><v>4</v></c></row>", false, true},
      {"<row r='6'><c r='A6' t='s'/><c r='C6' t='s'></c><c r=' D6 ' t='s'><v> 0 </v></c></row>", true, true},
      {"<row r='0'><c r='A1'><v>1</v></c></row>", true, true},
      {"<row r='x'><c><v>1</v></c></row>", true, true},
      {"<row r='+8'/>", true, true},
      {"<row/>", true, false},
      {"<row></row>", true, false},
      // The general road's: other value types, a bad shared-string index, columns out of order or past
      // the limit, other attributes or tags, an end tag written otherwise, a row cut off.
      {"<row r='1'><c r='A1' t='b'><v>1</v></c></row>", false, true},
      {"<row r='1'><c r='A1' t='str'><v>x</v></c></row>", false, true},
      {"<row r='1'><c r='A1' t='e'><v>#N/A</v></c></row>", false, true},
      {"<row r='1'><c r='A1' t='s'><v>3</v></c></row>", false, true},
      {"<row r='1'><c r='A1' t='s'><v></v></c></row>", false, true},
      {"<row r='1'><c r='B1'><v>1</v></c><c r='A1'><v>2</v></c></row>", false, true},
      {"<row r='1'><c r='A1'><v>1</v></c><c r='A1'><v>2</v></c></row>", false, true},
      {"<row r='1'><c r='E1'><v>1</v></c></row>", false, true},
      // A cell past the limit goes the general way even without a value, and so does one past the grid.
      {"<row r='1'><c r='E1'/></row>", false, true},
      {"<row r='5'><c r='B7'><v>1</v></c><c><v>2</v></c><c r='XFE5'><v>3</v></c></row>", false, true},
      {"<row r='1' hidden='1'><c r='A1'><v>1</v></c></row>", false, true},
      {"<row r='1' r='2'><c r='A1'><v>1</v></c></row>", false, true},
      {"<row x:r='1'><c r='A1'><v>1</v></c></row>", false, false},
      {"<row r='1'><c r='A1'><f>1</f><v>1</v></c></row>", false, true},
      {"<row r='1'><c r='A1' t='inlineStr'><is><t>a</t></is></c></row>", false, true},
      {"<row r='1'><!-- --><c r='A1'><v>1</v></c></row>", false, true},
      {"<row r='1'>x<c r='A1'><v>1</v></c></row>", false, true},
      {"<row r='1'><c r='A1'><v>1</v></c></row >", false, true},
      {"<row r='1'><c r='A1'><v>1</v></c>", false, true},
      {"<row r='1'><c r='A1'><v>1</v>", false, true},
      {"<row r='1'><c r='A1'><v>1</v></c></ro", false, true},
      {"<row r=\"1>\"><c r='A1'><v>1</v></c></row>", false, true},
  };
  WorksheetRowParser general(strings);
  const WorksheetRowParser one_pass(strings);
  for (const Case& c : cases) {
    // The row stands in a chunk with more after it, and after values already in the block.
    const std::string text = c.row + "<row r='99'><c r='A99'><v>9</v></c></row>";
    const size_t tag_length = text.find('>') + 1;
    std::vector<Value> values = {Value::integer(-1)};
    WorksheetRowParser::PlainRow row;
    ASSERT_EQ(one_pass.scan_plain_row(text, tag_length, 4, values, row), c.taken) << c.row;
    if (!c.taken) {
      EXPECT_EQ(show_values(values), "Integer(-1) ") << c.row;
      continue;
    }
    EXPECT_EQ(row.length, c.row.size()) << c.row;
    EXPECT_EQ(row.has_r, c.has_r) << c.row;
    EXPECT_EQ(std::to_string(row.number) + ": " + show_values(std::span<const Value>(values).subspan(1)),
              general_outcome(general, c.row))
        << c.row;
  }
}

// Rows put together at random from the pieces writers use, good and odd: wherever the one-pass road
// takes one, the general road gives the same and finds no bad shared-string index.
TEST(StreamRowScan, RandomRowsTakenOnlyWhereTheGeneralRoadAgrees) {
  const SharedStringTable strings = three_strings();
  const std::vector<std::string> tags = {"<row r=\"1\">", "<row>", "<row r='0'>", "<row spans=\"1:3\" r=\"2\">",
                                         "<row r=\"x\">", "<row hidden=\"1\">"};
  const std::vector<std::string> refs = {"A1", "B1", "C2", "AA1", "XFD1", "XFE1", "A0", "b1", " C1 ", "", "D1"};
  const std::vector<std::string> types = {"s", "n", "b", "str", "inlineStr", "e", "d", ""};
  const std::vector<std::string> texts = {"1", "-2.5", "1e3", "abc", " 7 ", "", "0", "2", "3", "12345678901234567"};
  const std::vector<std::string> gaps = {"", " ", "\n  "};
  std::mt19937 random(62);
  const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  WorksheetRowParser general(strings);
  const WorksheetRowParser one_pass(strings);
  size_t taken = 0;
  for (int n = 0; n < 4000; ++n) {
    std::string row = pick(tags);
    for (unsigned cells = random() % 5; cells > 0; --cells) {
      const char quote = random() % 4 == 0 ? '\'' : '"';
      row += pick(gaps) + "<c";
      if (random() % 6 != 0) row += std::string(" r=") + quote + pick(refs) + quote;
      if (random() % 4 == 0) row += std::string(" s=") + quote + "3" + quote;
      if (random() % 2 == 0) row += std::string(" t=") + quote + pick(types) + quote;
      const unsigned form = random() % 6;
      row += form == 0 ? "/>" : form == 1 ? "></c>" : "><v>" + pick(texts) + "</v></c>";
    }
    row += pick(gaps) + "</row>";
    const std::string text = row + "<row r='99'/>";
    std::vector<Value> values;
    WorksheetRowParser::PlainRow scanned;
    if (!one_pass.scan_plain_row(text, text.find('>') + 1, 3, values, scanned)) {
      EXPECT_TRUE(values.empty()) << row;
      continue;
    }
    ++taken;
    EXPECT_TRUE(check_shared_string_indexes(row, strings.size())) << row;
    EXPECT_EQ(scanned.length, row.size()) << row;
    EXPECT_EQ(scanned.has_r, row.find(" r=") < row.find('>')) << row;
    EXPECT_EQ(std::to_string(scanned.number) + ": " + show_values(values), general_outcome(general, row)) << row;
  }
  EXPECT_GT(taken, 400u);
}

// The common shape, read with its reference, against the general plain reading and the reference
// parse: the same fields wherever it reads a cell; every other shape left to the general reading.
TEST(StreamRowScan, CommonCellsReadAsPlainCellsAre) {
  const std::vector<std::pair<std::string, bool>> cells = {
      {"<c r=\"A1\"/>", true},
      {"<c r=\"XFD1048576\"><v>1.5</v></c>", true},
      {"<c r=\"AB12\" s=\"7\" t=\"s\"><v>0</v></c>", true},
      {"<c r=\"B0012\" t=\"inlineStr\"></c>", true},
      {"<c r=\"Z123\"><v>12</v></c>", true},
      {"<c r=\"Z98765\"><v>9</v></c>", true},
      {"<c r=\"C1234567\" s=\"1\"/>", true},
      {"<c r=\"C1:\"/>", false},
      {"<c r=\"C1/\"/>", false},
      {"<c r=\"C3\" s=\"1\"><v></v></c>", true},
      {"<c r=\"C3\"><v> x y </v></c>", true},
      {"<c r=\"ABCD1\"><v>1</v></c>", false},
      {"<c r=\"A12345678\"><v>1</v></c>", false},
      {"<c r=\"a1\"><v>1</v></c>", false},
      {"<c r=\"1\"><v>1</v></c>", false},
      {"<c r=\"A\"><v>1</v></c>", false},
      {"<c r='A1'><v>1</v></c>", false},
      {"<c  r=\"A1\"><v>1</v></c>", false},
      {"<c r=\"A1\" t=\"s\" s=\"1\"><v>1</v></c>", false},
      {"<c r=\"A1\" s=\"\"><v>1</v></c>", false},
      {"<c r=\"A1\" s=\"x\"><v>1</v></c>", false},
      {"<c r=\"A1\" ><v>1</v></c>", false},
      {"<c r=\"A1\" cm=\"1\"><v>1</v></c>", false},
      {"<c r=\"A1\"><v>1&amp;</v></c>", false},
      {"<c r=\"A1\"><v>1</v></c", false},
      {"<c r=\"A1\"><f>1</f></c>", false},
      {"<c r=\"A1\"/", false},
  };
  for (const auto& [text, common] : cells) {
    for (const size_t cut : {size_t{0}, size_t{1}}) {
      // Also cut one byte short: the shape must end inside the text.
      const std::string_view rest = std::string_view(text).substr(0, text.size() - cut);
      PlainCell fast{};
      uint32_t row = 0;
      uint32_t col = 0;
      const bool read = read_common_cell(rest, fast, row, col);
      ASSERT_EQ(read, common && cut == 0) << text << " cut " << cut;
      // read_plain_cell tries the common shape first: whatever it reads, the attribute-by-attribute
      // reading reads alike.
      PlainCell general{};
      PlainCell either{};
      const bool plain_read = read_plain_cell(rest, either);
      ASSERT_EQ(plain_read, plain_cell_detail::read_any_plain_cell(rest, general)) << text << " cut " << cut;
      if (plain_read) {
        EXPECT_EQ(std::tuple(either.r, either.has, either.attribute_count, either.form, either.text, either.length,
                             either.longest_value),
                  std::tuple(general.r, general.has, general.attribute_count, general.form, general.text,
                             general.length, general.longest_value))
            << text;
      }
      if (!read) continue;
      PlainCell plain{};
      ASSERT_TRUE(plain_cell_detail::read_any_plain_cell(rest, plain)) << text;
      EXPECT_EQ(std::tuple(fast.r, fast.has, fast.attribute_count, fast.form, fast.text, fast.length, fast.longest_value),
                std::tuple(plain.r, plain.has, plain.attribute_count, plain.form, plain.text, plain.length, plain.longest_value))
          << text;
      if (fast.has_s()) {
        EXPECT_EQ(fast.s, plain.s) << text;
      }
      if (fast.has_t()) {
        EXPECT_EQ(fast.t, plain.t) << text;
      }
      const std::optional<CellAddress> at = parse_cell_reference(fast.r);
      ASSERT_TRUE(at) << text;
      EXPECT_EQ(std::pair(row, col), std::pair(at->row, at->col)) << text;
    }
  }
}

}  // namespace
}  // namespace vorpane
