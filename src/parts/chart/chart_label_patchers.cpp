#include "parts/chart/chart_label_patchers.h"

#include "parts/chart/part_patch_messages.h"
#include "parts/chart/part_text_splice.h"
#include "parts/part_edit_requests.h"
#include "types/text_quote.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>

namespace vorpane {
namespace {

// Whether the byte at `pos` ends an element name: white space or ">", and "/" too for names of
// elements that are written self-closing.
bool ends_name(std::string_view text, size_t pos, bool slash) {
  if (pos >= text.size()) return false;
  const char c = text[pos];
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '>' || (slash && c == '/');
}

// The first occurrence of `name` in the range, only when a boundary follows it.
std::optional<size_t> find_name(std::string_view text, std::string_view name, bool slash, size_t from = 0,
                                size_t to = kTextEnd) {
  const std::optional<size_t> found = find_literal(text, name, from, to);
  if (!found || !ends_name(text, *found + name.size(), slash)) return std::nullopt;
  return found;
}

// --- legend position ---------------------------------------------------------------------------

constexpr AttributeMessages kLegendPositionVal = {kMsgChartLegendPositionMissingVal,
                                                  kMsgChartLegendPositionValMalformed,
                                                  kMsgChartLegendPositionValUnterminated};

// --- data labels -------------------------------------------------------------------------------

struct DataLabels {
  TextSpan start_tag;
  size_t body_end = 0;  // the "</c:dLbls>", for the child patchers only
};

Result<DataLabels> find_data_labels(std::string_view text, bool with_body) {
  const std::optional<size_t> start = find_name(text, "<c:dLbls", false);
  if (!start) return fail(kMsgChartDataLabelsMissing);
  const std::optional<TextSpan> tag = find_opening_tag(text, *start);
  if (!tag) return fail(kMsgChartDataLabelsUnterminated);
  DataLabels labels{*tag, tag->end};
  if (with_body) {
    const std::optional<size_t> end = find_literal(text, "</c:dLbls>", tag->end);
    if (!end) return fail(kMsgChartDataLabelsMalformed);
    labels.body_end = *end;
  }
  return labels;
}


struct DataLabelChild {
  std::string_view name;       // "<c:dLblPos"
  std::string_view attribute;  // "val="
  const char* appended;        // the element added when missing, with the value for {}
  const char* unterminated;
  AttributeMessages value_messages;
  std::span<const std::string_view> later;  // the children the schema orders after this one
};

// The children of the data labels element in schema order, from the number format on; each new
// child goes before the first of those after it.
constexpr std::string_view kDataLabelsChildren[] = {
    "c:numFmt",      "c:spPr",           "c:txPr",      "c:dLblPos",        "c:showLegendKey",
    "c:showVal",     "c:showCatName",    "c:showSerName", "c:showPercent",  "c:showBubbleSize",
    "c:separator",   "c:showLeaderLines", "c:leaderLines", "c:extLst"};
constexpr std::span<const std::string_view> children_after(std::string_view name) {
  const std::span<const std::string_view> all(kDataLabelsChildren);
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == name) return all.subspan(i + 1);
  }
  return {};
}

constexpr DataLabelChild kPositionChild = {
    "<c:dLblPos", "val=", "<c:dLblPos val=\"{}\"/>", kMsgChartDataLabelPositionUnterminated,
    {kMsgChartDataLabelPositionValMissing, kMsgChartDataLabelPositionValMalformed,
     kMsgChartDataLabelPositionValUnterminated},
    children_after("c:dLblPos")};
constexpr DataLabelChild kNumberFormatChild = {
    "<c:numFmt", "formatCode=", "<c:numFmt formatCode=\"{}\" sourceLinked=\"0\"/>",
    kMsgChartDataLabelNumberFormatUnterminated,
    {kMsgChartDataLabelNumberFormatAttrMissing, kMsgChartDataLabelNumberFormatAttrMalformed,
     kMsgChartDataLabelNumberFormatAttrUnterminated},
    children_after("c:numFmt")};
