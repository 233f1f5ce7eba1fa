#include "vm/workbook_ops/workbook_open.h"

#include "vm/workbook_ops/calculation_marks.h"

#include "types/ascii.h"

#include "formula/formula_parser.h"
#include "formula/structured_refs.h"
#include "formula/stored_formula_parse.h"
#include "reader/package_archive.h"
#include "reader/sheet_code_name.h"
#include "reader/utf8_valid.h"
#include "types/address.h"
#include "types/unicode.h"
#include "types/work_meter.h"
#include "vm/workbook_ops/defined_names.h"
#include "vm/workbook_ops/sheet_access.h"
#include "workbook/cell_grid.h"
#include "workbook/grid_limits.h"
#include "workbook/unreadable_formulas.h"

#include "types/flat_map.h"
#include "types/second_thread.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <span>

#include <utility>

namespace vorpane {
namespace {

// Below this many styled and formatted cells their maps cost less than starting a thread.
constexpr size_t kStylesBesideFrom = 20'000;

bool has_extension(std::string_view path, std::string_view lower) {
  const std::optional<std::string_view> extension = path_extension(path);
  return extension && ascii_iequals(*extension, lower);
}

std::vector<AxisInterval> intervals_of(const std::vector<AxisSpan>& spans) {
  std::vector<AxisInterval> out;
  out.reserve(spans.size());
  for (const AxisSpan& s : spans) out.push_back(AxisInterval{s.first, s.last});
  return out;
}

// Moves the cells into the sheet: the values in one ordered pass that fills each block in one piece,
// then the formula texts, onto their cells' values or onto an empty value. Both lists are sorted by
// (row, column) and hold one entry per position. The values are freed as soon as they are stored,
// while the second thread may still be building the sheet's maps; the formula texts stay for their
// parse. A file's formula shows the first element of an Array result, as the program that wrote it
// did, unless the file flags it as a dynamic array (move_sheet_records).
// False once the thread's work meter stopped the store.
bool store_loaded_cells(SheetCells& cells, CellEntries<Value> values, const CellEntries<std::string>& formulas) {
  if (!cells.store_sorted(values.keys(), values.values())) return false;
  constexpr FormulaArrayKind kind = FormulaArrayKind::FirstElement;
  for (size_t k = 0; k < formulas.size(); ++k) {
    if (work_must_stop(kWorkUnitsPerCell)) return false;
    const uint32_t row = parsed_cell_row(formulas.key(k));
    const uint32_t col = parsed_cell_col(formulas.key(k));
    if (!cells.attach_formula(row, col, formulas.value(k), kind)) {
      cells.set_formula(row, col, formulas.value(k), Value(), kind);
    }
  }
  return true;
}

// Keeps the parse of every loaded formula, so that the first recalculation parses nothing: `trees`
// holds the tree of each of `formulas`, in their order (null where none was made). Each entry
// shares the text its cell holds. False once the thread's work meter stopped it.
bool keep_loaded_parses(WorkbookState& wb, const SheetKey& key, const SheetCells& cells,
                        const CellEntries<std::string>& formulas,
                        std::vector<std::shared_ptr<const FormulaExpr>> trees) {
  CellMap<FormulaParseEntry>& cache = wb.formula.parse_cache[key];
  // Each block of the cache is sized once, for the formulas it is about to take.
  FlatMap<uint64_t, std::pair<uint64_t, uint32_t>> per_block;  // block -> (a cell of it, count)
  for (size_t k = 0; k < formulas.size(); ++k) {
    const uint64_t cell = formulas.key(k);
    ++per_block.try_emplace(cell_grid::block_key(parsed_cell_row(cell), parsed_cell_col(cell)), cell, 0u)
          .first->second.second;
  }
  for (const auto& [block, entry] : per_block) {
    cache.reserve_in_block(parsed_cell_row(entry.first), parsed_cell_col(entry.first), entry.second);
  }
  for (size_t k = 0; k < formulas.size() && k < trees.size(); ++k) {
    if (work_must_stop(kWorkUnitsPerCell)) return false;
    if (!trees[k]) continue;
    const uint32_t row = parsed_cell_row(formulas.key(k));
    const uint32_t col = parsed_cell_col(formulas.key(k));
    const Value* text = cells.formula_text_value(row, col);
    if (text == nullptr) continue;
    cache.insert_or_assign(row, col, FormulaParseEntry{FormulaParseText(*text), std::move(trees[k])});
  }
  return true;
}

// Notes each loaded formula that does not parse (`failures`: index into `formulas`, message), with
// the text its cell holds.
void note_loaded_unreadable_formulas(WorkbookState& wb, const SheetKey& key, const SheetCells& cells,
                                     const CellEntries<std::string>& formulas,
                                     std::vector<std::pair<size_t, std::string>> failures) {
  for (auto& [k, reason] : failures) {
    // Table references are read on their expanded text by the recalculation, which notes a formula
    // still outside the language then.
    if (formula_parse_error_is_structured_reference(reason) || !first_table_reference(formulas.value(k)).text.empty()) {
      continue;
    }
    const uint32_t row = parsed_cell_row(formulas.key(k));
    const uint32_t col = parsed_cell_col(formulas.key(k));
    const Value* text = cells.formula_text_value(row, col);
    if (text != nullptr) note_unreadable_formula(wb.formula, key, row, col, FormulaParseText(*text), std::move(reason));
  }
}

CellKeyed<uint32_t> cell_style_map(const CellEntries<uint32_t>& entries) {
  CellKeyed<uint32_t> styles;
  styles.reserve(entries.size());
  // The keys are distinct and land at scattered places: each one's slot is fetched a few cells
  // ahead, and each goes in with one probe.
  constexpr size_t kPrefetchAhead = 16;
  const size_t n = entries.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + kPrefetchAhead < n) styles.prefetch(entries.key(i + kPrefetchAhead));
    styles.emplace_built(entries.key(i), uint32_t{entries.value(i)});
  }
  return styles;
}

