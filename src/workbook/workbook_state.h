// The workbook group of the VM state: sheets with their cells, the sheet registry, the tile cache,
// the per-sheet records of every workbook edit and the undo history.
//
// Every per-sheet record is a map keyed by SheetKey (the sheet name lower-cased by the Unicode
// mapping); a sheet without an entry has no such data. Renaming, copying and deleting a sheet visit
// these maps one by one, so a per-sheet record added here belongs in those lists too.
#pragma once

#include "types/address.h"
#include "types/file_identity.h"
#include "workbook/autofilter_records.h"
#include "workbook/conditional_format_records.h"
#include "workbook/external_links.h"
#include "workbook/formula_records.h"
#include "workbook/kept_records.h"
#include "workbook/line_edit.h"
#include "workbook/sheet_cells.h"
#include "workbook/sheet_key.h"
#include "workbook/sheet_range_records.h"
#include "workbook/style_records.h"
#include "workbook/table_records.h"
#include "workbook/validation_records.h"
#include "workbook/tile_cache.h"

#include "types/flat_map.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vorpane {

// A sheet's identity in its source package and its display name.
struct SheetInfo {
  std::optional<std::string> sheet_id;         // the sheetId attribute
  std::optional<std::string> relationship_id;  // r:id
  std::optional<std::string> part_path;        // e.g. "xl/worksheets/sheet1.xml"
  std::optional<std::string> display_name;     // the name with the letter case it was given
  friend bool operator==(const SheetInfo&, const SheetInfo&) = default;
};

enum class SheetState : uint8_t { Visible = 0, Hidden = 1, VeryHidden = 2 };

// Cell key (cell_grid::cell_key) to T.
template <class T>
using CellKeyed = FlatMap<uint64_t, T>;

// An inclusive interval of rows or columns.
struct AxisInterval {
  uint32_t first = 0;
  uint32_t last = 0;
  friend bool operator==(const AxisInterval&, const AxisInterval&) = default;
};
struct HiddenAxes {
  std::vector<AxisInterval> rows;
  std::vector<AxisInterval> cols;
};
struct ColumnWidthRun {
  uint32_t first_col = 0;
  uint32_t last_col = 0;
  double width = 0;  // read only when look.has_width
  ColumnLook look;
};
struct ColumnStyleRun {
  uint32_t first_col = 0;
  uint32_t last_col = 0;
  uint32_t style_index = 0;
};

// The cell content of the workbook at one moment: what undo, redo, abort and the spill rollback
// bring back. Cheap to take and to keep: every part shares its storage with the state until one
// of them writes.
// The sheet list, names and per-sheet records beside the cells, as a structural or layout edit
// found them (defined with the undo history).
struct LayoutSnapshot;
struct EditSnapshot {
  // Set only for the undo point of a structural or layout edit (and a transaction's): restoring
  // puts these back too.
  std::shared_ptr<LayoutSnapshot> layout;
  SheetKey active_sheet;
  PerSheet<SheetCells> sheets;
  PerSheet<uint32_t> append_cursor;
  FormulaRecords formula;
  bool recalc_maps_in_step = false;
  bool formulas_changed = false;
  bool structure_changed = false;
  uint64_t deleted_sheets_unshared_bytes = 0;  // WorkbookState's, when the snapshot was taken
};

// What the undo history may keep of storage the workbook no longer shares (edit_history.h).
inline constexpr uint64_t kUndoByteLimit = uint64_t{256} << 20;

struct OpenTransaction {
  EditSnapshot snapshot;
  uint64_t undo_depth = 0;  // length of the undo stack when the transaction began
};

struct WorkbookState {
  // Declared here and defaulted in workbook_state.cpp: building, copying and destroying all these
  // maps is compiled once, not in every file that holds one.
  WorkbookState();
  WorkbookState(const WorkbookState&);
  WorkbookState(WorkbookState&&);
  WorkbookState& operator=(const WorkbookState&);
  WorkbookState& operator=(WorkbookState&&) noexcept;
  ~WorkbookState();

  // --- registry and cells
  PerSheet<SheetCells> sheets;      // a sheet exists exactly when its key is here
  std::vector<SheetKey> sheet_order;  // tab order, each key once
  SheetKey active_sheet;            // always names an existing sheet
  PerSheet<std::string> code_names;
  std::deque<CellRect> worksheet_change_queue;  // at most 64 pending Worksheet_Change targets
  TextMap<std::string> runtime_names;   // macro-defined name -> address
  TextMap<std::string> workbook_names;  // defined name -> formula
  PerSheet<TextMap<std::string>> sheet_names;
  // Names made at run time as they were written ("SalesTotal"), by their key lower-cased, so that a
  // save writes them as the user spelled them. An entry outliving its name is never read.
  TextMap<std::string> defined_name_spellings;

  TileCacheHandle tiles;
  PerSheet<uint32_t> append_cursor;  // next row of append_row_values
  FormulaRecords formula;
  // The cell version of every sheet when the cached values last agreed with the formulas (after a
  // load or a workbook-wide recalculation); none before either. A save compares it with the cells.
  std::optional<std::vector<std::pair<SheetKey, uint64_t>>> calculated_versions;

