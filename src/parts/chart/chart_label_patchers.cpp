#include "parts/chart/chart_label_patchers.h"

#include "parts/chart/part_patch_messages.h"
#include "parts/chart/part_text_splice.h"
#include "parts/part_edit_requests.h"
#include "reader/xml/xml_chars.h"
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
  // Written self-closing too, where the program left it without children.
  const std::optional<size_t> start = find_name(text, "<c:dLbls", true);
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
  std::string_view appended;   // the element added when missing, with the value for {}
  std::string_view unterminated;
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

// A self-closing data-labels element, opened so that it can take children.
std::string open_data_labels(std::string_view text, const DataLabels& labels) {
  const std::string_view tag = text.substr(labels.start_tag.begin, labels.start_tag.size());
  if (!tag.ends_with("/>")) return std::string(text);
  return splice(text, {labels.start_tag.end - 2, labels.start_tag.end}, "></c:dLbls>");
}

// The data-labels element opened (a self-closing one takes an end tag) and where its own children
// start: past its per-point labels (dLbl), which come first and hold children of the same names.
struct OpenedDataLabels {
  std::string text;
  size_t body_begin = 0;
  size_t own_children = 0;
  size_t body_end = 0;
};

Result<OpenedDataLabels> open_data_labels_body(std::string_view source) {
  Result<DataLabels> opened = find_data_labels(source, false);
  if (!opened) return fail(std::move(opened.error()));
  OpenedDataLabels out{open_data_labels(source, *opened)};
  Result<DataLabels> labels = find_data_labels(out.text, true);
  if (!labels) return fail(std::move(labels.error()));
  out.body_begin = labels->start_tag.end;
  out.body_end = labels->body_end;
  out.own_children = out.body_begin;
  for (std::optional<size_t> at = find_literal(out.text, "</c:dLbl>", out.body_begin, out.body_end); at;
       at = find_literal(out.text, "</c:dLbl>", *at + 1, out.body_end)) {
    out.own_children = *at + std::string_view("</c:dLbl>").size();
  }
  return out;
}

// `written` is the value as it goes between the quotes, already escaped where it needs to be.
Result<std::string> patch_data_labels_child(std::string_view source, const DataLabelChild& child,
                                            std::string_view written) {
  Result<OpenedDataLabels> labels = open_data_labels_body(source);
  if (!labels) return fail(std::move(labels.error()));
  const std::string& text = labels->text;
  const size_t body_end = labels->body_end;
  const std::optional<size_t> element = find_name(text, child.name, true, labels->own_children, body_end);
  if (!element) {
    const size_t at =
        std::min(find_child_insert_position(text, labels->body_begin, child.later).value_or(body_end), body_end);
    return insert_text(text, at, fmt::format(fmt::runtime(child.appended), written));
  }
  const std::optional<TextSpan> tag = find_opening_tag(text, *element, body_end);
  if (!tag) return fail(std::string(child.unterminated));
  Result<TextSpan> value = attribute_value(text, *tag, child.attribute, child.value_messages);
  if (!value) return fail(std::move(value.error()));
  return splice(text, *value, written);
}

// The separator is the one child whose value is its text content (<c:separator>, </c:separator>):
// an existing one gets the new text in place of its content, whatever attributes or children it was
// written with; a missing one goes where the schema orders it.
Result<std::string> patch_data_labels_separator(std::string_view source, std::string_view escaped) {
  Result<OpenedDataLabels> labels = open_data_labels_body(source);
  if (!labels) return fail(std::move(labels.error()));
  const std::string& text = labels->text;
  const std::string element_text = fmt::format("<c:separator>{}</c:separator>", escaped);
  const std::optional<size_t> element = find_name(text, "<c:separator", true, labels->own_children, labels->body_end);
  if (!element) {
    const size_t at = std::min(
        find_child_insert_position(text, labels->body_begin, children_after("c:separator")).value_or(labels->body_end),
        labels->body_end);
    return insert_text(text, at, element_text);
  }
  const std::optional<TextSpan> tag = find_opening_tag(text, *element, labels->body_end);
  if (!tag) return fail(kMsgChartDataLabelSeparatorUnterminated);
  size_t end = tag->end;
  if (!text.substr(0, tag->end).ends_with("/>")) {
    const std::optional<size_t> close = find_literal(text, "</c:separator>", tag->end, labels->body_end);
    if (!close) return fail(kMsgChartDataLabelSeparatorUnterminated);
    end = *close + std::string_view("</c:separator>").size();
  }
  return splice(text, {*element, end}, element_text);
}

bool clean_text(std::string_view text, size_t max) {
  return !text.empty() && text.size() <= max && !has_control_character(text);
}

// The flags in the order they are applied; each is a child element of its name with a val.
struct DataLabelFlagAttribute {
  std::optional<bool> ChartDataLabelsEdit::*member;
  std::string_view attribute;
};

// The attribute written `name_eq` taken out of `tag`, with the white space before it.
std::string remove_attribute(std::string_view text, TextSpan tag, std::string_view name_eq, TextSpan value) {
  size_t begin = find_attribute_name(text, tag, name_eq).value_or(value.begin);
  while (begin > tag.begin && xml_chars::is_ascii_space(text[begin - 1])) --begin;
  return splice(text, {begin, value.end + 1}, "");
}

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
  const std::string name_eq = fmt::format("{}=", attribute);
  // A flag written as an attribute of the element itself, where the schema has none, gives way to
  // the child element.
  std::string out;
  const std::expected<TextSpan, AttributeFault> misplaced = find_attribute_value(text, labels->start_tag, name_eq);
  if (misplaced) {
    out = remove_attribute(text, labels->start_tag, name_eq, *misplaced);
  } else if (misplaced.error() == AttributeFault::Malformed) {
    return fail(kMsgChartDataLabelsFlagMalformed);
  } else if (misplaced.error() == AttributeFault::Unterminated) {
    return fail(msg_chart_data_labels_flag_unterminated(attribute));
  } else {
    out = std::string(text);
  }
  const std::string name = fmt::format("<c:{}", attribute);
  const std::string appended = fmt::format("<c:{} val=\"{{}}\"/>", attribute);
  const std::string unterminated = msg_chart_data_labels_flag_unterminated(attribute);
  const std::string qualified = fmt::format("c:{}", attribute);
  const DataLabelChild child = {name, "val=", appended, unterminated,
                                {kMsgChartDataLabelsFlagMalformed, kMsgChartDataLabelsFlagMalformed, unterminated},
                                children_after(qualified)};
  return patch_data_labels_child(out, child, value ? "1" : "0");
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
  return patch_data_labels_separator(text, xml_escape(separator));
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
