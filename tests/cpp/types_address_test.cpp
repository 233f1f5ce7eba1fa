/*
 * Checks the conversions between A1-style text and 1-based row and column numbers in both
 * directions, along with spill extents and the equality of object references. The parsers differ
 * in strictness: parse_a1 and parse_range_a1 refuse "$", the marked pair accept it, and
 * parse_range_address also insists on ordered corners from 1 up and reports failures with exact
 * messages. Coordinates are 32-bit and are not held to a worksheet's size, so the tables probe the
 * edges at 4294967295. The tests share no state and can run in any order.
 */
#include "types/address.h"
#include "types/object_ref.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorpane {
namespace {

TEST(ParseA1, CellsAndFailures) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t row;
    uint32_t col;
  } cases[] = {
      {"A1", true, 1, 1},
      {" b7 ", true, 7, 2},
      {"A01", true, 1, 1},
      {"xfd1048576", true, 1048576, 16384},
      {"A0", true, 0, 1},  // row 0 is the caller's to reject
      {"A4294967295", true, 4294967295u, 1},
      {"\u00a0\u3000C3\u2029", true, 3, 3},  // Unicode white space is trimmed
      {"7", false, 0, 0},
      {"AB", false, 0, 0},
      {"", false, 0, 0},
      {"   ", false, 0, 0},
      {"A1.5", false, 0, 0},
      {"A1X", false, 0, 0},
      {"A 1", false, 0, 0},  // the column part is letters only: no blank,
      {"A-1", false, 0, 0},  // no sign (read as a digit it would name G1),
      {"A+1", false, 0, 0},
      {"$A$1", false, 0, 0},  // and no "$" marker
      {"\u00e91", false, 0, 0},
      {"MWLQKWV1", false, 0, 0},  // a column beyond 32 bits
      {"ZZZZZZZ1", false, 0, 0},
      {"MWLQKWU1", true, 1, 4294967295u},
      {"A4294967296", false, 0, 0},
      {"A99999999999999999999", false, 0, 0},
  };
  // The row and col of a failing case are fillers and are never compared; the assertion on ok also
  // keeps r from being dereferenced when it holds no address.
  for (const auto& c : cases) {
    auto r = parse_a1(c.text);
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r->row, c.row) << c.text;
      EXPECT_EQ(r->col, c.col) << c.text;
    }
  }
}

TEST(ParseRangeA1, CornersAsWritten) {
  using P = std::pair<CellAddress, CellAddress>;
  EXPECT_EQ(parse_range_a1("A1"), (P{{1, 1}, {1, 1}}));
  // Corners come back in written order, unsorted, so a caller needing top-left first must order
  // them itself. parse_range_address refuses this same text as reversed.
  EXPECT_EQ(parse_range_a1("B2:A1"), (P{{2, 2}, {1, 1}}));
  EXPECT_EQ(parse_range_a1(" a1 : c3 "), (P{{1, 1}, {3, 3}}));
  for (const char* bad : {"A1:B2:C3", "A1:", ":B2", "", "Sheet1!A1", "A1:B"}) {
    EXPECT_FALSE(parse_range_a1(bad).has_value()) << bad;
  }
}

// A marker may stand once directly before the letters and once directly before the digits. Outer
// blanks are trimmed, but a blank between a marker and its part, as in "$ B7", fails.
TEST(ParseMarkedA1, AbsoluteMarkersOnlyInTheirPlaces) {
  using P = std::pair<CellAddress, CellAddress>;
  for (std::string_view text : {"B7", "$B$7", "B$7", "$B7", " $b$7 "}) {
    EXPECT_EQ(parse_marked_a1(text), (CellAddress{7, 2})) << text;
  }
  EXPECT_EQ(parse_marked_range_a1("$A$1:B$6"), (P{{1, 1}, {6, 2}}));
  for (std::string_view bad : {"$", "$$", "B$$7", "$$B7", "B7$", "7$B", "$7", "B$", "$ B7", "B$ 7", "$B$7:$", "B7:$$C1"}) {
    EXPECT_FALSE(parse_marked_range_a1(bad).has_value()) << bad;
  }
  // The plain parsers stay without markers.
  EXPECT_FALSE(parse_a1("$B$7").has_value());
  EXPECT_FALSE(parse_range_a1("$A$1:B2").has_value());
}

