// The ODS content walk under a read budget, and the tables it refuses: names that one sheet would
// share, and more tables than a workbook holds.
#include "reader/ods_content.h"
#include "reader/workbook_part.h"
#include "reader/xml/xml_validator.h"
#include "reader_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

std::string content_of_tables(size_t tables, const std::string& extra = "") {
  std::string body;
  for (size_t i = 0; i < tables; ++i) {
    body += "<table:table table:name=\"T" + std::to_string(i) +
            "\"><table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
            "</table:table-row></table:table>";
  }
  return R"(<office:document-content xmlns:office="o" xmlns:table="t"><office:body><office:spreadsheet>)" + body +
         extra + "</office:spreadsheet></office:body></office:document-content>";
}

TEST(OdsTables, BudgetIsPolledDuringTheWalk) {
  const std::string text = content_of_tables(200);
  ReadBudget cancelled = default_read_budget();
  cancelled.cancellation = new_cancellation_flag();
  ASSERT_TRUE(parse_ods_content(text, &cancelled));
  cancelled.cancellation->cancel();
  ASSERT_FALSE(parse_ods_content(text, &cancelled));
  EXPECT_EQ(parse_ods_content(text, &cancelled).error(), kMsgReadCanceled);

  ReadBudget late = default_read_budget();
  late.deadline = ReadBudget::Clock::now();
  ASSERT_FALSE(parse_ods_content(text, &late));
  EXPECT_EQ(parse_ods_content(text, &late).error(), kMsgReadTimedOut);
  // Nothing to poll without a flag or a deadline: the walk gives the tables.
  ReadBudget none = default_read_budget();
  EXPECT_EQ(parse_ods_content(text, &none)->size(), 200u);

  // One row repeated a million times is polled row by row, not only at its events.
  const std::string repeated = R"(<office:document-content xmlns:office="o" xmlns:table="t"><office:body>)"
                               R"(<office:spreadsheet><table:table table:name="R">)"
                               R"(<table:table-row table:number-rows-repeated="1000000">)"
                               R"(<table:table-cell office:value-type="float" office:value="1"/></table:table-row>)"
                               R"(</table:table></office:spreadsheet></office:body></office:document-content>)";
  ASSERT_FALSE(parse_ods_content(repeated, &late));
  EXPECT_EQ(parse_ods_content(repeated, &late).error(), kMsgReadTimedOut);
}

TEST(OdsTables, NamesOneSheetWouldShareAreRefused) {
  const struct {
    std::string tables;
    std::string message;
  } cases[] = {
      {R"(<table:table table:name="Sales"/><table:table table:name="SALES"/>)",
       "ods tables 'Sales' and 'SALES' have names that differ only in letter case"},
      {R"(<table:table table:name="Ab"/><table:table table:name="x"/><table:table table:name="Ab"/>)",
       "ods file has two tables named 'Ab'"},
      {R"(<table:table/><table:table table:name="sheet1"/>)",
       "ods tables 'Sheet1' and 'sheet1' have names that differ only in letter case"},
      {R"(<table:table table:name="ΣΟΦΟΣ"/><table:table table:name="σοφος"/>)",
       "ods tables 'ΣΟΦΟΣ' and 'σοφος' have names that differ only in letter case"},
  };
  for (const auto& c : cases) {
    const auto text = std::string(R"(<office:document-content xmlns:office="o" xmlns:table="t"><office:body>)"
                                  R"(<office:spreadsheet>)") +
                      c.tables + "</office:spreadsheet></office:body></office:document-content>";
    const auto sheets = parse_ods_content(text);
    ASSERT_FALSE(sheets) << c.tables;
    EXPECT_EQ(sheets.error(), c.message);
  }
}

TEST(OdsTables, MoreTablesThanAWorkbookHoldsAreCountedAndRefused) {
  ASSERT_EQ(parse_ods_content(content_of_tables(kMaxSheets))->size(), kMaxSheets);
  // The tables past the limit are counted, not built; a name repeated among them does not matter.
  const auto over = parse_ods_content(content_of_tables(kMaxSheets + 2, R"(<table:table table:name="T0"/>)"));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "workbook has too many sheets (2151; maximum is 2148)");
}

// The part read from its package as it inflates, in pieces far smaller than the part.
Result<std::vector<LoadedSheet>> streamed(const std::string& text) {
  Result<PackageArchive> archive = PackageArchive::open_bytes(testing::make_zip({{"content.xml", text}}));
  if (!archive) return fail(std::move(archive.error()));
  ReadBudget budget = default_read_budget();
  return read_ods_content(*archive, budget);
}

TEST(OdsTables, ValidatedAsWalkedGivesTheValidatorsVerdict) {
  // Many tables, so that the part inflates in several pieces and the faults lie in different ones.
  const std::string good = content_of_tables(2000);
  const std::string cases[] = {
      good,
      good.substr(0, good.size() - 10),                           // cut off
      "<!DOCTYPE x [<!ENTITY e 'x'>]>" + good,                    // a declaration
      good.substr(0, 60) + "\x01" + good.substr(60),             // a forbidden character
      good.substr(0, 200'000) + "\x01" + good.substr(200'000),   // one in a later piece
      good.substr(0, 200'000) + "<!-- " + good.substr(200'000),   // a comment never closed
      "<a><table:table table:name='x'/></b>",                     // mismatched end tag
      good + "<after/>",                                          // a second root
  };
  for (const std::string& text : cases) {
    const Result<void> verdict = xml_validate_document("content.xml", text);
    const auto walked = parse_ods_content(text, nullptr, "content.xml");
    const auto read = streamed(text);
    if (verdict) {
      ASSERT_TRUE(walked) << text;
      EXPECT_EQ(walked->size(), parse_ods_content(text)->size());
      ASSERT_TRUE(read) << text;
      EXPECT_EQ(read->size(), walked->size());
    } else {
      ASSERT_FALSE(walked) << text;
      EXPECT_EQ(walked.error(), verdict.error());
      ASSERT_FALSE(read) << text;
      EXPECT_EQ(read.error(), verdict.error());
    }
  }
  // The budget is polled through a validated walk too.
  ReadBudget late = default_read_budget();
  late.deadline = ReadBudget::Clock::now();
  const auto stopped = parse_ods_content(content_of_tables(50), &late, "content.xml");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), kMsgReadTimedOut);
}

}  // namespace
}  // namespace vorpane
