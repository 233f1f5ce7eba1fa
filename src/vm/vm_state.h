// VmState: the whole state of one VM, in groups.
//
//   budgets     the five execution limits
//   workbook    sheets, cells, tile cache, per-sheet records, undo history (workbook/; the
//               operations on them that need the formula engine or the VM are in vm/workbook_ops/)
//   program     the loaded VBA program: modules, procedures, classes (vm/program_state.h)
//   run         the run state: variables, frames, Err, logs, trace, deadline, cancellation
//               (vm/run_state.h)
//   part_edits  queued chart, drawing and pivot-cache part edits (vm/part_edit_queue.h)
//   flags       switches shared by several subsystems, and the load options the workbook was read
//               under
//   occupancy   the occupancy index of the active sheet that Range.End searches
//               (vm/objects/occupancy_search.h), derived from the cells
//
// Each group is a struct of its own in its own header, so a subsystem adds a field to its group
// without touching the users of the others. A new field needs a default member initialiser giving
// its construction value; copying a VmState (a fork) copies every field, and only the tile cache
// handle and the cancellation handle have their own copy rules (see WorkbookState and RunState).
#pragma once

#include "reader/read_options.h"
#include "vm/objects/occupancy_search.h"
#include "vm/part_edit_queue.h"
#include "vm/program_state.h"
#include "vm/run_state.h"
#include "workbook/workbook_state.h"

#include <cstdint>
#include <optional>

namespace vorpane {

// Optional limits; an absent one is not checked.
struct Budgets {
  std::optional<uint64_t> max_instructions = 10'000'000;
  std::optional<uint64_t> max_call_depth = 256;
  std::optional<uint64_t> max_string_bytes = 16'777'216;
  std::optional<uint64_t> max_array_elements = 10'000'000;
  std::optional<uint64_t> max_cells = 5'000'000;
  friend bool operator==(const Budgets&, const Budgets&) = default;
};

struct StateFlags {
  bool calculation_suspended = false;
  bool events_enabled = true;           // Application.EnableEvents
  bool on_msgbox_error = false;         // MsgBox fails instead of being skipped
  bool debug_assert_error = false;      // a failing Debug.Assert fails the run
  bool debug_print_truncated = false;
  bool trace_limit_reached = false;
  bool worksheet_change_draining = false;
  // The Range.End occupancy index must be rebuilt before use. Set by every mutable access to a
  // sheet's cells, activation, loading, a recalculation that wrote values and a snapshot restore;
  // the writes that report their cells to the index (note_cells_written) leave it as it is.
  bool occupancy_index_stale = true;
  // The per-sheet recalculation records agree with the cells.
  bool recalc_maps_in_step = false;
  // Something formulas depend on may have changed since the last workbook-wide recalculation.
  bool formulas_changed = true;
  bool structure_changed = false;
  bool sheet_renamed = false;
  bool sheet_order_changed = false;
  // An edit that is no structural one (a table rename) rewrote the text of a defined name: the save
  // rebuilds the loaded names from the model's.
  bool names_rewritten = false;
  // Set only by the macro diagnosis: missing workbooks are errors (missing sheets always are), On
  // Error traps nothing.
  bool strict_resolution = false;
  bool workbook_date1904 = false;
  bool instance_sweep_running = false;
  // Unsupported statements that name an effect outside the workbook (shell, files, saving...) fail
  // the run. On in every state; nothing clears it.
  bool block_external_effects = true;
  ExternalLinksPolicy external_links = ExternalLinksPolicy::Preserve;
  // The cell budget the workbook was loaded under (the default for one made in memory): a save
  // writes no file that a load under it refuses for its size.
  uint64_t max_cells_per_sheet = kDefaultMaxCellsPerSheet;
};

struct VmState {
  // Declared here and defaulted in vm_state.cpp: building, copying and destroying every map of the
  // workbook, program and run state is compiled once, not in each file that holds a state.
  VmState();
  VmState(const VmState&);
  VmState(VmState&&);
  VmState& operator=(const VmState&);
  VmState& operator=(VmState&&) noexcept;
  ~VmState();

  Budgets budgets;
  WorkbookState workbook;
  ProgramState program;
  RunState run;
  PartEditQueue part_edits;
  StateFlags flags;
  OccupancyIndex occupancy;
};

// The one constructor of a VmState: default budgets, one empty sheet "sheet1" (active, no
// SheetInfo), empty maps, an empty tile cache with its clock at 0, and the construction values of
// the run state and flags.
VmState new_vm_state();

// Notes the statement running now as passed over for changing only the screen. Only a diagnosis
// run (strict resolution) keeps the notes: no other caller reads them.
inline void note_screen_only_statement(VmState& state) {
  RunState& run = state.run;
  if (!state.flags.strict_resolution || !run.current_span) return;
  std::vector<SourceSpan>& spans = run.screen_only_spans;
  if (spans.size() >= RunState::kMaxScreenOnlySpans) return;
  for (const SourceSpan& s : spans) {
    if (s == *run.current_span) return;
  }
  spans.push_back(*run.current_span);
}

}  // namespace vorpane