constexpr DataLabelChild kSeparatorChild = {
    "<c:separator", "val=", "<c:separator val=\"{}\"/>", kMsgChartDataLabelSeparatorUnterminated,
    {kMsgChartDataLabelSeparatorValMissing, kMsgChartDataLabelSeparatorValMalformed,
     kMsgChartDataLabelSeparatorValUnterminated},
    children_after("c:separator")};

// `written` is the value as it goes between the quotes, already escaped where it needs to be.
Result<std::string> patch_data_labels_child(std::string_view text, const DataLabelChild& child,
                                            std::string_view written) {
  Result<DataLabels> labels = find_data_labels(text, true);
  if (!labels) return fail(std::move(labels.error()));
  const size_t body_begin = labels->start_tag.end;
  const size_t body_end = labels->body_end;
  const std::optional<size_t> element = find_name(text, child.name, true, body_begin, body_end);
  if (!element) {
    const size_t at = std::min(find_child_insert_position(text, body_begin, child.later).value_or(body_end), body_end);
    return insert_text(text, at, fmt::format(fmt::runtime(child.appended), written));
  }
  const std::optional<TextSpan> tag = find_opening_tag(text, *element, body_end);
  if (!tag) return fail(child.unterminated);
  Result<TextSpan> value = attribute_value(text, *tag, child.attribute, child.value_messages);
  if (!value) return fail(std::move(value.error()));
  return splice(text, *value, written);
}

bool clean_text(std::string_view text, size_t max) {
  return !text.empty() && text.size() <= max && !has_control_character(text);
}

// The flags in the order they are written.
struct DataLabelFlagAttribute {
  std::optional<bool> ChartDataLabelsEdit::*member;
  std::string_view attribute;
};

constexpr DataLabelFlagAttribute kDataLabelFlags[] = {
    {&ChartDataLabelsEdit::show_value, "showVal"},
    {&ChartDataLabelsEdit::show_category, "showCatName"},
    {&ChartDataLabelsEdit::show_series_name, "showSerName"},
    {&ChartDataLabelsEdit::show_percent, "showPercent"},
    {&ChartDataLabelsEdit::show_leader_lines, "showLeaderLines"},
    {&ChartDataLabelsEdit::show_bubble_size, "showBubbleSize"},
    {&ChartDataLabelsEdit::show_legend_key, "showLegendKey"},
};

}  // namespace

Result<std::string> patch_chart_legend_position(std::string_view text, std::string_view position) {
  if (const std::optional<size_t> element = find_name(text, "<c:legendPos", false)) {
    const std::optional<TextSpan> tag = find_opening_tag(text, *element);
    if (!tag) return fail(kMsgChartLegendPositionUnterminated);
    Result<TextSpan> value = attribute_value(text, *tag, "val=", kLegendPositionVal);
    if (!value) return fail(std::move(value.error()));
    return splice(text, *value, position);
  }
  const std::string own_position = fmt::format("<c:legendPos val=\"{}\"/>", position);
  // A legend without a position takes one as its first child, where the schema puts it.
  if (const std::optional<size_t> legend = find_name(text, "<c:legend", true)) {
    const std::optional<TextSpan> tag = find_opening_tag(text, *legend);
    if (!tag) return fail(kMsgChartLegendUnterminated);
    if (text.substr(0, tag->end).ends_with("/>")) {
      return splice(text, {tag->end - 2, tag->end}, fmt::format(">{}</c:legend>", own_position));
    }
    return insert_text(text, tag->end, own_position);
  }
  // No legend: a whole one goes in right after the plot area, which the schema orders before it.
  const std::optional<size_t> plot_area = find_name(text, "<c:plotArea", true);
  if (!plot_area) return fail(kMsgChartLegendPositionNoPlotArea);
  size_t after = 0;
  if (const std::optional<size_t> close = find_literal(text, "</c:plotArea>", *plot_area)) {
    after = *close + std::string_view("</c:plotArea>").size();
  } else {
    const std::optional<TextSpan> tag = find_opening_tag(text, *plot_area);
    if (!tag || !text.substr(0, tag->end).ends_with("/>")) return fail(kMsgChartLegendPositionNoPlotArea);
    after = tag->end;
  }
  return insert_text(text, after, fmt::format("<c:legend>{}<c:layout/></c:legend>", own_position));
}

