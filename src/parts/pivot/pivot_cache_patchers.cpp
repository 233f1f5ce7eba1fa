/*
 * Edits pivot cache parts as plain text: it finds a tag, then the span of an attribute's value in
 * it, and puts escaped text in place of that span, so the rest of the part keeps its bytes.
 * optional_value tells an absent attribute from a broken one, and its callers decide what absence
 * means: a rename leaves the tag alone, the refresh flag is inserted, and source and caption edits
 * fail. Spans are offsets into the string they were found in, so they must be looked up again once
 * that string has changed.
 */
#include "parts/pivot/pivot_cache_patchers.h"

#include "parts/chart/part_patch_messages.h"
#include "parts/chart/part_text_splice.h"
#include "reader/xml/xml_unescape.h"
#include "types/text_quote.h"
#include "types/unicode_case.h"

#include <algorithm>
#include <optional>

namespace vorpane {
namespace {

constexpr std::string_view kWorksheetSource = "<worksheetSource";
constexpr std::string_view kCacheFieldsClose = "</cacheFields>";

// The quoted value of `name_eq` inside `tag`, absent when the tag has no such attribute. An "=" that
// ends the tag counts as an unterminated value rather than a malformed one.
Result<std::optional<TextSpan>> optional_value(std::string_view text, TextSpan tag, std::string_view name_eq,
                                               std::string_view malformed, std::string_view unterminated) {
  const std::expected<TextSpan, AttributeFault> value = find_attribute_value(text, tag, name_eq);
  if (value) return std::optional<TextSpan>(*value);
  switch (value.error()) {
    // Absence is a success holding no span, so callers have to test both the result and the
    // optional inside it.
    case AttributeFault::Missing: return std::optional<TextSpan>();
    case AttributeFault::Malformed: {
      // The dereference relies on a Malformed fault meaning that the name and its "=" were found.
      const size_t after = *find_attribute_value_start(text, tag, name_eq);
      return fail(std::string(after >= tag.end ? unterminated : malformed));
    }
    case AttributeFault::Unterminated: break;
  }
  return fail(std::string(unterminated));
}

// The next cache field start tag at or after `from`, where a field opens with "<cacheField>" or
// "<cacheField " (so "<cacheFields" is never one). The next occurrence of each spelling is kept
// between calls, so a walk over the fields searches the region once per spelling.
class CacheFieldWalk {
 public:
  // Only a view is kept, so the string behind it must stay unchanged while the walk is in use.
  CacheFieldWalk(std::string_view text, size_t from, size_t to) : text_(text), pos_(from), to_(to) {}

  // The field's start tag; nullopt at the end of the region; a failure when its ">" is missing.
  Result<std::optional<TextSpan>> next() {
    refresh(bare_, "<cacheField>");
    refresh(spaced_, "<cacheField ");
    // kTextEnd marks a spelling with no further occurrence, so the minimum picks the nearer one
    // found, and the walk ends when both have run out.
    const size_t start = std::min(bare_.at, spaced_.at);
    if (start == kTextEnd) return std::optional<TextSpan>();
    const std::optional<TextSpan> tag = find_opening_tag(text_, start, to_);
    if (!tag) return fail(kMsgPivotCacheFieldUnterminated);
    // Moving past this tag makes the position just used stale, so the next call searches again for
    // that spelling.
    pos_ = tag->end;
    return std::optional<TextSpan>(*tag);
  }

 private:
  struct Next {
    bool searched = false;
    size_t at = kTextEnd;  // kTextEnd once searched: no later occurrence either
  };

  void refresh(Next& next, std::string_view literal) {
    // With a bare tag at 500 and a spaced one at 40, the step after 40 searches only for the
    // spaced spelling, as 500 still lies ahead. A spelling that has run out is not searched for
    // again.
    if (next.searched && next.at >= pos_) return;
    next.at = find_literal(text_, literal, pos_, to_).value_or(kTextEnd);
    next.searched = true;
  }

