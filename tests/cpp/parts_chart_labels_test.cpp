// Legend position and data-label patchers: part snippets in, the whole new text or one message out.
#include "parts/chart/chart_label_patchers.h"
#include "parts/chart/part_patch_messages.h"
#include "patch_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// Checks the patchers for the legend position and for the flags, position, number format and
// separator of data labels. In the tables a lambda fixes the new value, so a patcher takes only
// the part text, and run_cases compares its result with the row's text or message. The rows cover
// replacing a value, adding a missing element at its place among its siblings, and failing on
// broken markup. Direct calls then check edits that carry several settings and values refused
// before the part is read.
struct Case {
  const char* label;
  std::string in;
  bool ok;
  std::string want;  // the new text, or the message
};

// std::function accepts the lambdas that hold the new value, so the rows need only the input text
// and the expected result.
void run_cases(const std::function<Result<std::string>(std::string_view)>& patch, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const Result<std::string> got = patch(c.in);
    expect_patch_result(got, c.ok, c.want, c.label);
  }
}

// The patcher first looks for a legendPos, even outside a legend, and replaces its val. Failing
// that it adds one as the first child of an existing legend, and without a legend it writes a
// whole one, with a layout, right after the plot area. Only when the plot area is missing too is
// there no place for it and the call fails.
TEST(ChartLegendPosition, Cases) {
  run_cases([](std::string_view t) { return patch_chart_legend_position(t, "b"); }, {
      {"value replaced", "<c:legend><c:legendPos val=\"r\"/></c:legend>", true,
       "<c:legend><c:legendPos val=\"b\"/></c:legend>"},
      {"single quotes", "<c:legendPos\nval='tr'/>", true, "<c:legendPos\nval='b'/>"},
      {"no legend: inserted after the plot area", "<c:chart><c:plotArea><c:layout/></c:plotArea></c:chart>", true,
       "<c:chart><c:plotArea><c:layout/></c:plotArea><c:legend><c:legendPos val=\"b\"/><c:layout/></c:legend>"
       "</c:chart>"},
      {"no legend: after a self-closing plot area", "<c:plotArea/><c:plotVisOnly val=\"1\"/>", true,
       "<c:plotArea/><c:legend><c:legendPos val=\"b\"/><c:layout/></c:legend><c:plotVisOnly val=\"1\"/>"},
      {"legend without position: first child", "<c:plotArea/><c:legend><c:overlay val=\"0\"/></c:legend>", true,
       "<c:plotArea/><c:legend><c:legendPos val=\"b\"/><c:overlay val=\"0\"/></c:legend>"},
      {"self-closing legend without position", "<c:plotArea></c:plotArea><c:legend/>", true,
       "<c:plotArea></c:plotArea><c:legend><c:legendPos val=\"b\"/></c:legend>"},
      {"a longer name is no position", "<c:legendPosX val=\"r\"/><c:plotArea></c:plotArea>", true,
       "<c:legendPosX val=\"r\"/><c:plotArea></c:plotArea><c:legend><c:legendPos val=\"b\"/><c:layout/></c:legend>"},
      {"neither", "<c:chart/>", false, kMsgChartLegendPositionNoPlotArea},
      {"unterminated", "<c:legendPos val=\"r\"", false, kMsgChartLegendPositionUnterminated},
      {"no val", "<c:legendPos v=\"r\"/>", false, kMsgChartLegendPositionMissingVal},
      {"val unquoted", "<c:legendPos val=r/>", false, kMsgChartLegendPositionValMalformed},
      {"val unterminated", "<c:legendPos val=\"r/>", false, kMsgChartLegendPositionValUnterminated},
  });
}

