#include "workbook/workbook_rollback.h"

#include "workbook/sheet_records.h"
#include "workbook/tile_cache.h"

#include <algorithm>
#include <utility>

namespace vorpane {
namespace {

template <class Map>
constexpr bool kIsSet = !requires(typename Map::iterator it) { it->second; };

// The abseil table under a FlatMap or FlatSet, for moving elements as nodes (no key is copied).
template <class Map>
auto& table_of(Map& map) {
  if constexpr (kIsSet<Map>) {
    return static_cast<absl::flat_hash_set<typename Map::key_type, typename Map::hasher, typename Map::key_equal>&>(
        map);
  } else {
    return static_cast<absl::flat_hash_map<typename Map::key_type, typename Map::mapped_type, typename Map::hasher,
                                           typename Map::key_equal>&>(map);
  }
}

// Keeps the sheet's entry of `live` in `kept`, which gets room for every entry of `live` besides:
// should the edit erase the entry, the others join it there and the two tables swap, so putting it
// back neither allocates nor makes room in `live` now (which would move its elements under the
// callers' references).
template <class Map>
void keep_entry(Map& live, Map& kept, std::string_view key) {
  auto it = live.find(key);
  if (it == live.end()) return;
  kept.reserve_room(live.size());
  if constexpr (kIsSet<Map>) {
    kept.insert(SheetKey(key));
  } else {
    kept.try_emplace(SheetKey(key), it->second);
  }
}

template <class Map>
void put_entry_back(Map& live, Map& kept, std::string_view key) noexcept {
  auto it = live.find(key);
  auto before = kept.find(key);
  if (before == kept.end()) {
    if (it != live.end()) live.erase(it);
    return;
  }
  if (it == live.end()) {
    auto& from = table_of(live);
    auto& into = table_of(kept);
    while (!from.empty()) into.insert(from.extract(from.begin()));
    live.swap(kept);
    return;
  }
  if constexpr (!kIsSet<Map>) it->second = std::move(before->second);
}

}  // namespace

WorkbookRollback::WorkbookRollback(WorkbookState& wb, std::string_view sheet_key, unsigned parts,
                                   std::initializer_list<const void*> only)
    : wb_(wb), parts_(parts), key_(sheet_key) {
  WorkbookState& kept = kept_.emplace();
  if (parts & kKeepCells) {
    kept.sheets = wb.sheets;
    kept.append_cursor = wb.append_cursor;
    kept.formula = wb.formula;
  }
  if (parts & kKeepNames) {
    kept.workbook_names = wb.workbook_names;
    kept.sheet_names = wb.sheet_names;
    kept.runtime_names = wb.runtime_names;
  }
  if (parts & kKeepSheetRecords) {
    for_each_sheet_record_map_pair(wb, kept, [&](auto& live, auto& copy) {
      const bool keep = only.size() == 0 || std::find(only.begin(), only.end(), static_cast<const void*>(&live)) !=
                                                only.end();
      record_kept_.push_back(keep);
      if (keep) keep_entry(live, copy, key_);
    });
    keep_entry(wb.validation_edited_sheets, kept.validation_edited_sheets, key_);
    keep_entry(wb.autofilter_changed_sheets, kept.autofilter_changed_sheets, key_);
  }
}

WorkbookRollback::~WorkbookRollback() {
  if (!committed_) put_back();
}

void WorkbookRollback::put_back() noexcept {
  WorkbookState& kept = *kept_;
  if (parts_ & kKeepCells) {
    wb_.sheets = std::move(kept.sheets);
    wb_.append_cursor = std::move(kept.append_cursor);
    wb_.formula = std::move(kept.formula);
  }
  if (parts_ & kKeepNames) {
    wb_.workbook_names = std::move(kept.workbook_names);
    wb_.sheet_names = std::move(kept.sheet_names);
    wb_.runtime_names = std::move(kept.runtime_names);
  }
  if (parts_ & kKeepSheetRecords) {
    size_t index = 0;
    for_each_sheet_record_map_pair(wb_, kept, [&](auto& live, auto& copy) {
      if (record_kept_[index++]) put_entry_back(live, copy, key_);
    });
    put_entry_back(wb_.validation_edited_sheets, kept.validation_edited_sheets, key_);
    put_entry_back(wb_.autofilter_changed_sheets, kept.autofilter_changed_sheets, key_);
  }
  clear_tile_cache(wb_);
}

}  // namespace vorpane