  // --- undo history
  std::vector<EditSnapshot> undo_stack;  // oldest first, at most 128 and about undo_byte_limit bytes
  std::vector<EditSnapshot> redo_stack;  // oldest first
  std::optional<OpenTransaction> open_transaction;
  uint64_t undo_points_taken = 0;  // every undo point an edit took, those the full stack let go included
  uint64_t undo_points_dropped = 0;  // the oldest points let go to keep within undo_byte_limit
  uint64_t undo_byte_limit = kUndoByteLimit;
  // The unshared bytes (SheetCells::unshared_bytes) of the sheets deleted since the workbook was
  // made, their whole storage included: what they counted, and what only an undo point keeps of
  // them now. It only grows, as the sheets' own counts do, and a restore puts the snapshot's back.
  uint64_t deleted_sheets_unshared_bytes = 0;
  // Off for a state that runs once and is thrown away (run_macro, the diagnosis): nothing could
  // ever go back to an undo point, so edits take none and what they replace is freed at once.
  bool keeps_undo_history = true;
  // A structural or layout edit holding its own undo point is running: the cell writes inside it
  // take none (as inside a transaction).
  uint32_t undo_points_held = 0;

  // --- source package and sheet identity
  TextMap<std::string> sheet_renames;  // first key -> current display name
  std::optional<std::string> workbook_file_name;
  std::optional<std::string> source_path;
  // The file at source_path as it was loaded: a save that copies parts out of it refuses another.
  std::optional<FileIdentity> source_identity;
  // The number-format code of each cell format record of the source's styles (by style index; ""
  // for General): the format a row or column styled in the file gives the cells without their own.
  std::shared_ptr<const std::vector<std::string>> style_number_formats;
  // The names of the cell styles of the source's styles (null without them: only "Normal").
  std::shared_ptr<const std::vector<std::string>> cell_style_names;
  // The loaded worksheet parts without their rows, by part name: a save takes what it carries over
  // from these instead of inflating the parts again (their rows are regenerated anyway). Kept when
  // a sheet is deleted, as the parts stay in the source package.
  TextMap<std::shared_ptr<const std::string>> source_worksheets_without_rows;
  // The values the file cached of the workbooks its links name, read by the formulas that refer to
  // them (null when it has none, or when its links are dropped). Never changed once loaded.
  std::shared_ptr<const ExternalLinkCaches> external_links;
  SheetKeySet protected_sheets;

  // --- layout and styles
  PerSheet<std::vector<CellRect>> merged_ranges;
  PerSheet<HiddenAxes> hidden_intervals;
  PerSheet<CellKeyed<uint32_t>> cell_style_indexes;
  PerSheet<CellKeyed<std::string>> resolved_number_formats;
  PerSheet<CellKeyed<std::string>> number_format_edits;
  PerSheet<CellKeyed<uint64_t>> style_copies;  // cell key -> source cell key
  PerSheet<CellKeyed<StyleOverride>> cell_style_overrides;
  PerSheet<FlatMap<uint32_t, StyleOverride>> row_default_styles;     // row -> its default style
  PerSheet<FlatMap<uint32_t, StyleOverride>> column_default_styles;  // column -> its default style
  PerSheet<SheetState> sheet_visibility;
  PerSheet<FlatMap<uint32_t, double>> row_heights;
  PerSheet<FlatMap<uint32_t, RowLook>> row_looks;  // rows written otherwise than the default look
  PerSheet<std::vector<ColumnWidthRun>> column_widths;
  PerSheet<FlatMap<uint32_t, uint32_t>> row_style_indexes;
  PerSheet<std::vector<ColumnStyleRun>> column_style_indexes;
  // Loaded text cells with formatted runs, by cell key; a save writes the runs while the cell still
  // shows their text.
  PerSheet<CellKeyed<std::shared_ptr<const RichText>>> rich_texts;
  // Loaded what-if data tables, whose values the model keeps as they are.
  PerSheet<std::vector<DataTableRecord>> data_tables;
  // Loaded shared formulas, written back as masters and followers while their blocks are unedited.
  PerSheet<std::vector<SharedFormulaRecord>> shared_formulas;
  // Loaded formula texts that refer to a link the workbook does not list, sorted: a save writes a
  // formula of such a text as it is, where it writes any other that names an unlisted link as its
  // value.
  PerSheet<std::vector<std::string>> unlisted_link_formulas;
  PerSheet<std::vector<ConditionalFormat>> conditional_formats;
  // Protected ranges, ignored-error ranges and the extension list's rules and sparklines, in
  // document order.
  PerSheet<std::vector<SheetRangeRecord>> sheet_range_records;
  PerSheet<SheetCopyOrigin> copy_origins;  // sheets copied from a loaded one
  PerSheet<FlatSet<uint64_t>> comment_cells;  // cell keys
  // Every row and column edit of the sheet since it was loaded, in order: the save replays them on
  // the records it carries from the source part as text (hyperlinks, comments, page breaks).
  PerSheet<std::vector<LineEdit>> line_edits;
  PerSheet<std::vector<DataValidationRule>> sheet_validations;  // a rule's index is its position
  SheetKeySet validation_edited_sheets;
  PerSheet<AutoFilter> autofilters;  // each sheet's one standalone autofilter
  SheetKeySet autofilter_changed_sheets;
  PerSheet<SheetInfo> sheet_info;

  // --- tables: loaded ones in the order the sheet's relationships name their parts, then created ones
  PerSheet<std::vector<TableDef>> sheet_tables;
};

}  // namespace vorpane
