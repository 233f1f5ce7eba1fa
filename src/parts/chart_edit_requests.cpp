/*
 * Checks requests to change a chart and records them in the `part_edits` of the VM state; no chart
 * XML is read or written here. Each queue function runs check_chart first, then checks its own
 * arguments, and touches the queue only when all checks have passed, so a refused request leaves
 * no trace. Entries are keyed by part path, and by index as well for series and axes. Most series
 * requests share one record per series and the data-label requests one per part, each setting its
 * own fields, so order matters only between requests for the same field, where the later one wins.
 */
#include "parts/part_edit_requests.h"

#include "types/unicode.h"
#include "vm/vm_state.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace vorpane {
namespace {

constexpr char kMsgChartPath[] = "chart_part must be an xl/charts/*.xml path";
constexpr char kMsgStyleLoaded[] = "chart style edits require a loaded XLSX/XLSM workbook";
constexpr char kMsgTitleLoaded[] = "chart title edits require a loaded XLSX/XLSM workbook";
constexpr char kMsgAxisTitleLoaded[] = "chart axis title edits require a loaded XLSX/XLSM workbook";
constexpr char kMsgLegendPositionLoaded[] = "chart legend position edits require a loaded XLSX/XLSM workbook";
constexpr char kMsgLegendOverlayLoaded[] = "chart legend overlay edits require a loaded XLSX/XLSM workbook";
constexpr char kMsgSeriesLoaded[] = "chart series edits require a loaded XLSX/XLSM workbook";
constexpr char kMsgCacheLoaded[] = "chart series cache edits require a loaded XLSX/XLSM workbook";
constexpr char kMsgMarkerLoaded[] = "chart series marker edits require a loaded XLSX/XLSM workbook";
constexpr char kMsgDataLabelLoaded[] = "chart data-label edits require a loaded XLSX/XLSM workbook";
// The limits here and below are plain text, while the checks take theirs from kPartEditTextLimit
// or from numbers in the functions. A limit changed in one place must be changed in the other too.
constexpr char kMsgStyleRange[] = "chart style must be in the range 1..=48";
constexpr char kMsgTitleLength[] = "chart title must be at most 16384 bytes";
constexpr char kMsgTitleControl[] = "chart title contains a control character";
constexpr char kMsgAxisTitle[] = "chart axis title must be at most 16KiB and contain no control characters";
constexpr char kMsgLegendPosition[] = "chart legend position must be one of b, tr, r, l, t";
constexpr char kMsgNoFormula[] = "at least one chart series formula is required";
constexpr char kMsgNameFormulaLength[] = "chart series name formula must be 1..=16384 bytes";
constexpr char kMsgNameFormulaControl[] = "chart series name formula contains a control character";
constexpr char kMsgNoCache[] = "at least one chart series cache is required";
constexpr char kMsgValuePointNumber[] = "chart value cache points must be finite numbers";
constexpr char kMsgMarkerSymbol[] = "chart marker symbol is not a supported DrawingML value";
constexpr char kMsgMarkerSize[] = "chart marker size must be in the range 2..=72";
constexpr char kMsgFillColor[] = "chart series fill color must be a 6-digit RGB hex string";
constexpr char kMsgSeriesLineColor[] = "chart series line color must be a 6-digit RGB hex string";
constexpr char kMsgDataLabelPosition[] =
    "chart data-label position must be one of bestFit, b, ctr, inBase, inEnd, l, outEnd, r, t";
constexpr char kMsgNumberFormat[] = "chart data-label number format must be 1..=4096 bytes without control characters";
constexpr char kMsgSeparator[] = "chart data-label separator must be 1..=1024 bytes without control characters";

// The array size has to match the number of entries: a size that is too large would leave empty
// views at the end, and one_of would then accept an empty text.
constexpr std::array<std::string_view, 5> kLegendPositions = {"b", "tr", "r", "l", "t"};
constexpr std::array<std::string_view, 11> kMarkerSymbols = {"x",      "dot",    "dash",    "none",
                                                             "plus",   "star",   "circle",  "square",
                                                             "diamond", "picture", "triangle"};

// Compares whole byte strings, case included: "tr" is found among the legend positions, "TR" and "
// tr" are not. Trimming, where wanted, is done by the caller.
template <size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view text) {
  for (std::string_view item : list) {
    if (item == text) return true;
  }
  return false;
}

