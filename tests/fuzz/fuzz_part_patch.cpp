// libFuzzer target: the patch chains of chart, drawing and pivot-cache parts on any part text.
//
// The input opens with up to eight edit lines, each "@", a kind byte, an index byte and a parameter
// up to the end of the line; the rest is the part text. The edits are queued for a chart, a drawing
// and a pivot-cache part name alike (values shaped as the queue operations would have checked them),
// and the text goes through each of the three chains as the save runs them (patch_part_elements).
//
// What must hold:
//   - a chain refuses a part that is not well-formed, and never fails without a message;
//   - when the part is well-formed and the chain succeeds, the patched part is well-formed too;
//   - hiding the part's comments, CDATA sections and processing instructions and putting them back
//     gives the part byte for byte.
#include "parts/part_edit_requests.h"
#include "types/ascii.h"
#include "writer/chart_patch_chain.h"
#include "writer/drawing_patch_chain.h"
#include "writer/output_validation.h"
#include "writer/part_markup_mask.h"
#include "writer/pivot_patch_chain.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vorpane;

constexpr std::string_view kChart = "xl/charts/chart1.xml";
constexpr std::string_view kDrawing = "xl/drawings/drawing1.xml";
constexpr std::string_view kDrawingRels = "xl/drawings/_rels/drawing1.xml.rels";
constexpr std::string_view kCache = "xl/pivotCache/pivotCacheDefinition1.xml";

constexpr std::array<std::string_view, 5> kLegendPositions = {"b", "tr", "r", "l", "t"};
constexpr std::array<std::string_view, 4> kMarkerSymbols = {"x", "dot", "none", "triangle"};
constexpr std::array<std::string_view, 4> kLabelPositions = {"bestFit", "ctr", "outEnd", "t"};
constexpr std::array<std::string_view, 3> kDashes = {"solid", "dash", "sysDot"};
constexpr std::array<std::string_view, 3> kGeometries = {"rect", "roundRect", "ellipse"};
constexpr std::array<std::string_view, 4> kChartTypes = {"line", "bar", "area", "pie"};

// A parameter as the queue operations let it through: printable ASCII (markup characters included,
// which the patchers escape), never empty.
std::string clean(std::string_view param) {
  std::string out;
  for (const char c : param) out += static_cast<char>(0x20 + static_cast<unsigned char>(c) % 95);
  return out.empty() ? std::string("x") : out;
}

std::string hex_digits(std::string_view param, size_t count) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < count; ++i) out += kHex[i < param.size() ? static_cast<unsigned char>(param[i]) % 16 : 0];
  return out;
}

template <size_t N>
std::string pick(const std::array<std::string_view, N>& list, unsigned index) {
  return std::string(list[index % N]);
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1) {
    out.push_back(text.substr(from, at - from));
  }
  out.push_back(text.substr(from));
  return out;
}

struct Edits {
  PartEditQueue queue;
  TextMap<std::string> renames;
};

