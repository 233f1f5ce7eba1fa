/*
 * Lets Python queue edits of drawing shapes and pivot caches, and queue new charts and further
 * series for them. Bodies read their arguments by index, in the order of the matching MethodParam
 * array, and pass them to one queue_* request on the Vm's state; a failed request is raised as
 * ValueError. Where a shape edit takes just an index and a text, the shared index_text_body is
 * used instead of a body written here. The edits give None on success, while add_chart gives the
 * path of the new part, which add_chart_series then takes as its first argument. The methods
 * borrow the Vm exclusively and run through queued_all_or_nothing.
 */
#include "python/vm_drawing_pivot_methods.h"

#include "parts/part_edit_requests.h"
#include "python/part_edit_rollback.h"
#include "python/py_build.h"
#include "python/vm_errors.h"
#include "python/vm_frame.h"
#include "vm/vm_state.h"

#include <array>
#include <optional>
#include <string>

namespace vorpane::py {
namespace {

// Puts the numbers into the edit in the order from_row, from_col, to_row, to_col, and passes them
// on 1-based as the caller gave them. All four have the same type, so a swapped pair would compile
// and move the shape to the wrong cells.
PyObject* anchor_body(VmFields& vm, const MethodArgs& a) {
  const DrawingAnchorEdit cells{a.u32(2), a.u32(3), a.u32(4), a.u32(5)};
  return none_or_value_error(queue_drawing_anchor_edit(vm.state, a.text(0), a.u64(1), cells));
}
// Argument 1 is the anchor and argument 2 the text run within that shape. Both are 64-bit indices,
// so the compiler would not notice if they changed places.
PyObject* text_run_body(VmFields& vm, const MethodArgs& a) {
  return none_or_value_error(queue_drawing_shape_text_run_edit(vm.state, a.text(0), a.u64(1), a.u64(2), a.text(3)));
}
// The flag is passed as given, so False queues an edit that shows the shape; it does not withdraw
// an earlier one.
PyObject* hidden_body(VmFields& vm, const MethodArgs& a) {
  return none_or_value_error(queue_drawing_shape_hidden_edit(vm.state, a.text(0), a.u64(1), a.flag(2)));
}
// The parameter is signed so that a negative angle gets through argument conversion and is refused
// by the request like any other angle out of range. For example, -90 becomes 4294967206, far above
// 359.
PyObject* rotation_body(VmFields& vm, const MethodArgs& a) {
  // Read as unsigned: a negative angle becomes a large one and fails the range test.
  return none_or_value_error(
      queue_drawing_shape_rotation_edit(vm.state, a.text(0), a.u64(1), static_cast<uint32_t>(a.i32(2))));
}
// Gives three states: None becomes nullopt, while True and False become engaged values. Code that
// uses the result must not mistake an engaged false for an absent flag.
std::optional<bool> opt_flag(const MethodArgs& a, size_t i) {
  if (!a.given(i)) return std::nullopt;
  return a.flag(i);
}
// With (part, 0, None, False) the horizontal flip is left alone and the vertical one is switched
// off. None for both is not stopped here; the request receives two empty optionals.
PyObject* flip_body(VmFields& vm, const MethodArgs& a) {
  const DrawingShapeFlipEdit flip{opt_flag(a, 2), opt_flag(a, 3)};
  return none_or_value_error(queue_drawing_shape_flip_edit(vm.state, a.text(0), a.u64(1), flip));
}
// The width is handed over in points as a number with a possible fraction, without conversion or
// range test here.
PyObject* line_width_body(VmFields& vm, const MethodArgs& a) {
  return none_or_value_error(queue_drawing_shape_line_width_edit(vm.state, a.text(0), a.u64(1), a.number(2)));
}
// Sheet and reference are independent optional texts, so either can be None while the other is
// set.
PyObject* pivot_source_body(VmFields& vm, const MethodArgs& a) {
  return none_or_value_error(queue_pivot_worksheet_source_edit(vm.state, a.text(0), a.opt_text(1), a.opt_text(2)));
}
PyObject* refresh_body(VmFields& vm, const MethodArgs& a) {
  return none_or_value_error(queue_pivot_cache_refresh_on_load_edit(vm.state, a.text(0), a.flag(1)));
}
// Argument 1 counts the fields of the cache, not anchors, although the shape of the arguments is
// that of the shape edits.
PyObject* caption_body(VmFields& vm, const MethodArgs& a) {
  return none_or_value_error(queue_pivot_cache_field_caption_edit(vm.state, a.text(0), a.u64(1), a.text(2)));
}
// Differs from the other bodies in returning a value: the caller needs the path of the queued
// chart to name it in later calls.
PyObject* add_chart_body(VmFields& vm, const MethodArgs& a) {
  // The values stand in the order of kAddChartParams, indices 0 to 8. Four texts and four numbers
  // lie next to others of their own type, so reordering the array without this list would compile
  // and mix up, say, categories and values.
  NewChartRequest request{a.text(0), a.text(1), a.text(2), a.text(3), a.opt_text(4),
                          a.u32(5),  a.u32(6),  a.u32(7),  a.u32(8)};
  // The result carries a string, so its failure is raised by hand here; the other bodies hand
  // their result straight to none_or_value_error.
  Result<std::string> path = queue_new_chart(vm.state, request);
  if (!path) return raise_failure(PyExc_ValueError, path.error());
  // Builds the str from the stored length and copies it, so path may be destroyed on return.
  return PyUnicode_FromStringAndSize(path->data(), static_cast<Py_ssize_t>(path->size()));
}
// Takes the chart part where add_chart takes the drawing part. The title may be None, in which
// case the request gets an empty optional.
PyObject* add_series_body(VmFields& vm, const MethodArgs& a) {
  return none_or_value_error(queue_new_chart_series(vm.state, a.text(0), a.text(1), a.text(2), a.opt_text(3)));
}

// First in the arrays for shape edits, where the bodies read it as argument 0.
constexpr MethodParam kPart{"drawing_part", ArgKind::Text};
// Second in those arrays; the bodies read it with a.u64(1).
constexpr MethodParam kAnchor{"anchor_index", ArgKind::U64};
// Takes the place of kPart for the three pivot methods, whose part path is that of a cache and not
// of a drawing.
constexpr MethodParam kCachePart{"cache_part", ArgKind::Text};

// The order of the four cells is fixed by anchor_body, which reads indices 2 to 5.
constexpr MethodParam kAnchorParams[] = {kPart,
                                         kAnchor,
                                         {"from_row", ArgKind::U32},
                                         {"from_col", ArgKind::U32},
                                         {"to_row", ArgKind::U32},
                                         {"to_col", ArgKind::U32}};
// This array and the next three have one shape and differ in the keyword of the text, so
// index_text_body serves all four with a different request each.
constexpr MethodParam kNameParams[] = {kPart, kAnchor, {"name", ArgKind::Text}};
constexpr MethodParam kDescriptionParams[] = {kPart, kAnchor, {"description", ArgKind::Text}};
constexpr MethodParam kTitleParams[] = {kPart, kAnchor, {"title", ArgKind::Text}};
constexpr MethodParam kTextParams[] = {kPart, kAnchor, {"text", ArgKind::Text}};
// The only shape edit with a second index; it pushes the text to position 3.
constexpr MethodParam kTextRunParams[] = {kPart, kAnchor, {"run_index", ArgKind::U64}, {"text", ArgKind::Text}};
constexpr MethodParam kHiddenParams[] = {kPart, kAnchor, {"hidden", ArgKind::Flag}};
// Declared I32 although the angle is not negative in the end; with U32 the cast in rotation_body
// would have nothing to do.
constexpr MethodParam kRotationParams[] = {kPart, kAnchor, {"degrees", ArgKind::I32}};
// None is allowed for either flip, but both must be written out: required() gives no default, and
// the trailing true only widens what is accepted.
constexpr MethodParam kFlipParams[] = {kPart, kAnchor,
                                       {"flip_horizontal", ArgKind::Flag, ArgDefault::required(), true},
                                       {"flip_vertical", ArgKind::Flag, ArgDefault::required(), true}};
// Shared by the fill and the line colour method, so a change affects both.
constexpr MethodParam kColorParams[] = {kPart, kAnchor, {"color", ArgKind::Text}};
constexpr MethodParam kWidthParams[] = {kPart, kAnchor, {"width_points", ArgKind::Number}};
constexpr MethodParam kDashParams[] = {kPart, kAnchor, {"dash", ArgKind::Text}};
constexpr MethodParam kGeometryParams[] = {kPart, kAnchor, {"preset", ArgKind::Text}};
// Follows the same rule as the flips: None leaves a field out, yet the argument itself cannot be
// omitted.
constexpr MethodParam kSourceParams[] = {kCachePart,
                                         {"sheet", ArgKind::Text, ArgDefault::required(), true},
                                         {"reference", ArgKind::Text, ArgDefault::required(), true}};
constexpr MethodParam kRefreshParams[] = {kCachePart, {"enabled", ArgKind::Flag}};
constexpr MethodParam kCaptionParams[] = {kCachePart, {"field_index", ArgKind::U64}, {"caption", ArgKind::Text}};
// The defaults from title onwards are repeated in the signature text of add_chart, and the two
// must agree, because the text sets nothing itself. A call with only the four leading texts has no
// title and spans row 1, column 1 to row 15, column 8.
constexpr MethodParam kAddChartParams[] = {{"drawing_part", ArgKind::Text},
                                           {"chart_type", ArgKind::Text},
                                           {"categories", ArgKind::Text},
                                           {"values", ArgKind::Text},
                                           {"title", ArgKind::Text, ArgDefault::none()},
                                           {"from_row", ArgKind::U32, ArgDefault::of(int64_t{1})},
                                           {"from_col", ArgKind::U32, ArgDefault::of(int64_t{1})},
                                           {"to_row", ArgKind::U32, ArgDefault::of(int64_t{15})},
                                           {"to_col", ArgKind::U32, ArgDefault::of(int64_t{8})}};
// Unlike in add_chart, the title has no default here: a series without a title needs an explicit
// None.
constexpr MethodParam kAddSeriesParams[] = {{"chart_part", ArgKind::Text},
                                            {"categories", ArgKind::Text},
                                            {"values", ArgKind::Text},
                                            {"title", ArgKind::Text, ArgDefault::required(), true}};

// Builds a VmMethod from literals and fixes the exclusive borrow, as each of these methods changes
// what is queued on the Vm. The commas of a parameter list are harmless inside the quoted
// signature, but a bare comma in the body argument would count as a further macro argument.
#define VORPANE_PART_METHOD(var, name, signature, doc, params, body) \
  constexpr VmMethod var{name, name "($self, " signature ")\n--\n\n" doc, Borrow::Exclusive, params, \
                         queued_all_or_nothing<body>};

// Each keyword in a signature text has to equal the name in its MethodParam array, in the same
// order; the compiler checks neither. A new method also needs its line in kDrawingPivotDefs.
VORPANE_PART_METHOD(kSetAnchor, "set_drawing_anchor", "drawing_part, anchor_index, from_row, from_col, to_row, to_col",
                    "Queue new 1-based cells of a two-cell drawing anchor.", kAnchorParams, anchor_body)
VORPANE_PART_METHOD(kSetName, "set_drawing_shape_name", "drawing_part, anchor_index, name",
                    "Queue a drawing shape's name.", kNameParams, index_text_body<queue_drawing_shape_name_edit>)
VORPANE_PART_METHOD(kSetDescription, "set_drawing_shape_description", "drawing_part, anchor_index, description",
                    "Queue a drawing shape's description.", kDescriptionParams,
                    index_text_body<queue_drawing_shape_description_edit>)
VORPANE_PART_METHOD(kSetTitle, "set_drawing_shape_title", "drawing_part, anchor_index, title",
                    "Queue a drawing shape's title.", kTitleParams, index_text_body<queue_drawing_shape_title_edit>)
VORPANE_PART_METHOD(kSetText, "set_drawing_shape_text", "drawing_part, anchor_index, text",
                    "Queue the text of a drawing shape's first text run.", kTextParams,
                    index_text_body<queue_drawing_shape_text_edit>)
VORPANE_PART_METHOD(kSetTextRun, "set_drawing_shape_text_run", "drawing_part, anchor_index, run_index, text",
                    "Queue the text of one text run of a drawing shape.", kTextRunParams, text_run_body)
VORPANE_PART_METHOD(kSetHidden, "set_drawing_shape_hidden", "drawing_part, anchor_index, hidden",
                    "Queue whether a drawing shape is hidden.", kHiddenParams, hidden_body)
VORPANE_PART_METHOD(kSetRotation, "set_drawing_shape_rotation", "drawing_part, anchor_index, degrees",
                    "Queue a drawing shape's rotation in whole degrees (0..=359).", kRotationParams, rotation_body)
VORPANE_PART_METHOD(kSetFlip, "set_drawing_shape_flip", "drawing_part, anchor_index, flip_horizontal, flip_vertical",
                    "Queue a drawing shape's flips; None leaves that flip as it is.", kFlipParams, flip_body)
VORPANE_PART_METHOD(kSetFill, "set_drawing_shape_fill", "drawing_part, anchor_index, color",
                    "Queue a drawing shape's fill colour, RGB or ARGB hex.", kColorParams,
                    index_text_body<queue_drawing_shape_fill_edit>)
VORPANE_PART_METHOD(kSetLineColor, "set_drawing_shape_line_color", "drawing_part, anchor_index, color",
                    "Queue a drawing shape's line colour, RGB or ARGB hex.", kColorParams,
                    index_text_body<queue_drawing_shape_line_color_edit>)
VORPANE_PART_METHOD(kSetLineWidth, "set_drawing_shape_line_width", "drawing_part, anchor_index, width_points",
                    "Queue a drawing shape's line width in points (0..=1584).", kWidthParams, line_width_body)
VORPANE_PART_METHOD(kSetLineDash, "set_drawing_shape_line_dash", "drawing_part, anchor_index, dash",
                    "Queue a drawing shape's preset line dash.", kDashParams,
                    index_text_body<queue_drawing_shape_line_dash_edit>)
VORPANE_PART_METHOD(kSetGeometry, "set_drawing_shape_geometry", "drawing_part, anchor_index, preset",
                    "Queue a drawing shape's preset geometry.", kGeometryParams,
                    index_text_body<queue_drawing_shape_geometry_edit>)
VORPANE_PART_METHOD(kSetPivotSource, "set_pivot_worksheet_source", "cache_part, sheet, reference",
                    "Queue the worksheet source of a pivot cache; None leaves a field out.", kSourceParams,
                    pivot_source_body)
VORPANE_PART_METHOD(kSetRefresh, "set_pivot_cache_refresh_on_load", "cache_part, enabled",
                    "Queue a pivot cache's refresh-on-load flag.", kRefreshParams, refresh_body)
VORPANE_PART_METHOD(kSetCaption, "set_pivot_cache_field_caption", "cache_part, field_index, caption",
                    "Queue the caption of one pivot cache field.", kCaptionParams, caption_body)
VORPANE_PART_METHOD(kAddChart, "add_chart",
                    "drawing_part, chart_type, categories, values, title=None, from_row=1, from_col=1, to_row=15, "
                    "to_col=8",
                    "Queue a new line, bar, area or pie chart in a drawing part; returns its part path.",
                    kAddChartParams, add_chart_body)
VORPANE_PART_METHOD(kAddSeries, "add_chart_series", "chart_part, categories, values, title",
                    "Queue a further series of a chart queued by add_chart.", kAddSeriesParams, add_series_body)

#undef VORPANE_PART_METHOD

const std::array kDrawingPivotDefs = {
    vm_method_def<kSetAnchor>(),    vm_method_def<kSetName>(),      vm_method_def<kSetDescription>(),
    vm_method_def<kSetTitle>(),     vm_method_def<kSetText>(),      vm_method_def<kSetTextRun>(),
    vm_method_def<kSetHidden>(),    vm_method_def<kSetRotation>(),  vm_method_def<kSetFlip>(),
    vm_method_def<kSetFill>(),      vm_method_def<kSetLineColor>(), vm_method_def<kSetLineWidth>(),
    vm_method_def<kSetLineDash>(),  vm_method_def<kSetGeometry>(),  vm_method_def<kSetPivotSource>(),
    vm_method_def<kSetRefresh>(),   vm_method_def<kSetCaption>(),   vm_method_def<kAddChart>(),
    vm_method_def<kAddSeries>(),
};

}  // namespace

// Gives a view and not a copy; the array behind it lives as long as the program and carries no
// null terminator.
std::span<const PyMethodDef> vm_drawing_pivot_method_defs() { return kDrawingPivotDefs; }

}  // namespace vorpane::py