// Steps (1) and (2) shared by every chart operation.
Result<void> check_chart(const VmState& state, std::string_view part, const char* loaded_message) {
  // The package is checked before the path, so with no source package the caller gets the message
  // of its own operation even when the path is wrong too.
  if (!has_source_package(state)) return fail(loaded_message);
  // This runs before the exception for queued charts, so a "chart-new-" path must still have the
  // form of a chart part path.
  if (!is_chart_part_path(part)) return fail(kMsgChartPath);
  // A chart queued by add_chart is written by the same save; only parts of the source are checked.
  if (part.starts_with("xl/charts/chart-new-")) return {};
  return check_source_has_part(state, part);
}

// Both bounds are inclusive and count bytes, not characters: a letter that takes two bytes in
// UTF-8 counts as two. With `min` 0 an empty text passes.
bool bounded_clean(std::string_view text, size_t min, size_t max) {
  return text.size() >= min && text.size() <= max && !has_control_character(text);
}

// The lookup creates the part's entry and the series record when they are absent, so call this
// only after every check has passed; otherwise a refused request would leave an empty edit in the
// queue. Callers use the reference at once and do not keep it.
ChartSeriesEdit& series_of(VmState& state, std::string_view part, uint64_t index) {
  return state.part_edits.chart_series[std::string(part)][index];
}
// Creates the record on first use, like series_of, and so is also called last. There is one record
// per part, with no series index.
ChartDataLabelsEdit& labels_of(VmState& state, std::string_view part) {
  return state.part_edits.chart_data_labels[std::string(part)];
}

// `kind` only goes into the messages. kPartEditTextLimit serves twice: as the largest number of
// points and as the largest size in bytes of each point. An empty list passes, and the first bad
// point ends the check.
Result<void> check_cache(const std::vector<std::string>& points, std::string_view kind, bool numbers) {
  if (points.size() > kPartEditTextLimit) return fail(fmt::format("chart {} cache has too many points", kind));
  for (const std::string& point : points) {
    if (!bounded_clean(point, 0, kPartEditTextLimit)) return fail(fmt::format("chart {} cache contains an invalid point", kind));
    // An empty point is accepted among categories but refused among values, because
    // is_finite_decimal needs at least one digit.
    if (numbers && !is_finite_decimal(point)) return fail(kMsgValuePointNumber);
  }
  return {};
}

// "#" then six hex digits, upper-cased; nothing when the form does not hold.
std::optional<std::string> six_digit_color(std::string_view color) {
  // The "#" is optional and only one is removed: "#1f77b4" and "1f77b4" both become "1F77B4",
  // while "##1f77b" still has six bytes left but fails on its second "#".
  if (color.starts_with('#')) color.remove_prefix(1);
  if (color.size() != 6) return std::nullopt;
  std::string out;
  for (char c : color) {
    // The cast is needed because std::isxdigit is undefined for negative values other than EOF,
    // and a non-ASCII byte is negative where char is signed.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    out.push_back(c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

// `member` picks the map of the queue that receives the colour, so fill and line colours share the
// same checks. These colours live in maps of their own, not in the ChartSeriesEdit record, and are
// stored without "#".
Result<void> queue_series_color(VmState& state, std::string_view part, uint64_t index, std::string_view color,
                                IndexedPartMap<std::string> PartEditQueue::*member, const char* message) {
  if (auto checked = check_chart(state, part, kMsgSeriesLoaded); !checked) return checked;
  std::optional<std::string> digits = six_digit_color(color);
  if (!digits) return fail(message);
  (state.part_edits.*member)[std::string(part)][index] = std::move(*digits);
  return {};
}

// Moves `i` past the digits and tells whether there was at least one. With none, `i` stays where
// it was, so the caller can go on reading at the same place.
bool digits_run(std::string_view text, size_t& i) {
  const size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return i > start;
}

}  // namespace

// Reads the text by hand as sign, digits with an optional point, and exponent, because strtod
// alone would also take leading white space, hexadecimal, "inf" and "nan". Accepted are "5.", ".5"
// and "-1e+3"; refused are "", ".", "1e" and " 1".
bool is_finite_decimal(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const bool before = digits_run(text, i);
  bool after = false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    after = digits_run(text, i);
  }
  if (!before && !after) return false;
  // Once the "e" is there, digits must follow it: "2e+" is refused rather than read as 2.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits_run(text, i)) return false;
  }
  // The whole text must be used up: "1.2.3" stops at its second point, at position 3 of 5, and is
  // refused.
  if (i != text.size()) return false;
  // Too large for a double reads as infinite and is refused; too small reads as zero and passes.
  const std::string owned(text);
  // strtod reads up to a zero byte, which a string_view does not promise, hence the copy.
  return std::isfinite(std::strtod(owned.c_str(), nullptr));
}

