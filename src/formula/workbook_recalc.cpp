#include "formula/workbook_recalc.h"

#include "formula/formula_cell_place.h"
#include "formula/formula_eval.h"
#include "formula/formula_failure.h"
#include "formula/formula_parser.h"
#include "formula/formula_precedents.h"
#include "formula/named_ranges.h"
#include "formula/plan_order.h"
#include "formula/recalc_graph.h"
#include "formula/reference_sheets.h"
#include "formula/sheet_bands.h"
#include "types/array_budget.h"
#include "types/stack_guard.h"
#include "types/work_meter.h"
#include "workbook/cell_grid.h"
#include "workbook/unreadable_formulas.h"

#include <algorithm>
#include <span>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

using ExprPtr = std::shared_ptr<const FormulaExpr>;

// The parsed tree of a stored formula text: the VM's cached parse when its text is the same,
// else a fresh parse, which the cache keeps (the VM's own recalculation of the sheet then finds
// it). A text that does not parse has its error literal (unreadable_formula_stand_in) for a tree;
// the failure when the parse ran out of stack, which says nothing of the text (not cached).
// `room`: entries the cell's block of the cache is about to take, made room for at the first
// insertion (then zero). `look` false: the cache is known to hold nothing for the cell (it was
// empty before this sheet's cells, each of which comes once).
// `unreadable`: set to the parser's message when the text does not parse (a fresh parse only).
Result<ExprPtr> parse_stored_formula(std::string_view text, CellMap<FormulaParseEntry>* cache, uint32_t row,
                                     uint32_t col, size_t& room, bool look, std::string& unreadable) {
  if (cache != nullptr && look) {
    const FormulaParseEntry* entry = cache->find(row, col);
    if (entry != nullptr && entry->text == text && entry->expr) return entry->expr;
  }
  const uint64_t stack_low_before = native_stack_low_count();
  auto parsed = formula_parse_expr(text);
  if (!parsed && native_stack_low_count() != stack_low_before) return fail(std::move(parsed.error()));
  if (!parsed) unreadable = std::move(parsed.error());
  ExprPtr tree = std::make_shared<const FormulaExpr>(parsed ? std::move(*parsed) : unreadable_formula_stand_in(text));
  if (cache != nullptr) {
    if (room != 0) {
      cache->reserve_in_block(row, col, room);
      room = 0;
    }
    cache->insert_or_assign(row, col, FormulaParseEntry{text, tree});
  }
  return tree;
}

Result<uint32_t> band_row(uint32_t offset, uint32_t row) {
  const uint64_t r = uint64_t{offset} + row;
  if (r > std::numeric_limits<uint32_t>::max()) return fail(kMsgBandRowOverflow);
  return static_cast<uint32_t>(r);
}

// What evaluating the formulas of one sheet needs, looked up once per sheet.
struct SheetPlace {
  uint32_t offset = 0;
  size_t position = 1;
  size_t band = 0;              // the sheet's band, when it has one (position - 1)
  SheetCells* cells = nullptr;  // the VM's cells of the sheet
};

// Every sheet key with its formula stamp, sorted by key.
std::vector<std::pair<std::string, uint64_t>> sheet_stamps_of(const PerSheet<SheetCells>& sheets) {
  std::vector<std::pair<std::string, uint64_t>> out;
  out.reserve(sheets.size());
  for (const auto& [key, cells] : sheets) out.emplace_back(key, cells.formula_stamp());
  std::sort(out.begin(), out.end());
  return out;
}

bool built_from(const WorkbookRecalcGraph& g, const std::vector<std::pair<std::string, uint64_t>>& sheet_stamps,
                const NameMap& names, const PerSheet<NameMap>& local_names,
                const StructuredReferenceMap& structured_references, const PerSheet<SheetCells>* external_sheets) {
  return g.sheet_stamps == sheet_stamps && g.names == names && g.local_names == local_names &&
         g.structured_references == structured_references && g.external_sheets == external_sheets;
}

// A parsed (and name-resolved) formula waiting for the decision whether the graph is needed.
struct CollectedFormula {
  const std::string* sheet = nullptr;
  uint32_t row = 0;
  uint32_t col = 0;
  ExprPtr tree;
};