// One edit line: the kind picks what is queued, the index the series, axis, anchor or field (and a
// few flags), the parameter the text.
void queue_edit(Edits& e, unsigned kind, unsigned index, std::string_view raw) {
  PartEditQueue& q = e.queue;
  const std::string chart(kChart), drawing(kDrawing), cache(kCache);
  const std::string text = clean(raw);
  const uint64_t at = index % 6;
  auto series = [&]() -> ChartSeriesEdit& { return q.chart_series[chart][at]; };
  switch (kind % 26) {
    case 0: q.chart_styles[chart] = index % 50; break;
    case 1: q.chart_titles[chart] = text; break;
    case 2: q.chart_axis_titles[chart][at] = text; break;
    case 3: q.chart_legend_positions[chart] = pick(kLegendPositions, index); break;
    case 4: q.chart_legend_overlays[chart] = index & 1; break;
    case 5: series().name_formula = text; break;
    case 6: (index & 8 ? series().values_formula : series().categories_formula) = text; break;
    case 7: {
      std::vector<std::string> values;
      for (const std::string& v : split(text, ',')) {
        if (is_finite_decimal(v)) values.push_back(v);
      }
      series().cached_categories = split(text, ',');
      if (index & 8) series().cached_values = values;
      break;
    }
    case 8:
      series().marker_symbol = pick(kMarkerSymbols, index);
      series().marker_size = 2 + index % 71;
      break;
    case 9:
      series().smooth = index & 8;
      series().invert_if_negative = index & 16;
      if (index & 32) series().deleted = index & 64;
      break;
    case 10: q.chart_series_fill_colors[chart][at] = hex_digits(raw, 6); break;
    case 11: q.chart_series_line_colors[chart][at] = hex_digits(raw, 6); break;
    case 12: {
      ChartDataLabelsEdit& labels = q.chart_data_labels[chart];
      std::optional<bool> ChartDataLabelsEdit::*const flags[] = {
          &ChartDataLabelsEdit::show_value,      &ChartDataLabelsEdit::show_category,
          &ChartDataLabelsEdit::show_series_name, &ChartDataLabelsEdit::show_percent,
          &ChartDataLabelsEdit::show_leader_lines, &ChartDataLabelsEdit::show_bubble_size,
          &ChartDataLabelsEdit::show_legend_key};
      labels.*flags[index % 7] = (index & 8) != 0;
      break;
    }
    case 13: {
      ChartDataLabelsEdit& labels = q.chart_data_labels[chart];
      labels.position = pick(kLabelPositions, index);
      if (index & 8) labels.number_format = text;
      if (index & 16) labels.separator = text;
      break;
    }
    case 14: {
      // Renames: "old=new" pairs after the first "=" split.
      const std::vector<std::string> names = split(text, '=');
      e.renames[ascii_lower(names.front())] = names.size() > 1 ? names[1] : names.front() + "2";
      break;
    }
    case 15: {
      PivotCacheEdit& edit = q.pivot_caches[cache];
      edit.source_sheet = text.substr(0, 31);
      if (index & 8) edit.source_ref = "A1:B" + std::to_string(1 + index % 100);
      break;
    }
    case 16: q.pivot_caches[cache].refresh_on_load = index & 1; break;
    case 17: q.pivot_caches[cache].field_captions[at] = text; break;
    case 18: {
      const uint32_t row = 1 + index % 9, col = 1 + (index / 9) % 9;
      q.drawing_anchors[drawing][at] = {row, col, row + index % 3, col + index % 5};
      break;
    }
    case 19: {
      IndexedPartMap<std::string> PartEditQueue::*maps[] = {&PartEditQueue::drawing_shape_names,
                                                             &PartEditQueue::drawing_shape_descriptions,
                                                             &PartEditQueue::drawing_shape_titles};
      (q.*maps[(index / 8) % 3])[drawing][at] = text;
      break;
    }
    case 20:
      if (index & 8) {
        q.drawing_shape_text_runs[drawing][RunKey{at, (index / 16) % 4}] = text;
      } else {
        q.drawing_shape_texts[drawing][at] = text;
      }
      break;
    case 21: q.drawing_shape_hidden[drawing][at] = index & 8; break;
    case 22:
      q.drawing_shape_rotations[drawing][at] = (index * 7) % 360;
      q.drawing_shape_flips[drawing][at] = {index & 8 ? std::optional<bool>(index & 16) : std::nullopt,
                                            index & 32 ? std::optional<bool>(index & 64) : std::nullopt};
      if (!q.drawing_shape_flips[drawing][at].flip_horizontal && !q.drawing_shape_flips[drawing][at].flip_vertical) {
        q.drawing_shape_flips[drawing][at].flip_horizontal = true;
      }
      break;
    case 23:
      (index & 8 ? q.drawing_shape_fills : q.drawing_shape_line_colors)[drawing][at] = hex_digits(raw, 8);
      break;
    case 24:
      q.drawing_shape_line_widths[drawing][at] = index * 12700;
      q.drawing_shape_line_dashes[drawing][at] = pick(kDashes, index);
      q.drawing_shape_geometries[drawing][at] = pick(kGeometries, index / 4);
      break;
    case 25: {
      NewChart chart_record;
      chart_record.drawing_part = drawing;
      chart_record.chart_type = pick(kChartTypes, index);
      chart_record.categories_formula = "Data!$A$1:$A$3";
      chart_record.values_formula = "Data!$B$1:$B$3";
      chart_record.categories_cells = {Value::str(text), Value::integer(index)};
      chart_record.values_cells = {Value::number(1.5), Value::integer(index)};
      if (index & 8) chart_record.title = text;
      chart_record.from_row = chart_record.from_col = 1 + index % 4;
      chart_record.to_row = chart_record.to_col = 5 + index % 4;
      q.new_charts.push_back(std::move(chart_record));
      break;
    }
  }
}

// The chain's result must be a message, or a well-formed part when the part was.
void check_chain(std::string_view name, bool well_formed, const Result<std::string>& patched) {
  if (!patched) {
    if (patched.error().empty()) std::abort();
    return;
  }
  if (!well_formed) std::abort();  // the chain must have refused it
  if (Result<void> checked = check_written_part(name, *patched); !checked) {
    std::fprintf(stderr, "%s patched into malformed text: %s\n%s\n", std::string(name).c_str(),
                 checked.error().c_str(), patched->c_str());
    std::abort();
  }
}

}  // namespace

// The writer's globals are defined twice on purpose (the instrumented copy wins at link time), which
// AddressSanitizer would otherwise report as a one-definition-rule violation at start.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "detect_odr_violation=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size > 1 << 16) return 0;
  Edits edits;
  for (int lines = 0; lines < 8 && input.size() >= 3 && input[0] == '@'; ++lines) {
    const size_t end = std::min(input.find('\n'), input.size());
    queue_edit(edits, static_cast<unsigned char>(input[1]), static_cast<unsigned char>(input[2]),
               input.substr(3, end > 3 ? end - 3 : 0));
    input.remove_prefix(std::min(end + 1, input.size()));
  }
  const std::string text(input);

  const bool well_formed = check_written_part(kChart, text).has_value();
  if (well_formed) {
    Result<MaskedPart> masked = mask_part_markup(text);
    if (!masked || unmask_part_markup(masked->text, masked->hidden) != text) std::abort();
  }

  // As the save runs them: on the part checked, its markup hidden.
  const bool rename_only = !edits.renames.empty();
  check_chain(kChart, well_formed, patch_part_elements(kChart, text, [&](std::string part) {
                return run_chart_patch_chain({edits.queue, kChart, rename_only, edits.renames}, std::move(part));
              }));
  check_chain(kCache, well_formed, patch_part_elements(kCache, text, [&](std::string part) {
                return run_pivot_patch_chain({edits.queue, kCache, rename_only, edits.renames}, std::move(part));
              }));
  KeptRelationshipTexts kept;
  kept.emplace(std::string(kDrawingRels),
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId3\" Type=\"t\" Target=\"../charts/chart1.xml\"/></Relationships>");
  RelationshipNumberCache numbers;
  check_chain(kDrawing, well_formed, patch_part_elements(kDrawing, text, [&](std::string part) {
                return run_drawing_patch_chain({edits.queue, kDrawing, kept, numbers}, std::move(part));
              }));
  return 0;
}