TEST(ChartDataLabelsFlag, Cases) {
  // Asking for false still writes a child with val 0 when the flag is absent; absence is not taken
  // as false. A flag written as an attribute of dLbls is removed and written as a child, so the
  // setting does not appear twice, while other attributes such as x stay.
  run_cases([](std::string_view t) { return patch_chart_data_labels_flag(t, "showPercent", false); }, {
      {"added in schema order", "<c:dLbls><c:showVal val=\"1\"/><c:separator val=\",\"/></c:dLbls>", true,
       "<c:dLbls><c:showVal val=\"1\"/><c:showPercent val=\"0\"/><c:separator val=\",\"/></c:dLbls>"},
      {"a self-closing element opened", "<c:dLbls a='1'/>", true, "<c:dLbls a='1'><c:showPercent val=\"0\"/></c:dLbls>"},
      {"replaced, quotes and spaces kept", "<c:dLbls><c:showPercent val = '1'/></c:dLbls>", true,
       "<c:dLbls><c:showPercent val = '0'/></c:dLbls>"},
      {"an attribute of the element moved to its child", "<c:dLbls showPercent='1' x=\"y\"><c:showVal val=\"1\"/></c:dLbls>",
       true, "<c:dLbls x=\"y\"><c:showVal val=\"1\"/><c:showPercent val=\"0\"/></c:dLbls>"},
      {"a per-point label's flag is not the element's",
       "<c:dLbls><c:dLbl><c:idx val=\"0\"/><c:showPercent val=\"1\"/></c:dLbl><c:showVal val=\"1\"/></c:dLbls>", true,
       "<c:dLbls><c:dLbl><c:idx val=\"0\"/><c:showPercent val=\"1\"/></c:dLbl><c:showVal val=\"1\"/>"
       "<c:showPercent val=\"0\"/></c:dLbls>"},
      {"first data labels only", "<c:dLbls>a</c:dLbls><c:dLbls>b</c:dLbls>", true,
       "<c:dLbls>a<c:showPercent val=\"0\"/></c:dLbls><c:dLbls>b</c:dLbls>"},
      {"child without val", "<c:dLbls><c:showPercent/></c:dLbls>", false, kMsgChartDataLabelsFlagMalformed},
      {"no end tag", "<c:dLbls>", false, kMsgChartDataLabelsMalformed},
      {"missing", "<c:ser/>", false, kMsgChartDataLabelsMissing},
      {"a longer name is none", "<c:dLblsX><c:dLbls>", false, kMsgChartDataLabelsMissing},
      {"unterminated", "<c:dLbls showVal=\"1\"", false, kMsgChartDataLabelsUnterminated},
      {"malformed names showVal", "<c:dLbls showPercent=1>", false, kMsgChartDataLabelsFlagMalformed},
      {"unterminated names the flag", "<c:dLbls showPercent=\"1>", false,
       msg_chart_data_labels_flag_unterminated("showPercent")},
  });
}

// Settings left unset in the edit are skipped. The flags and the texts have separate patchers that
// share this one record, and each writes only its own part of it.
TEST(ChartDataLabelsEdit, FlagsInOrderThenTexts) {
  ChartDataLabelsEdit edit;
  // Percent is set before value here, but the output has showVal first: the order comes from the
  // patcher, not from the assignments.
  edit.show_percent = false;
  edit.show_value = true;
  EXPECT_EQ(patch_chart_data_labels_flags("<c:dLbls></c:dLbls>", edit).value(),
            "<c:dLbls><c:showVal val=\"1\"/><c:showPercent val=\"0\"/></c:dLbls>");
  edit.separator = "&";
  edit.position = "ctr";
  // The record still holds both flags, yet no showVal or showPercent appears, as this patcher
  // handles only the texts. The old separator with a val attribute gives way to escaped content,
  // and the position lands in front of it.
  EXPECT_EQ(patch_chart_data_labels_texts("<c:dLbls><c:separator val=\" \"/></c:dLbls>", edit).value(),
            "<c:dLbls><c:dLblPos val=\"ctr\"/><c:separator>&amp;</c:separator></c:dLbls>");
  // With nothing to write, a part without data labels is returned unchanged, whereas setting a
  // single value there fails with the message for missing data labels.
  EXPECT_EQ(patch_chart_data_labels_texts("<c:plotArea/>", ChartDataLabelsEdit{}).value(), "<c:plotArea/>");
}