// The style map of a sheet and the format codes a load left unresolved, each built once by the
// thread that claims it first: the second thread takes the format codes, then the styles; the
// loading thread, once its cells are stored, takes whatever is still unclaimed instead of waiting
// for a second thread that a busy machine started late.
class CellMaps {
 public:
  explicit CellMaps(const LoadedSheet& sheet) : sheet_(sheet) {}
  void build_unclaimed() {
    if (!sheet_.number_format_ids.empty() && !formats_claimed_.exchange(true)) {
      number_formats = resolve_cell_number_formats(sheet_.number_format_ids, sheet_.custom_num_fmts);
    }
    if (!styles_claimed_.exchange(true)) styles = cell_style_map(sheet_.cell_styles);
  }
  // Each is written by the one thread that claimed it, and read after that thread is joined.
  CellKeyed<uint32_t> styles;
  CellKeyed<std::string> number_formats;

 private:
  const LoadedSheet& sheet_;
  std::atomic<bool> formats_claimed_{false};
  std::atomic<bool> styles_claimed_{false};
};

// A cell the file writes without a style in a row or column it styled has the default style (in
// the file a cell without one has it): noted as its own style 0, so that reads do not give it the
// line's style and a save keeps it as it was. Cells made later take the line's style.
void note_unstyled_cells_in_styled_lines(const SheetCells& cells, const LoadedSheet& sheet, CellKeyed<uint32_t>& styles) {
  std::vector<bool> styled_columns;
  for (const ColumnStyleSpan& span : sheet.column_styles) {
    if (span.style == 0 || span.min == 0 || span.min > span.max) continue;
    const uint32_t last = std::min(span.max, kMaxSheetCols);
    if (styled_columns.size() <= last) styled_columns.resize(size_t{last} + 1, false);
    for (uint32_t c = span.min; c <= last; ++c) styled_columns[c] = true;
  }
  const bool styled_rows = std::any_of(sheet.row_styles.begin(), sheet.row_styles.end(),
                                       [](const auto& entry) { return entry.second != 0; });
  if (styled_columns.empty() && !styled_rows) return;
  std::vector<uint64_t> unstyled;
  cells.for_each([&](uint32_t row, uint32_t col, const Value&, const std::string_view*) {
    const bool in_column = col < styled_columns.size() && styled_columns[col];
    bool in_row = false;
    if (!in_column && styled_rows) {
      const auto it = sheet.row_styles.find(row);
      in_row = it != sheet.row_styles.end() && it->second != 0;
    }
    if (!in_column && !in_row) return;
    const uint64_t key = cell_grid::cell_key(row, col);
    if (!styles.contains(key)) unstyled.push_back(key);
  });
  styles.reserve_room(unstyled.size());
  for (const uint64_t key : unstyled) styles.insert_or_assign(key, 0u);
}