TEST(ParseRangeAddress, RectanglesAndExactMessages) {
  EXPECT_EQ(parse_range_address("$A$1:$B$2"), (CellRect{1, 1, 2, 2}));
  EXPECT_EQ(parse_range_address("C5"), (CellRect{5, 3, 5, 3}));
  // No grid bound here: the caller compares with the sheet size.
  EXPECT_EQ(parse_range_address("A1:ZZZZ99999999"), (CellRect{1, 1, 99999999, 475254}));
  // The cases pin the order of the checks. A comma wins even when the rest is no address
  // ("hello,"), and a zero coordinate is reported before reversal: A1:B0 runs from row 1 to row 0
  // yet gets the >= 1 message. Either axis running backwards is enough for a reversed range.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"A1:B2,D1", "multi-area address not supported: \"A1:B2,D1\""},
      {"hello,", "multi-area address not supported: \"hello,\""},
      {"hello", "invalid range address: \"hello\""},
      {"", "invalid range address: \"\""},
      {"A1:B2:C3", "invalid range address: \"A1:B2:C3\""},
      {"$A$0", "invalid range address (row/column must be >= 1): \"$A$0\""},
      {"A0", "invalid range address (row/column must be >= 1): \"A0\""},
      {"A1:B0", "invalid range address (row/column must be >= 1): \"A1:B0\""},
      {"B2:A1", "reversed range address: \"B2:A1\""},
      {"A2:B1", "reversed range address: \"A2:B1\""},
      {"B1:A2", "reversed range address: \"B1:A2\""},
      // The argument is quoted with its escapes.
      {"a\"b\\\n", "invalid range address: \"a\\\"b\\\\\\n\""},
      {"\x01x", "invalid range address: \"\\u{1}x\""},
  };
  for (const auto& c : cases) {
    auto r = parse_range_address(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(A1Text, ColumnLettersCellsRangesAndSqref) {
  struct Case {
    uint32_t col;
    const char* letters;
  } cases[] = {{0, ""},     {1, "A"},     {26, "Z"},     {27, "AA"},      {52, "AZ"},         {53, "BA"},
               {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}, {18278, "ZZZ"}, {4294967295u, "MWLQKWU"}};
  // Letters count in base 26 without a zero digit: AZ is 1*26+26 = 52 and BA is 2*26+1 = 53.
  // Column 0 therefore has no letters and is kept out of the round trip, where "1" alone would not
  // parse.
  for (const auto& c : cases) {
    EXPECT_EQ(column_letters(c.col), c.letters) << c.col;
    if (c.col != 0) {
      EXPECT_EQ(parse_a1(std::string(c.letters) + "1")->col, c.col);
    }
  }
  EXPECT_EQ(cell_a1_text(7, 2), "B7");
  EXPECT_EQ(cell_a1_text(0, 0), "0");
  // range_a1_text writes both corners even for one cell, while sqref_text and cell_rect_text
  // shorten it to "B3".
  EXPECT_EQ(range_a1_text({3, 2, 3, 2}), "B3:B3");
  EXPECT_EQ(range_a1_text({1, 1, 2, 4}), "A1:D2");
  const std::vector<CellRect> rects = {{3, 2, 3, 2}, {1, 1, 2, 4}, {1, 1, 2, 4}};
  // Order and duplicates are kept, with one space between areas.
  EXPECT_EQ(sqref_text(rects), "B3 A1:D2 A1:D2");
  EXPECT_EQ(sqref_text({}), "");
  EXPECT_EQ(cell_rect_text({3, 2, 3, 2}), "B3");
  EXPECT_EQ(cell_rect_text({1, 1, 4, 3}), "A1:C4");
}

TEST(SpillRect, AnchorAndThirtyTwoBitExtent) {
  EXPECT_EQ(spill_rect(1, 1, 0, 0), (SpillRect{0, 0, 1, 1}));
  // The arguments are anchor row, anchor column, rows, columns, but SpillRect lists the extent
  // first and the anchor after it.
  EXPECT_EQ(spill_rect(5, 3, 2, 4), (SpillRect{2, 4, 5, 3}));
  EXPECT_EQ(spill_rect(1, 1, 4294967295ull, 1), (SpillRect{4294967295ull, 1, 1, 1}));
  // The last column is 2 + 4294967294 - 1 = 4294967295, the largest that fits; one more column
  // from the same anchor fails below.
  EXPECT_EQ(spill_rect(4294967295u, 2, 1, 4294967294ull), (SpillRect{1, 4294967294ull, 4294967295u, 2}));
  // Zero rows or columns skip the extent check.
  EXPECT_TRUE(spill_rect(4294967295u, 4294967295u, 0, UINT64_MAX).has_value());
  EXPECT_TRUE(spill_rect(4294967295u, 1, 1, 1).has_value());
  const char* bounds = "spill rectangle exceeds worksheet coordinate bounds";
  EXPECT_EQ(spill_rect(4294967295u, 1, 2, 1).error(), bounds);
  EXPECT_EQ(spill_rect(1, 1, 4294967296ull, 1).error(), bounds);
  EXPECT_EQ(spill_rect(1, 2, 1, 4294967295ull).error(), bounds);
  EXPECT_EQ(spill_rect(2, 1, 4294967296ull, 1).error(), bounds);
  EXPECT_EQ(spill_rect(1, 1, UINT64_MAX, UINT64_MAX).error(), bounds);  // no wrap-around
  EXPECT_EQ(spill_rect(0, 1, 1, 1).error(), "worksheet coordinates are 1-based");
  // The anchor is checked even when the extent is empty, unlike the bounds.
  EXPECT_EQ(spill_rect(1, 0, 0, 0).error(), "worksheet coordinates are 1-based");
}

TEST(ObjectRef, EqualityByKindAndContent) {
  const ObjectRef a = range_object_single_area("sheet1", {1, 1, 2, 2});
  EXPECT_EQ(a, (ObjectRef{RangeRef{"sheet1", {{1, 1, 2, 2}}}}));
  EXPECT_NE(a, (ObjectRef{RangeRef{"sheet2", {{1, 1, 2, 2}}}}));
  EXPECT_EQ(ObjectRef{CollectionRef{3}}, ObjectRef{CollectionRef{3}});
  // The same id under another kind is a different object.
  EXPECT_NE(ObjectRef{CollectionRef{3}}, ObjectRef{DictionaryRef{3}});
  EXPECT_EQ(ObjectRef{}, ObjectRef{NothingRef{}});
  EXPECT_NE(ObjectRef{WorkbookRef{}}, ObjectRef{NothingRef{}});
}

}  // namespace
}  // namespace vorpane
