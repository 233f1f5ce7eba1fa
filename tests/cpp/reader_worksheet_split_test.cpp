// A worksheet parsed in pieces on several threads gives exactly what the parse on one thread gives:
// the same cells, layout and formulas wherever the text is cut, and the same first failure.
#include "reader/worksheet_part.h"
#include "worksheet_outcome_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

constexpr std::string_view kPath = "xl/worksheets/sheet1.xml";

SharedStringTable three_strings() {
  SharedStringTable t;
  for (const char* s : {"zero", "one", "two"}) t.push_back(s);
  return t;
}

const std::vector<std::optional<uint32_t>> kXfIds = {0, 4, std::nullopt, 14};

using testing::outcome;

std::string parsed_at(std::string_view text, std::vector<size_t> cuts, bool prescan, const ReadBudget* budget = nullptr,
                      bool shared = false) {
  return outcome(parse_worksheet_part_at_cuts(text, three_strings(), kXfIds, kPath, budget, cuts, prescan, shared));
}

// Every place a row element's start tag is written, in markup or not.
std::vector<size_t> row_tags(std::string_view text) {
  std::vector<size_t> at;
  for (size_t i = text.find("<row"); i != std::string_view::npos; i = text.find("<row", i + 1)) at.push_back(i);
  return at;
}

// The text cut at every byte, at every pair of row tags and at every three in a row (the pieces each
// alone, and shared among as many threads), against the parse on one thread, with the prescan run first
// and beside. Returns how many of the cuts were parsed in pieces.
uint64_t expect_every_cut_gives_one_thread(std::string_view text, const ReadBudget* budget = nullptr) {
  const uint64_t joined_before = worksheet_split_parses_joined();
  const std::vector<size_t> rows = row_tags(text);
  for (const bool prescan : {true, false}) {
    const std::string expected = parsed_at(text, {}, prescan, budget);
    if (prescan) {
      EXPECT_EQ(expected, outcome(parse_worksheet_part(text, three_strings(), kXfIds, kPath, budget)));
    }
    for (size_t cut = 1; cut < text.size(); ++cut) {
      EXPECT_EQ(parsed_at(text, {cut}, prescan, budget), expected) << "cut at " << cut;
    }
    for (const bool shared : {false, true}) {
      for (size_t a = 0; a < rows.size(); ++a) {
        for (size_t b = a + 1; b < rows.size(); ++b) {
          EXPECT_EQ(parsed_at(text, {rows[a], rows[b]}, prescan, budget, shared), expected)
              << "cuts at " << rows[a] << ", " << rows[b] << (shared ? " shared" : "");
        }
        if (a + 2 < rows.size()) {
          EXPECT_EQ(parsed_at(text, {rows[a], rows[a + 1], rows[a + 2]}, prescan, budget, shared), expected)
              << "cuts at " << rows[a] << " and the next two" << (shared ? " shared" : "");
        }
      }
    }
  }
  return worksheet_split_parses_joined() - joined_before;
}

std::string sheet(std::string_view rows, std::string_view after = "") {
  return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetPr codeName=\"S\"/>"
         "<cols><col min=\"2\" max=\"3\" width=\"9.5\" customWidth=\"1\" hidden=\"1\" style=\"1\"/></cols>\n<sheetData>\n" +
         std::string(rows) + "</sheetData>" + std::string(after) + "</worksheet>";
}