TEST(ChartDataLabelsChildren, Cases) {
  // The new dLblPos belongs after the per-point labels and numFmt and before showVal. The place is
  // sought among the direct children only: the showVal inside a dLbl must not attract it. A child
  // with an unknown name such as dLblPosX gives no place, so the element goes last.
  run_cases([](std::string_view t) { return patch_chart_data_labels_position(t, "outEnd"); }, {
      {"added before the children the schema orders after it", "<c:dLbls><c:showVal val=\"1\"/></c:dLbls>", true,
       "<c:dLbls><c:dLblPos val=\"outEnd\"/><c:showVal val=\"1\"/></c:dLbls>"},
      {"after the number format and a label's own children",
       "<c:dLbls><c:dLbl><c:idx val=\"0\"/><c:showVal val=\"1\"/></c:dLbl><c:numFmt formatCode=\"0\"/>"
       "<c:showVal val=\"1\"/><c:extLst/></c:dLbls>", true,
       "<c:dLbls><c:dLbl><c:idx val=\"0\"/><c:showVal val=\"1\"/></c:dLbl><c:numFmt formatCode=\"0\"/>"
       "<c:dLblPos val=\"outEnd\"/><c:showVal val=\"1\"/><c:extLst/></c:dLbls>"},
      {"no later child: last", "<c:dLbls><c:numFmt formatCode=\"0\"/></c:dLbls>", true,
       "<c:dLbls><c:numFmt formatCode=\"0\"/><c:dLblPos val=\"outEnd\"/></c:dLbls>"},
      {"replaced", "<c:dLbls><c:dLblPos val='t'/></c:dLbls>", true, "<c:dLbls><c:dLblPos val='outEnd'/></c:dLbls>"},
      {"a longer name is appended to", "<c:dLbls><c:dLblPosX val=\"t\"/></c:dLbls>", true,
       "<c:dLbls><c:dLblPosX val=\"t\"/><c:dLblPos val=\"outEnd\"/></c:dLbls>"},
      {"no end tag", "<c:dLbls >", false, kMsgChartDataLabelsMalformed},
      {"self-closing data labels opened", "<c:dLbls/>", true, "<c:dLbls><c:dLblPos val=\"outEnd\"/></c:dLbls>"},
      {"child unterminated", "<c:dLbls><c:dLblPos val=\"t\"</c:dLbls>", false, kMsgChartDataLabelPositionUnterminated},
      {"no val", "<c:dLbls><c:dLblPos/></c:dLbls>", false, kMsgChartDataLabelPositionValMissing},
      {"val unquoted", "<c:dLbls><c:dLblPos val=t/></c:dLbls>", false, kMsgChartDataLabelPositionValMalformed},
      {"val unterminated", "<c:dLbls><c:dLblPos val=\"t/></c:dLbls>", false,
       kMsgChartDataLabelPositionValUnterminated},
  });
  // The value holds quotes and a less-than sign, which must be escaped because it is written into
  // an attribute. A new numFmt gets sourceLinked 0, while a replaced one keeps the sourceLinked it
  // had.
  run_cases([](std::string_view t) { return patch_chart_data_labels_number_format(t, "0.0\"<\""); }, {
      {"escaped and appended", "<c:dLbls></c:dLbls>", true,
       "<c:dLbls><c:numFmt formatCode=\"0.0&quot;&lt;&quot;\" sourceLinked=\"0\"/></c:dLbls>"},
      {"replaced, other attributes kept", "<c:dLbls><c:numFmt formatCode=\"General\" sourceLinked=\"1\"/></c:dLbls>",
       true, "<c:dLbls><c:numFmt formatCode=\"0.0&quot;&lt;&quot;\" sourceLinked=\"1\"/></c:dLbls>"},
      {"no formatCode", "<c:dLbls><c:numFmt/></c:dLbls>", false, kMsgChartDataLabelNumberFormatAttrMissing},
  });
  // The space after the semicolon is part of the value and must reach the element's content. A new
  // separator goes after showVal and before showLeaderLines.
  run_cases([](std::string_view t) { return patch_chart_data_labels_separator(t, "; "); }, {
      // Its value is its text, never an attribute.
      {"content replaced", "<c:dLbls><c:separator>,</c:separator></c:dLbls>", true,
       "<c:dLbls><c:separator>; </c:separator></c:dLbls>"},
      {"a val attribute gives way to content", "<c:dLbls><c:separator val=\",\"/></c:dLbls>", true,
       "<c:dLbls><c:separator>; </c:separator></c:dLbls>"},
      {"added in schema order", "<c:dLbls/>", true, "<c:dLbls><c:separator>; </c:separator></c:dLbls>"},
      {"before the leader lines", "<c:dLbls><c:showVal val=\"1\"/><c:showLeaderLines val=\"1\"/></c:dLbls>", true,
       "<c:dLbls><c:showVal val=\"1\"/><c:separator>; </c:separator><c:showLeaderLines val=\"1\"/></c:dLbls>"},
      {"unterminated child", "<c:dLbls><c:separator </c:dLbls>", false, kMsgChartDataLabelSeparatorUnterminated},
      {"unterminated content", "<c:dLbls><c:separator>,</c:dLbls>", false, kMsgChartDataLabelSeparatorUnterminated},
      {"missing data labels", "<c:chart/>", false, kMsgChartDataLabelsMissing},
  });
}

TEST(ChartDataLabelsChildren, ValuesCheckedBeforeThePart) {
  // This part has no data labels, so a patcher that read it first would report those as missing.
  // Getting the message about the value proves the value is checked earlier.
  const std::string none = "<c:chart/>";
  // The accepted words are those of the file format: ctr and outEnd pass in the tests above, the
  // plain English center does not.
  EXPECT_EQ(patch_chart_data_labels_position(none, "center").error(), kMsgChartDataLabelPositionVocabulary);
  // One character over the limit; the last check of this test shows that 4096 characters are still
  // accepted.
  EXPECT_EQ(patch_chart_data_labels_number_format(none, std::string(4097, '0')).error(),
            kMsgChartDataLabelNumberFormatInvalid);
  // A tab is a control character and is refused inside a format code.
  EXPECT_EQ(patch_chart_data_labels_number_format(none, "0\t0").error(), kMsgChartDataLabelNumberFormatInvalid);
  EXPECT_EQ(patch_chart_data_labels_separator(none, "").error(), kMsgChartDataLabelSeparatorInvalid);
  // The two bytes C2 85 are the UTF-8 form of the control character U+0085, so control characters
  // above the ASCII range are refused as well.
  EXPECT_EQ(patch_chart_data_labels_separator(none, "a\xC2\x85").error(), kMsgChartDataLabelSeparatorInvalid);
  EXPECT_EQ(patch_chart_data_labels_separator(none, std::string(1025, ',')).error(),
            kMsgChartDataLabelSeparatorInvalid);
  EXPECT_TRUE(patch_chart_data_labels_number_format("<c:dLbls></c:dLbls>", std::string(4096, '0')).has_value());
}

}  // namespace
}  // namespace vorpane