  std::string_view text_;
  size_t pos_;
  size_t to_;
  Next bare_;
  Next spaced_;
};

}  // namespace

Result<std::string> rewrite_pivot_source_sheet_names(std::string_view text, const TextMap<std::string>& renames) {
  if (renames.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (const std::optional<size_t> start = find_literal(text, kWorksheetSource, pos)) {
    // Everything before pos is already in the output, so each round copies the gap up to the next
    // tag and then the tag itself.
    out.append(text.substr(pos, *start - pos));
    const std::optional<TextSpan> tag = find_opening_tag(text, *start);
    if (!tag) return fail(kMsgPivotRenameSourceUnterminated);
    const Result<std::optional<TextSpan>> value =
        optional_value(text, *tag, "sheet=", kMsgPivotRenameSheetMalformed, kMsgPivotRenameSheetUnterminated);
    if (!value) return fail(value.error());
    // The name is unescaped and lowered before the lookup, so the map's keys have to be in that
    // form: sheet="R&amp;D" is looked up as r&d.
    const auto renamed = *value ? renames.find(unicode_to_lower(
                                      xml_unescape(text.substr((*value)->begin, (*value)->size())).view()))
                                : renames.end();
    // Reached both by a tag without a sheet name and by a name that is not being renamed.
    if (renamed == renames.end()) {
      out.append(text.substr(tag->begin, tag->size()));
    } else {
      // The span lies between the quotes, so the pieces copied around it bring both quotes along.
      out.append(text.substr(tag->begin, (*value)->begin - tag->begin));
      out.append(xml_escape(renamed->second));
      out.append(text.substr((*value)->end, tag->end - (*value)->end));
    }
    pos = tag->end;
  }
  // Copies the tail, which is the whole text when the part has no worksheet source.
  out.append(text.substr(pos));
  return out;
}

Result<void> set_pivot_worksheet_source_attribute(std::string& tag, std::string_view attribute,
                                                  std::string_view value) {
  const std::string name_eq = std::string(attribute) + "=";
  const Result<std::optional<TextSpan>> span =
      optional_value(tag, {0, tag.size()}, name_eq, msg_pivot_source_attribute_malformed(attribute),
                     msg_pivot_source_attribute_unterminated(attribute));
  if (!span) return fail(span.error());
  if (!*span) return fail(msg_pivot_source_attribute_missing(attribute));
  // The tag is assigned only here, so a failure above leaves the caller's string as it was.
  tag = splice(tag, **span, xml_escape(value));
  return {};
}

Result<std::string> patch_pivot_worksheet_source(std::string_view text, const PivotCacheEdit& edit) {
  const std::optional<size_t> source = find_literal(text, "<cacheSource");
  if (!source) return fail(kMsgPivotCacheSourceMissing);
  const std::optional<size_t> source_end = find_literal(text, "</cacheSource>", *source);
  if (!source_end) return fail(kMsgPivotCacheSourceUnterminated);
  const std::optional<size_t> worksheet = find_literal(text, kWorksheetSource, *source);
  if (!worksheet) return fail(kMsgPivotWorksheetSourceMissing);
  // A match beyond the closing tag does not belong to this cache source.
  if (*worksheet >= *source_end) return fail(kMsgPivotNotWorksheetBacked);
  const std::optional<TextSpan> tag = find_opening_tag(text, *worksheet);
  if (!tag) return fail(kMsgPivotWorksheetSourceUnterminated);
  // Both attributes are changed in a copy of the tag. The second lookup therefore runs on the
  // already changed copy, and the part itself is spliced once, with a span that is still valid.
  std::string changed(text.substr(tag->begin, tag->size()));
  if (edit.source_sheet) {
    if (Result<void> ok = set_pivot_worksheet_source_attribute(changed, "sheet", *edit.source_sheet); !ok) {
      return fail(ok.error());
    }
  }
  if (edit.source_ref) {
    if (Result<void> ok = set_pivot_worksheet_source_attribute(changed, "ref", *edit.source_ref); !ok) {
      return fail(ok.error());
    }
  }
  return splice(text, *tag, changed);
}

Result<std::string> patch_pivot_refresh_on_load(std::string_view text, bool refresh) {
  const std::optional<size_t> definition = find_literal(text, "<pivotCacheDefinition");
  if (!definition) return fail(kMsgPivotDefinitionMissing);
  const std::optional<TextSpan> tag = find_opening_tag(text, *definition);
  if (!tag) return fail(kMsgPivotDefinitionUnterminated);
  const std::string_view flag = refresh ? "1" : "0";
  const Result<std::optional<TextSpan>> value = optional_value(
      text, *tag, "refreshOnLoad=", kMsgPivotRefreshOnLoadMalformed, kMsgPivotRefreshOnLoadUnterminated);
  if (!value) return fail(value.error());
  if (*value) return splice(text, **value, flag);
  // Before the closing ">", or before the "/" of a self-closing tag, where an attribute can go.
  size_t at = tag->end - 1;
  if (at > tag->begin && text[at - 1] == '/') --at;
  return insert_text(text, at, std::string(" refreshOnLoad=\"") + std::string(flag) + "\"");
}

Result<std::string> patch_pivot_cache_field_caption(std::string_view text,
                                                    const FlatMap<uint64_t, std::string>& captions) {
  // The field list has to be present and closed even when there are no captions to set.
  const std::optional<size_t> fields = find_literal(text, "<cacheFields");
  if (!fields) return fail(kMsgPivotCacheFieldsMissing);
  const std::optional<size_t> fields_close = find_literal(text, kCacheFieldsClose, *fields);
  if (!fields_close) return fail(kMsgPivotCacheFieldsUnterminated);
  size_t region_end = *fields_close + kCacheFieldsClose.size();
  std::string out(text);
  // Highest index first: a replacement then lies after every field still to be located, and only
  // the region's end moves.
  for (const uint64_t index : keys_descending(captions)) {
    // Each caption needs a new walk, because the previous round replaced the string. *fields stays
    // valid, as every replacement lies after it.
    CacheFieldWalk walk(out, *fields, region_end);
    std::optional<TextSpan> target;
    // Fields count from 0, so index 2 is the third field.
    for (uint64_t step = 0;; ++step) {
      Result<std::optional<TextSpan>> field = walk.next();
      if (!field) return fail(field.error());
      if (!*field) return fail(msg_pivot_cache_field_index_out_of_range(index));
      if (step == index) {
        target = **field;
        break;
      }
    }
    const Result<std::optional<TextSpan>> name = optional_value(
        out, *target, "name=", kMsgPivotCacheFieldNameMalformed, kMsgPivotCacheFieldNameUnterminated);
    if (!name) return fail(name.error());
    if (!*name) return fail(kMsgPivotCacheFieldMissingName);
    const std::string caption = xml_escape(captions.at(index));
    // The size is taken after escaping. Replacing Old with R&D writes the 7 bytes R&amp;D over 3,
    // so a region ending at 400 then ends at 404.
    region_end = region_end - (*name)->size() + caption.size();
    out = splice(out, **name, caption);
  }
  return out;
}

}  // namespace vorpane
