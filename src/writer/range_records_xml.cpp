/*
 * Writes a sheet's range records back by splicing text into the source XML instead of building the
 * containers anew. The records are rendered and gathered per source slot, then counts of records
 * before and after decide which extensions, sparkline groups and containers go. All edits land in
 * one sorted list of replacements, which is applied to the span of each container that stays.
 */
#include "writer/range_records_xml.h"

#include "reader/range_records.h"
#include "types/address.h"
#include "writer/conditional_format_xml.h"

#include <algorithm>
#include <cstdint>
#include <fmt/format.h>
#include <vector>

namespace vorpane {
namespace {

// One piece of a container's text replaced.
struct TextReplacement {
  // Offsets into the whole source text, not into a container, so one list serves all three
  // containers.
  TextSpan span;
  std::string text;
};

// The text of `span` with the replacements inside it made; they are sorted, and one that starts
// inside an earlier one (a record inside a dropped extension) is already covered by it.
std::string spliced(std::string_view text, const TextSpan& span, std::span<const TextReplacement> replacements) {
  std::string out;
  out.reserve(span.end - span.begin);
  // End of the source text already handled. With a span of 100 to 200 and replacements at 120-160
  // and 130-140, the first moves this to 160, the second starts before it and is skipped, and the
  // tail 160-200 is copied.
  size_t copied = span.begin;
  for (const TextReplacement& r : replacements) {
    // The list covers the whole part, so pieces lying outside this container are passed over as
    // well.
    if (r.span.begin < copied || r.span.begin < span.begin || r.span.end > span.end) continue;
    out.append(text.substr(copied, r.span.begin - copied));
    out += r.text;
    copied = r.span.end;
  }
  out.append(text.substr(copied, span.end - copied));
  return out;
}

}  // namespace

std::string range_record_xml(const SheetRangeRecord& record) {
  std::string out = record.formulas_changed
                        ? element_with_formulas(record.xml, range_record_formula_slots(record.xml), record.formulas)
                        : record.xml;
  if (record.sqref_changed) {
    // Looked up in `out`, not in record.xml: rewritten formulas can change the length of the text
    // and shift the offsets after them.
    if (const std::optional<TextSpan> at = range_record_sqref_slot(record.kind, out)) {
      out.replace(at->begin, at->end - at->begin, sqref_text(record.sqref));
    }
  }
  return out;
}

CarriedRangeRecords carried_range_records(std::string_view source_text, std::span<const SheetRangeRecord> records,
                                          bool keep_unfollowed) {
  CarriedRangeRecords out;
  if (!may_hold_range_records(source_text)) return out;
  const RangeRecordLayout layout = range_record_layout(source_text);
  if (!layout.protected_ranges && !layout.ignored_errors && !layout.ext_lst) return out;
  // What each record element becomes, and how many records it holds now.
  std::vector<std::string> written(layout.slots.size());
  std::vector<uint32_t> placed(layout.slots.size(), 0);
  for (const SheetRangeRecord& record : records) {
    // An index without a slot has no element to go back into, and would write past the end of both
    // vectors.
    if (record.source_index >= layout.slots.size()) continue;
    // Appended, so two records with source_index 3 leave both elements in written[3] and placed[3]
    // at 2. A slot that no record names keeps an empty string, which later deletes its element.
    written[record.source_index] += range_record_xml(record);
    ++placed[record.source_index];
  }
  // Records held and left per extension, sparkline group and main container.
  struct Held {
    uint32_t before = 0;
    uint32_t after = 0;
  };
  std::vector<Held> by_extension(layout.extensions.size());
  std::vector<Held> by_group(layout.sparkline_groups.size());
  std::vector<Held> validations(layout.extensions.size());
  Held protected_ranges;
  Held ignored_errors;
  for (size_t i = 0; i < layout.slots.size(); ++i) {
    const RangeRecordSlot& slot = layout.slots[i];
    // A slot counts as one record before and placed[i] records after. One slot can count in
    // several tallies, such as its extension and that extension's validations.
    const auto count = [&](Held& held) {
      ++held.before;
      held.after += placed[i];
    };
    if (slot.kind == RangeRecordKind::ProtectedRange) count(protected_ranges);
    if (slot.kind == RangeRecordKind::IgnoredError) count(ignored_errors);
    if (slot.extension >= 0) count(by_extension[static_cast<size_t>(slot.extension)]);
    if (slot.group >= 0) count(by_group[static_cast<size_t>(slot.group)]);
    if (slot.extension >= 0 && slot.kind == RangeRecordKind::ExtDataValidation) {
      count(validations[static_cast<size_t>(slot.extension)]);
    }
  }

  std::vector<TextReplacement> replacements;
  size_t extensions_left = layout.extensions.size();
  for (size_t e = 0; e < layout.extensions.size(); ++e) {
    const ExtensionSpan& extension = layout.extensions[e];
    // An extension that held no records to begin with is not emptied by their absence.
    const bool emptied = by_extension[e].before > 0 && by_extension[e].after == 0;
    if (emptied || (!extension.followed && !keep_unfollowed)) {
      replacements.push_back({extension.element, {}});
      --extensions_left;
      continue;
    }
    // Compared with the slots found, not with the attribute's text, so the attribute stays as read
    // while the number of records is the same.
    if (extension.count && validations[e].after != validations[e].before) {
      replacements.push_back({*extension.count, fmt::format("{}", validations[e].after)});
    }
  }
  for (size_t g = 0; g < layout.sparkline_groups.size(); ++g) {
    if (by_group[g].before > 0 && by_group[g].after == 0) replacements.push_back({layout.sparkline_groups[g], {}});
  }
  for (size_t i = 0; i < layout.slots.size(); ++i) {
    // Pushed for slots inside dropped pieces too; `spliced` skips those.
    replacements.push_back({layout.slots[i].element, std::move(written[i])});
  }
  // Outer pieces first where two start together, so that what they drop covers what lies inside.
  std::sort(replacements.begin(), replacements.end(), [](const TextReplacement& a, const TextReplacement& b) {
    // Of 40-60 and 40-90 the longer comes first, so `spliced` applies it and skips the shorter.
    return a.span.begin != b.span.begin ? a.span.begin < b.span.begin : a.span.end > b.span.end;
  });

  const auto container = [&](const std::optional<TextSpan>& span, const Held& held) -> std::optional<std::string> {
    if (!span || (held.before > 0 && held.after == 0)) return std::nullopt;
    return spliced(source_text, *span, replacements);
  };
  out.protected_ranges = container(layout.protected_ranges, protected_ranges);
  out.ignored_errors = container(layout.ignored_errors, ignored_errors);
  // A list that had no extensions from the start is still carried; one that lost them all is not.
  if (layout.ext_lst && (extensions_left > 0 || layout.extensions.empty())) {
    out.ext_lst = spliced(source_text, *layout.ext_lst, replacements);
  }
  return out;
}

}  // namespace vorpane