void move_sheet_records(WorkbookState& wb, const SheetKey& key, LoadedSheet& sheet, CellKeyed<uint32_t>&& styles) {
  if (sheet.part_path) note_unstyled_cells_in_styled_lines(wb.sheets.find(key)->second, sheet, styles);
  if (!sheet.merged_ranges.empty()) wb.merged_ranges.insert_or_assign(key, std::move(sheet.merged_ranges));
  // A dynamic array's block holds the values it spilled when the file was saved: they are its spill,
  // which its next recalculation spreads anew, not constants that would block it. Any other array
  // formula fills its fixed block, and never more.
  if (!sheet.array_formulas.empty()) {
    SheetCells& cells = wb.sheets.find(key)->second;
    for (const ArrayFormulaBlock& a : sheet.array_formulas) {
      const SpillRect rect{uint64_t{a.block.last_row} - a.block.first_row + 1,
                           uint64_t{a.block.last_col} - a.block.first_col + 1, a.row, a.col};
      const uint64_t anchor = cell_grid::cell_key(a.row, a.col);
      if (a.dynamic) {
        cells.set_formula_array_kind(a.row, a.col, FormulaArrayKind::Spills);
        if (!a.block.is_single_cell()) wb.formula.spill_anchors[key].mut().insert_or_assign(anchor, rect);
      } else if (cells.set_formula_array_kind(a.row, a.col, FormulaArrayKind::ArrayBlock)) {
        wb.formula.array_formulas[key].mut().insert_or_assign(anchor, rect);
      }
    }
  }
  if (!styles.empty()) wb.cell_style_indexes.insert_or_assign(key, std::move(styles));
  if (!sheet.number_formats.empty()) {
    // A sheet without a source part (read from an .ods file) has no styles to carry its formats
    // into a save: they are written as formats set on the cells.
    if (!sheet.part_path) wb.number_format_edits.insert_or_assign(key, sheet.number_formats);
    wb.resolved_number_formats.insert_or_assign(key, std::move(sheet.number_formats));
  }
  if (!sheet.hidden_rows.empty() || !sheet.hidden_columns.empty()) {
    wb.hidden_intervals.insert_or_assign(key, HiddenAxes{intervals_of(sheet.hidden_rows), intervals_of(sheet.hidden_columns)});
  }
  if (sheet.state == "hidden") wb.sheet_visibility.insert_or_assign(key, SheetState::Hidden);
  if (sheet.state == "veryHidden") wb.sheet_visibility.insert_or_assign(key, SheetState::VeryHidden);
  if (!sheet.row_heights.empty()) wb.row_heights.insert_or_assign(key, std::move(sheet.row_heights));
  if (!sheet.row_looks.empty()) wb.row_looks.insert_or_assign(key, std::move(sheet.row_looks));
  if (!sheet.column_widths.empty()) {
    std::vector<ColumnWidthRun> runs;
    runs.reserve(sheet.column_widths.size());
    for (const ColumnWidthSpan& w : sheet.column_widths) runs.push_back(ColumnWidthRun{w.min, w.max, w.width, w.look});
    wb.column_widths.insert_or_assign(key, std::move(runs));
  }
  if (!sheet.rich_texts.empty()) {
    CellKeyed<std::shared_ptr<const RichText>> rich;
    rich.reserve(sheet.rich_texts.size());
    for (auto& [cell, runs] : sheet.rich_texts) rich.insert_or_assign(cell, std::move(runs));
    wb.rich_texts.insert_or_assign(key, std::move(rich));
  }
  if (!sheet.data_tables.empty()) wb.data_tables.insert_or_assign(key, std::move(sheet.data_tables));
  if (!sheet.shared_formulas.empty()) wb.shared_formulas.insert_or_assign(key, std::move(sheet.shared_formulas));
  if (!sheet.unlisted_link_formulas.empty()) {
    wb.unlisted_link_formulas.insert_or_assign(key, std::move(sheet.unlisted_link_formulas));
  }
  if (!sheet.row_styles.empty()) wb.row_style_indexes.insert_or_assign(key, std::move(sheet.row_styles));
  if (!sheet.column_styles.empty()) {
    std::vector<ColumnStyleRun> runs;
    runs.reserve(sheet.column_styles.size());
    for (const ColumnStyleSpan& s : sheet.column_styles) runs.push_back(ColumnStyleRun{s.min, s.max, s.style});
    wb.column_style_indexes.insert_or_assign(key, std::move(runs));
  }
  if (!sheet.tables.empty()) wb.sheet_tables.insert_or_assign(key, std::move(sheet.tables));
  if (!sheet.data_validations.empty()) wb.sheet_validations.insert_or_assign(key, std::move(sheet.data_validations));
  if (!sheet.conditional_formats.empty()) wb.conditional_formats.insert_or_assign(key, std::move(sheet.conditional_formats));
  if (!sheet.range_records.empty()) wb.sheet_range_records.insert_or_assign(key, std::move(sheet.range_records));
  if (!sheet.comment_cells.empty()) {
    FlatSet<uint64_t> commented;
    commented.reserve(sheet.comment_cells.size());
    for (const CellAddress& at : sheet.comment_cells) commented.insert(parsed_cell_key(at.row, at.col));
    wb.comment_cells.insert_or_assign(key, std::move(commented));
  }
  if (sheet.autofilter) wb.autofilters.insert_or_assign(key, std::move(*sheet.autofilter));
  if (sheet.source_without_rows && sheet.part_path) {
    wb.source_worksheets_without_rows.insert_or_assign(*sheet.part_path, std::move(sheet.source_without_rows));
  }
  wb.sheet_info.insert_or_assign(
      key, SheetInfo{std::move(sheet.sheet_id), std::move(sheet.rel_id), std::move(sheet.part_path), sheet.name});
}

}  // namespace

