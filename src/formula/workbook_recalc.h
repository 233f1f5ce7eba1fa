// Workbook-wide recalculation: every stored formula of every sheet, table references expanded,
// parsed, defined names resolved, placed in one combined cell space, ordered by the recalculation
// graph and evaluated in that order, each value written into the combined view (so later formulas
// see it) and into the formula's own cell.
//
// It is needed only when some stored formula names a sheet or uses a defined name; otherwise it
// changes nothing and says so (false), and the VM recalculates its active sheet itself. It writes
// nothing but the values of cells that hold a formula: no formula text, no spill (an Array result
// is stored whole in its cell, and noted for the caller's spill pass).
#pragma once

#include "formula/defined_name_scope.h"
#include "formula/plan_references.h"
#include "formula/recalc_graph.h"
#include "formula/sheet_bands.h"
#include "formula/structured_refs.h"
#include "types/result.h"
#include "workbook/cell_sets.h"
#include "workbook/formula_records.h"
#include "workbook/row_visibility.h"
#include "workbook/sheet_cells.h"
#include "workbook/sheet_key.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {

// What a workbook-wide recalculation derives from the formulas alone: the parsed and resolved
// formulas linked into the graph, their evaluation order and the sheets' bands. It depends only on
// the inputs it records, so it is kept between recalculations (held by shared pointer, never
// changed once built, so edit snapshots may share it) and used again while they are all unchanged.
struct WorkbookRecalcGraph {
  // Every sheet key, sorted, with its formula stamp (SheetCells::formula_stamp): the formula texts
  // and the sheet list.
  std::vector<std::pair<std::string, uint64_t>> sheet_stamps;
  NameMap names;
  PerSheet<NameMap> local_names;
  StructuredReferenceMap structured_references;
  // The cached sheets of the workbook's links it placed in bands (never changed once loaded).
  const PerSheet<SheetCells>* external_sheets = nullptr;

  RecalcGraph graph;
  std::vector<FormulaId> order;           // the evaluation order
  // FormulaId -> it lies on a reference cycle: it is not evaluated but holds 0, as a spreadsheet
  // shows once it has warned of the circular reference. Empty when no formula does.
  std::vector<bool> on_cycle;
  std::vector<uint32_t> order_position;   // FormulaId -> its place in `order`
  Result<SheetRowBands> bands;            // or why the sheets cannot be placed
  // Some formula calls a volatile function (a clock, random numbers, a reference computed at
  // evaluation): what it reads is not all in the graph, so a value write alone does not tell which
  // formulas to run again.
  bool has_volatile = false;
  // The volatile formulas and every formula depending on one: they come last in `order` and are
  // evaluated on every recalculation. Empty when no formula is volatile.
  std::vector<FormulaId> volatile_closure;
  // Some volatile formula reads cells through references computed at evaluation (INDIRECT,
  // OFFSET): the closure is ordered again as those reads become known (ComputedReadOrder).
  bool closure_computes_references = false;
};
using WorkbookRecalcGraphPtr = std::shared_ptr<const WorkbookRecalcGraph>;

// A workbook-wide recalculation's combined view kept for the next one (KeptCombinedView): the view
// placed by the bands of `graph`, and each sheet as the view last took it (by band; a copy shares
// the sheet's storage). Band k of the view holds what taken[k] holds, so the next recalculation
// brings it up to date with what changed in each sheet since (SheetCells::readopt_shifted_rows).
struct CombinedViewRecord {
  WorkbookRecalcGraphPtr graph;
  SheetCells view;
  std::vector<SheetCells> taken;
};

// Whether the graph was built from these sheets with their present formula texts (names and tables
// aside). Looks at each sheet once and allocates nothing.
bool workbook_graph_fits_sheets(const WorkbookRecalcGraph& graph, const PerSheet<SheetCells>& sheets);

// The parses a declining workbook-wide recalculation made of one sheet's formulas, handed to the
// caller so that its own recalculation of that sheet need not look each one up again.
struct DeclinedSheetParses {
  SheetKey sheet;                 // in: the sheet whose parses are wanted
  std::vector<RecalcNode> nodes;  // out: its formulas (an unreadable one as its error literal), any order
  PlanReferences references;      // out: what nodes[j] reads is references' formula j
  bool filled = false;            // out: the recalculation declined and `nodes` holds them all
};

