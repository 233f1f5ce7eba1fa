// Drawing anchor and shape patchers: part snippets in, the whole new text or exactly one message
// out. Every byte outside the changed value must survive, so expected texts are written in full.
#include "parts/drawing/drawing_patchers.h"
#include "patch_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpane {
namespace {

// One table row for a patcher. When ok is true, want holds the complete patched text; otherwise it
// holds the exact error message. Label only identifies the row in a failure.
struct DrawingCase {
  std::string label;
  std::string input;
  bool ok;
  std::string want;  // the new text, or the message
};

// Reads ok, want and label but not input. Calls that hand the text straight to a patcher can
// therefore leave input empty, and a wrapped copy of a case needs only its want updated.
void check_drawing(const Result<std::string>& got, const DrawingCase& c) { expect_patch_result(got, c.ok, c.want, c.label); }

// A one-cell anchor ahead of a two-cell anchor, each holding a shape with a transform and a geometry.
const std::string kOne = "<xdr:oneCellAnchor><a:xfrm rot='60000'/><a:prstGeom prst=\"rect\"/></xdr:oneCellAnchor>";
// Differs from kOne in each respect the patchers must handle: the transform has no rot and has a
// child, the geometry has a separate end tag, and the anchor start tag carries an attribute.
// Expected texts below repeat these bytes, so changing this constant means changing them too.
const std::string kTwo =
    "<xdr:twoCellAnchor editAs=\"oneCell\"><a:xfrm><a:off/></a:xfrm><a:prstGeom prst=\"ellipse\">"
    "</a:prstGeom></xdr:twoCellAnchor>";

TEST(DrawingAnchorSelection, CountsAllThreeKindsInOrderAndSkipsNestedOnes) {
  const std::string text = "<r>" + kOne + kTwo + "<xdr:absoluteAnchor>x</xdr:absoluteAnchor></r>";
  // The opening <r> takes three bytes, so the first anchor starts at offset 3 and the second
  // starts right after kOne.
  const size_t two = 3 + kOne.size();
  // Spans run from the first byte of the start tag to one past the end tag, so each end equals the
  // next start here. The last one stops four bytes before the end of the text, leaving out </r>.
  const std::vector<std::pair<uint64_t, TextSpan>> want = {
      {0, {3, two}}, {1, {two, two + kTwo.size()}}, {2, {two + kTwo.size(), text.size() - 4}}};
  // Each index is looked up in the unchanged text, so the spans show document order across anchor
  // kinds and not an order per kind.
  for (const auto& [index, span] : want) {
    const Result<TextSpan> got = select_drawing_anchor(text, index);
    // A fatal assertion is needed because the next line dereferences the result, which holds no
    // span on failure.
    ASSERT_TRUE(got.has_value()) << index << ": " << got.error();
    EXPECT_EQ(*got, span) << index;
  }
  // Three anchors give indexes 0 to 2, so 3 is the first value past the end.
  EXPECT_EQ(select_drawing_anchor(text, 3).error(), "drawing anchor index 3 is out of range");

  // An anchor text inside an anchor is not counted; tab-separated and foreign-prefixed ones are not anchors.
  const std::string nested =
      "<xdr:twoCellAnchor><xdr:oneCellAnchor></xdr:oneCellAnchor></xdr:twoCellAnchor>"
      "<xdr:oneCellAnchor\tx=\"1\"></xdr:oneCellAnchor><p:oneCellAnchor></p:oneCellAnchor>";
  // Only the outer two-cell anchor counts. If the nested, tab-separated or p: anchor were counted,
  // index 1 would be found and the next check would fail.
  EXPECT_TRUE(select_drawing_anchor(nested, 0).has_value());
  EXPECT_EQ(select_drawing_anchor(nested, 1).error(), "drawing anchor index 1 is out of range");
  // The start tag matches index 0 but has no end tag, which gives a different message from an
  // index that finds no anchor.
  EXPECT_EQ(select_drawing_anchor("<xdr:oneCellAnchor><a/>", 0).error(), "drawing anchor is unterminated");
}

TEST(DrawingAnchorPatch, MovesTwoCellAnchorsOnlyAndKeepsOffsets) {
  // The from marker has a colOff between col and row and the to marker has none, so the patch must
  // find col and row by name and leave whatever lies between them.
  const std::string two =
      "<xdr:twoCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>5</xdr:colOff><xdr:row>1</xdr:row>"
      "</xdr:from><xdr:to><xdr:col>2</xdr:col><xdr:row>3</xdr:row></xdr:to></xdr:twoCellAnchor>";
  const std::string moved =
      "<xdr:twoCellAnchor><xdr:from><xdr:col>9</xdr:col><xdr:colOff>5</xdr:colOff><xdr:row>19</xdr:row>"
      "</xdr:from><xdr:to><xdr:col>10</xdr:col><xdr:row>20</xdr:row></xdr:to></xdr:twoCellAnchor>";
  // The edit lists from row, from column, to row and to column, counted from one, while the XML
  // counts from zero. So 20, 10, 21, 11 is written as row 19, column 9 and row 20, column 10.
  const FlatMap<uint64_t, DrawingAnchorEdit> edit = {{0, {20, 10, 21, 11}}};
  // The one-cell anchor ahead is skipped, not counted.
  check_drawing(patch_drawing_anchor(kOne + two, edit), {"one-cell skipped", "", true, kOne + moved});
  // Index 0 fails although an anchor exists, because this patcher numbers two-cell anchors alone.
  // The shape patchers number all three kinds, so an index for one is not always valid for the
  // other.
  check_drawing(patch_drawing_anchor(kOne, edit), {"no two-cell", "", false, "drawing anchor index 0 is out of range"});
  check_drawing(patch_drawing_anchor("<xdr:twoCellAnchor>", edit),
        {"unterminated", "", false, "drawing twoCellAnchor is unterminated"});
  // With no edits the input comes back byte for byte as a success.
  check_drawing(patch_drawing_anchor(two, {}), {"no edits", "", true, two});
}

TEST(DrawingAnchorPatch, MarkerCellMessages) {
  // Each failing row breaks one step: finding the marker, finding its end, finding col or row
  // inside it, and finding the end of that element. The last row has row ahead of col and an empty
  // col, so neither element order nor existing content is required.
  const std::vector<DrawingCase> cases = {
      {"no from", "<xdr:to></xdr:to>", false, "drawing anchor is missing <xdr:from>"},
      {"from open", "<xdr:from><xdr:col>1</xdr:col>", false, "drawing anchor <xdr:from> is unterminated"},
      {"no col", "<xdr:from><xdr:row>1</xdr:row></xdr:from>", false, "drawing anchor is missing <xdr:col>"},
      {"row open", "<xdr:from><xdr:col>1</xdr:col><xdr:row>1</xdr:from>", false,
       "drawing anchor <xdr:row> is unterminated"},
      // The col and row searched inside the marker only, not in the next marker.
      {"row beyond marker", "<xdr:from><xdr:col>1</xdr:col></xdr:from><xdr:to><xdr:row>1</xdr:row></xdr:to>", false,
       "drawing anchor is missing <xdr:row>"},
      {"ok", "a<xdr:from><xdr:row>7</xdr:row>b<xdr:col></xdr:col></xdr:from>c", true,
       "a<xdr:from><xdr:row>4</xdr:row>b<xdr:col>3</xdr:col></xdr:from>c"},
  };
  // Row 4 and column 3 are written exactly as passed, so this helper takes zero-based values,
  // unlike the one-based edit in the test above.
  for (const DrawingCase& c : cases) check_drawing(patch_anchor_marker_cell(c.input, "<xdr:from>", 4, 3), c);
  // Only the first matching element is rewritten; the second col keeps its 2.
  EXPECT_EQ(replace_marker_element_text("<xdr:col>1</xdr:col><xdr:col>2</xdr:col>", "<xdr:col>", "8").value(),
            "<xdr:col>8</xdr:col><xdr:col>2</xdr:col>");
}

TEST(DrawingShapeGeometry, WritesPrstOfTheSelectedAnchor) {
  const std::string two_star =
      "<xdr:twoCellAnchor editAs=\"oneCell\"><a:xfrm><a:off/></a:xfrm><a:prstGeom prst=\"star5\">"
      "</a:prstGeom></xdr:twoCellAnchor>";
  // Index 1 reaches the two-cell anchor because the one-cell anchor ahead of it takes index 0. Its
  // ellipse becomes star5 while the rect in kOne stays.
  check_drawing(patch_drawing_shape_geometry(kOne + kTwo, {{1, "star5"}}), {"index 1 is the two-cell", "", true, kOne + two_star});
  // Here prst follows another attribute and uses single quotes, so the value must be located by
  // name and replaced between the quotes already present.
  const std::string one_q = "<xdr:oneCellAnchor><a:prstGeom x='1' prst='ellipse'/></xdr:oneCellAnchor>";
  check_drawing(patch_drawing_shape_geometry(one_q, {{0, "heart"}}),
        {"single quotes kept", "", true, "<xdr:oneCellAnchor><a:prstGeom x='1' prst='heart'/></xdr:oneCellAnchor>"});
  // The rows separate four failures: no such element, no prst, a value without quotes and a quote
  // that never closes. A name that merely begins with a:prstGeom does not count as the element.
  const std::vector<DrawingCase> cases = {
      {"longer name only", "<a:prstGeomX prst=\"rect\"/>", false, "drawing shape is missing <a:prstGeom>"},
      {"no prst", "<a:prstGeom/>", false, "drawing preset geometry is missing prst"},
      {"unquoted", "<a:prstGeom prst=rect/>", false, "drawing preset geometry prst attribute is malformed"},
      {"open quote", "<a:prstGeom prst=\"rect/>", false, "drawing preset geometry prst attribute is unterminated"},
  };
  for (const DrawingCase& c : cases) {
    // Wrapping in an absolute anchor also exercises the third anchor kind, which the checks above
    // do not patch.
    const std::string anchor = "<xdr:absoluteAnchor>" + c.input + "</xdr:absoluteAnchor>";
    check_drawing(patch_drawing_shape_geometry(anchor, {{0, "rect"}}), c);
  }
}

TEST(DrawingShapePatchLoop, HighestFailingIndexIsReportedAndEmptyMapKeepsText) {
  const std::string text = kOne + kTwo;
  // Both indexes are out of range, and the message names 7. Edits are taken from the highest index
  // down, so a change of length in a later anchor cannot shift the ones still to be patched.
  check_drawing(patch_drawing_shape_geometry(text, {{5, "rect"}, {7, "rect"}}),
        {"7 over 5", "", false, "drawing anchor index 7 is out of range"});
  // Index 0 could be patched, but the failure at 2 makes the whole result an error, with no partly
  // edited text.
  check_drawing(patch_drawing_shape_rotation(text, {{0, 1}, {2, 1}}),
        {"2 before 0", "", false, "drawing anchor index 2 is out of range"});
  check_drawing(patch_drawing_shape_rotation(text, {}), {"empty", "", true, text});
  // Both edits land although the first one applied lengthens the text.
  check_drawing(patch_drawing_shape_rotation(text, {{0, 359}, {1, 90}}),
        {"both", "", true,
         "<xdr:oneCellAnchor><a:xfrm rot='21540000'/><a:prstGeom prst=\"rect\"/></xdr:oneCellAnchor>"
         "<xdr:twoCellAnchor editAs=\"oneCell\"><a:xfrm rot=\"5400000\"><a:off/></a:xfrm><a:prstGeom prst=\"ellipse\">"
         "</a:prstGeom></xdr:twoCellAnchor>"});
}

TEST(DrawingShapeRotation, InsertsOrReplacesRot) {
  // All rows ask for 90 degrees. A new rot goes after the existing attributes and before the
  // closing /> or >. The replace row has no end tag for the transform, so only its start tag has
  // to be complete.
  const std::vector<DrawingCase> cases = {
      {"self-closing insert", "<a:xfrm flipH=\"1\"/>", true, "<a:xfrm flipH=\"1\" rot=\"5400000\"/>"},
      {"replace", "<a:xfrm rot=\"60000\">", true, "<a:xfrm rot=\"5400000\">"},
      {"missing", "<a:xfrmX/>", false, "drawing shape is missing <a:xfrm>"},
      {"unquoted", "<a:xfrm rot=1>", false, "drawing shape transform rot attribute is malformed"},
      {"open quote", "<a:xfrm rot='1>", false, "drawing shape transform rot attribute is unterminated"},
  };
  for (const DrawingCase& c : cases) {
    const std::string wrap = "<xdr:oneCellAnchor>";
    const std::string end = "</xdr:oneCellAnchor>";
    DrawingCase full = c;
    // Only a successful result contains the anchor. Error messages must be compared as they stand,
    // so they are not wrapped.
    if (c.ok) full.want = wrap + c.want + end;
    check_drawing(patch_drawing_shape_rotation(wrap + c.input + end, {{0, 90}}), full);
  }
  // An angle of 0 is an edit like any other: the attribute stays and its value becomes 0.
  check_drawing(patch_drawing_shape_rotation("<xdr:oneCellAnchor><a:xfrm rot=\"60000\"/></xdr:oneCellAnchor>", {{0, 0}}),
        {"zero written, not removed", "", true, "<xdr:oneCellAnchor><a:xfrm rot=\"0\"/></xdr:oneCellAnchor>"});
}

TEST(DrawingShapeFlip, SetsGivenComponentsOnly) {
  const std::string wrap = "<xdr:twoCellAnchor>";
  const std::string end = "</xdr:twoCellAnchor>";
  // The edit holds the horizontal flip, then the vertical one, and an empty optional leaves that
  // attribute untouched. False is different from empty: it writes 0. When both are inserted, flipH
  // comes first. The flip patcher also accepts a:xfrmExt, whereas the rotation patcher reports
  // a:xfrmX as missing.
  const std::vector<std::pair<DrawingShapeFlipEdit, DrawingCase>> cases = {
      {{true, false}, {"both inserted before />", "<a:xfrm rot=\"5\"/>", true, "<a:xfrm rot=\"5\" flipH=\"1\" flipV=\"0\"/>"}},
      {{std::nullopt, true}, {"vertical only, h kept", "<a:xfrm flipH='1' flipV='0'><a:off/></a:xfrm>", true,
                              "<a:xfrm flipH='1' flipV='1'><a:off/></a:xfrm>"}},
      {{false, std::nullopt}, {"plain find: any next byte", "<a:xfrmExt>", true, "<a:xfrmExt flipH=\"0\">"}},
      {{true, std::nullopt}, {"missing", "<a:off/>", false, "drawing shape is missing <a:xfrm>"}},
      {{std::nullopt, true}, {"malformed", "<a:xfrm flipV=1>", false, "drawing shape transform flipV attribute is malformed"}},
      {{true, std::nullopt}, {"unterminated", "<a:xfrm flipH=\"1>", false,
                              "drawing shape transform flipH attribute is unterminated"}},
  };
  for (const auto& [edit, c] : cases) {
    DrawingCase full = c;
    if (c.ok) full.want = wrap + c.want + end;
    check_drawing(patch_drawing_shape_flip(wrap + c.input + end, {{0, edit}}), full);
  }
}

// Wraps a snippet in a one-cell anchor and, for an expected text, the same anchor.
DrawingCase in_anchor(DrawingCase c) {
  const std::string wrap = "<xdr:oneCellAnchor>";
  const std::string end = "</xdr:oneCellAnchor>";
  // The input is wrapped for failing cases too, since the patcher must select an anchor before it
  // can reach the error under test.
  c.input = wrap + c.input + end;
  if (c.ok) c.want = wrap + c.want + end;
  return c;
}

TEST(DrawingCNvPr, WritesEscapedValuesAndInsertsAllButName) {
  struct AttrCase {
    std::string attribute;
    std::string value;
    DrawingCase c;
  };
  // One patcher serves several attributes, chosen by name. Values are given raw and escaped on
  // writing, so a&b<c becomes a&amp;b&lt;c. A missing title or hidden is appended after the
  // existing attributes, while a missing name is an error.
  const std::vector<AttrCase> cases = {
      {"title", "a&b<c", {"escaped, inserted", "<xdr:cNvPr id=\"2\" name=\"S\"/>", true,
                          "<xdr:cNvPr id=\"2\" name=\"S\" title=\"a&amp;b&lt;c\"/>"}},
      {"hidden", "1", {"hidden inserted", "<xdr:cNvPr id=\"2\" name=\"S\"></xdr:cNvPr>", true,
                       "<xdr:cNvPr id=\"2\" name=\"S\" hidden=\"1\"></xdr:cNvPr>"}},
      {"descr", "d", {"replaced in single quotes", "<xdr:cNvPr descr='old' name='S'/>", true,
                      "<xdr:cNvPr descr='d' name='S'/>"}},
      {"name", "N", {"name never inserted", "<xdr:cNvPr id=\"2\"/>", false, "drawing cNvPr is missing name attribute"}},
      {"name", "N", {"no cNvPr", "<xdr:cNvPrX name=\"a\"/>", false, "drawing anchor is missing <xdr:cNvPr>"}},
      {"title", "t", {"malformed", "<xdr:cNvPr title=t/>", false, "drawing cNvPr title attribute is malformed"}},
      {"descr", "t", {"unterminated", "<xdr:cNvPr descr=\"t/>", false, "drawing cNvPr descr attribute is unterminated"}},
  };
  for (const AttrCase& a : cases) {
    const DrawingCase c = in_anchor(a.c);
    check_drawing(patch_drawing_cnvpr_attribute(c.input, {{0, a.value}}, a.attribute), c);
  }
}

TEST(DrawingShapeLine, WidthDashAndColour) {
  // The width is written unchanged as w. The malformed row has no </a:ln> yet still reports the
  // attribute, so the width patcher looks only at the start tag of the line.
  const std::vector<DrawingCase> widths = {
      {"self-closing insert", "<a:ln/>", true, "<a:ln w=\"9525\"/>"},
      {"replace, children kept", "<a:ln w='1'><a:noFill/></a:ln>", true, "<a:ln w='9525'><a:noFill/></a:ln>"},
      {"longer name is no line", "<a:lnRef idx=\"2\"/>", false, "drawing shape is missing <a:ln>"},
      {"malformed", "<a:ln w=1>", false, "drawing line width w attribute is malformed"},
      {"unterminated", "<a:ln w=\"1>", false, "drawing line width w attribute is unterminated"},
  };
  for (const DrawingCase& c : widths) check_drawing(patch_drawing_shape_line_width(in_anchor(c).input, {{0, 9525}}), in_anchor(c));

  // Unlike the width, the dash needs the whole line element: its end tag must exist, and a
  // prstDash after that end tag is not used. The a:lnRef in the first row must not be taken for
  // the line.
  const std::vector<DrawingCase> dashes = {
      {"replaced", "<a:lnRef/><a:ln><a:prstDash val=\"solid\"/></a:ln>", true,
       "<a:lnRef/><a:ln><a:prstDash val=\"sysDot\"/></a:ln>"},
      {"no close", "<a:ln><a:prstDash val=\"solid\"/>", false, "drawing shape line is unterminated"},
      {"outside the line", "<a:ln></a:ln><a:prstDash val=\"solid\"/>", false,
       "drawing shape line is missing <a:prstDash>"},
      {"no val", "<a:ln><a:prstDash/></a:ln>", false, "drawing preset dash is missing val"},
      {"malformed", "<a:ln><a:prstDash val=x/></a:ln>", false, "drawing preset dash val attribute is malformed"},
  };
  for (const DrawingCase& c : dashes) check_drawing(patch_drawing_shape_line_dash(in_anchor(c).input, {{0, "sysDot"}}), in_anchor(c));

  // The edit value has eight digits, and the first two are dropped: 80FF0000 is written as FF0000.
  // A scheme colour is reported as an error and not converted to an RGB one.
  const std::vector<DrawingCase> colours = {
      {"alpha dropped, any depth", "<a:ln><a:solidFill><a:srgbClr val='000000'/></a:solidFill></a:ln>", true,
       "<a:ln><a:solidFill><a:srgbClr val='FF0000'/></a:solidFill></a:ln>"},
      {"scheme colour", "<a:ln><a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill></a:ln>", false,
       "drawing shape line is missing <a:srgbClr>"},
      {"no val", "<a:ln><a:srgbClr/></a:ln>", false, "drawing line RGB color is missing val"},
      {"malformed", "<a:ln><a:srgbClr val=0/></a:ln>", false, "drawing line RGB color val attribute is malformed"},
      {"unterminated", "<a:ln><a:srgbClr val=\"0/></a:ln>", false, "drawing line RGB color val attribute is unterminated"},
  };
  for (const DrawingCase& c : colours) check_drawing(patch_drawing_shape_line_color(in_anchor(c).input, {{0, "80FF0000"}}), in_anchor(c));
}

TEST(DrawingShapeTextRun, CountsPlainRunsOverTheAnchor) {
  // Only elements opened by a bare <a:t> are counted, so the runs are one, two and three at
  // indexes 0, 1 and 2. The a:t with an attribute and the self-closing one take no index and must
  // survive unchanged.
  const std::string body = "<a:p><a:r><a:t>one</a:t></a:r><a:r><a:t xml:space=\"preserve\">x</a:t><a:t/></a:r></a:p>"
                           "<a:p><a:r><a:t>two</a:t></a:r><a:r><a:t>three</a:t></a:r></a:p>";
  const DrawingCase two = in_anchor({"second paragraph run", body, true,
                              "<a:p><a:r><a:t>one</a:t></a:r><a:r><a:t xml:space=\"preserve\">x</a:t><a:t/></a:r></a:p>"
                              "<a:p><a:r><a:t>a &amp; b</a:t></a:r><a:r><a:t>3</a:t></a:r></a:p>"});
  // The key is the anchor index followed by the run index, and numbering continues across
  // paragraphs. Both edits refer to runs of the original text, although their replacements differ
  // in length from the old text. The ampersand is escaped.
  check_drawing(patch_drawing_shape_text_run(two.input, {{{0, 1}, "a & b"}, {{0, 2}, "3"}}), two);
  // Run 0 exists, but run 3 does not, so the call returns the message alone.
  check_drawing(patch_drawing_shape_text_run(two.input, {{{0, 3}, "x"}, {{0, 0}, "y"}}),
        {"run 3 of three", "", false, "drawing shape text run index 3 is out of range"});
  // Only the wrapped input of this temporary case is used. The anchor itself is closed, so the
  // error can come only from the run that has no end tag.
  check_drawing(patch_drawing_shape_text_run(in_anchor({"", "<a:t>open", false, ""}).input, {{{0, 0}, "x"}}),
        {"open run", "", false, "drawing shape text run is unterminated"});
  // Anchor 1 is reported before anchor 0 when both fail.
  check_drawing(patch_drawing_shape_first_text_run(kOne + kTwo, {{0, "x"}, {1, "y"}}),
        {"first run, highest anchor", "", false, "drawing shape text run index 0 is out of range"});
  // The first-run patcher gives the same result as run index 0: only the first text changes.
  const DrawingCase first = in_anchor({"first run", body, true,
                                "<a:p><a:r><a:t>1</a:t></a:r><a:r><a:t xml:space=\"preserve\">x</a:t><a:t/></a:r></a:p>"
                                "<a:p><a:r><a:t>two</a:t></a:r><a:r><a:t>three</a:t></a:r></a:p>"});
  check_drawing(patch_drawing_shape_first_text_run(first.input, {{0, "1"}}), first);
}

TEST(DrawingShapeFill, RewritesTheFirstSolidFillOrAddsOne) {
  // The fill must land where DrawingML expects it, after the geometry and before the outline and
  // effects. An existing noFill is replaced, since a shape holds one fill. A solid fill inside
  // a:ln belongs to the outline and does not count as the shape's own, and a scheme colour in the
  // shape's fill is an error.
  const std::vector<DrawingCase> cases = {
      {"rewritten", "<xdr:spPr><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill></xdr:spPr>", true,
       "<xdr:spPr><a:solidFill><a:srgbClr val=\"a0b1c2\"/></a:solidFill></xdr:spPr>"},
      {"added last", "<xdr:spPr><a:prstGeom prst=\"rect\"/></xdr:spPr>", true,
       "<xdr:spPr><a:prstGeom prst=\"rect\"/><a:solidFill><a:srgbClr val=\"a0b1c2\"/></a:solidFill></xdr:spPr>"},
      {"no properties", "<a:solidFill/>", false, "drawing shape is missing <xdr:spPr>"},
      {"self-closing properties opened", "<xdr:spPr/>", true,
       "<xdr:spPr><a:solidFill><a:srgbClr val=\"a0b1c2\"/></a:solidFill></xdr:spPr>"},
      {"before the outline, the outline's fill left", "<xdr:spPr><a:ln><a:solidFill><a:srgbClr val=\"1\"/></a:solidFill></a:ln></xdr:spPr>",
       true, "<xdr:spPr><a:solidFill><a:srgbClr val=\"a0b1c2\"/></a:solidFill><a:ln><a:solidFill><a:srgbClr val=\"1\"/>"
       "</a:solidFill></a:ln></xdr:spPr>"},
      {"no fill replaced", "<xdr:spPr><a:noFill/><a:effectLst/></xdr:spPr>", true,
       "<xdr:spPr><a:solidFill><a:srgbClr val=\"a0b1c2\"/></a:solidFill><a:effectLst/></xdr:spPr>"},
      {"unterminated properties", "<xdr:spPr><a:prstGeom/>", false, "drawing shape properties are unterminated"},
      // A longer name sharing the prefix is another element: never opened up or closed as the properties.
      {"longer name only", "<xdr:spPrG/>", false, "drawing shape is missing <xdr:spPr>"},
      {"longer name passed over", "<xdr:spPrG/><xdr:spPr\n/>", true,
       "<xdr:spPrG/><xdr:spPr\n><a:solidFill><a:srgbClr val=\"a0b1c2\"/></a:solidFill></xdr:spPr>"},
      {"longer fill name is no fill", "<xdr:spPr><a:solidFillX/></xdr:spPr>", true,
       "<xdr:spPr><a:solidFillX/><a:solidFill><a:srgbClr val=\"a0b1c2\"/></a:solidFill></xdr:spPr>"},
      {"scheme fill", "<xdr:spPr><a:solidFill><a:schemeClr val=\"x\"/></a:solidFill></xdr:spPr>", false,
       "drawing solid fill is missing <a:srgbClr>"},
      {"no val", "<xdr:spPr><a:solidFill><a:srgbClr/></a:solidFill></xdr:spPr>", false, "drawing RGB color is missing val"},
      {"malformed", "<xdr:spPr><a:solidFill><a:srgbClr val=0/></a:solidFill></xdr:spPr>", false,
       "drawing RGB color val attribute is malformed"},
  };
  // The first two of the eight digits are dropped and the case of the rest is kept, so FFa0b1c2 is
  // written as a0b1c2.
  for (const DrawingCase& c : cases) check_drawing(patch_drawing_shape_fill(in_anchor(c).input, {{0, "FFa0b1c2"}}), in_anchor(c));
}

}  // namespace
}  // namespace vorpane