// Collects, expands, parses and resolves every stored formula, then links, orders and places them.
// Null when no formula names a sheet or uses a defined name. The graph is only built once that is
// known: most workbooks need none, and adding every formula to it costs as much as a quarter of
// the parse.
Result<std::shared_ptr<WorkbookRecalcGraph>> build_workbook_graph(
    const PerSheet<SheetCells>& sheets, const NameMap& names, const PerSheet<NameMap>& local_names,
    const StructuredReferenceMap& structured_references, PerSheet<CellMap<FormulaParseEntry>>* parse_cache,
    std::vector<std::pair<std::string, uint64_t>> sheet_stamps, DeclinedSheetParses* declined,
    const PerSheet<SheetCells>* external_sheets, FormulaRecords* unreadable_notes) {
  const StructuredReferenceList references = prepare_structured_references(structured_references);
  bool workbook_path = false;
  std::string parse_failure;
  std::vector<CollectedFormula> collected;
  size_t formula_total = 0;
  for (const auto& entry : sheets) formula_total += entry.second.formula_count();
  collected.reserve(formula_total);
  // The span of `collected` that holds the formulas of the declined sheet.
  size_t declined_first = 0;
  size_t declined_last = 0;
  bool declined_seen = false;
  // What the declined sheet's formulas read is gathered as each is parsed, while its tree is still
  // at hand: a later walk over 100,000 trees waits for memory at almost every node.
  PlanReferences* gather = nullptr;
  for (const auto& [key, cells] : sheets) {
    gather = nullptr;
    if (declined != nullptr && key == declined->sheet) {
      declined_first = collected.size();
      declined_last = declined_first;
      declined_seen = true;
      declined->references = PlanReferences();
      if (references.entries.empty()) {
        gather = &declined->references;
        gather->cell_begin.reserve(cells.formula_count() + 1);
        gather->range_begin.reserve(cells.formula_count() + 1);
        gather->cells.reserve(2 * cells.formula_count());
      }
    }
    if (cells.formula_count() == 0) continue;
    const NameMap* own_names = nullptr;
    if (auto it = local_names.find(key); it != local_names.end()) own_names = &it->second;
    NamedRangeResolver resolver(NameScope(own_names, {&names}));
    CellMap<FormulaParseEntry>* cache = nullptr;
    if (parse_cache != nullptr) {
      if (auto it = parse_cache->find(key); it != parse_cache->end()) cache = &it->second;
    }
    // An empty cache is filled block by block (the cells come grouped by block): the formulas of
    // each block, counted first, let its table be sized once.
    std::vector<uint32_t> block_counts;
    const bool look = cache != nullptr && !cache->empty();
    if (cache != nullptr && !look) {
      uint64_t last_block = 0;
      cells.for_each_formula([&](uint32_t row, uint32_t col, std::string_view) {
        const uint64_t block = cell_grid::block_key(row, col);
        if (block_counts.empty() || block != last_block) block_counts.push_back(0);
        ++block_counts.back();
        last_block = block;
      });
    }
    size_t block_number = 0;
    uint64_t current_block = 0;
    size_t room = 0;
    cells.for_each_formula([&](uint32_t row, uint32_t col, std::string_view text) {
      if (!parse_failure.empty()) return;
      if (!block_counts.empty()) {
        const uint64_t block = cell_grid::block_key(row, col);
        if (block_number == 0 || block != current_block) {
          room = block_number < block_counts.size() ? block_counts[block_number] : 0;
          ++block_number;
          current_block = block;
        }
      }
      Result<ExprPtr> parsed;
      std::string unreadable;
      std::string expanded_text;
      if (references.entries.empty()) {
        parsed = parse_stored_formula(text, cache, row, col, room, look, unreadable);
      } else {
        expanded_text = expand_structured_references(text, key, row, references);
        // A text still holding a table reference is parsed afresh, so that the reason it does not
        // parse is known (the load's cached parse of it keeps none).
        const bool plain = expanded_text == text && first_table_reference(text).text.empty();
        parsed = parse_stored_formula(expanded_text, plain ? cache : nullptr, row, col, room, look, unreadable);
        // What the table references became is evaluated here, where every sheet's formulas are
        // ordered together: the sheet's own pass would read the text as written.
        if (expanded_text != text) workbook_path = true;
      }
      if (!parsed) {
        parse_failure = std::move(parsed.error());
        return;
      }
      if (!unreadable.empty()) {
        // A table reference left after expansion is named rather than the character it stops at.
        const std::string_view read = references.entries.empty() ? text : std::string_view(expanded_text);
        if (const TableReferenceText left = first_table_reference(read); !left.text.empty()) {
          unreadable = unresolved_table_reference_reason(left);
        }
      }
      if (!unreadable.empty() && unreadable_notes != nullptr) {
        note_unreadable_formula(*unreadable_notes, key, row, col, FormulaParseText(text), std::move(unreadable));
      }
      ExprPtr tree = std::move(*parsed);
      const bool uses_names = formula_uses_defined_name(*tree, resolver.scope());
      // The declined sheet's walk that gathers what a formula reads also tells whether it names a
      // sheet; nothing is gathered once the workbook path is known to be taken.
      // A formula that may name a sheet in a text it reads through (INDIRECT(B1), INDIRECT("Data!A1"))
      // takes the workbook path too, where every sheet's formulas are ordered together.
      bool names_sheet = false;
      if (gather != nullptr && !uses_names && !workbook_path) {
        const bool volatile_before = gather->has_volatile;
        gather->has_volatile = false;
        names_sheet = gather->add(*tree);
        if (gather->has_volatile && !names_sheet) names_sheet = formula_may_name_sheet(*tree);
        gather->has_volatile = gather->has_volatile || volatile_before;
      } else {
        names_sheet = !workbook_path && !uses_names && formula_may_name_sheet(*tree);
      }
      if (uses_names || names_sheet) workbook_path = true;
      if (uses_names) {
        // A name whose text does not parse stands for nothing the formula can use: #NAME?.
        auto resolved = resolver.resolve(*tree);
        // Names are copied into every formula that uses them, so that work can meet the deadline.
        if (!resolved && work_stopped()) {
          parse_failure = std::move(resolved.error());
          return;
        }
        // and the trees they make are held until the recalculation ends, as arrays are: a name used
        // by many cells answers to the run's memory bound.
        if (resolved) {
          const uint64_t bytes = uint64_t{resolver.resolved_nodes()} * sizeof(FormulaExpr);
          if (auto held = hold_formula_array((bytes + sizeof(Value) - 1) / sizeof(Value)); !held) {
            parse_failure = std::move(held.error());
            return;
          }
        }
        tree = std::make_shared<const FormulaExpr>(
            resolved ? std::move(*resolved) : FormulaExpr::error(named_range_failure_code(resolved.error())));
      }
      collected.push_back(CollectedFormula{&key, row, col, std::move(tree)});
    });
    if (!parse_failure.empty()) return fail(std::move(parse_failure));
    if (declined != nullptr && key == declined->sheet) declined_last = collected.size();
  }
  if (!workbook_path) {
    // Declined: no tree names a sheet or was resolved, so each is the sheet's plain parse.
    if (declined != nullptr && declined_seen && references.entries.empty()) {
      declined->nodes.clear();
      declined->nodes.reserve(declined_last - declined_first);
      for (size_t i = declined_first; i < declined_last; ++i) {
        declined->nodes.push_back(RecalcNode{collected[i].row, collected[i].col, std::move(collected[i].tree)});
      }
      declined->filled = true;
    }
    return std::shared_ptr<WorkbookRecalcGraph>();
  }

  auto out = std::make_shared<WorkbookRecalcGraph>();
  RecalcGraph& graph = out->graph;
  std::vector<FormulaId> volatile_ids;
  for (CollectedFormula& f : collected) {
    const bool is_volatile = formula_calls_volatile(*f.tree);
    if (is_volatile && !out->closure_computes_references) {
      out->closure_computes_references = formula_computes_references(*f.tree);
    }
    const FormulaId id = graph.add_formula(*f.sheet, f.row, f.col, std::move(f.tree));
    if (is_volatile) volatile_ids.push_back(id);
  }
  collected = {};
  out->has_volatile = !volatile_ids.empty();

  build_recalc_graph(graph);
  out->order = order_recalc_graph(graph, &out->on_cycle);
  if (out->has_volatile) {
    // What a volatile formula reads is known only as it is evaluated: it and everything depending
    // on it run last (each part in its order, which stays a valid one, since nothing outside
    // depends on them), and again on every recalculation.
    out->volatile_closure = collect_dirty_formula_list(graph, {}, volatile_ids);
    std::vector<bool> in_closure(out->order.size(), false);
    for (const FormulaId id : out->volatile_closure) in_closure[id] = true;
    std::stable_partition(out->order.begin(), out->order.end(), [&](FormulaId id) { return !in_closure[id]; });
  }
  out->order_position.resize(out->order.size());
  for (size_t i = 0; i < out->order.size(); ++i) out->order_position[out->order[i]] = static_cast<uint32_t>(i);
  std::vector<std::string> keys;
  keys.reserve(sheets.size());
  for (const auto& entry : sheets) keys.push_back(entry.first);
  if (external_sheets != nullptr) {
    for (const auto& entry : *external_sheets) keys.push_back(entry.first);
  }
  out->bands = build_sheet_row_bands(keys);
  out->external_sheets = external_sheets;
  out->sheet_stamps = std::move(sheet_stamps);
  out->names = names;
  out->local_names = local_names;
  out->structured_references = structured_references;
  return out;
}

