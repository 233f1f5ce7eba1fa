/*
 * Checks the streaming writer at two levels: the XML text it appends for a single row, and the
 * life of a file on disk from creation to finish or discard. The row tests call the append
 * function directly and compare exact strings, since cells, styles and column letters must agree
 * with the fixed parts around them. The last test drives the file object through create, write_row
 * and finish, and counts directory entries to see what each outcome leaves behind.
 */
#include "writer/stream_sheet_writer.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// The sizes pin down constant XML texts, so an intended edit to one of them must also update its
// count here.
TEST(StreamSheetWriter, FixedPartsHaveTheirExactSizes) {
  EXPECT_EQ(kStreamContentTypesXml.size(), 645u);
  EXPECT_EQ(kStreamRootRelsXml.size(), 261u);
  EXPECT_EQ(kStreamWorkbookXml.size(), 249u);
  EXPECT_EQ(kStreamWorkbookRelsXml.size(), 389u);
  EXPECT_EQ(kStreamSheetStartXml.size(), 109u);
  EXPECT_EQ(kStreamStylesXml.size(), 561u);
}

TEST(StreamSheetWriter, RowElementsByValueKind) {
  struct Case {
    Value value;
    const char* cell;
  };
  // Numbers are written in plain digits, so 2.0 loses its fraction and 1e21 gets no exponent. NaN
  // has no numeric form in a cell and becomes a #NUM! error cell. An empty value writes no cell,
  // yet the row element around it is still there.
  const Case cases[] = {
      {Value::integer(-7), R"(<c r="A3"><v>-7</v></c>)"},
      {Value::number(0.1), R"(<c r="A3"><v>0.1</v></c>)"},
      {Value::number(2.0), R"(<c r="A3"><v>2</v></c>)"},
      {Value::number(1e21), R"(<c r="A3"><v>1000000000000000000000</v></c>)"},
      {Value::number(std::numeric_limits<double>::quiet_NaN()), R"(<c r="A3" t="e"><v>#NUM!</v></c>)"},
      {Value::boolean(true), R"(<c r="A3" t="b"><v>1</v></c>)"},
      {Value::error(ErrorCode::DivZero), R"(<c r="A3" t="e"><v>#DIV/0!</v></c>)"},
      {Value::str("a<b"), R"(<c r="A3" t="inlineStr"><is><t xml:space="preserve">a&lt;b</t></is></c>)"},
      // A control character would make the part unreadable: the cell-text escape keeps it.
      {Value::str("x\x01y"), R"(<c r="A3" t="inlineStr"><is><t xml:space="preserve">x_x0001_y</t></is></c>)"},
      {Value::empty(), ""},
  };
  for (const Case& c : cases) {
    std::string out;
    const std::vector<Value> row{c.value};
    append_stream_row_xml(out, 3, row);
    EXPECT_EQ(out, std::string("<row r=\"3\">") + c.cell + "</row>");
  }
}

TEST(StreamSheetWriter, DatesAndTimesTakeTheirBuiltInFormats) {
  const std::vector<Value> row{Value::date(45306), Value::number(45306.5), Value::number(0.25), Value::integer(7),
                               Value::integer(8)};
  // The kinds apply by column position and may be shorter than the row. Columns A to C take styles
  // 1 to 3, even where the value is a plain number, while D and E lie past the end and get no
  // style attribute.
  const DateFormatKind kinds[] = {DateFormatKind::Date, DateFormatKind::DateTime, DateFormatKind::Time};
  std::string out;
  append_stream_row_xml(out, 1, row, kinds);
  EXPECT_EQ(out, R"(<row r="1"><c r="A1" s="1"><v>45306</v></c><c r="B1" s="2"><v>45306.5</v></c>)"
                 R"(<c r="C1" s="3"><v>0.25</v></c><c r="D1"><v>7</v></c><c r="E1"><v>8</v></c></row>)");
  // The styles part's cell formats 1, 2 and 3 are the built-in date, date-and-time and time formats.
  EXPECT_NE(std::string_view(kStreamStylesXml).find(R"(<cellXfs count="4"><xf/><xf numFmtId="14" applyNumberFormat="1"/>)"
                                                    R"(<xf numFmtId="22" applyNumberFormat="1"/>)"
                                                    R"(<xf numFmtId="21" applyNumberFormat="1"/></cellXfs>)"),
            std::string_view::npos);
}

