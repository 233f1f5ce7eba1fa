/*
 * Lets Python queue edits of a chart part: each method reads its converted arguments by position,
 * passes them to one queue_chart_* request on the Vm's state, and raises ValueError if the request
 * fails. The pieces are joined by tables: bodies grouped by argument shape, MethodParam arrays
 * naming the Python arguments, and one VmMethod constant tying a name, its help text, its
 * parameters and its body together. A body and its array must agree on order and kind, because the
 * body knows its arguments only by index. Every method here borrows the Vm exclusively and runs
 * its body through queued_all_or_nothing. kChartEditDefs collects the definitions and
 * vm_chart_edit_method_defs hands them out.
 */
#include "python/vm_chart_edit_methods.h"

#include "parts/part_edit_requests.h"
#include "python/part_edit_rollback.h"
#include "python/py_build.h"
#include "python/vm_frame.h"
#include "vm/vm_state.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vorpane::py {
namespace {

// Bodies by the shape of the operation's arguments after the part path; each passes its converted
// arguments unchanged and raises a failure as ValueError.
using TextOp = Result<void> (*)(VmState&, std::string_view, std::string_view);

// The request is a template argument, so each instantiation is a separate function with the plain
// (VmFields&, MethodArgs) shape that queued_all_or_nothing needs. A request fits only if its
// signature is exactly TextOp: one with an extra defaulted parameter does not convert to this
// pointer type.
template <TextOp Op>
PyObject* text_body(VmFields& vm, const MethodArgs& a) {
  return none_or_value_error(Op(vm.state, a.text(0), a.text(1)));
}
// F is a pointer to a member of ChartSeriesEdit, chosen at compile time, so smooth,
// invert_if_negative and deleted share this one body. Argument 1 is the series index and argument
// 2 the new flag; False is queued as a value of its own, not as an absence.
template <SeriesFlag F>
PyObject* series_flag_body(VmFields& vm, const MethodArgs& a) {
  return none_or_value_error(queue_chart_series_flag_edit(vm.state, a.text(0), a.u64(1), F, a.flag(2)));
}
// The request names the chart part and no series, so the flag sits at index 1 here, not at 2 as in
// series_flag_body. Using this body with a parameter array that contains kSeries would read the
// index as the flag.
template <DataLabelFlag F>
PyObject* label_flag_body(VmFields& vm, const MethodArgs& a) {
  return none_or_value_error(queue_chart_data_labels_flag_edit(vm.state, a.text(0), F, a.flag(1)));
}
// The number goes on without a range test at this point; a refusal by the request is what turns
// into the ValueError.
PyObject* style_body(VmFields& vm, const MethodArgs& a) {
  return none_or_value_error(queue_chart_style_edit(vm.state, a.text(0), a.u32(1)));
}
// Has a body of its own because the legend request takes no member pointer, which label_flag_body
// would pass along.
PyObject* overlay_body(VmFields& vm, const MethodArgs& a) {
  return none_or_value_error(queue_chart_legend_overlay_edit(vm.state, a.text(0), a.flag(1)));
}
// The index is read as 64 bits and the size as 32, matching U64 in kSeries and U32 in kSizeParams;
// changing a kind there means changing the accessor here.
PyObject* marker_size_body(VmFields& vm, const MethodArgs& a) {
  return none_or_value_error(queue_chart_series_marker_size_edit(vm.state, a.text(0), a.u64(1), a.u32(2)));
}
// Both formulas are optional texts, so None travels to the request as an empty optional. For
// example (part, 0, None, "Sheet1!$B$2:$B$5") sends no category formula and one value formula for
// series 0.
PyObject* formulas_body(VmFields& vm, const MethodArgs& a) {
  return none_or_value_error(queue_chart_series_formulas_edit(vm.state, a.text(0), a.u64(1), a.opt_text(2),
                                                              a.opt_text(3)));
}
// Keeps None apart from an empty list: None gives nullopt, while [] gives an engaged optional
// holding an empty vector. The given() test must come first, as texts() is meant for an argument
// that is there.
std::optional<std::vector<std::string>> opt_texts(const MethodArgs& a, size_t i) {
  if (!a.given(i)) return std::nullopt;
  return a.texts(i);
}
// Value points travel as text just like category points, since kCacheParams declares TextList for
// both. The two lists are converted independently and their lengths are not compared here, so
// (part, 0, None, ["1", "2"]) sends nullopt and a vector of two strings.
PyObject* cache_body(VmFields& vm, const MethodArgs& a) {
  return none_or_value_error(
      queue_chart_series_cache_edit(vm.state, a.text(0), a.u64(1), opt_texts(a, 2), opt_texts(a, 3)));
}

// Stays first in each array of this table, because the bodies read the part path as argument 0.
constexpr MethodParam kChartPart{"chart_part", ArgKind::Text};
// Stays second wherever it is used, because the bodies that take a series read it with a.u64(1).
constexpr MethodParam kSeries{"series_index", ArgKind::U64};

// An entry's place in the array is the index its body uses: here 0 is the part and 1 the style,
// which style_body fetches with a.u32(1). Inserting an entry in front of another shifts the
// indices that follow it.
constexpr MethodParam kStyleParams[] = {kChartPart, {"style", ArgKind::U32}};
constexpr MethodParam kChartTitleParams[] = {kChartPart, {"text", ArgKind::Text}};
// Has the same shape as the series arrays that end in a text, an index and then a text, so
// index_text_body serves it too; only the keyword differs, which is why kSeries is not reused.
constexpr MethodParam kAxisTitleParams[] = {kChartPart, {"axis_index", ArgKind::U64}, {"text", ArgKind::Text}};
constexpr MethodParam kLegendPositionParams[] = {kChartPart, {"position", ArgKind::Text}};
constexpr MethodParam kOverlayParams[] = {kChartPart, {"overlay", ArgKind::Flag}};
// The trailing true admits None, while required() still makes the caller write the argument.
// Clearing a formula is therefore an explicit None and cannot happen by leaving an argument out.
constexpr MethodParam kFormulasParams[] = {kChartPart, kSeries,
                                           {"categories", ArgKind::Text, ArgDefault::required(), true},
                                           {"values", ArgKind::Text, ArgDefault::required(), true}};
// Lacks the trailing true of the two formulas above, so this text has no None form.
constexpr MethodParam kNameFormulaParams[] = {kChartPart, kSeries, {"name_formula", ArgKind::Text}};
// Nullable and required in the same way as kFormulasParams, which is what makes the nullopt branch
// of opt_texts reachable.
constexpr MethodParam kCacheParams[] = {kChartPart, kSeries,
                                        {"categories", ArgKind::TextList, ArgDefault::required(), true},
                                        {"values", ArgKind::TextList, ArgDefault::required(), true}};
constexpr MethodParam kSymbolParams[] = {kChartPart, kSeries, {"symbol", ArgKind::Text}};
constexpr MethodParam kSizeParams[] = {kChartPart, kSeries, {"size", ArgKind::U32}};
// This array and the next two differ only in the keyword a Python caller may use; series_flag_body
// reads by position and does not see the name.
constexpr MethodParam kSmoothParams[] = {kChartPart, kSeries, {"smooth", ArgKind::Flag}};
constexpr MethodParam kInvertParams[] = {kChartPart, kSeries, {"enabled", ArgKind::Flag}};
constexpr MethodParam kDeletedParams[] = {kChartPart, kSeries, {"deleted", ArgKind::Flag}};
// Shared by the fill colour and the line colour method, so a change here reaches both.
constexpr MethodParam kSeriesColorParams[] = {kChartPart, kSeries, {"color", ArgKind::Text}};
// The seven show_* arrays have one shape and differ in the keyword alone. Each keyword has to
// match the name written in the signature text of its method, or help() would advertise a keyword
// that the call does not accept.
constexpr MethodParam kShowValueParams[] = {kChartPart, {"show_value", ArgKind::Flag}};
constexpr MethodParam kShowCategoryParams[] = {kChartPart, {"show_category", ArgKind::Flag}};
constexpr MethodParam kShowSeriesNameParams[] = {kChartPart, {"show_series_name", ArgKind::Flag}};
constexpr MethodParam kShowPercentParams[] = {kChartPart, {"show_percent", ArgKind::Flag}};
constexpr MethodParam kShowLeaderLinesParams[] = {kChartPart, {"show_leader_lines", ArgKind::Flag}};
constexpr MethodParam kShowBubbleSizeParams[] = {kChartPart, {"show_bubble_size", ArgKind::Flag}};
constexpr MethodParam kShowLegendKeyParams[] = {kChartPart, {"show_legend_key", ArgKind::Flag}};
// Equal in content to kLegendPositionParams, but its text goes to the data-label request and not
// to the legend request.
constexpr MethodParam kLabelPositionParams[] = {kChartPart, {"position", ArgKind::Text}};
constexpr MethodParam kNumberFormatParams[] = {kChartPart, {"number_format", ArgKind::Text}};
constexpr MethodParam kSeparatorParams[] = {kChartPart, {"separator", ArgKind::Text}};

// Joins string literals, so name, signature and doc must be literals and not variables. For
// set_chart_style the text begins "set_chart_style($self, chart_part, style)", followed by the
// "--" line and a blank line; CPython recognises that form and offers it as __text_signature__,
// and without it the signature would show up as ordinary help text. A body with a comma between
// its template arguments would be split into two macro arguments, so the bodies used here have one
// template argument each.
#define VORPANE_CHART_METHOD(var, name, signature, doc, params, body) \
  constexpr VmMethod var{name, name "($self, " signature ")\n--\n\n" doc, Borrow::Exclusive, params, \
                         queued_all_or_nothing<body>};

// The signature text and the parameter array are written separately and nothing here compares
// them, so change both together. A constant defined in this list reaches Python only once it is
// also entered in kChartEditDefs.
VORPANE_CHART_METHOD(kSetChartStyle, "set_chart_style", "chart_part, style", "Queue the chart's style number (1..=48).",
                     kStyleParams, style_body)
VORPANE_CHART_METHOD(kSetChartTitle, "set_chart_title", "chart_part, text", "Queue the chart's title text.", kChartTitleParams,
                     text_body<queue_chart_title_edit>)
VORPANE_CHART_METHOD(kSetAxisTitle, "set_chart_axis_title", "chart_part, axis_index, text",
                     "Queue the title of one axis of the chart.", kAxisTitleParams,
                     index_text_body<queue_chart_axis_title_edit>)
VORPANE_CHART_METHOD(kSetLegendPosition, "set_chart_legend_position", "chart_part, position",
                     "Queue the legend position: b, tr, r, l or t.", kLegendPositionParams,
                     text_body<queue_chart_legend_position_edit>)
VORPANE_CHART_METHOD(kSetLegendOverlay, "set_chart_legend_overlay", "chart_part, overlay",
                     "Queue whether the legend overlays the plot.", kOverlayParams, overlay_body)
VORPANE_CHART_METHOD(kSetSeriesFormulas, "set_chart_series_formulas", "chart_part, series_index, categories, values",
                     "Queue the category and value formulas of a series; None clears an earlier one.",
                     kFormulasParams, formulas_body)
VORPANE_CHART_METHOD(kSetSeriesNameFormula, "set_chart_series_name_formula", "chart_part, series_index, name_formula",
                     "Queue the formula of a series' name.", kNameFormulaParams,
                     index_text_body<queue_chart_series_name_formula_edit>)
VORPANE_CHART_METHOD(kSetSeriesCache, "set_chart_series_cache", "chart_part, series_index, categories, values",
                     "Queue the cached category and value points of a series; None clears an earlier list.",
                     kCacheParams, cache_body)
VORPANE_CHART_METHOD(kSetMarkerSymbol, "set_chart_series_marker_symbol", "chart_part, series_index, symbol",
                     "Queue the marker symbol of a series.", kSymbolParams,
                     index_text_body<queue_chart_series_marker_symbol_edit>)
VORPANE_CHART_METHOD(kSetMarkerSize, "set_chart_series_marker_size", "chart_part, series_index, size",
                     "Queue the marker size of a series (2..=72).", kSizeParams, marker_size_body)
VORPANE_CHART_METHOD(kSetSmooth, "set_chart_series_smooth", "chart_part, series_index, smooth",
                     "Queue the smoothing of a series line.", kSmoothParams,
                     series_flag_body<&ChartSeriesEdit::smooth>)
VORPANE_CHART_METHOD(kSetInvert, "set_chart_series_invert_if_negative", "chart_part, series_index, enabled",
                     "Queue the inversion of a series' negative bars.", kInvertParams,
                     series_flag_body<&ChartSeriesEdit::invert_if_negative>)
VORPANE_CHART_METHOD(kSetDeleted, "set_chart_series_deleted", "chart_part, series_index, deleted",
                     "Queue the deletion mark of a series.", kDeletedParams,
                     series_flag_body<&ChartSeriesEdit::deleted>)
VORPANE_CHART_METHOD(kSetFillColor, "set_chart_series_fill_color", "chart_part, series_index, color",
                     "Queue a series' fill colour, six hex digits.", kSeriesColorParams,
                     index_text_body<queue_chart_series_fill_color_edit>)
VORPANE_CHART_METHOD(kSetSeriesLineColor, "set_chart_series_line_color", "chart_part, series_index, color",
                     "Queue a series' line colour, six hex digits.", kSeriesColorParams,
                     index_text_body<queue_chart_series_line_color_edit>)
VORPANE_CHART_METHOD(kShowValue, "set_chart_data_labels_show_value", "chart_part, show_value",
                     "Queue whether data labels show values.", kShowValueParams,
                     label_flag_body<&ChartDataLabelsEdit::show_value>)
VORPANE_CHART_METHOD(kShowCategory, "set_chart_data_labels_show_category", "chart_part, show_category",
                     "Queue whether data labels show categories.", kShowCategoryParams,
                     label_flag_body<&ChartDataLabelsEdit::show_category>)
VORPANE_CHART_METHOD(kShowSeriesName, "set_chart_data_labels_show_series_name", "chart_part, show_series_name",
                     "Queue whether data labels show series names.", kShowSeriesNameParams,
                     label_flag_body<&ChartDataLabelsEdit::show_series_name>)
VORPANE_CHART_METHOD(kShowPercent, "set_chart_data_labels_show_percent", "chart_part, show_percent",
                     "Queue whether data labels show percentages.", kShowPercentParams,
                     label_flag_body<&ChartDataLabelsEdit::show_percent>)
VORPANE_CHART_METHOD(kShowLeaderLines, "set_chart_data_labels_show_leader_lines", "chart_part, show_leader_lines",
                     "Queue whether data labels show leader lines.", kShowLeaderLinesParams,
                     label_flag_body<&ChartDataLabelsEdit::show_leader_lines>)
VORPANE_CHART_METHOD(kShowBubbleSize, "set_chart_data_labels_show_bubble_size", "chart_part, show_bubble_size",
                     "Queue whether data labels show bubble sizes.", kShowBubbleSizeParams,
                     label_flag_body<&ChartDataLabelsEdit::show_bubble_size>)
VORPANE_CHART_METHOD(kShowLegendKey, "set_chart_data_labels_show_legend_key", "chart_part, show_legend_key",
                     "Queue whether data labels show legend keys.", kShowLegendKeyParams,
                     label_flag_body<&ChartDataLabelsEdit::show_legend_key>)
VORPANE_CHART_METHOD(kLabelPosition, "set_chart_data_labels_position", "chart_part, position",
                     "Queue the data-label position.", kLabelPositionParams,
                     text_body<queue_chart_data_labels_position_edit>)
VORPANE_CHART_METHOD(kNumberFormat, "set_chart_data_labels_number_format", "chart_part, number_format",
                     "Queue the data-label number format.", kNumberFormatParams,
                     text_body<queue_chart_data_labels_number_format_edit>)
VORPANE_CHART_METHOD(kSeparator, "set_chart_data_labels_separator", "chart_part, separator",
                     "Queue the data-label separator.", kSeparatorParams,
                     text_body<queue_chart_data_labels_separator_edit>)

#undef VORPANE_CHART_METHOD

const std::array kChartEditDefs = {
    vm_method_def<kSetChartStyle>(),        vm_method_def<kSetChartTitle>(),          vm_method_def<kSetAxisTitle>(),
    vm_method_def<kSetLegendPosition>(), vm_method_def<kSetLegendOverlay>(), vm_method_def<kSetSeriesFormulas>(),
    vm_method_def<kSetSeriesNameFormula>(), vm_method_def<kSetSeriesCache>(), vm_method_def<kSetMarkerSymbol>(),
    vm_method_def<kSetMarkerSize>(),   vm_method_def<kSetSmooth>(),         vm_method_def<kSetInvert>(),
    vm_method_def<kSetDeleted>(),      vm_method_def<kSetFillColor>(),      vm_method_def<kSetSeriesLineColor>(),
    vm_method_def<kShowValue>(),       vm_method_def<kShowCategory>(),      vm_method_def<kShowSeriesName>(),
    vm_method_def<kShowPercent>(),     vm_method_def<kShowLeaderLines>(),   vm_method_def<kShowBubbleSize>(),
    vm_method_def<kShowLegendKey>(),   vm_method_def<kLabelPosition>(),     vm_method_def<kNumberFormat>(),
    vm_method_def<kSeparator>(),
};

}  // namespace

// The span views an array with static storage, so it stays valid after the call. The array has no
// null entry at its end, which CPython's own method tables need; a caller must go by the span's
// size or add the terminator itself.
std::span<const PyMethodDef> vm_chart_edit_method_defs() { return kChartEditDefs; }

}  // namespace vorpane::py