// Hidden rows running across cuts, rows without r or repeated or out of order, every kind of value,
// shared formulas whose master stands before and after its followers, a comment, a CDATA section and a
// processing instruction holding row tags, references and a CR.
const std::string kRows =
    "<row r=\"1\" spans=\"1:4\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" s=\"1\"><v>2.5</v></c>"
    "<c r=\"C1\"><f t=\"shared\" ref=\"C1:C9\" si=\"0\">A1+1</f><v>3</v></c></row>\n"
    "<row r=\"2\" hidden=\"1\"><c r=\"A2\" t=\"str\"><v>a&amp;b\r\nc</v></c><c r=\"C2\"><f t=\"shared\" si=\"0\"/><v>4</v></c>"
    "<c r=\"D2\"><f t=\"shared\" si=\"1\"/><v>5</v></c></row>\n"
    "<row r=\"3\" hidden=\"1\" customHeight=\"1\" ht=\"20\"><c t=\"b\"><v>1</v></c><c><v>7</v></c>"
    "<c r=\"C3\"><f t=\"shared\" si=\"0\"/></c></row>\n"
    "<!-- not a row: <row r=\"99\"><c r=\"A99\"><v>99</v></c></row> -->\n"
    "<row r=\"4\" hidden=\"1\" customFormat=\"1\" s=\"3\"><c r=\"A4\" t=\"inlineStr\"><is><r><t>rich</t></r>"
    "<r><t xml:space=\"preserve\"> text_x0041_</t></r><rPh><t>ph</t></rPh></is></c><c r=\"B4\" t=\"e\"><v>#DIV/0!</v></c></row>\n"
    "<row><c r=\"A5\"><v><![CDATA[12<row r=\"97\">]]></v></c><c r=\"C5\"><f t=\"shared\" si=\"0\"/></c></row>\n"
    "<?pi <row r=\"98\"/> ?>\n"
    "<row r=\"7\" hidden=\"1\"><c r=\"A7\" s=\"2\"><v>1e3</v></c><c r=\"D7\"><f t=\"shared\" si=\"1\">B7*2</f></c></row>\n"
    "<row r=\"2\"><c r=\"B2\" s=\"3\"><v>22</v></c></row>\n"
    "<row r=\"8\" hidden=\"1\"/>\n"
    "<row r=\"9\" hidden=\"1\"><c r=\"A9\"><f>SUM(A1:A8)</f><v>0</v></c><c r=\"B9\" t=\"s\"><v>2</v></c></row>\n"
    "<row r=\"10\" hidden=\"1\"><c r=\"A10\"><v>10</v></c><c r=\"C10\"><f t=\"shared\" si=\"0\">B10+100</f></c></row>\n"
    "<row r=\"11\"><c r=\"C11\"><f t=\"shared\" si=\"0\"/></c></row>\n";

TEST(WorksheetSplit, AnyCutGivesTheParseOnOneThread) {
  const std::string text = sheet(kRows, "<mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/></mergeCells>");
  ASSERT_EQ(parsed_at(text, {}, true).rfind("error", 0), std::string::npos) << parsed_at(text, {}, true);
  EXPECT_GT(expect_every_cut_gives_one_thread(text), 0u);
}

// A stray element a row opens before its first cell acts on the cell the text before it left: a piece
// starting there, or at a row without r, is parsed again on one thread.
TEST(WorksheetSplit, PiecesThatDependOnTheTextBeforeThem) {
  for (const std::string_view rows : {
           "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><v>9</v><f>X1</f></row><row r=\"3\"/>",
           "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row><row r=\"2\"><t>b</t></c></row>",
           "<row r=\"4\"><c><v>1</v></c></row><row><c><v>2</v></c></row><row spans=\"1:1\"><c><v>3</v></c></row>",
           "<row r=\"1\" hidden=\"1\"/><row r=\"2\" hidden=\"1\"/><row r=\"3\" hidden=\"1\"/><row r=\"5\" hidden=\"1\"/>",
           "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"5\"><c r=\"A5\"><row r=\"6\"/></c></row><row r=\"7\"/>",
           "<row r=\"1\"><c r=\"B1\"><v/></c></row><row r=\"2\">7<c r=\"A2\"><v>1</v></c></row><row r=\"3\"/>",
       }) {
    expect_every_cut_gives_one_thread(sheet(rows));
  }
}

// Faults in one piece or in several: the first in document order wins, with the whole text's message.
TEST(WorksheetSplit, FailuresGiveTheFirstMessageOfTheWholeText) {
  const std::string ok_row = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>\n";
  const std::string bad_index = "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>7</v></c></row>\n";
  const std::string outside = "<row r=\"3\"><c r=\"XFE3\"><v>1</v></c></row>\n";
  const std::string mismatched = "<row r=\"4\"><c r=\"A4\"><v>1</c></row>\n";
  for (const std::string& text : {
           sheet(ok_row + bad_index + ok_row + outside + ok_row),
           sheet(ok_row + outside + ok_row + bad_index),
           sheet(ok_row + ok_row + ok_row + mismatched + ok_row),
           sheet(ok_row + ok_row + "<row r=\"7\"><c r=\"A7\"><v>1</v></c>\n" + ok_row),
           sheet(ok_row + ok_row + ok_row) + "<extra/>",
           sheet(ok_row + ok_row + ok_row) + " tail",
           sheet(ok_row + "<!-- open" + ok_row + ok_row),
           sheet(ok_row + ok_row + "<!DOCTYPE x>" + ok_row),
           sheet(ok_row + ok_row + ok_row + "\x01" + ok_row),
           sheet(ok_row + ok_row + ok_row).substr(0, 150),
       }) {
    ASSERT_EQ(parsed_at(text, {}, true).rfind("error: ", 0), 0u) << text;
    expect_every_cut_gives_one_thread(text);
  }
}

