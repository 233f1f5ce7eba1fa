#include "vm/workbook_ops/range_move.h"
#include "vm/workbook_ops/formula_record_rewrites.h"

#include "formula/formula_rewrite.h"
#include "types/flat_map.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/cell_writes.h"
#include "vm/workbook_ops/edit_history.h"
#include "vm/workbook_ops/record_shifts.h"
#include "vm/workbook_ops/sheet_access.h"
#include "vm/workbook_ops/structural_edit_checks.h"
#include "workbook/cell_grid.h"
#include "workbook/cell_reads.h"
#include "workbook/rule_formulas.h"
#include "workbook/formula_records.h"
#include "workbook/tables.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace vorpane {
namespace {

constexpr std::string_view kRefusalTail =
    ", and real Excel's behavior for this shape is unconfirmed -- move rejected rather than guessed at "
    "(see docs/design/move-range.md)";

bool inside(const CellRect& r, uint64_t row, uint64_t col) {
  return row >= r.first_row && row <= r.last_row && col >= r.first_col && col <= r.last_col;
}

bool contains_rect(const CellRect& outer, const CellRect& inner) {
  return inside(outer, inner.first_row, inner.first_col) && inside(outer, inner.last_row, inner.last_col);
}

// The move's offsets applied to one position. The caller keeps the destination inside the grid, so
// a position inside the source lands inside it too.
struct Offsets {
  int64_t rows = 0;
  int64_t cols = 0;
  [[nodiscard]] uint32_t row(uint32_t r) const { return static_cast<uint32_t>(int64_t{r} + rows); }
  [[nodiscard]] uint32_t col(uint32_t c) const { return static_cast<uint32_t>(int64_t{c} + cols); }
  [[nodiscard]] CellRect rect(const CellRect& r) const {
    return {row(r.first_row), col(r.first_col), row(r.last_row), col(r.last_col)};
  }
  [[nodiscard]] uint64_t key(uint64_t k) const {
    return cell_grid::cell_key(row(cell_grid::cell_key_row(k)), col(cell_grid::cell_key_col(k)));
  }
};

bool key_inside(const CellRect& r, uint64_t key) {
  return inside(r, cell_grid::cell_key_row(key), cell_grid::cell_key_col(key));
}

// Entries outside the source first, then the moved ones, which replace what stands at their new key.
template <class T>
void move_cell_keyed(PerSheet<CellKeyed<T>>& maps, std::string_view sheet_key, const CellRect& source,
                     const Offsets& by) {
  auto it = maps.find(sheet_key);
  if (it == maps.end()) return;
  CellKeyed<T> out;
  out.reserve(it->second.size());
  std::vector<std::pair<uint64_t, T>> moving;
  for (auto& [key, value] : it->second) {
    if (key_inside(source, key)) {
      moving.emplace_back(by.key(key), std::move(value));
    } else {
      out.emplace(key, std::move(value));
    }
  }
  for (auto& [key, value] : moving) out.insert_or_assign(key, std::move(value));
  it->second = std::move(out);
}

// The cells of `r` outside `cut`: up to four rectangles, the rows above and below the cut whole,
// then the parts left and right of it on the rows they share.
std::vector<CellRect> rect_outside_of(const CellRect& r, const CellRect& cut) {
  if (!rects_share_a_cell(r, cut)) return {r};
  std::vector<CellRect> out;
  if (r.first_row < cut.first_row) out.push_back({r.first_row, r.first_col, cut.first_row - 1, r.last_col});
  if (r.last_row > cut.last_row) out.push_back({cut.last_row + 1, r.first_col, r.last_row, r.last_col});
  const uint32_t top = std::max(r.first_row, cut.first_row);
  const uint32_t bottom = std::min(r.last_row, cut.last_row);
  if (r.first_col < cut.first_col) out.push_back({top, r.first_col, bottom, cut.first_col - 1});
  if (r.last_col > cut.last_col) out.push_back({top, cut.last_col + 1, bottom, r.last_col});
  return out;
}

// A validation or conditional-format formula is written for the first cell of its rule's ranges: a
// rule whose first cell changes has its relative references moved by as much, so that every cell it
// covers still checks what it checked.
std::optional<std::string> rebased_rule_formula(std::string_view text, const CellRect& old_first,
                                                      const CellRect& new_first) {
  const int64_t rows = int64_t{new_first.first_row} - old_first.first_row;
  const int64_t cols = int64_t{new_first.first_col} - old_first.first_col;
  if (rows == 0 && cols == 0) return std::nullopt;
  Result<std::optional<std::string>> out = rewrite_formula_offset(text, rows, cols, kMaxSheetRows, kMaxSheetCols);
  if (!out || !*out) return std::nullopt;
  return formula_text_starts_with_equals(text) ? "=" + **out : std::move(**out);
}

// The validation rules or conditional formats of the sheet after the move: the ranges inside the
// source go with the cells (a rule partly inside is split in two, the moved part a rule of its own),
// what the moved cells land on loses its rule, as every other record of those cells, and the
// formulas follow the move as cell formulas do. Nothing when a formula has a range with one corner
// inside the source (the move is then refused, as for cell formulas); the rules unchanged when none
// changed.
template <class Rule>
std::optional<std::vector<Rule>> moved_rules(const std::vector<Rule>& rules, std::string_view sheet_key,
                                             const CellRect& source, const Offsets& by, bool& changed) {
  const CellRect destination = by.rect(source);
  std::vector<Rule> out;
  out.reserve(rules.size());
  bool refused = false;
  // Rebases the rule's formulas from `old_first` to `new_first` (those written for its first cell),
  // then moves what they name.
  auto follow = [&](Rule& rule, const CellRect& old_first, const CellRect& new_first) {
    const bool rebases = rule_formulas_follow_first_cell(rule);
    for_each_rule_formula(rule, [&](std::string& formula) {
      if (auto rebased = rebases ? rebased_rule_formula(formula, old_first, new_first) : std::nullopt) {
        formula = std::move(*rebased);
        rule.formulas_changed = true;
      }
      FormulaRewriteOutcome moved =
          rewrite_stored_formula_move_range(formula, sheet_key, sheet_key, source, by.rows, by.cols);
      if (std::holds_alternative<FormulaRefused>(moved)) {
        refused = true;
      } else if (auto* body = std::get_if<FormulaRewritten>(&moved)) {
        formula = formula_text_starts_with_equals(formula) ? "=" + body->body : std::move(body->body);
        rule.formulas_changed = true;
      }
    });
  };
  for (const Rule& rule : rules) {
    std::vector<CellRect> staying;
    std::vector<CellRect> moving;
    for (const CellRect& r : rule.sqref) {
      for (const CellRect& piece : rect_outside_of(r, source)) {
        for (const CellRect& kept : rect_outside_of(piece, destination)) staying.push_back(kept);
      }
      if (rects_share_a_cell(r, source)) {
        moving.push_back(by.rect({std::max(r.first_row, source.first_row), std::max(r.first_col, source.first_col),
                                  std::min(r.last_row, source.last_row), std::min(r.last_col, source.last_col)}));
      }
    }
    if (rule.sqref.empty() || (moving.empty() && staying == rule.sqref)) {
      Rule same = rule;
      const CellRect first = same.sqref.empty() ? CellRect{} : same.sqref.front();
      follow(same, first, first);
      changed |= !(same == rule);
      out.push_back(std::move(same));
      continue;
    }
    changed = true;
    const CellRect old_first = rule.sqref.front();
    if (!staying.empty()) {
      Rule kept = rule;
      kept.sqref = std::move(staying);
      kept.sqref_changed = true;
      follow(kept, old_first, kept.sqref.front());
      out.push_back(std::move(kept));
    }
    if (!moving.empty()) {
      Rule moved = rule;
      // Its formulas are first rebased onto where its first range stood, then moved with it.
      const CellRect stood{static_cast<uint32_t>(int64_t{moving.front().first_row} - by.rows),
                           static_cast<uint32_t>(int64_t{moving.front().first_col} - by.cols), 0, 0};
      moved.sqref = std::move(moving);
      moved.sqref_changed = true;
      follow(moved, old_first, stood);
      out.push_back(std::move(moved));
    }
  }
  if (refused) return std::nullopt;
  return out;
}

// One sheet's list of rules (validations, conditional formats or extension-list records) as the
// move leaves it, checked before anything is written and put in place after every check passed.
template <class Rule>
struct MovedSheetRules {
  std::vector<Rule>* list = nullptr;  // the sheet's own list; none when the sheet has no rules of the kind
  std::vector<Rule> moved;
  bool changed = false;
  // True when the list changed.
  bool put() {
    if (!changed) return false;
    *list = std::move(moved);
    return true;
  }
};

// moved_rules over the sheet's entry of `map`; nothing when the move cuts a rule formula's range.
template <class Map>
std::optional<MovedSheetRules<typename Map::mapped_type::value_type>> moved_sheet_rules(Map& map, std::string_view key,
                                                                                         const CellRect& source,
                                                                                         const Offsets& by) {
  MovedSheetRules<typename Map::mapped_type::value_type> out;
  const auto it = map.find(key);
  if (it == map.end()) return out;
  out.list = &it->second;
  auto moved = moved_rules(it->second, key, source, by, out.changed);
  if (!moved) return std::nullopt;
  out.moved = std::move(*moved);
  return out;
}

// Fixed array-formula blocks and blocked spills wholly inside the source move with it; a block the
// move cuts (partly inside the source, or reaching into the destination) is forgotten and its
// values stay as plain cells.
void move_block_records(PerSheet<Cow<SpillAnchorMap>>& records, std::string_view sheet_key, const CellRect& source,
                        const Offsets& by) {
  auto it = records.find(sheet_key);
  if (it == records.end() || !it->second) return;
  const CellRect destination = by.rect(source);
  SpillAnchorMap out;
  out.reserve(it->second->size());
  for (const auto& [key, block] : *it->second) {
    const uint64_t last_row = uint64_t{block.anchor_row} + (block.rows == 0 ? 0 : block.rows - 1);
    const uint64_t last_col = uint64_t{block.anchor_col} + (block.cols == 0 ? 0 : block.cols - 1);
    const CellRect area{block.anchor_row, block.anchor_col, static_cast<uint32_t>(std::min<uint64_t>(last_row, UINT32_MAX)),
                        static_cast<uint32_t>(std::min<uint64_t>(last_col, UINT32_MAX))};
    if (contains_rect(source, area)) {
      SpillRect moved = block;
      moved.anchor_row = by.row(block.anchor_row);
      moved.anchor_col = by.col(block.anchor_col);
      out.insert_or_assign(by.key(key), moved);
    } else if (!rects_share_a_cell(source, area) && !rects_share_a_cell(destination, area)) {
      out.emplace(key, block);
    }
  }
  it->second = Cow<SpillAnchorMap>::make(std::move(out));
}

CellRect block_area(const SpillRect& block) {
  const uint64_t last_row = uint64_t{block.anchor_row} + (block.rows == 0 ? 0 : block.rows - 1);
  const uint64_t last_col = uint64_t{block.anchor_col} + (block.cols == 0 ? 0 : block.cols - 1);
  return CellRect{block.anchor_row, block.anchor_col, static_cast<uint32_t>(std::min<uint64_t>(last_row, UINT32_MAX)),
                  static_cast<uint32_t>(std::min<uint64_t>(last_col, UINT32_MAX))};
}

// The spills a move reaches. A spilled value belongs to its anchor, not to its cell: a spill that
// moves whole moves with its values; one whose anchor moves without its whole block leaves its old
// cells empty and spreads anew where the anchor lands when it is next calculated; the values of a
// spill whose anchor stays do not move (their positions are returned, for the move to leave alone),
// and a moved cell landing on its anchor removes it, one landing in its block blocks it, as a write
// there would. Spills the move does not reach stay as they are.
Result<FlatSet<uint64_t>> settle_spills_of_move(VmState& state, const SheetKey& key, const CellRect& source,
                                                const Offsets& by) {
  FlatSet<uint64_t> staying;
  FormulaRecords& records = state.workbook.formula;
  auto it = records.spill_anchors.find(key);
  if (it == records.spill_anchors.end() || !it->second || it->second->empty()) return staying;
  std::vector<SpillRect> cut;
  std::vector<SpillRect> outside;
  std::vector<CellRect> moved_blocks;  // where the blocks that move whole land
  for (const auto& [anchor, block] : *it->second) {
    if (block.rows == 0 || block.cols == 0) continue;
    const CellRect area = block_area(block);
    if (contains_rect(source, area)) {
      moved_blocks.push_back(by.rect(area));
      continue;
    }
    if (inside(source, block.anchor_row, block.anchor_col)) {
      cut.push_back(block);
    } else if (rects_share_a_cell(source, area) || rects_share_a_cell(by.rect(source), area)) {
      outside.push_back(block);
    }
  }
  const auto by_anchor = [](const SpillRect& a, const SpillRect& b) {
    return a.anchor_row != b.anchor_row ? a.anchor_row < b.anchor_row : a.anchor_col < b.anchor_col;
  };
  std::sort(cut.begin(), cut.end(), by_anchor);
  std::sort(outside.begin(), outside.end(), by_anchor);
  std::vector<CellAddress> cleared;
  for (const SpillRect& block : cut) {
    if (auto r = clear_spill_anchored_at(state, key, block.anchor_row, block.anchor_col, cleared); !r) return fail(r.error());
  }
  if (outside.empty()) return staying;
  for (const SpillRect& block : outside) {
    const CellRect area = block_area(block);
    for (uint64_t r = std::max(area.first_row, source.first_row); r <= std::min(area.last_row, source.last_row); ++r) {
      for (uint64_t c = std::max(area.first_col, source.first_col); c <= std::min(area.last_col, source.last_col); ++c) {
        staying.insert(cell_grid::cell_key(static_cast<uint32_t>(r), static_cast<uint32_t>(c)));
      }
    }
  }
  // Where the moved cells land.
  FlatSet<uint64_t> landing;
  if (const SheetCells* cells = find_sheet_cells(state.workbook, key)) {
    cells->for_each_in_rect(source, [&](uint32_t r, uint32_t c, const Value&, const std::string_view*) {
      if (!staying.contains(cell_grid::cell_key(r, c))) landing.insert(cell_grid::cell_key(by.row(r), by.col(c)));
    });
  }
  const auto lands_in_moved_block = [&](const CellRect& area, bool anchor_only) {
    return std::any_of(moved_blocks.begin(), moved_blocks.end(), [&](const CellRect& moved) {
      return anchor_only ? inside(moved, area.first_row, area.first_col) : rects_share_a_cell(moved, area);
    });
  };
  for (const SpillRect& block : outside) {
    if (landing.contains(cell_grid::cell_key(block.anchor_row, block.anchor_col)) ||
        lands_in_moved_block(block_area(block), true)) {
      if (auto r = clear_spill_anchored_at(state, key, block.anchor_row, block.anchor_col, cleared); !r) {
        return fail(r.error());
      }
      continue;
    }
    const CellRect area = block_area(block);
    bool reached = lands_in_moved_block(area, false);
    for (const uint64_t cell : landing) reached = reached || key_inside(area, cell);
    if (reached) {
      if (auto r = block_spill_at(state, key, block.anchor_row, block.anchor_col, cleared); !r) return fail(r.error());
    }
  }
  return staying;
}

// The spill records that move with their whole block shift (settle_spills_of_move has dealt with
// the others).
void move_spill_anchors(VmState& state, std::string_view sheet_key, const CellRect& source, const Offsets& by) {
  FormulaRecords& records = state.workbook.formula;
  auto it = records.spill_anchors.find(sheet_key);
  if (it == records.spill_anchors.end() || !it->second) return;
  SpillAnchorMap out;
  out.reserve(it->second->size());
  std::vector<std::pair<uint64_t, SpillRect>> moving;
  for (const auto& [key, block] : *it->second) {
    if (contains_rect(source, block_area(block))) {
      SpillRect moved = block;
      moved.anchor_row = by.row(block.anchor_row);
      moved.anchor_col = by.col(block.anchor_col);
      moving.emplace_back(by.key(key), moved);
    } else {
      out.emplace(key, block);
    }
  }
  for (auto& [key, block] : moving) out.insert_or_assign(key, block);
  it->second = Cow<SpillAnchorMap>::make(std::move(out));
}

// One formula text through the move, with "=" back in front when the stored text began with one;
// `refused` is set when it has a range the block's edge cuts.
std::optional<std::string> moved_formula_text(std::string_view text, std::string_view host, std::string_view key,
                                              const CellRect& source, const Offsets& by, bool& refused) {
  FormulaRewriteOutcome out = rewrite_stored_formula_move_range(text, host, key, source, by.rows, by.cols);
  if (std::holds_alternative<FormulaRefused>(out)) refused = true;
  auto* body = std::get_if<FormulaRewritten>(&out);
  if (body == nullptr) return std::nullopt;
  return formula_text_starts_with_equals(text) ? "=" + body->body : std::move(body->body);
}

// What the move rewrites outside the moved sheet's own cells and validation rules, made before
// anything changes: copies (storage shared until written) of the other sheets whose formulas name
// the block, of the name tables whose texts do, and of the validation rules and tables of every
// sheet whose formulas do; the tables lying wholly inside the block move with it.
struct MoveRewrites : FormulaRecordRewrites {
  bool refused = false;
};

// The names of one table through the move; a copy only when one changes.
std::optional<TextMap<std::string>> moved_names(const TextMap<std::string>& names, std::string_view host,
                                                std::string_view key, const CellRect& source, const Offsets& by,
                                                bool& refused) {
  std::optional<TextMap<std::string>> copy;
  for (const auto& [name, text] : names) {
    std::optional<std::string> out = moved_formula_text(text, host, key, source, by, refused);
    if (!out) continue;
    if (!copy) copy.emplace(names);
    copy->find(name)->second = std::move(*out);
  }
  return copy;
}

// A table wholly inside the block goes with its cells: its range and its filter's.
void move_table_with_block(TableDef& table, const Offsets& by) {
  table.ref = by.rect(table.ref);
  table.pending_edits.push_back(SetRef{table.ref});
  if (table.auto_filter_ref) {
    table.auto_filter_ref = by.rect(*table.auto_filter_ref);
    table.pending_edits.push_back(SetAutoFilterRef{*table.auto_filter_ref});
  }
  if (!table.part_path.empty()) table.pending_edits.push_back(MoveSortState{by.rows, by.cols});
}

MoveRewrites rewrites_for_move(const WorkbookState& wb, const SheetKey& key, const CellRect& source, const Offsets& by) {
  MoveRewrites out;
  bool& refused = out.refused;
  for (const auto& [host, cells] : wb.sheets) {
    if (host == key) continue;  // the moved sheet's own formulas are rewritten where they stand
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> changes;
    cells.for_each_formula([&](uint32_t row, uint32_t col, std::string_view text) {
      // Only a qualified reference reaches another sheet.
      if (refused || text.find('!') == std::string_view::npos) return;
      if (auto moved = moved_formula_text(text, host, key, source, by, refused)) {
        changes.emplace_back(row, col, std::move(*moved));
      }
    });
    if (refused) return out;
    if (changes.empty()) continue;
    SheetCells updated = cells;
    for (auto& [row, col, text] : changes) updated.set_formula(row, col, text, updated.value_at(row, col));
    out.sheets.emplace_back(host, std::move(updated));
  }
  // A workbook-level name's unqualified reference names no sheet in particular.
  out.workbook_names = moved_names(wb.workbook_names, {}, key, source, by, refused);
  for (const auto& [scope, names] : wb.sheet_names) {
    if (auto copy = moved_names(names, scope, key, source, by, refused)) out.sheet_names.emplace_back(scope, std::move(*copy));
  }
  out.rules = rewritten_rules(wb, key, [&](std::string_view text, std::string_view host) {
    return moved_formula_text(text, host, key, source, by, refused);
  });
  out.tables = rewritten_table_formulas(wb.sheet_tables, {}, [&](std::string_view text, std::string_view host) {
    return moved_formula_text(text, host, key, source, by, refused);
  });
  if (auto own = wb.sheet_tables.find(key); own != wb.sheet_tables.end()) {
    const bool any_inside = std::any_of(own->second.begin(), own->second.end(),
                                        [&](const TableDef& table) { return contains_rect(source, table.ref); });
    if (any_inside) {
      auto entry = std::find_if(out.tables.begin(), out.tables.end(), [&](const auto& e) { return e.first == key; });
      if (entry == out.tables.end()) entry = out.tables.emplace(out.tables.end(), key, own->second);
      for (TableDef& table : entry->second) {
        if (contains_rect(source, table.ref)) move_table_with_block(table, by);
      }
    }
  }
  return out;
}

}  // namespace