Result<std::string> patch_chart_data_labels_flag(std::string_view text, std::string_view attribute, bool value) {
  Result<DataLabels> labels = find_data_labels(text, false);
  if (!labels) return fail(std::move(labels.error()));
  const TextSpan tag = labels->start_tag;
  const std::string_view flag = value ? "1" : "0";
  const std::string name_eq = fmt::format("{}=", attribute);
  std::expected<TextSpan, AttributeFault> found = find_attribute_value(text, tag, name_eq);
  if (found) return splice(text, *found, flag);
  switch (found.error()) {
    case AttributeFault::Malformed: return fail(kMsgChartDataLabelsFlagMalformed);
    case AttributeFault::Unterminated: return fail(msg_chart_data_labels_flag_unterminated(attribute));
    case AttributeFault::Missing: break;
  }
  // Added at the end of the tag, ahead of "/>" when it closes itself.
  const std::string_view tag_text = text.substr(tag.begin, tag.size());
  const size_t slash = tag_text.rfind("/>");
  const size_t at = tag.begin + (slash != std::string_view::npos ? slash : tag_text.size() - 1);
  return insert_text(text, at, fmt::format(" {}=\"{}\"", attribute, flag));
}

Result<std::string> patch_chart_data_labels_position(std::string_view text, std::string_view position) {
  if (std::find(kDataLabelPositions.begin(), kDataLabelPositions.end(), position) == kDataLabelPositions.end()) {
    return fail(kMsgChartDataLabelPositionVocabulary);
  }
  return patch_data_labels_child(text, kPositionChild, position);
}

Result<std::string> patch_chart_data_labels_number_format(std::string_view text, std::string_view format) {
  if (!clean_text(format, 4096)) return fail(kMsgChartDataLabelNumberFormatInvalid);
  return patch_data_labels_child(text, kNumberFormatChild, xml_escape(format));
}

Result<std::string> patch_chart_data_labels_separator(std::string_view text, std::string_view separator) {
  if (!clean_text(separator, 1024)) return fail(kMsgChartDataLabelSeparatorInvalid);
  return patch_data_labels_child(text, kSeparatorChild, xml_escape(separator));
}

Result<std::string> patch_chart_data_labels_flags(std::string_view text, const ChartDataLabelsEdit& edit) {
  std::string out(text);
  for (const DataLabelFlagAttribute& flag : kDataLabelFlags) {
    const std::optional<bool>& value = edit.*flag.member;
    if (!value) continue;
    Result<std::string> next = patch_chart_data_labels_flag(out, flag.attribute, *value);
    if (!next) return next;
    out = std::move(*next);
  }
  return out;
}

Result<std::string> patch_chart_data_labels_texts(std::string_view text, const ChartDataLabelsEdit& edit) {
  using Patcher = Result<std::string> (*)(std::string_view, std::string_view);
  const std::pair<const std::optional<std::string>*, Patcher> fields[] = {
      {&edit.position, patch_chart_data_labels_position},
      {&edit.number_format, patch_chart_data_labels_number_format},
      {&edit.separator, patch_chart_data_labels_separator},
  };
  std::string out(text);
  for (const auto& [value, patch] : fields) {
    if (!value->has_value()) continue;
    Result<std::string> next = patch(out, **value);
    if (!next) return next;
    out = std::move(*next);
  }
  return out;
}

}  // namespace vorpane