TEST(WorksheetSplit, EveryPiecePollsTheBudget) {
  const std::string text = sheet(kRows);
  ReadBudget cancelled;
  cancelled.cancellation = new_cancellation_flag();
  cancelled.cancellation->cancel();
  ReadBudget late;
  late.deadline = ReadBudget::Clock::now();
  ReadBudget polled;
  polled.cancellation = new_cancellation_flag();
  for (const ReadBudget* budget : {&cancelled, &late}) {
    for (const size_t cut : row_tags(text)) {
      EXPECT_EQ(parsed_at(text, {cut}, false, budget), parsed_at(text, {}, false, budget));
      EXPECT_EQ(parsed_at(text, {cut}, false, budget).rfind("error: READER_", 0), 0u);
    }
  }
  const uint64_t joined_before = worksheet_split_parses_joined();
  for (const size_t cut : row_tags(text)) EXPECT_EQ(parsed_at(text, {cut}, true, &polled), parsed_at(text, {}, true));
  EXPECT_GT(worksheet_split_parses_joined(), joined_before);
}

TEST(WorksheetSplit, CutsFallAtRowsWithAReferenceInsideSheetData) {
  const std::string text = sheet("<row r=\"1\"/><row r=\"2\"/><row/><row/><row/><row x=\"r=\"/><row\tr=\"7\"/><row r=\"8\"/>");
  const std::vector<size_t> cuts = worksheet_row_cuts(text, 4);
  ASSERT_FALSE(cuts.empty());
  EXPECT_TRUE(std::is_sorted(cuts.begin(), cuts.end()));
  EXPECT_EQ(std::adjacent_find(cuts.begin(), cuts.end()), cuts.end());
  for (const size_t cut : cuts) {
    EXPECT_TRUE(text.compare(cut, 6, "<row r") == 0 || text.compare(cut, 6, "<row\tr") == 0) << text.substr(cut);
  }
  EXPECT_TRUE(worksheet_row_cuts(text, 1).empty());
  EXPECT_TRUE(worksheet_row_cuts("<worksheet><row r=\"1\"/></worksheet>", 4).empty());
  EXPECT_TRUE(worksheet_row_cuts(sheet("<row/><row/><row/>"), 2).empty());
}

// A sheet past the size where parses split on their own (shared among threads when cores are idle)
// gives what the parse on one thread gives, and its fault in the last piece the same message.
TEST(WorksheetSplit, LargeSheetsGiveTheParseOnOneThread) {
  std::string rows;
  for (int r = 1; rows.size() < kWorksheetSplitFrom + 4096; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r % 3) + "</v></c><c r=\"B" + n +
            "\" s=\"1\"><v>" + n + ".5</v></c><c r=\"C" + n + "\"><f>A" + n + "*2</f><v>" + n + "</v></c></row>";
  }
  const std::string text = sheet(rows);
  // (Whether it splits depends on the cores idle at the time.)
  const std::string expected = parsed_at(text, {}, true);
  EXPECT_EQ(outcome(parse_worksheet_part(text, three_strings(), kXfIds, kPath, nullptr)), expected);
  EXPECT_EQ(outcome(parse_worksheet_part_unscanned(text, three_strings(), kXfIds, kPath, nullptr)), expected);
  EXPECT_EQ(parsed_at(text, worksheet_row_cuts(text, 4), true, nullptr, true), expected);

  const std::string faulty = sheet(rows + "<row r=\"9\"><c r=\"A9\" t=\"s\"><v>3</v></c></row>");
  EXPECT_EQ(outcome(parse_worksheet_part(faulty, three_strings(), kXfIds, kPath, nullptr)),
            std::string("error: ") + kMsgSharedStringIndexInvalid);
}

}  // namespace
}  // namespace vorpane