// A second request for the same part replaces the number queued before.
Result<void> queue_chart_style_edit(VmState& state, std::string_view part, uint32_t style) {
  if (auto checked = check_chart(state, part, kMsgStyleLoaded); !checked) return checked;
  if (style < 1 || style > 48) return fail(kMsgStyleRange);
  state.part_edits.chart_styles[std::string(part)] = style;
  return {};
}

// An empty title is accepted. Length is tested before content, so a title that breaks both rules
// is reported as too long.
Result<void> queue_chart_title_edit(VmState& state, std::string_view part, std::string_view text) {
  if (auto checked = check_chart(state, part, kMsgTitleLoaded); !checked) return checked;
  if (text.size() > kPartEditTextLimit) return fail(kMsgTitleLength);
  if (has_control_character(text)) return fail(kMsgTitleControl);
  state.part_edits.chart_titles[std::string(part)] = std::string(text);
  return {};
}

// Length and control characters share one message here, unlike the chart title. The axis index is
// stored as given and is not compared with the chart's axes at this point.
Result<void> queue_chart_axis_title_edit(VmState& state, std::string_view part, uint64_t axis_index,
                                         std::string_view text) {
  if (auto checked = check_chart(state, part, kMsgAxisTitleLoaded); !checked) return checked;
  if (!bounded_clean(text, 0, kPartEditTextLimit)) return fail(kMsgAxisTitle);
  state.part_edits.chart_axis_titles[std::string(part)][axis_index] = std::string(text);
  return {};
}

// The position is matched as given, without the trimming that data-label positions get, so " r" is
// refused.
Result<void> queue_chart_legend_position_edit(VmState& state, std::string_view part, std::string_view position) {
  if (auto checked = check_chart(state, part, kMsgLegendPositionLoaded); !checked) return checked;
  if (!one_of(kLegendPositions, position)) return fail(kMsgLegendPosition);
  state.part_edits.chart_legend_positions[std::string(part)] = std::string(position);
  return {};
}

// False is stored as an edit of its own, which differs from having no entry for the part.
Result<void> queue_chart_legend_overlay_edit(VmState& state, std::string_view part, bool overlay) {
  if (auto checked = check_chart(state, part, kMsgLegendOverlayLoaded); !checked) return checked;
  state.part_edits.chart_legend_overlays[std::string(part)] = overlay;
  return {};
}

// `flag` is a pointer to a member of ChartSeriesEdit, so one function serves all such flags and
// leaves the other fields of the series as they were.
Result<void> queue_chart_series_flag_edit(VmState& state, std::string_view part, uint64_t series_index,
                                          SeriesFlag flag, bool value) {
  if (auto checked = check_chart(state, part, kMsgSeriesLoaded); !checked) return checked;
  series_of(state, part, series_index).*flag = value;
  return {};
}

// Both formulas are checked before either is stored, so a bad values formula does not leave the
// categories half queued.
Result<void> queue_chart_series_formulas_edit(VmState& state, std::string_view part, uint64_t series_index,
                                              std::optional<std::string_view> categories,
                                              std::optional<std::string_view> values) {
  if (auto checked = check_chart(state, part, kMsgSeriesLoaded); !checked) return checked;
  if (!categories && !values) return fail(kMsgNoFormula);
  if (categories) {
    if (auto checked = check_chart_formula(*categories, "categories"); !checked) return checked;
  }
  if (values) {
    if (auto checked = check_chart_formula(*values, "values"); !checked) return checked;
  }
  // Both fields are written: a formula not given clears one queued earlier.
  ChartSeriesEdit& edit = series_of(state, part, series_index);
  // The views are copied into strings, so the queue does not depend on the caller's text staying
  // alive.
  edit.categories_formula = categories ? std::optional<std::string>(*categories) : std::nullopt;
  edit.values_formula = values ? std::optional<std::string>(*values) : std::nullopt;
  return {};
}

// Sets the name formula alone: categories and values formulas queued earlier for the series stay.
// An empty formula is refused with the length message.
Result<void> queue_chart_series_name_formula_edit(VmState& state, std::string_view part, uint64_t series_index,
                                                  std::string_view name_formula) {
  if (auto checked = check_chart(state, part, kMsgSeriesLoaded); !checked) return checked;
  if (name_formula.empty() || name_formula.size() > kPartEditTextLimit) return fail(kMsgNameFormulaLength);
  if (has_control_character(name_formula)) return fail(kMsgNameFormulaControl);
  series_of(state, part, series_index).name_formula = std::string(name_formula);
  return {};
}

