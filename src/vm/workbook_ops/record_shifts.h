// Moving the per-sheet records of a sheet with a row or column insertion or deletion: defined-name
// and cell formula texts (on every sheet, since any formula may name the edited sheet), merges,
// tables, data validations, conditional formats, comment cells, the sheet's autofilter, hidden lines, per-cell styles
// and number formats, row heights and styles, column widths and styles.
//
// Positions follow the point rule, ranges the interval rule (shift_point, shift_interval). A
// shifter does nothing for a sheet without an entry in its map and never creates one; it rebuilds
// the entry in one pass, keeping the order of what survives. Records that an insertion would push
// past the last row or column of the grid are dropped (a range reaching past it is cut at the edge).
// No shifter fails (but the formula plan, which the work meter may stop): a formula text that does
// not parse keeps its old text.
#pragma once

#include "formula/formula_rewrite.h"
#include "types/result.h"
#include "workbook/autofilter_records.h"
#include "workbook/rule_formulas.h"
#include "workbook/table_records.h"
#include "workbook/tables.h"
#include "workbook/validation_records.h"
#include "workbook/workbook_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

struct VmState;

// Whether a stored formula text, after leading white space, begins with "=": the rewriters return
// bodies without it, and the callers put one back in front of such texts.
bool formula_text_starts_with_equals(std::string_view text);

// The new texts of the defined names and of every sheet's cell formulas that a row or column edit
// of the sheet `sheet_key` changes, worked out before any is written. The work follows the count
// and length of the texts, so it is charged to the thread's work meter: a deadline or a
// cancellation stops it with the meter's message, and nothing has changed then.
struct FormulaTextShifts {
  struct NameText {
    SheetKey scope;            // the sheet of a sheet-local name
    bool sheet_local = false;  // else a workbook-level name
    std::string name;          // the name's key in its map
    std::string text;
  };
  struct CellText {
    uint32_t row;
    uint32_t col;
    std::string text;
  };
  struct SheetFormulas {
    SheetKey host;
    std::vector<CellText> cells;
  };
  std::vector<NameText> names;
  std::vector<SheetFormulas> sheets;
};
Result<FormulaTextShifts> plan_formula_text_shifts(const VmState& state, std::string_view sheet_key,
                                                   EditAxis axis, const AxisShift& shift);
// Writes the planned texts (only the texts: cached values stay until the next recalculation) and
// drops the recalculation plan of every sheet whose formula texts changed.
void apply_formula_text_shifts(VmState& state, FormulaTextShifts&& plan);

// A loaded formula naming a link its file does not list is saved as the file held it while the cell
// holds a text of wb.unlisted_link_formulas: when an edit rewrites such a text (a row, column or
// sheet edit moved what it names), the new text is noted beside the old, which an undo brings back.
void follow_unlisted_link_formula(WorkbookState& wb, std::string_view host_key, std::string_view old_text,
                                  std::string_view new_text);

// One cell formula: the rewritten text, with "=" in front when the old text (after leading white
// space) began with one; nothing when it did not change. A text the parser does not read has its
// references found in the text (rewrite_stored_formula_rows_cols).
std::optional<std::string> rewrite_formula_for_shift(std::string_view text, std::string_view host_key,
                                                     std::string_view target_key, EditAxis axis,
                                                     const AxisShift& shift);

// Spill blocks, fixed array-formula blocks and blocked spills move with their anchors. A block the edit cuts below its anchor stretches or shrinks
// with the lines inserted or deleted, and is spread anew by the formula's next run; a block whose
// anchor is deleted goes with it (the values it spilled past the deleted lines are erased; call
// before the cells move); one that would leave the grid is forgotten.
void shift_spill_anchors(VmState& state, std::string_view sheet_key, EditAxis axis, const AxisShift& shift);

// Merges that lose all their lines, or shrink to a single cell, are dropped.
void shift_merges(VmState& state, std::string_view sheet_key, EditAxis axis, const AxisShift& shift);

// One table: ref and autofilter by the interval rule, filter columns by the point rule, and the
// pending edits the writer replays (a removed column's name first, then SetRef, SetAutoFilterRef,
// the cleared and the moved filter columns). False when the table's ref is removed.
bool shift_table_record(TableDef& table, EditAxis axis, const AxisShift& shift);
// The sheet's tables, their calculated-column and totals-row formulas moved as cell formulas of the
// sheet move.
void shift_tables(VmState& state, std::string_view sheet_key, EditAxis axis, const AxisShift& shift);
// The sheet's what-if data tables move with their cells, their input cells too. A table the edit
// cuts (lines inserted or deleted inside it, a band of moving cells through it) or whose input cell
// it deletes is let go: its cells keep the values they hold, as plain values.
void shift_data_tables(VmState& state, std::string_view sheet_key, EditAxis axis, const AxisShift& shift);
// The tables of the sheets but `skip` (none when empty) whose formulas name cells the edit of
// `sheet_key` moves, rewritten into copies.
TableRewrites table_formula_shifts(const WorkbookState& wb, std::string_view sheet_key, std::string_view skip,
                                   EditAxis axis, const AxisShift& shift);