std::optional<std::string> file_name_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

std::string msg_cannot_read_workbook(std::string_view path, std::string_view message) {
  return fmt::format("cannot read '{}': {}", path, message);
}

Result<std::vector<SheetKey>> open_workbook_for_vm(VmState& state, const std::string& path,
                                                   ExternalLinksPolicy external_links) {
  state.workbook.workbook_file_name = file_name_of(path);
  state.workbook.source_path = path;
  state.flags.external_links = external_links;

  ReadOptions options = default_read_options();
  options.external_links = external_links;
  state.flags.max_cells_per_sheet = options.max_cells_per_sheet;
  // A state whose run is bounded (a diagnosis given a deadline or a cancellation flag) reads
  // within the same bounds: the read stops with the reader's own message.
  options.cancellation = state.run.cancellation;
  if (state.run.deadline && *state.run.deadline != std::chrono::steady_clock::time_point::max()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*state.run.deadline - std::chrono::steady_clock::now());
    options.timeout_ms = static_cast<uint64_t>(std::max<int64_t>(left.count(), 1));
  }
  Result<ParsedWorkbook> parsed =
      has_extension(path, "ods") ? load_workbook_file(path, options)
                                 : load_xlsx_file(path, options, CellFormatCodes::Deferred);
  if (!parsed) {
    if (parsed.error() == kMsgUnsupportedExtension) return fail(std::move(parsed.error()));
    return fail(msg_cannot_read_workbook(path, parsed.error()));
  }
  if (parsed->sheets.empty()) return fail(kMsgWorkbookHasNoSheets);
  state.flags.workbook_date1904 = parsed->date1904;
  state.workbook.source_identity = parsed->source_identity;
  state.workbook.style_number_formats = std::move(parsed->style_number_formats);
  state.workbook.cell_style_names = std::move(parsed->cell_style_names);
  state.workbook.external_links = std::move(parsed->external_links);
  Result<std::vector<SheetKey>> keys = load_workbook_model(state, std::move(parsed->sheets));
  if (!keys) return keys;
  rebuild_defined_names(state, parsed->defined_names);
  if (parsed->names_without_source_part) keep_defined_name_spellings(state, parsed->defined_names);
  return keys;
}