// Brings the kept view up to date with the sheets: each sheet changed since the view took it has
// the blocks that changed shared again. False when the record does not fit the bands (the view is
// built again then).
bool bring_view_up_to_date(CombinedViewRecord& record, const PerSheet<SheetCells>& sheets,
                           const SheetRowBands& bands, const PerSheet<SheetCells>* external_sheets) {
  if (record.taken.size() != bands.order.size()) return false;
  for (size_t k = 0; k < bands.order.size(); ++k) {
    const SheetCells* found = find_in(sheets, bands.order[k]);
    if (found == nullptr && external_sheets != nullptr) found = find_in(*external_sheets, bands.order[k]);
    if (found == nullptr) return false;
    const SheetCells& now = *found;
    SheetCells& taken = record.taken[k];
    // Equal versions mean equal cells.
    if (now.version() == taken.version()) continue;
    const uint32_t* offset = bands.find(bands.order[k]);
    if (offset == nullptr || !record.view.readopt_shifted_rows(now, taken, *offset)) return false;
    taken = now;
  }
  return true;
}

// A new view of the sheets in their bands, with each sheet as it took it.
Result<std::shared_ptr<CombinedViewRecord>> build_view_record(const PerSheet<SheetCells>& sheets,
                                                              const SheetRowBands& bands,
                                                              const WorkbookRecalcGraphPtr& graph,
                                                              const PerSheet<SheetCells>* external_sheets) {
  auto combined = build_combined_cell_view(sheets, bands, external_sheets);
  if (!combined) return fail(std::move(combined.error()));
  auto record = std::make_shared<CombinedViewRecord>();
  record->graph = graph;
  record->view = std::move(*combined);
  record->taken.reserve(bands.order.size());
  for (const std::string& key : bands.order) {
    const SheetCells* found = find_in(sheets, key);
    if (found == nullptr && external_sheets != nullptr) found = find_in(*external_sheets, key);
    record->taken.push_back(found == nullptr ? SheetCells() : *found);
  }
  return record;
}