TEST(StreamSheetWriter, EmptyValuesKeepTheirColumnsAndLettersGoPastXfd) {
  std::vector<Value> row{Value::integer(1), Value::empty(), Value::str("x")};
  std::string out;
  append_stream_row_xml(out, 1, row);
  EXPECT_EQ(out, R"(<row r="1"><c r="A1"><v>1</v></c><c r="C1" t="inlineStr"><is><t xml:space="preserve">x</t></is></c></row>)");
  // Indexes count from 0: 25 is Z, 26 is AA, and 16383 is XFD, the last column Excel has. The
  // value after it is still written as XFE, so the row function does not enforce that limit
  // itself.
  std::vector<Value> wide(16385, Value::empty());
  wide[25] = Value::integer(1);
  wide[26] = Value::integer(2);
  wide[16383] = Value::integer(3);
  wide[16384] = Value::integer(4);
  out.clear();
  append_stream_row_xml(out, 2, wide);
  EXPECT_NE(out.find(R"(<c r="Z2">)"), std::string::npos);
  EXPECT_NE(out.find(R"(<c r="AA2">)"), std::string::npos);
  EXPECT_NE(out.find(R"(<c r="XFD2">)"), std::string::npos);
  EXPECT_NE(out.find(R"(<c r="XFE2">)"), std::string::npos);
}

// A cancellation stops a long row between its pieces and a close before anything is published;
// either way the writer's file is deleted and the target never appears. Without one the same
// long row is written whole.
TEST(StreamSheetWriter, CancellationStopsLongRowsAndCloseWithNothingPublished) {
  namespace fs = std::filesystem;
  // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the directory
  // path can be taken from the pattern only after the call.
  std::string pattern = (fs::temp_directory_path() / "vorpane-stream-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const std::string target = (dir / "out.xlsx").string();
  // Counts whatever is in the directory, the writer's own working file included, so 0 means that
  // no trace is left.
  auto entries = [&] { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); };
  // Four pieces' worth of text.
  const std::vector<Value> long_row(4 * kStreamPieceBytes / 32767 + 1, Value::str(std::string(32767, 'q')));
  const std::vector<Value> short_row{Value::integer(1)};
  auto cancelled = new_cancellation_flag();
  cancelled->cancel();

  auto file = StreamSheetFile::create(target);
  ASSERT_TRUE(file.has_value()) << file.error();
  ASSERT_TRUE((*file)->write_row(1, short_row, {}, cancelled.get()).has_value());  // one piece: no test
  // The flag was already set for the short row, which went through; the long row is refused
  // because it spans several pieces and the flag is tested between them.
  auto stopped = (*file)->write_row(2, long_row, {}, cancelled.get());
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), kMsgStreamWriteCanceled);
  (*file)->discard();
  EXPECT_EQ(entries(), 0);

  file = StreamSheetFile::create(target);
  ASSERT_TRUE(file.has_value()) << file.error();
  // Written without a flag, so the cancellation is first seen by finish. No discard follows there:
  // a cancelled finish has to remove the file by itself.
  ASSERT_TRUE((*file)->write_row(1, long_row).has_value());
  auto closed = (*file)->finish(cancelled.get());
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error(), kMsgStreamWriteCanceled);
  EXPECT_EQ(entries(), 0);

  file = StreamSheetFile::create(target);
  ASSERT_TRUE(file.has_value()) << file.error();
  // These flags are never cancelled, so the tests between pieces run and pass. Each temporary flag
  // lives until the end of its full expression, which covers the call it is passed to.
  ASSERT_TRUE((*file)->write_row(1, long_row, {}, new_cancellation_flag().get()).has_value());
  ASSERT_TRUE((*file)->finish(new_cancellation_flag().get()).has_value());
  EXPECT_TRUE(fs::exists(target));
  // Exactly one entry means the target is there and no working file remains beside it.
  EXPECT_EQ(entries(), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vorpane
