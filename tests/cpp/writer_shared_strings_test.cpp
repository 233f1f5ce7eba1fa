// Numbering the texts of a workbook and writing the shared-string part, read back through the
// reader's shared-strings parser.
#include "reader/shared_strings.h"
#include "vm/vm_state.h"
#include "workbook/sheet_registry.h"
#include "writer/shared_strings_writer.h"

#include "writer_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

// Numbers the texts of a workbook, writes them as a shared-string part and checks order, escaping,
// round trip and cancelling. Indexes come from build_shared_string_index over filled sheets, or
// from add calls where only the entries matter. part_text is the common path: it writes through a
// CancellableOutput into a StringEntry and flushes before it reads the collected text. An error
// from the write or from the flush goes back to the caller, which is what the cancellation test
// reads.
Result<std::string> part_text(const SharedStringIndex& index, CancellationHandle cancel = nullptr) {
  StringEntry entry;
  CancellableOutput out(entry, std::move(cancel));
  if (auto ok = write_shared_strings_part(out, index); !ok) return fail(ok.error());
  if (auto ok = out.flush(); !ok) return fail(ok.error());
  return entry.taken;
}

constexpr char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" ";

TEST(SharedStringsWriter, NumberingFollowsSheetOrderThenRowsThenColumns) {
  VmState state = new_vm_state();
  WorkbookState& wb = state.workbook;
  add_sheet(wb, "Second");
  add_sheet(wb, "Third");  // a sheet in the order without cells is passed over
  wb.sheets.erase("third");
  SheetCells& first = wb.sheets["sheet1"];
  first.set_value(2, 1, Value::str("a"));
  first.set_value(1, 2, Value::str("same"));  // B1 comes before A2
  first.set_value(1, 1, Value::str("b"));
  first.set_value(3, 1, Value::integer(7));
  first.set_formula(3, 2, "=\"B\"", Value::str("B"));  // formula cells count; letter case matters
  first.set_value(4, 1, Value::str("same"));
  wb.sheets["second"].set_value(1, 1, Value::str("b"));
  wb.sheets["second"].set_value(1, 2, Value::str("last"));

  const SharedStringIndex index = build_shared_string_index(wb);
  // Row 1 gives b=0 and same=1, row 2 gives a=2, row 3 skips the integer and gives B=3, and row 4
  // repeats same. The second sheet repeats b and adds last=4.
  EXPECT_EQ(std::vector<std::string>(index.texts().begin(), index.texts().end()),
            (std::vector<std::string>{"b", "same", "a", "B", "last"}));
  EXPECT_EQ(index.find("a"), 2u);
  EXPECT_EQ(index.find("A"), std::nullopt);

  const auto text = part_text(index);
  ASSERT_TRUE(text);
  // Both counts are the number of distinct texts. Seven cells hold text here, yet count is 5.
  EXPECT_EQ(*text, std::string(kHeader) +
                       "count=\"5\" uniqueCount=\"5\">\n"
                       "<si><t>b</t></si>\n<si><t>same</t></si>\n<si><t>a</t></si>\n<si><t>B</t></si>\n"
                       "<si><t>last</t></si>\n</sst>\n");
}

TEST(SharedStringsWriter, NumberingAcrossBlocksAndStrayCellsOfRowOrColumnZero) {
  VmState state = new_vm_state();
  WorkbookState& wb = state.workbook;
  add_sheet(wb, "Second");
  SheetCells& first = wb.sheets["sheet1"];
  first.set_value(33, 1, Value::str("p"));
  // Rows are ordered over the whole sheet, not block by block: q in row 1, column 33 gets 0, and p
  // in row 33, column 1 gets 1.
  first.set_value(1, 33, Value::str("q"));  // row 1 of the next block column comes first
  first.set_value(2, 2, Value::integer(1));
  // Cells of row or column 0 cannot be saved, but they are numbered first in their row and sheet.
  SheetCells& second = wb.sheets["second"];
  second.set_value(1, 1, Value::str("r"));
  second.set_value(2, 0, Value::str("n"));
  // Row 0 sorts before row 1, so m gets 2 ahead of r with 3, and n in row 2 follows with 4.
  second.set_value(0, 7, Value::str("m"));
  const SharedStringIndex index = build_shared_string_index(wb);
  EXPECT_EQ(std::vector<std::string>(index.texts().begin(), index.texts().end()),
            (std::vector<std::string>{"q", "p", "m", "r", "n"}));
  EXPECT_EQ(index.find("r"), 3u);
  // What the worksheet writer reads instead of looking texts up again.
  ASSERT_NE(index.cell_indexes("sheet1"), nullptr);
  // The list has one number for each text cell in numbering order; the integer in B2 adds no
  // entry.
  EXPECT_EQ(*index.cell_indexes("sheet1"), (std::vector<uint64_t>{0, 1}));
  // A sheet with cells in row or column 0 offers no list, so a caller has to test for null before
  // reading it.
  EXPECT_EQ(index.cell_indexes("second"), nullptr);
}

TEST(SharedStringsWriter, EmptyIndex) {
  const SharedStringIndex index;
  EXPECT_EQ(*part_text(index), std::string(kHeader) + "count=\"0\" uniqueCount=\"0\">\n</sst>\n");
}

// The preserve attribute depends on the first and last character of the source text. "cr\r" gets
// it although its carriage return is written as _x000D_, while "in side" does not. A text that
// already looks like an escape has its underscore escaped, or reading would turn _x0041_ into A.
TEST(SharedStringsWriter, EntriesAndWhiteSpace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" lead", "<si><t xml:space=\"preserve\"> lead</t></si>"},
      {"trail\n", "<si><t xml:space=\"preserve\">trail\n</t></si>"},
      {"   ", "<si><t xml:space=\"preserve\">   </t></si>"},
      {"\xe3\x80\x80wide", "<si><t xml:space=\"preserve\">\xe3\x80\x80wide</t></si>"},  // U+3000
      {"in side", "<si><t>in side</t></si>"},
      {"", "<si><t></t></si>"},
      {"a&<>\"'", "<si><t>a&amp;&lt;&gt;&quot;&apos;</t></si>"},
      {"cr\r", "<si><t xml:space=\"preserve\">cr_x000D_</t></si>"},
      {"bell\x07", "<si><t>bell_x0007_</t></si>"},
      {"_x0041_", "<si><t>_x005F_x0041_</t></si>"},
  };
  SharedStringIndex index;
  for (const auto& c : cases) index.add(c.first);
  const auto text = part_text(index);
  ASSERT_TRUE(text);
  // The added line feed ties the match to the end of an entry, so trailing extra output would
  // fail.
  for (const auto& [source, written] : cases) EXPECT_NE(text->find(written + "\n"), std::string::npos) << written;
  // The reader gets every text back as it was.
  const SharedStringTable table = parse_shared_strings(*text);
  ASSERT_EQ(table.size(), cases.size());
  // The cases are all different, so none shares a number and entry i belongs to case i.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(table.at(i), cases[i].first) << i;
}

TEST(SharedStringsWriter, CancellationEndsTheWrite) {
  SharedStringIndex index;
  index.add("x");
  const CancellationHandle flag = new_cancellation_flag();
  // The flag is set before anything is written, so the error does not depend on timing.
  flag->cancel();
  EXPECT_EQ(part_text(index, flag).error(), kMsgSaveCanceled);
}

}  // namespace
}  // namespace vorpane
