/*
 * Builds the complete XML text of a new chart part by appending to one string: the header, an
 * optional title, the plot area and the closing tags. A table row chosen by the chart type
 * supplies the fragments put into each series and the template that wraps them. The series are
 * written first, into a string of their own, because the template takes their whole text as one
 * argument. Axis ids are derived from the part's position and must agree between the template and
 * the axes written after it.
 */
#include "parts/chart/new_chart_part.h"

#include "parts/chart/chart_series_caches.h"
#include "reader/xml/xml_part_text.h"
#include "types/text_quote.h"

#include <fmt/format.h>

namespace vorpane {
namespace {

constexpr char kSolidLine[] = "<c:spPr><a:ln><a:prstDash val=\"solid\"/></a:ln></c:spPr>";

// What each chart type writes: its series properties and marker, and its chart-type element, whose
// placeholders take the series and, unless the type has no axes, the two axis ids.
struct NewChartType {
  std::string_view name;
  // Written straight after the series' <c:tx>, so its elements must be those the schema orders
  // there, such as <c:spPr> before <c:invertIfNegative>.
  std::string_view properties;
  std::string_view marker;
  // A format string checked only at run time: three placeholders when `axes` is true, one
  // otherwise. A placeholder without an argument makes fmt throw, and a literal brace has to be
  // doubled.
  std::string_view element;
  bool axes;
};

constexpr NewChartType kLineChart = {
    "line", kSolidLine, "<c:marker><c:symbol val=\"none\"/></c:marker>",
    "<c:lineChart><c:grouping val=\"standard\"/><c:varyColors val=\"0\"/>{}<c:axId val=\"{}\"/>"
    "<c:axId val=\"{}\"/></c:lineChart>",
    true};

constexpr NewChartType kChartTypes[] = {
    kLineChart,
    {"bar",
     "<c:spPr><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill><a:ln><a:noFill/></a:ln><a:effectLst/>"
     "</c:spPr><c:invertIfNegative val=\"0\"/>",
     "",
     "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:varyColors val=\"0\"/>{}"
     "<c:gapWidth val=\"150\"/><c:overlap val=\"0\"/><c:axId val=\"{}\"/><c:axId val=\"{}\"/></c:barChart>",
     true},
    {"area", kSolidLine, "",
     "<c:areaChart><c:grouping val=\"standard\"/>{}<c:axId val=\"{}\"/><c:axId val=\"{}\"/></c:areaChart>", true},
    {"pie", kSolidLine, "", "<c:pieChart>{}</c:pieChart>", false},
};

// Any other type text (the queue admits none) is written as a line chart.
const NewChartType& chart_type_of(std::string_view name) {
  for (const NewChartType& type : kChartTypes) {
    if (type.name == name) return type;
  }
  return kLineChart;
}

// The category axis crosses the value axis and back.
constexpr char kAxes[] =
    "<c:catAx><c:axId val=\"{}\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
    "<c:axPos val=\"b\"/><c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"{}\"/><c:crosses val=\"autoZero\"/>"
    "</c:catAx><c:valAx><c:axId val=\"{}\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
    "<c:delete val=\"0\"/><c:axPos val=\"l\"/><c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"{}\"/>"
    "<c:crosses val=\"autoZero\"/></c:valAx>";

// Leaves <c:chartSpace> and <c:chart> open; the last append of write_new_chart_part closes them.
constexpr char kPartStart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><c:chart>";

}  // namespace

// Appends one series with its children in schema order. `properties` and `marker` go in unescaped,
// so they must already be well-formed XML.
void write_new_chart_series(std::string& out, std::string_view properties, std::string_view marker, uint64_t index,
                            std::string_view categories_formula, std::string_view values_formula,
                            const std::optional<std::string>& name, const std::vector<Value>& categories,
                            const std::vector<Value>& values) {
  // Only an absent name gets the default; an empty one stays empty. The name is literal text
  // without a <c:f>, so patch_chart_series_formula refuses a name formula for such a series.
  fmt::format_to(std::back_inserter(out), "<c:ser><c:idx val=\"{0}\"/><c:order val=\"{0}\"/><c:tx><c:v>{1}</c:v></c:tx>",
                 index, name ? cell_text_xml(*name) : std::string("Series 1"));
  out += properties;
  out += marker;
  out += "<c:cat>";
  // Categories always get a string cache, even when the cells hold numbers; the values below get a
  // number cache.
  out += write_chart_cache_reference(categories_formula, categories, categories.size(), false);
  out += "</c:cat><c:val>";
  out += write_chart_cache_reference(values_formula, values, values.size(), true);
  out += "</c:val></c:ser>";
}

std::string write_new_chart_part(const NewChart& chart, size_t position) {
  const NewChartType& type = chart_type_of(chart.chart_type);
  // The first series is never named, even when the chart has a title.
  std::string series;
  write_new_chart_series(series, type.properties, type.marker, 0, chart.categories_formula, chart.values_formula,
                         std::nullopt, chart.categories_cells, chart.values_cells);
  for (size_t k = 0; k < chart.extra_series.size(); ++k) {
    const NewChartSeries& extra = chart.extra_series[k];
    // Index 0 belongs to the chart's own series, so two extra series get 1 and 2.
    write_new_chart_series(series, type.properties, type.marker, k + 1, extra.categories_formula,
                           extra.values_formula, extra.title, extra.categories_cells, extra.values_cells);
  }
  // Two consecutive ids per position, so different positions never share one: position 0 gives
  // 10000 and 10001, position 3 gives 10006 and 10007.
  const uint64_t category_axis = 10000 + 2 * static_cast<uint64_t>(position);
  const uint64_t value_axis = category_axis + 1;

  std::string out = kPartStart;
  if (chart.title) {
    fmt::format_to(std::back_inserter(out),
                   "<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:t>{}</a:t></a:r></a:p>"
                   "</c:rich></c:tx></c:title>",
                   cell_text_xml(*chart.title));
  }
  out += "<c:plotArea><c:layout/>";
  if (type.axes) {
    // The series text is an argument, not part of the format string, so braces in a title or cell
    // are copied as they are.
    fmt::format_to(std::back_inserter(out), fmt::runtime(type.element), series, category_axis, value_axis);
    // Each axis takes its own id, then the one it crosses: at position 0 the category axis is
    // 10000 crossing 10001, and the value axis the reverse.
    fmt::format_to(std::back_inserter(out), kAxes, category_axis, value_axis, value_axis, category_axis);
  } else {
    fmt::format_to(std::back_inserter(out), fmt::runtime(type.element), series);
  }
  out += "</c:plotArea><c:plotVisOnly val=\"1\"/><c:dispBlanksAs val=\"gap\"/></c:chart></c:chartSpace>";
  return out;
}

}  // namespace vorpane
