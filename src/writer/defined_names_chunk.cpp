/*
 * Rebuilds the source workbook's definedNames element against the current sheets, and reads the
 * result back for callers that list the names. The state overload finds the element and gathers
 * the context; the context overload either returns it untouched or passes each name through
 * rebuild_defined_name, which yields new text, nothing for a dropped name, or a failure that ends
 * the whole rebuild. saved_defined_names runs the same rebuild, adds the names gained at run time
 * and parses the outcome, and current_defined_names turns those entries into display pairs. The
 * listing therefore follows the same path as the element a save writes.
 */
#include "writer/defined_names_chunk.h"

#include "formula/defined_name_scope.h"
#include "formula/formula_parser.h"
#include "reader/formula_prefixes.h"
#include "reader/package_archive.h"
#include "reader/package_layout.h"
#include "reader/utf8_valid.h"
#include "reader/part_numbers.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_unescape.h"
#include "formula/sheet_name_quote.h"
#include "types/text_quote.h"
#include "vm/workbook_ops/defined_names.h"
#include "workbook/sheet_registry.h"
#include "writer/formula_prefixes_out.h"
#include "writer/part_formula_rewrite.h"
#include "writer/runtime_defined_names.h"
#include "writer/source_formula_edits.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

namespace vorpane {
namespace {

std::string msg_defined_name_not_read_back(std::string_view name, std::string_view reason) {
  return fmt::format("defined name '{}' would not read back from a saved file: {}", name, reason);
}

// Used to compare a source formula with the model's text, which holds no such prefixes: a source
// "_xlfn.CONCAT(A1)" should count as equal to a model "CONCAT(A1)".
std::string without_formula_prefixes(std::string_view text) {
  return may_hold_formula_prefix(text) ? strip_formula_prefixes(text) : std::string(text);
}

// One definedName rebuilt, or nothing when its sheet is gone. Fails only when the work meter stops
// the replay of the edits.
Result<std::optional<std::string>> rebuild_defined_name(const DefinedNameSpan& span, const DefinedNamesContext& context,
                                                        const SourceSheetMap& sheets,
                                                        std::span<const SheetAxisEdits> line_edits) {
  const std::string_view outer = span.outer;
  const std::string_view start_tag = outer.substr(0, span.formula_start);
  const std::vector<XmlAttribute> attributes = xml_first_tag_attributes(start_tag);

  const XmlAttribute* local_sheet = nullptr;
  for (const XmlAttribute& attribute : attributes) {
    if (xml_local_name(attribute.name) == "localSheetId") {
      local_sheet = &attribute;
      break;
    }
  }
  std::optional<size_t> position;
  if (local_sheet != nullptr) {
    // The name is dropped when its index is not a number, lies past the source sheet list, or
    // belongs to a sheet that no longer has a position.
    const std::optional<uint64_t> index = parse_part_unsigned<uint64_t>(local_sheet->value().view());
    if (!index || *index >= sheets.positions.size() || !sheets.positions[*index]) {
      return std::optional<std::string>();
    }
    position = sheets.positions[*index];
  }

  const std::optional<std::string> name = xml_attribute_text(attributes, "name");
  const XmlUnescaped source = xml_unescape(outer.substr(span.formula_start, span.formula_end - span.formula_start));
  const std::string_view source_target = defined_name_target(source.view());
  // Tested on the source text, before the model's text is looked up, so a name that referred to
  // another workbook when loaded is dropped whatever the model now holds for it.
  if (context.drop_external_links && formula_refers_to_external_link(source_target)) {
    return std::optional<std::string>();
  }

  const std::string* model_text = nullptr;
  if (name) {
    const std::string key = fold_defined_name(*name);
    const TextMap<std::string>* names = &context.workbook_names;
    // A sheet-scoped name is looked up only among its own sheet's names. It does not fall back to
    // a workbook-level name with the same spelling, which is a different name; when the sheet has
    // none, the name counts as not held by the model.
    if (position) {
      auto scoped = context.sheet_names.find(context.sheet_order[*position]);
      names = scoped == context.sheet_names.end() ? nullptr : &scoped->second;
    }
    if (names != nullptr) {
      if (auto it = names->find(key); it != names->end()) model_text = &it->second;
    }
  }

  // A self-closing element has no room for a formula and is written as it stands.
  const bool self_closing = span.formula_end == outer.size();
  // Left empty, this means the source formula text stays byte for byte; it is set only when there
  // is a replacement to write.
  std::optional<std::string> formula;
  // The model holds the source formula without the file format's function prefixes: the two are
  // the same name when they differ only by those, and the source text is then kept as it stands.
  if (!self_closing && model_text != nullptr && *model_text != without_formula_prefixes(source_target)) {
    // The rewrite gives a value only when it changed something, so the model's text is used
    // otherwise. Prefixes are added last because the model's text lacks them and the file needs
    // them.
    formula = rewrite_stored_formula_deleted_sheets(*model_text, sheets.deleted_current_keys);
    formula = add_formula_prefixes(formula ? *formula : *model_text);
  } else if (!self_closing) {
    // A name the model holds followed every edit already; one it does not hold follows them here.
    Result<std::optional<std::string>> rewritten = rewrite_source_formula(
        source.view(), sheets, context.sheet_renames,
        position ? std::string_view(context.sheet_order[*position]) : std::string_view(),
        model_text == nullptr ? line_edits : std::span<const SheetAxisEdits>());
    if (!rewritten) return fail(std::move(rewritten.error()));
    formula = std::move(*rewritten);
  }

  // Runs after the formula has been chosen, so link numbers are changed in the text that will be
  // written, whether that came from the model, from the rewrite or unchanged from the source.
  if (!self_closing && !context.saved_link_numbers.empty()) {
    const SavedLinkFormula saved =
        formula_for_saved_links(formula ? std::string_view(*formula) : source.view(), context.saved_link_numbers);
    // The whole name is left out, as a reference to a link missing from the saved file would point
    // at nothing.
    if (saved.names_left_out_link) return std::nullopt;
    if (saved.text) formula = std::move(saved.text);
  }

  std::string out;
  out.reserve(outer.size() + 16);
  // Marks how much of the source element has been copied or replaced. The two splices below must
  // stay in document order, the localSheetId value in the start tag first and the formula second,
  // because each copies from this offset up to its own start.
  size_t copied = 0;
  if (local_sheet != nullptr) {
    // This subtraction is valid only because the attribute's raw value is a view into the same
    // text as outer. Parsing the attributes from a copy of the start tag would break it.
    const size_t value_start = static_cast<size_t>(local_sheet->raw_value.data() - outer.data());
    const std::string written = std::to_string(*position);
    // With source sheets A, B and C and B since deleted, a name with localSheetId 2 belongs to C,
    // now at position 1: the text up to the 2 is copied, 1 is written, and copying resumes after
    // the 2. An unchanged number needs no splice.
    if (written != local_sheet->raw_value) {
      out += outer.substr(0, value_start);
      out += written;
      copied = value_start + local_sheet->raw_value.size();
    }
  }
  if (formula) {
    out += outer.substr(copied, span.formula_start - copied);
    // The formula was unescaped for the comparison and rewrites, so it has to be escaped again on
    // its way back into the element.
    out += xml_escape(*formula);
    copied = span.formula_end;
  }
  out += outer.substr(copied);
  return std::optional<std::string>(std::move(out));
}

}  // namespace

Result<std::optional<std::string>> defined_names_chunk(std::string_view defined_names_element,
                                                       const DefinedNamesContext& context) {
  const std::vector<DefinedNameSpan> spans = defined_name_formula_spans(defined_names_element);
  if (spans.empty()) return std::optional<std::string>();
  const SourceSheetMap sheets =
      map_source_sheets(context.source_sheets, context.sheet_order, context.sheet_info, context.sheet_renames);
  const auto refers_to_link = [](const DefinedNameSpan& span) {
    const XmlUnescaped source = xml_unescape(std::string_view(span.outer).substr(span.formula_start, span.formula_end - span.formula_start));
    return formula_refers_to_external_link(source.view());
  };
  // The element is returned untouched only if no structural change, rename or sheet move applies
  // and no name is affected by links. The names are scanned for link references only when links
  // are being dropped or renumbered.
  if (!context.structure_changed && context.sheet_renames.empty() && !sheets.moved &&
      !((context.drop_external_links || !context.saved_link_numbers.empty()) &&
        std::any_of(spans.begin(), spans.end(), refers_to_link))) {
    return std::optional<std::string>(std::string(defined_names_element));
  }
  // The edit log is prepared once for all names. The local must live through the loop, since each
  // rebuild gets its sheets as a borrowed span.
  const LoggedEdits edits = logged_edits(context.line_edits);
  std::string out = "<definedNames>";
  bool kept = false;
  for (const DefinedNameSpan& span : spans) {
    Result<std::optional<std::string>> written = rebuild_defined_name(span, context, sheets, edits.sheets);
    if (!written) return fail(std::move(written.error()));
    if (*written) {
      out += **written;
      kept = true;
    }
  }
  // When every name was dropped, no element is returned instead of an empty one.
  if (!kept) return std::optional<std::string>();
  out += "</definedNames>";
  return std::optional<std::string>(std::move(out));
}

Result<std::optional<std::string>> defined_names_chunk(const VmState& state, std::string_view source_workbook_text,
                                                       std::span<const uint32_t> saved_link_numbers) {
  const std::optional<std::string> element = xml_find_element(source_workbook_text, "definedNames");
  if (!element) return std::optional<std::string>();
  const std::vector<SheetEntry> source_sheets = parse_workbook_sheet_entries(source_workbook_text);
  const WorkbookState& wb = state.workbook;
  // Any one of four signs forces a rebuild: a structural edit, a changed sheet order, names
  // rewritten in the model, or recorded name spellings. Sheet renames are passed separately and
  // tested by the callee.
  const DefinedNamesContext context{source_sheets,     wb.sheet_order,   wb.sheet_info,
                                    wb.workbook_names, wb.sheet_names,   wb.sheet_renames,
                                    state.flags.structure_changed || state.flags.sheet_order_changed ||
                                        state.flags.names_rewritten || !wb.defined_name_spellings.empty(),
                                    &wb.line_edits,
                                    state.flags.external_links == ExternalLinksPolicy::Drop,
                                    saved_link_numbers};
  return defined_names_chunk(*element, context);
}

Result<std::vector<DefinedNameEntry>> defined_names_read_back(std::string_view defined_names_element) {
  Result<std::vector<DefinedNameEntry>> names = parse_defined_names(defined_names_element);
  // The search below runs only after a failed parse, to find which name to blame.
  if (names) return names;
  for (const DefinedNameSpan& span : defined_name_formula_spans(defined_names_element)) {
    const std::string_view outer = span.outer;
    const XmlUnescaped formula = xml_unescape(outer.substr(span.formula_start, span.formula_end - span.formula_start));
    // A formula of exactly the limit is accepted. The length is measured on the unescaped text, so
    // an escaped ampersand counts as one byte. If no formula is over the limit, the parser's own
    // error is returned.
    if (formula.view().size() <= kMaxDefinedNameFormulaBytes) continue;
    const std::optional<std::string> name =
        xml_attribute_text(xml_first_tag_attributes(outer.substr(0, span.formula_start)), "name");
    return fail(msg_defined_name_not_read_back(name.value_or(std::string()), names.error()));
  }
  return names;
}

Result<std::vector<DefinedNameEntry>> saved_defined_names(const VmState& state) {
  std::optional<std::string> element;
  if (const std::optional<std::string>& path = state.workbook.source_path) {
    auto part = read_workbook_part_at_path(*path);
    // A source that cannot be read, has no workbook part or is not valid UTF-8 leaves the element
    // empty, and the run-time names are still added below. A failed rebuild is different and ends
    // the call.
    if (part && *part && is_valid_utf8(**part)) {
      Result<std::optional<std::string>> chunk = defined_names_chunk(state, **part);
      if (!chunk) return fail(std::move(chunk.error()));
      element = std::move(*chunk);
    }
  }
  element = with_runtime_defined_names(state, std::move(element));
  if (!element) return std::vector<DefinedNameEntry>{};
  // What the save would write must read back: a name the edits grew past what a file may hold is
  // named rather than every name silently missing.
  return defined_names_read_back(*element);
}

Result<std::vector<std::pair<std::string, std::string>>> current_defined_names(const VmState& state) {
  const WorkbookState& wb = state.workbook;
  Result<std::vector<DefinedNameEntry>> saved = saved_defined_names(state);
  if (!saved) return fail(std::move(saved.error()));
  std::vector<std::pair<std::string, std::string>> out;
  for (DefinedNameEntry& entry : *saved) {
    std::string key;
    if (entry.local_sheet_id) {
      // An entry whose sheet index lies past the current tab order is skipped, since it has no
      // sheet name to show.
      if (*entry.local_sheet_id >= wb.sheet_order.size()) continue;
      // A name Rate on a sheet shown as My Sheet becomes 'My Sheet'!Rate, while a workbook-level
      // name keeps an empty prefix and is listed as Rate.
      key = quote_sheet_name(sheet_display_name(wb, wb.sheet_order[static_cast<size_t>(*entry.local_sheet_id)])) + "!";
    }
    key += entry.name;
    out.emplace_back(std::move(key), std::string(defined_name_target(entry.formula)));
  }
  return out;
}

}  // namespace vorpane
