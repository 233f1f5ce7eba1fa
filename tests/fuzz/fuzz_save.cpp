// libFuzzer target: a package loaded, edited and saved, and the saved file read again.
//
// The input opens with up to eight edit lines, each "@", a kind byte, an index byte and a parameter
// up to the end of the line; the rest is a package, as a ZIP archive or in the text form of
// packed_parts.h. The package is written to a private folder, loaded into a fresh state, edited
// (cells, sheet renames, rows, and queued chart, drawing and pivot-cache edits of
// xl/charts/chart1.xml, xl/drawings/drawing1.xml and xl/pivotCache/pivotCacheDefinition1.xml, each
// checked as the Vm methods check them) and saved beside it.
//
// What must hold: a failure carries a message; a save that succeeds leaves a file the reader
// loads; whatever the outcome, the folder holds no file but the source and the saved one (no
// temporary file is left behind, and a failed save publishes nothing).
#include "packed_parts.h"

#include "parts/part_edit_requests.h"
#include "reader/workbook_load.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/row_col_edits.h"
#include "vm/workbook_ops/sheet_edits.h"
#include "vm/workbook_ops/workbook_open.h"
#include "writer/save_entry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using namespace vorpane;

constexpr std::string_view kChart = "xl/charts/chart1.xml";
constexpr std::string_view kDrawing = "xl/drawings/drawing1.xml";
constexpr std::string_view kCache = "xl/pivotCache/pivotCacheDefinition1.xml";

// A parameter in printable ASCII (markup characters included, which the writers escape).
std::string clean(std::string_view param) {
  std::string out;
  for (const char c : param) out += static_cast<char>(0x20 + static_cast<unsigned char>(c) % 95);
  return out;
}

// The failure of an edit is one more outcome to take; only its message matters.
void expect_message(const Result<void>& done) {
  if (!done && done.error().empty()) std::abort();
}

void apply_edit(VmState& state, unsigned kind, unsigned index, std::string_view raw) {
  const std::string text = clean(raw);
  const std::string active = state.workbook.active_sheet;
  const uint64_t at = index % 4;
  switch (kind % 20) {
    case 0:
      expect_message(write_cell_checked(state, active, 1 + index % 20, 1 + index / 20 % 8,
                                        index & 1 ? Value::str(text) : Value::number(index * 0.5)));
      break;
    case 1: {
      const std::string first = state.workbook.sheet_order.front();
      expect_message(rename_sheet(state, first, text.empty() ? "Renamed" : text.substr(0, 31)));
      break;
    }
    case 2: expect_message(insert_rows(state, active, 1 + index % 10, 1 + index / 10 % 3)); break;
    case 3: expect_message(delete_rows(state, active, 1 + index % 10, 1 + index / 10 % 3)); break;
    case 4: expect_message(queue_chart_style_edit(state, kChart, index % 50)); break;
    case 5: expect_message(queue_chart_title_edit(state, kChart, text)); break;
    case 6: expect_message(queue_chart_axis_title_edit(state, kChart, at, text)); break;
    case 7: expect_message(queue_chart_legend_overlay_edit(state, kChart, index & 1)); break;
    case 8:
      expect_message(queue_chart_series_formulas_edit(state, kChart, at, std::nullopt,
                                                      text.empty() ? "Data!$B$1:$B$3" : text));
      break;
    case 9:
      expect_message(queue_chart_series_cache_edit(state, kChart, at, std::vector<std::string>{text, "b"},
                                                   std::vector<std::string>{"1", "2.5"}));
      break;
    case 10: expect_message(queue_chart_series_fill_color_edit(state, kChart, at, text)); break;
    case 11: expect_message(queue_drawing_shape_name_edit(state, kDrawing, at, text)); break;
    case 12: expect_message(queue_drawing_shape_text_edit(state, kDrawing, at, text)); break;
    case 13: expect_message(queue_drawing_shape_rotation_edit(state, kDrawing, at, index * 3 % 400)); break;
    case 14: expect_message(queue_drawing_shape_fill_edit(state, kDrawing, at, text)); break;
    case 15:
      expect_message(queue_drawing_anchor_edit(state, kDrawing, at,
                                               {1 + index % 5, 1 + index % 3, 6 + index % 5, 4 + index % 3}));
      break;
    case 16: {
      NewChartRequest request{.drawing_part = kDrawing, .chart_type = index & 1 ? "line" : "bar",
                              .categories = "Data!$A$1:$A$3", .values = "Data!$B$1:$B$3"};
      if (index & 2) request.title = text;
      const Result<std::string> added = queue_new_chart(state, request);
      if (!added && added.error().empty()) std::abort();
      break;
    }
    case 17: expect_message(queue_pivot_worksheet_source_edit(state, kCache, text, "A1:B3")); break;
    case 18: expect_message(queue_pivot_cache_refresh_on_load_edit(state, kCache, index & 1)); break;
    case 19: expect_message(queue_pivot_cache_field_caption_edit(state, kCache, at, text)); break;
  }
}

// The folder the source and the output live in, made once per process and removed when it ends.
struct WorkFolder {
  std::filesystem::path path;
  WorkFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorpane-fuzz-save-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~WorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::filesystem::path& work_folder() {
  static const WorkFolder folder;
  return folder.path;
}

// Only the source and, after a successful save, the output.
void check_folder(const std::filesystem::path& folder, bool saved) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "book.xlsx" && !(saved && name == "out.xlsx")) std::abort();
    ++files;
  }
  if (files != (saved ? 2u : 1u)) std::abort();
}

}  // namespace

// The writer's globals are defined twice on purpose (the instrumented copy wins at link time), which
// AddressSanitizer would otherwise report as a one-definition-rule violation at start.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "detect_odr_violation=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size > 1 << 18) return 0;
  struct Edit {
    unsigned kind, index;
    std::string_view param;
  };
  std::vector<Edit> edits;
  while (edits.size() < 8 && input.size() >= 3 && input[0] == '@') {
    const size_t end = std::min(input.find('\n'), input.size());
    edits.push_back({static_cast<unsigned char>(input[1]), static_cast<unsigned char>(input[2]),
                     input.substr(3, end > 3 ? end - 3 : 0)});
    input.remove_prefix(std::min(end + 1, input.size()));
  }
  std::optional<std::string> bytes;
  if (input.starts_with("PK")) {
    bytes.emplace(input);
  } else {
    bytes = fuzz::pack_parts(input);
  }
  if (!bytes) return 0;

  const std::filesystem::path& folder = work_folder();
  const std::filesystem::path source = folder / "book.xlsx";
  const std::filesystem::path target = folder / "out.xlsx";
  std::filesystem::remove(target);
  {
    std::ofstream out(source, std::ios::binary | std::ios::trunc);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    if (!out) std::abort();
  }

  VmState state = new_vm_state();
  Result<std::vector<SheetKey>> opened = open_workbook_for_vm(state, source.string());
  if (!opened) {
    if (opened.error().empty()) std::abort();
    return 0;
  }
  for (const Edit& edit : edits) apply_edit(state, edit.kind, edit.index, edit.param);

  const Result<void> saved = save_workbook_file(state, target.string(), /*durable=*/false);
  if (!saved && saved.error().empty()) std::abort();
  check_folder(folder, saved.has_value());
  if (!saved) return 0;

  ReadOptions options = default_read_options();
  Result<ParsedWorkbook> again = load_workbook_file(target.string(), options);
  if (!again) std::abort();
  return 0;
}