// The formulas of the volatile closure (`members`, in the graph's order) when some read through
// computed references: run in passes until each ran after the members it read (ComputedReadOrder).
// The view holds every sheet in its band, so a read rectangle's rows name the sheet (row / band
// height) and its row there. The members found on a cycle go to `computed_cycles`, when given.
template <class Evaluate>
Result<void> evaluate_computed_reads(const WorkbookRecalcGraph& g, std::span<const FormulaId> members,
                                     const SheetCells& view, const SheetRowBands& bands, Evaluate& evaluate,
                                     PerSheet<CellSet>* computed_cycles) {
  const auto count = static_cast<uint32_t>(members.size());
  FlatMap<FormulaId, uint32_t> member_of;
  member_of.reserve(count);
  for (uint32_t m = 0; m < count; ++m) member_of.try_emplace(members[m], m);
  const auto member_at = [&](const std::string& sheet, uint32_t row, uint32_t col) -> std::optional<uint32_t> {
    const auto id = g.graph.find_formula(sheet, row, col);
    if (!id) return std::nullopt;
    auto it = member_of.find(*id);
    if (it == member_of.end()) return std::nullopt;
    return it->second;
  };
  // Each member's row in the view.
  std::vector<uint64_t> view_rows(count);
  for (uint32_t m = 0; m < count; ++m) {
    const uint32_t* offset = bands.find(g.graph.sheet_of(members[m]));
    view_rows[m] = uint64_t{offset == nullptr ? 0 : *offset} + g.graph.row_of(members[m]);
  }
  ComputedReadLog log;
  // Each member read is listed once, however many reads cover it, and the walk is work: a formula
  // reading many overlapping rectangles makes a list no longer than the members.
  std::vector<uint8_t> listed(count, 0);
  const auto members_read = [&]() -> Result<std::vector<uint32_t>> {
    std::vector<uint32_t> out;
    const auto list = [&](uint32_t m) {
      if (listed[m] == 0) {
        listed[m] = 1;
        out.push_back(m);
      }
    };
    for (const ComputedRead& read : log.reads) {
      if (read.cells != &view) continue;
      const CellRect& r = read.rect;
      const uint64_t area = (uint64_t{r.last_row} - r.first_row + 1) * (uint64_t{r.last_col} - r.first_col + 1);
      if (work_must_stop(std::min<uint64_t>(area, count) * kWorkUnitsPerCell)) return fail(work_stop_message());
      if (area <= count) {
        for (uint32_t row = r.first_row; row <= r.last_row; ++row) {
          const size_t band = row / kSheetBandHeight;
          if (band >= bands.order.size()) continue;
          for (uint32_t col = r.first_col; col <= r.last_col; ++col) {
            if (auto m = member_at(bands.order[band], row % kSheetBandHeight, col)) list(*m);
          }
        }
        continue;
      }
      for (uint32_t m = 0; m < count; ++m) {
        const uint32_t col = g.graph.col_of(members[m]);
        if (view_rows[m] >= r.first_row && view_rows[m] <= r.last_row && col >= r.first_col && col <= r.last_col) {
          list(m);
        }
      }
    }
    for (const uint32_t m : out) listed[m] = 0;
    return out;
  };
  const auto fixed_readers = [&](uint32_t member, auto&& push) {
    const FormulaId id = members[member];
    for (const FormulaNode& reader : g.graph.dependents_of(g.graph.sheet_of(id), g.graph.row_of(id), g.graph.col_of(id))) {
      if (auto m = member_at(reader.sheet, reader.row, reader.col)) push(*m);
    }
  };
  ComputedReadOrder order(count);
  for (int pass = 1;; ++pass) {
    for (const uint32_t m : order.order()) {
      const bool on_cycle = order.on_cycle(m);
      if (order.degraded() && !on_cycle) {
        // Nothing is noted any more: the pass runs again until no value changes.
        const uint32_t col = g.graph.col_of(members[m]);
        const Value* held = view.find_value(static_cast<uint32_t>(view_rows[m]), col);
        const Value before = held != nullptr ? *held : Value();
        if (auto r = evaluate(members[m], false); !r) return r;
        const Value* after = view.find_value(static_cast<uint32_t>(view_rows[m]), col);
        if (!value_eq(before, after != nullptr ? *after : Value())) order.note_changed();
        continue;
      }
      log.clear();
      {
        const ComputedReadScope noting(on_cycle ? nullptr : &log);
        if (auto r = evaluate(members[m], on_cycle); !r) return r;
      }
      if (!on_cycle && log.overflowed) {
        order.set_reads_unknown();
      } else if (!on_cycle) {
        auto read = members_read();
        if (!read) return fail(std::move(read.error()));
        order.set_reads(m, std::move(*read));
      }
    }
    if (order.settle(fixed_readers) || pass >= ComputedReadOrder::kMaxPasses) break;
  }
  if (computed_cycles != nullptr) {
    computed_cycles->clear();
    for (const uint32_t m : order.cycle_members()) {
      const FormulaId id = members[m];
      (*computed_cycles)[g.graph.sheet_of(id)].insert(g.graph.row_of(id), g.graph.col_of(id));
    }
  }
  return {};
}

}  // namespace