// A list that is given but empty counts as given: it passes the check for "at least one" and is
// queued as a cache without points. Values must be decimal numbers, categories may be any text
// within the limits.
Result<void> queue_chart_series_cache_edit(VmState& state, std::string_view part, uint64_t series_index,
                                           const std::optional<std::vector<std::string>>& categories,
                                           const std::optional<std::vector<std::string>>& values) {
  if (auto checked = check_chart(state, part, kMsgCacheLoaded); !checked) return checked;
  if (!categories && !values) return fail(kMsgNoCache);
  if (categories) {
    if (auto checked = check_cache(*categories, "category", false); !checked) return checked;
  }
  if (values) {
    if (auto checked = check_cache(*values, "value", true); !checked) return checked;
  }
  ChartSeriesEdit& edit = series_of(state, part, series_index);
  // Both fields are assigned, so a list left out of this request clears the one queued earlier for
  // the same series.
  edit.cached_categories = categories;
  edit.cached_values = values;
  return {};
}

// Symbol and size are separate fields of the series record, so either can be queued without the
// other.
Result<void> queue_chart_series_marker_symbol_edit(VmState& state, std::string_view part, uint64_t series_index,
                                                   std::string_view symbol) {
  if (auto checked = check_chart(state, part, kMsgMarkerLoaded); !checked) return checked;
  if (!one_of(kMarkerSymbols, symbol)) return fail(kMsgMarkerSymbol);
  series_of(state, part, series_index).marker_symbol = std::string(symbol);
  return {};
}

Result<void> queue_chart_series_marker_size_edit(VmState& state, std::string_view part, uint64_t series_index,
                                                 uint32_t size) {
  if (auto checked = check_chart(state, part, kMsgMarkerLoaded); !checked) return checked;
  // Both ends are allowed: 2 and 72 pass, 1 and 73 do not.
  if (size < 2 || size > 72) return fail(kMsgMarkerSize);
  series_of(state, part, series_index).marker_size = size;
  return {};
}

Result<void> queue_chart_series_fill_color_edit(VmState& state, std::string_view part, uint64_t series_index,
                                                std::string_view color) {
  return queue_series_color(state, part, series_index, color, &PartEditQueue::chart_series_fill_colors,
                            kMsgFillColor);
}

Result<void> queue_chart_series_line_color_edit(VmState& state, std::string_view part, uint64_t series_index,
                                                std::string_view color) {
  return queue_series_color(state, part, series_index, color, &PartEditQueue::chart_series_line_colors,
                            kMsgSeriesLineColor);
}

// `flag` selects a member of the part's data-label record; the other label settings queued before
// are kept.
Result<void> queue_chart_data_labels_flag_edit(VmState& state, std::string_view part, DataLabelFlag flag,
                                               bool value) {
  if (auto checked = check_chart(state, part, kMsgDataLabelLoaded); !checked) return checked;
  labels_of(state, part).*flag = value;
  return {};
}

// The trimmed text is what is matched and stored, so " ctr " is queued as "ctr".
Result<void> queue_chart_data_labels_position_edit(VmState& state, std::string_view part, std::string_view position) {
  if (auto checked = check_chart(state, part, kMsgDataLabelLoaded); !checked) return checked;
  const std::string_view trimmed = trim_unicode_whitespace(position);
  if (!one_of(kDataLabelPositions, trimmed)) return fail(kMsgDataLabelPosition);
  labels_of(state, part).position = std::string(trimmed);
  return {};
}

Result<void> queue_chart_data_labels_number_format_edit(VmState& state, std::string_view part,
                                                        std::string_view number_format) {
  if (auto checked = check_chart(state, part, kMsgDataLabelLoaded); !checked) return checked;
  const std::string_view trimmed = trim_unicode_whitespace(number_format);
  // The bounds apply after trimming, so a format made only of white space has length 0 and is
  // refused.
  if (!bounded_clean(trimmed, 1, 4096)) return fail(kMsgNumberFormat);
  labels_of(state, part).number_format = std::string(trimmed);
  return {};
}

// The separator is not trimmed, since white space can be part of it: ", " is stored with its
// space, and a single space is a valid separator.
Result<void> queue_chart_data_labels_separator_edit(VmState& state, std::string_view part,
                                                    std::string_view separator) {
  if (auto checked = check_chart(state, part, kMsgDataLabelLoaded); !checked) return checked;
  if (!bounded_clean(separator, 1, 1024)) return fail(kMsgSeparator);
  labels_of(state, part).separator = std::string(separator);
  return {};
}

}  // namespace vorpane
