// The shared strings part ("xl/sharedStrings.xml"): the texts that cells of type "s" refer to by
// their zero-based position. Rich text is flattened to the text of its runs.
#pragma once

#include "reader/xml/xml_validator.h"
#include "types/result.h"
#include "types/flat_map.h"
#include "types/value.h"
#include "workbook/kept_records.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vorpane {

// As many entries as one sheet may hold cells (kMaxSheetCells), so that a sheet of distinct texts the
// save writes loads back; the part may hold four elements and eight attributes per entry.
inline constexpr size_t kMaxSharedStrings = 5'000'000;
inline constexpr size_t kMaxSharedStringBytes = 268'435'456;
inline constexpr XmlCountLimits kSharedStringsPartLimits{4 * kMaxSharedStrings, 8 * kMaxSharedStrings};

inline constexpr char kMsgSharedStringIndexInvalid[] = "shared string cell refers to an invalid index";

// The entries in part order. Each is held as a text Value, so every cell that shows the entry
// shares its storage instead of copying the text.
class SharedStringTable {
 public:
  [[nodiscard]] size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] std::string_view at(size_t index) const { return entries_[index].as_str(); }
  // The entry as a text Value (a copy shares the text).
  [[nodiscard]] const Value& value(size_t index) const { return entries_[index]; }
  void push_back(std::string_view text) { entries_.push_back(Value::str(text)); }
  // The formatted runs of the entry, or null for a plain one.
  [[nodiscard]] bool has_rich() const { return !rich_.empty(); }
  [[nodiscard]] const std::shared_ptr<const RichText>* rich(size_t index) const {
    if (rich_.empty()) return nullptr;
    const auto it = rich_.find(static_cast<uint32_t>(index));
    return it == rich_.end() ? nullptr : &it->second;
  }
  void set_rich(size_t index, std::shared_ptr<const RichText> runs) {
    rich_.insert_or_assign(static_cast<uint32_t>(index), std::move(runs));
  }

 private:
  std::vector<Value> entries_;
  FlatMap<uint32_t, std::shared_ptr<const RichText>> rich_;  // only the entries with runs
};

// One entry per si element: the concatenated text of every t element inside it but those of phonetic
// runs (rPh), with the "_xHHHH_" escapes of each t decoded; an item with runs (r) keeps its markup
// beside its text. Never fails.
// Stops early, with the entries read so far, once the thread's work meter stops (the caller looks
// at work_stopped()).
SharedStringTable parse_shared_strings(std::string_view part_text);
// At most 1,000,000 entries and 268,435,456 bytes of text.
Result<void> check_shared_strings_size(const SharedStringTable& table);
// Checks the shared-string references of one worksheet row's XML against a table of that size.
Result<void> check_shared_string_indexes(std::string_view row_text, size_t table_size);

}  // namespace vorpane