Result<bool> recalculate_workbook(PerSheet<SheetCells>& sheets, const NameMap& names,
                                  const PerSheet<NameMap>& local_names,
                                  const StructuredReferenceMap& structured_references,
                                  const PerSheet<CellSet>& changed_cells, bool full_recalculation,
                                  PerSheet<CellMap<FormulaParseEntry>>* parse_cache,
                                  WorkbookRecalcGraphPtr* kept, DeclinedSheetParses* declined,
                                  KeptCombinedView* kept_view, FormulaRecords* notes,
                                  bool changed_only, PerSheet<CellSet>* computed_cycles,
                                  const PerSheet<SheetCells>* external_sheets,
                                  const HiddenRowsView* hidden_rows) {
  // 1. The graph: the kept one while its inputs stand, else built from every stored formula.
  auto sheet_stamps = sheet_stamps_of(sheets);
  WorkbookRecalcGraphPtr graph;
  if (kept != nullptr && *kept != nullptr &&
      built_from(**kept, sheet_stamps, names, local_names, structured_references, external_sheets)) {
    graph = *kept;
  } else {
    auto built = build_workbook_graph(sheets, names, local_names, structured_references, parse_cache,
                                      std::move(sheet_stamps), declined, external_sheets, notes);
    if (!built) return fail(std::move(built.error()));
    graph = std::move(*built);
    if (kept != nullptr) *kept = graph;
  }
  // A view placed by another graph (or none) is of no more use: let its storage go.
  if (kept_view != nullptr && kept_view->record && kept_view->record->graph != graph) kept_view->record.reset();
  if (graph == nullptr) return false;
  const WorkbookRecalcGraph& g = *graph;
  const std::span<const FormulaId> volatile_too =
      changed_only ? std::span<const FormulaId>() : std::span<const FormulaId>(g.volatile_closure);
  if (!full_recalculation && changed_cells.empty() && volatile_too.empty()) return true;

  // 2. The formulas to evaluate, in the graph's order.
  std::vector<FormulaId> dirty;
  if (!full_recalculation) {
    dirty = collect_dirty_formula_list(g.graph, changed_cells, volatile_too);
    if (dirty.size() * 16 < g.order.size()) {
      // A few: sorted by their places in the order.
      std::sort(dirty.begin(), dirty.end(),
                [&](FormulaId a, FormulaId b) { return g.order_position[a] < g.order_position[b]; });
    } else {
      // Many: picked out of the order, which costs less than sorting them.
      std::vector<bool> marked(g.order.size(), false);
      for (const FormulaId id : dirty) marked[id] = true;
      dirty.clear();
      for (const FormulaId id : g.order) {
        if (marked[id]) dirty.push_back(id);
      }
    }
  }
  const std::vector<FormulaId>& todo = full_recalculation ? g.order : dirty;
  // Writes that reach no formula (a cell no formula reads) need no view of the cells.
  if (todo.empty()) return true;

  // 3. Bands and the combined view: the kept one brought up to date with what changed in the
  // sheets, else a new one. It is taken out of the records while the values are written, and put
  // back only once the view and the sheets hold the same values again.
  if (!g.bands) return fail(g.bands.error());
  const SheetRowBands& bands = *g.bands;
  std::shared_ptr<CombinedViewRecord> record;
  if (kept_view != nullptr) record = std::move(kept_view->record);
  if (!record || !bring_view_up_to_date(*record, sheets, bands, external_sheets)) {
    auto built = build_view_record(sheets, bands, graph, external_sheets);
    if (!built) return fail(std::move(built.error()));
    record = std::move(*built);
  }
  SheetCells& view = record->view;

  // 4. Evaluate in order.
  TextMap<SheetPlace> places;
  const std::string* last_sheet = nullptr;
  SheetPlace* place = nullptr;
  // Evaluates one formula (one on a cycle holds 0) and writes its value into the view and its cell.
  const auto evaluate = [&](FormulaId id, bool on_cycle) -> Result<void> {
    // A formula's lowering and bookkeeping are work even when its evaluation is quick.
    if (work_must_stop(8 * kWorkUnitsPerCell)) return fail(work_stop_message());
    const std::string& sheet = g.graph.sheet_of(id);
    if (last_sheet == nullptr || *last_sheet != sheet) {
      auto [it, inserted] = places.try_emplace(sheet);
      if (inserted) {
        const uint32_t* offset = bands.find(sheet);
        it->second.offset = offset == nullptr ? 0 : *offset;
        const size_t position = bands.position(sheet);
        it->second.position = position == 0 ? 1 : position;
        it->second.band = position == 0 ? bands.order.size() : position - 1;
        auto cells_it = sheets.find(sheet);
        it->second.cells = cells_it == sheets.end() ? nullptr : &cells_it->second;
      }
      place = &it->second;
      last_sheet = &sheet;
    }
    const uint32_t row = g.graph.row_of(id);
    const uint32_t col = g.graph.col_of(id);
    FormulaResult value = Value::integer(0);  // a formula on a cycle
    if (!on_cycle && (g.on_cycle.empty() || !g.on_cycle[id])) {
      auto lowered = lower_formula_to_bands(g.graph.tree(id), sheet, bands);
      if (!lowered) return fail(std::move(lowered.error()));
      const FormulaCellScope at_cell(row, col, place->cells);
      const ReferenceSheetsScope reference_sheets(ReferenceSheets{nullptr, &bands, sheet, hidden_rows});
      value = eval_with_sheet_position(place->position, sheets.size(), *lowered, view);
      if (!value) return fail(std::move(value.error()));
    }
    auto view_row = band_row(place->offset, row);
    if (!view_row) return fail(std::move(view_row.error()));
    // The view keeps the formula text beside the new value, so FORMULATEXT and ISFORMULA agree
    // within one recalculation.
    view.replace_value(*view_row, col, *value);
    if (notes != nullptr && place->cells != nullptr) {
      if (auto noted = note_spill_candidate(*notes, sheet, row, col, *value, place->cells); !noted) return noted;
    }
    if (place->cells != nullptr) place->cells->replace_value(row, col, std::move(*value));
    return {};
  };
  // The formulas of the volatile closure come last in the order, and so in `todo`.
  const size_t closure_from = g.order.size() - g.volatile_closure.size();
  size_t split = todo.size();
  if (g.closure_computes_references) {
    split = 0;
    while (split < todo.size() && g.order_position[todo[split]] < closure_from) ++split;
  }
  for (size_t i = 0; i < split; ++i) {
    if (auto r = evaluate(todo[i], false); !r) return fail(std::move(r.error()));
  }
  if (split < todo.size()) {
    auto r = evaluate_computed_reads(g, std::span<const FormulaId>(todo).subspan(split), view, bands, evaluate,
                                     changed_only ? nullptr : computed_cycles);
    if (!r) return fail(std::move(r.error()));
  } else if (computed_cycles != nullptr && !changed_only && !g.closure_computes_references) {
    computed_cycles->clear();
  }
  // The view holds what the written sheets hold now, in copies of the blocks written: it shares the
  // sheets' blocks again instead, so that keeping it costs no storage of its own.
  if (kept_view != nullptr) {
    for (const auto& [sheet, written] : places) {
      if (written.cells == nullptr || written.band >= record->taken.size()) return true;  // not kept
      SheetCells& taken = record->taken[written.band];
      if (!view.readopt_shifted_rows(*written.cells, taken, written.offset)) return true;
      taken = *written.cells;
    }
    kept_view->record = std::move(record);
  }
  return true;
}

bool workbook_graph_fits_sheets(const WorkbookRecalcGraph& graph, const PerSheet<SheetCells>& sheets) {
  const auto& stamps = graph.sheet_stamps;
  if (stamps.size() != sheets.size()) return false;
  for (const auto& [key, cells] : sheets) {
    auto it = std::lower_bound(stamps.begin(), stamps.end(), std::string_view(key),
                               [](const auto& entry, std::string_view k) { return std::string_view(entry.first) < k; });
    if (it == stamps.end() || it->first != key || it->second != cells.formula_stamp()) return false;
  }
  return true;
}

void prune_formula_parse_cache(CellMap<FormulaParseEntry>& cache, const CellSet& keep) {
  if (keep.empty()) {
    cache.clear();
    return;
  }
  cache.retain_if([&](uint32_t row, uint32_t col, const FormulaParseEntry&) { return keep.contains(row, col); });
}

}  // namespace vorpane