// The sheet's validation rules, conditional formats and range records: their ranges by the interval
// rule (a rule whose every range is removed goes), their formulas as cell formulas of the sheet move.
void shift_sheet_rules(VmState& state, std::string_view sheet_key, EditAxis axis, const AxisShift& shift);
// The validation rules, conditional formats and range records of the sheets but `skip` (none when
// empty) whose formulas name cells the edit of `sheet_key` moves, rewritten into copies.
RuleRewrites rule_formula_shifts(const WorkbookState& wb, std::string_view sheet_key, std::string_view skip,
                                 EditAxis axis, const AxisShift& shift);

void shift_cell_keys(FlatSet<uint64_t>& cells, EditAxis axis, const AxisShift& shift);
// A rectangle moved by the interval rule (the edit's band respected); nothing when it is removed.
std::optional<CellRect> shift_rect(const CellRect& rect, EditAxis axis, const AxisShift& shift);
// A cell moved by the point rule; nothing when it is deleted or pushed past the grid.
std::optional<CellAddress> shift_cell_address(uint32_t row, uint32_t col, EditAxis axis, const AxisShift& shift);

// A logged line edit as the rewriters take it, and back.
EditAxis line_edit_axis(const LineEdit& edit);
AxisShift line_edit_shift(const LineEdit& edit);
LineEdit line_edit_of(EditAxis axis, const AxisShift& shift);

// Appends the edit to the sheet's log of line edits, which the save replays on the records it
// carries as text.
void note_line_edit(WorkbookState& wb, std::string_view sheet_key, EditAxis axis, const AxisShift& shift);

// One filter column of an autofilter whose first column moves from old_first_col to new_first_col:
// false when a column deletion removes it; otherwise its offset follows its column, and a changed
// offset sets offset_changed.
bool shift_autofilter_item(FilterColumn& column, uint32_t old_first_col, uint32_t new_first_col,
                           uint32_t new_last_col, EditAxis axis, const AxisShift& shift);
void shift_autofilters(VmState& state, std::string_view sheet_key, EditAxis axis, const AxisShift& shift);

std::vector<AxisInterval> shift_line_intervals(const std::vector<AxisInterval>& intervals, EditAxis axis,
                                               const AxisShift& shift);

// The per-cell style and format maps of a sheet as they were before shift_cell_metadata rebuilt
// them, kept until the edit goes through instead of copied before it: each old map keeps its keys,
// the values that dropped out and copies of plain numbers, while the other values moved on into the
// new maps. Unless commit() was called, the destructor moves those values back and puts the old maps
// in place again, which allocates nothing.
class CellMetadataKeep {
 public:
  CellMetadataKeep(WorkbookState& wb, std::string_view sheet_key, EditAxis axis, const AxisShift& shift)
      : wb_(wb), sheet_key_(sheet_key), axis_(axis), shift_(shift) {}
  CellMetadataKeep(const CellMetadataKeep&) = delete;
  CellMetadataKeep& operator=(const CellMetadataKeep&) = delete;
  ~CellMetadataKeep();
  void commit() noexcept { committed_ = true; }

 private:
  friend void shift_cell_metadata(VmState&, std::string_view, EditAxis, const AxisShift&, CellMetadataKeep*);
  WorkbookState& wb_;
  std::string_view sheet_key_;
  EditAxis axis_;
  AxisShift shift_;
  bool committed_ = false;
  std::optional<CellKeyed<uint32_t>> style_indexes_;
  std::optional<CellKeyed<std::string>> resolved_formats_;
  std::optional<CellKeyed<std::string>> format_edits_;
  std::optional<CellKeyed<StyleOverride>> style_overrides_;
  std::optional<CellKeyed<uint64_t>> style_copies_;
};

// With `keep`, the old maps go there instead of away.
void shift_cell_metadata(VmState& state, std::string_view sheet_key, EditAxis axis, const AxisShift& shift,
                         CellMetadataKeep* keep = nullptr);

void shift_row_heights(VmState& state, std::string_view sheet_key, const AxisShift& shift);
void shift_row_style_indexes(VmState& state, std::string_view sheet_key, const AxisShift& shift);
void shift_column_widths(VmState& state, std::string_view sheet_key, const AxisShift& shift);
void shift_column_style_indexes(VmState& state, std::string_view sheet_key, const AxisShift& shift);

}  // namespace vorpane