Result<std::vector<SheetKey>> load_workbook_model(VmState& state, std::vector<LoadedSheet>&& sheets) {
  WorkbookState& wb = state.workbook;
  wb.sheets.clear();
  wb.sheet_order.clear();
  wb.append_cursor.clear();
  wb.formula.parse_cache.clear();
  wb.formula.unreadable.clear();
  wb.workbook_names.clear();
  wb.sheet_names.clear();

  std::vector<SheetKey> keys;
  keys.reserve(sheets.size());
  for (LoadedSheet& sheet : sheets) {
    add_sheet(state.workbook, sheet.name);
    SheetKey key = sheet_key_of(sheet.name);
    auto cells = wb.sheets.find(key);
    if (cells == wb.sheets.end()) return fail(kMsgJustInsertedSheetMissing);
    // The style map, and the format codes a load left unresolved, are built on a second thread
    // while the cells go into their blocks: they fill different memory, and on a large sheet the
    // two together cost about as much as the store.
    CellMaps maps(sheet);
    std::future<void> beside;
    if (sheet.cell_styles.size() + sheet.number_format_ids.size() >= kStylesBesideFrom) {
      beside = run_on_second_thread([&maps] { maps.build_unclaimed(); });
    }
    // The formula texts are parsed on helper threads while the cells are stored here; what is left
    // of them then, on this one.
    std::optional<StoredFormulaParse> parses;
    if (!sheet.formulas.empty()) parses.emplace(std::span<const std::string>(sheet.formulas.values()));
    const bool stored = store_loaded_cells(cells->second, std::move(sheet.cells), sheet.formulas);
    state.flags.occupancy_index_stale = true;
    if (!stored) {
      if (beside.valid()) beside.get();
      return fail(work_stop_message());
    }
    maps.build_unclaimed();
    if (parses) {
      if (!keep_loaded_parses(wb, key, cells->second, sheet.formulas, parses->finish())) {
        if (beside.valid()) beside.get();
        return fail(work_stop_message());
      }
      note_loaded_unreadable_formulas(wb, key, cells->second, sheet.formulas, parses->take_failures());
    }
    parses.reset();
    sheet.formulas = {};
    if (beside.valid()) beside.get();
    if (!sheet.number_format_ids.empty()) sheet.number_formats = std::move(maps.number_formats);
    move_sheet_records(wb, key, sheet, std::move(maps.styles));
    keys.push_back(std::move(key));
  }
  if (keys.empty() || !wb.sheets.contains(keys.front())) return fail(kMsgJustInsertedSheetMissing);
  if (auto activated = activate_sheet(state, keys.front()); !activated) return fail(kMsgJustInsertedSheetMissing);
  note_workbook_calculated(wb);
  return keys;
}

Result<void> load_sheet_code_names(VmState& state, const std::string& path) {
  WorkbookState& wb = state.workbook;
  wb.code_names.clear();
  if (!has_extension(path, "xlsx") && !has_extension(path, "xlsm")) return {};
  // One archive, checked once, for every sheet.
  Result<PackageArchive> archive = PackageArchive::open_file(path);
  if (!archive) return fail(std::move(archive.error()));
  if (auto checked = zip_preflight_default_budget(*archive); !checked) return checked;
  for (const SheetKey& key : wb.sheet_order) {
    auto info = wb.sheet_info.find(key);
    if (info == wb.sheet_info.end() || !info->second.part_path) continue;
    Result<std::optional<std::string>> bytes = read_package_part(*archive, *info->second.part_path);
    if (!bytes) return fail(std::move(bytes.error()));
    if (!*bytes || !is_valid_utf8(**bytes)) continue;
    if (std::optional<std::string> code = worksheet_code_name(**bytes)) wb.code_names.insert_or_assign(key, std::move(*code));
  }
  return {};
}

void store_sheet_code_names(VmState& state, std::span<const SheetKey> keys,
                            std::span<const std::optional<std::string>> names) {
  state.workbook.code_names.clear();
  for (size_t i = 0; i < keys.size() && i < names.size(); ++i) {
    if (names[i] && !names[i]->empty()) state.workbook.code_names.insert_or_assign(keys[i], *names[i]);
  }
}

}  // namespace vorpane