// Returns true when the workbook-wide path was taken (whether or not anything was dirty), false
// when no stored formula names a sheet or uses a defined name (nothing is written then).
//
//   sheets                 sheet key -> cells; only the values of formula cells change
//   names                  the workbook-level names (lower-case name -> address text)
//   local_names            sheet key -> that sheet's own names
//   structured_references  table reference texts -> their replacement texts
//   changed_cells          sheet name -> cells written since the last workbook-wide run
//   full_recalculation     every formula counts as affected
//   parse_cache            optional: the VM's parsed formulas, reused where the text is unchanged;
//                          a sheet's cache that is present takes the parses made here
//
// A problem of one formula is its cell's error value and the others go on: a formula that does not
// parse holds #NAME? (#REF! when its text holds a #REF!), one using a defined name whose text does
// not parse #NAME?, a reference to a sheet that does not exist is #REF!, and a failure of an
// evaluation that does not end the recalculation is the error value it stands for
// (formula/formula_failure.h). A reference cycle is no failure: the formulas on it are not
// evaluated but hold 0 (on every run), and what reads them follows them. Failures end the
// recalculation with their message, values written before them stay: "too many worksheets for
// formula coordinate remapping", "worksheet row overflows formula coordinate remapping", and the
// failures of an evaluation that end a recalculation (the thread's work meter, budgets, the stack,
// the size limits of evaluation). Reads no cancellation flag itself: the caller checks it before.
//
//   kept                   optional: on entry the graph of an earlier recalculation, used when it
//                          was built from the same inputs; on return the graph this one used (null
//                          when the workbook-wide path was not taken). Set as soon as the graph is
//                          known, so also when the evaluation fails afterwards.
//   declined               optional: filled when this call parsed every formula and declined,
//                          no table reference was expanded and the sheet exists. Its trees are the
//                          parse cache's own (none names a sheet or uses a name, or the path would
//                          have been taken).
//   kept_view              optional: the combined view of an earlier recalculation, brought up to
//                          date and used when it was placed by the graph used now, else built;
//                          on return the view this one used (empty when the evaluation failed or
//                          the workbook-wide path was not taken).
//   notes                  optional: every formula cell evaluated is noted there for the spill
//                          pass (note_spill_candidate), and every stored formula a fresh parse
//                          finds outside the formula language (note_unreadable_formula).
//   changed_only           only the formulas that read the changed cells run, not the volatile
//                          ones as well (a pass that follows up the cells a spill wrote).
//   computed_cycles        optional: set to the formula cells found on a cycle through computed
//                          references (INDIRECT, OFFSET) when the volatile formulas ran.
//   external_sheets        optional: the cells the file cached of its links' sheets
//                          (ExternalLinkCaches::sheets), which references into another workbook
//                          ([1]Data!A1) read; without them, or for a link or sheet they lack, such a
//                          reference is #REF!.
//   hidden_rows            optional: the sheets' hidden rows, which SUBTOTAL and AGGREGATE leave out
Result<bool> recalculate_workbook(PerSheet<SheetCells>& sheets, const NameMap& names,
                                  const PerSheet<NameMap>& local_names,
                                  const StructuredReferenceMap& structured_references,
                                  const PerSheet<CellSet>& changed_cells, bool full_recalculation,
                                  PerSheet<CellMap<FormulaParseEntry>>* parse_cache = nullptr,
                                  WorkbookRecalcGraphPtr* kept = nullptr,
                                  DeclinedSheetParses* declined = nullptr,
                                  KeptCombinedView* kept_view = nullptr,
                                  FormulaRecords* notes = nullptr, bool changed_only = false,
                                  PerSheet<CellSet>* computed_cycles = nullptr,
                                  const PerSheet<SheetCells>* external_sheets = nullptr,
                                  const HiddenRowsView* hidden_rows = nullptr);

// Removes every entry whose cell is not in `keep` (an empty set empties the cache).
void prune_formula_parse_cache(CellMap<FormulaParseEntry>& cache, const CellSet& keep);

}  // namespace vorpane