std::string msg_move_unknown_sheet(std::string_view sheet_key) { return fmt::format("unknown sheet: {}", sheet_key); }

std::string msg_move_reference_corner(const CellRect& source) {
  return fmt::format("cannot move {}: a range reference has exactly one corner inside the moved area{}",
                     range_a1_text(source), kRefusalTail);
}

std::string msg_move_merge_partial(const CellRect& merge) {
  return fmt::format("cannot move: merge {} partially overlaps the moved area{}", range_a1_text(merge), kRefusalTail);
}

std::string msg_move_merge_overlap(const CellRect& moved_merge) {
  return fmt::format("cannot move: relocating merge {} would overlap an existing merge", range_a1_text(moved_merge));
}

Result<void> move_range_cells(VmState& state, std::string_view sheet_key, const CellRect& source, uint32_t dest_row,
                              uint32_t dest_col) {
  if (dest_row == source.first_row && dest_col == source.first_col) return {};
  const SheetKey key = sheet_key_of(sheet_key);
  // Charts and pivot caches name cells by their places, which the save cannot move with them.
  if (Result<void> allowed = check_structural_edit(state, key); !allowed) return allowed;
  const Offsets by{int64_t{dest_row} - source.first_row, int64_t{dest_col} - source.first_col};
  WorkbookState& wb = state.workbook;
  // The cursor goes whether the move is made or refused.
  wb.append_cursor.erase(key);
  // The cells, formulas and cell records move in steps of their own: memory running out in a
  // later one takes the earlier ones back.
  EditRollback rollback(state, key, kKeepCells | kKeepSheetRecords,
                        {&wb.merged_ranges, &wb.sheet_validations, &wb.conditional_formats, &wb.sheet_range_records,
                         &wb.cell_style_indexes,
                         &wb.resolved_number_formats, &wb.number_format_edits, &wb.cell_style_overrides,
                         &wb.style_copies});
  const SheetCells* cells = find_sheet_cells(wb, key);
  if (cells == nullptr) return fail(msg_move_unknown_sheet(key));

  // Checking pass over the formulas: nothing is written until every check has passed.
  struct NewText {
    uint32_t row;
    uint32_t col;
    std::string text;
  };
  std::vector<NewText> rewritten;
  bool refused = false;
  cells->for_each_formula([&](uint32_t row, uint32_t col, std::string_view text) {
    if (refused) return;
    if (auto moved = moved_formula_text(text, key, key, source, by, refused)) rewritten.push_back({row, col, std::move(*moved)});
  });
  if (refused) return fail(msg_move_reference_corner(source));
  // Every other formula of the workbook that names the block follows it too.
  MoveRewrites elsewhere = rewrites_for_move(wb, key, source, by);
  if (elsewhere.refused) return fail(msg_move_reference_corner(source));
  // Marking a sheet whose rules end up unchanged only has them written anew.
  mark_rule_rewrites(wb, elsewhere.rules);

  // Checking pass over the validation rules, conditional formats and extension-list records.
  auto validations = moved_sheet_rules(wb.sheet_validations, key, source, by);
  auto formats = moved_sheet_rules(wb.conditional_formats, key, source, by);
  auto records = moved_sheet_rules(wb.sheet_range_records, key, source, by);
  if (!validations || !formats || !records) return fail(msg_move_reference_corner(source));

  // Checking pass over the merges.
  std::vector<CellRect> merges;
  const auto merges_it = wb.merged_ranges.find(key);
  if (merges_it != wb.merged_ranges.end()) {
    std::vector<CellRect> staying;
    std::vector<CellRect> moving;
    for (const CellRect& merge : merges_it->second) {
      const bool first_in = inside(source, merge.first_row, merge.first_col);
      const bool last_in = inside(source, merge.last_row, merge.last_col);
      if (first_in != last_in) return fail(msg_move_merge_partial(merge));
      (first_in ? moving.push_back(by.rect(merge)) : staying.push_back(merge));
    }
    for (const CellRect& moved : moving) {
      for (const CellRect& stays : staying) {
        if (rects_share_a_cell(moved, stays)) return fail(msg_move_merge_overlap(moved));
      }
    }
    merges = std::move(staying);
    merges.insert(merges.end(), moving.begin(), moving.end());
  }

  // Cells moved: the save rebuilds what it carries of the loaded names and drops what names cells
  // it cannot follow, as after a row or column edit.
  state.flags.structure_changed = true;
  state.flags.sheet_renamed = false;

  // From here on nothing fails but the tile cache's internal errors.
  Result<SheetCells*> target = find_sheet_cells_mut(state, key);
  if (!target) return fail(std::move(target.error()));
  SheetCells& sheet = **target;
  for (NewText& t : rewritten) {
    if (!sheet.contains(t.row, t.col)) continue;
    sheet.set_formula(t.row, t.col, t.text, sheet.value_at(t.row, t.col));
  }
  if (merges_it != wb.merged_ranges.end()) merges_it->second = std::move(merges);
  if (validations->put()) wb.validation_edited_sheets.insert(std::string(key));
  formats->put();
  records->put();

  move_cell_keyed(wb.cell_style_indexes, key, source, by);
  move_cell_keyed(wb.resolved_number_formats, key, source, by);
  move_cell_keyed(wb.number_format_edits, key, source, by);
  move_cell_keyed(wb.cell_style_overrides, key, source, by);
  // A style copy also follows its source cell when that cell moves, whether or not it moves itself.
  if (auto it = wb.style_copies.find(key); it != wb.style_copies.end()) {
    for (auto& [cell, from] : it->second) {
      if (key_inside(source, from)) from = by.key(from);
    }
    move_cell_keyed(wb.style_copies, key, source, by);
  }

  // The fixed array-formula blocks and blocked spills first: those the move cuts are forgotten, so
  // that the spills it blocks below are recorded as such.
  for (auto* map : {&wb.formula.array_formulas, &wb.formula.blocked_spills}) move_block_records(*map, key, source, by);
  auto staying = settle_spills_of_move(state, key, source, by);
  if (!staying) return fail(std::move(staying.error()));
  // Every source cell is taken out before any lands, so overlapping rectangles move correctly.
  std::vector<CollectedCell> moving =
      collect_cells_in_rect(wb, key, source.first_row, source.first_col, source.last_row, source.last_col);
  if (!staying->empty()) {
    std::erase_if(moving, [&](const CollectedCell& c) { return staying->contains(cell_grid::cell_key(c.row, c.col)); });
  }
  for (auto it = moving.rbegin(); it != moving.rend(); ++it) sheet.erase(it->row, it->col);
  for (CollectedCell& c : moving) sheet.set(by.row(c.row), by.col(c.col), std::move(c.cell));

  // The plan and pending cells name the old positions: both recalculation paths rebuild them.
  drop_recalc_plan(wb, key);
  state.flags.formulas_changed = true;
  move_spill_anchors(state, key, source, by);
  put_formula_record_rewrites(wb, elsewhere);
  rollback.commit();
  return {};
}

}  // namespace vorpane
