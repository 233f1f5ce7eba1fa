#include "writer/defined_names_chunk.h"

#include "formula/defined_name_scope.h"
#include "formula/formula_parser.h"
#include "reader/formula_prefixes.h"
#include "reader/package_archive.h"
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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

namespace vorpane {
namespace {

// Where the sheets of the source stand now, and the names by which formulas call the ones that are
// gone.
struct SourceSheetMap {
  std::vector<std::optional<size_t>> positions;  // per source sheet: 0-based position now
  SheetKeySet deleted_source_keys;               // gone sheets by their source names
  SheetKeySet deleted_current_keys;              // gone sheets by the last names the model gave them
  bool moved = false;                            // some source sheet is gone or not where it was
};

SourceSheetMap map_source_sheets(const DefinedNamesContext& context) {
  TextMap<size_t> position_by_sheet_id;
  TextMap<size_t> position_by_key;
  for (size_t i = 0; i < context.sheet_order.size(); ++i) {
    const SheetKey& key = context.sheet_order[i];
    position_by_key.try_emplace(key, i);
    auto info = context.sheet_info.find(key);
    if (info != context.sheet_info.end() && info->second.sheet_id) position_by_sheet_id.try_emplace(*info->second.sheet_id, i);
  }
  SourceSheetMap map;
  map.positions.reserve(context.source_sheets.size());
  for (size_t i = 0; i < context.source_sheets.size(); ++i) {
    const SheetEntry& entry = context.source_sheets[i];
    const SheetKey source_key = sheet_key_of(entry.name);
    auto renamed = context.sheet_renames.find(source_key);
    const SheetKey current_key = renamed == context.sheet_renames.end() ? source_key : sheet_key_of(renamed->second);
    std::optional<size_t> position;
    if (entry.sheet_id) {
      if (auto it = position_by_sheet_id.find(*entry.sheet_id); it != position_by_sheet_id.end()) position = it->second;
    } else if (auto it = position_by_key.find(current_key); it != position_by_key.end()) {
      position = it->second;
    }
    if (!position) {
      map.deleted_source_keys.insert(source_key);
      if (!position_by_key.contains(current_key)) map.deleted_current_keys.insert(current_key);
    }
    if (position != i) map.moved = true;
    map.positions.push_back(position);
  }
  return map;
}

std::string without_formula_prefixes(std::string_view text) {
  return may_hold_formula_prefix(text) ? strip_formula_prefixes(text) : std::string(text);
}

// The body of a rewrite, or nothing when it changed nothing or refused.
std::optional<std::string> rewritten_body(FormulaRewriteOutcome outcome) {
  if (auto* changed = std::get_if<FormulaRewritten>(&outcome)) return std::move(changed->body);
  return std::nullopt;
}

// The source formula with references to deleted sheets as #REF! and the renames applied; nothing
// when neither changes it. A formula the parser does not read has its sheet qualifiers found in the
// text, as a workbook follows a sheet in every name.
std::optional<std::string> rewrite_plain_source_formula(std::string_view text, const SourceSheetMap& sheets,
                                                        const SheetRenameMap& renames) {
  FormulaRewriteOutcome deleted = rewrite_formula_deleted_sheets(text, sheets.deleted_source_keys);
  if (std::holds_alternative<FormulaRefused>(deleted)) {
    deleted = rewrite_unread_formula_deleted_sheets(text, sheets.deleted_source_keys);
  }
  std::optional<std::string> body = rewritten_body(std::move(deleted));
  const std::string_view current = body ? std::string_view(*body) : text;
  FormulaRewriteOutcome renamed = rewrite_formula_sheet_renames(current, renames);
  if (std::holds_alternative<FormulaRefused>(renamed)) renamed = rewrite_unread_formula_sheet_renames(current, renames);
  if (std::optional<std::string> renamed_body = rewritten_body(std::move(renamed))) body = std::move(renamed_body);
  return body;
}

// The same for a source text that may carry the file format's function prefixes, which the formula
// parser does not read: the references are rewritten in the text without them, and a rewritten
// text gets them back (an unchanged one stays as the source wrote it).
std::optional<std::string> rewrite_source_formula(std::string_view text, const SourceSheetMap& sheets,
                                                  const SheetRenameMap& renames) {
  if (may_hold_formula_prefix(text)) {
    if (std::string plain = strip_formula_prefixes(text); plain != text) {
      std::optional<std::string> body = rewrite_plain_source_formula(plain, sheets, renames);
      if (body) body = add_formula_prefixes(*body);
      return body;
    }
  }
  return rewrite_plain_source_formula(text, sheets, renames);
}

// Whether a name's formula that the model does not hold is still right after row and column edits:
// one that parses was kept out of the model for naming no cells (a lone text, an error), and a
// table's references follow the table, not the lines. Any other could not be followed.
bool formula_follows_line_edits(std::string_view text) {
  if (text.empty() || text.find('[') != std::string_view::npos) return true;
  return static_cast<bool>(formula_parse_expr(text));
}

// One definedName rebuilt, or nothing when its sheet is gone.
std::optional<std::string> rebuild_defined_name(const DefinedNameSpan& span, const DefinedNamesContext& context,
                                                const SourceSheetMap& sheets) {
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
    const std::optional<uint64_t> index = parse_part_unsigned<uint64_t>(local_sheet->value().view());
    if (!index || *index >= sheets.positions.size() || !sheets.positions[*index]) return std::nullopt;
    position = sheets.positions[*index];
  }

  const std::optional<std::string> name = xml_attribute_text(attributes, "name");
  const XmlUnescaped source = xml_unescape(outer.substr(span.formula_start, span.formula_end - span.formula_start));
  const std::string_view source_target = defined_name_target(source.view());
  if (context.drop_external_links && formula_refers_to_external_link(source_target)) return std::nullopt;

  const std::string* model_text = nullptr;
  if (name) {
    const std::string key = fold_defined_name(*name);
    const TextMap<std::string>* names = &context.workbook_names;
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
  std::optional<std::string> formula;
  // The model holds the source formula without the file format's function prefixes: the two are
  // the same name when they differ only by those, and the source text is then kept as it stands.
  if (!self_closing && model_text != nullptr && *model_text != without_formula_prefixes(source_target)) {
    formula = rewritten_body(rewrite_formula_deleted_sheets(*model_text, sheets.deleted_current_keys));
    formula = add_formula_prefixes(formula ? *formula : *model_text);
  } else if (!self_closing && model_text == nullptr && context.lines_edited &&
             !formula_follows_line_edits(without_formula_prefixes(source_target))) {
    formula = "#REF!";
  } else if (!self_closing) {
    formula = rewrite_source_formula(source.view(), sheets, context.sheet_renames);
  }

  std::string out;
  out.reserve(outer.size() + 16);
  size_t copied = 0;
  if (local_sheet != nullptr) {
    const size_t value_start = static_cast<size_t>(local_sheet->raw_value.data() - outer.data());
    const std::string written = std::to_string(*position);
    if (written != local_sheet->raw_value) {
      out += outer.substr(0, value_start);
      out += written;
      copied = value_start + local_sheet->raw_value.size();
    }
  }
  if (formula) {
    out += outer.substr(copied, span.formula_start - copied);
    out += xml_escape(*formula);
    copied = span.formula_end;
  }
  out += outer.substr(copied);
  return out;
}

}  // namespace

std::optional<std::string> defined_names_chunk(std::string_view defined_names_element, const DefinedNamesContext& context) {
  const std::vector<DefinedNameSpan> spans = defined_name_formula_spans(defined_names_element);
  if (spans.empty()) return std::nullopt;
  const SourceSheetMap sheets = map_source_sheets(context);
  const auto refers_to_link = [](const DefinedNameSpan& span) {
    const XmlUnescaped source = xml_unescape(std::string_view(span.outer).substr(span.formula_start, span.formula_end - span.formula_start));
    return formula_refers_to_external_link(source.view());
  };
  if (!context.structure_changed && context.sheet_renames.empty() && !sheets.moved &&
      !(context.drop_external_links && std::any_of(spans.begin(), spans.end(), refers_to_link))) {
    return std::string(defined_names_element);
  }
  std::string out = "<definedNames>";
  bool kept = false;
  for (const DefinedNameSpan& span : spans) {
    if (std::optional<std::string> written = rebuild_defined_name(span, context, sheets)) {
      out += *written;
      kept = true;
    }
  }
  if (!kept) return std::nullopt;
  out += "</definedNames>";
  return out;
}

std::optional<std::string> defined_names_chunk(const VmState& state, std::string_view source_workbook_text) {
  const std::optional<std::string> element = xml_find_element(source_workbook_text, "definedNames");
  if (!element) return std::nullopt;
  const std::vector<SheetEntry> source_sheets = parse_workbook_sheet_entries(source_workbook_text);
  const WorkbookState& wb = state.workbook;
  const DefinedNamesContext context{source_sheets,     wb.sheet_order,   wb.sheet_info,
                                    wb.workbook_names, wb.sheet_names,   wb.sheet_renames,
                                    state.flags.structure_changed || state.flags.sheet_order_changed ||
                                        !wb.defined_name_spellings.empty(),
                                    state.flags.lines_edited,
                                    state.flags.external_links == ExternalLinksPolicy::Drop};
  return defined_names_chunk(*element, context);
}

std::vector<DefinedNameEntry> saved_defined_names(const VmState& state) {
  std::optional<std::string> element;
  if (const std::optional<std::string>& path = state.workbook.source_path) {
    auto part = read_package_part_at_path(*path, "xl/workbook.xml");
    if (part && *part && is_valid_utf8(**part)) element = defined_names_chunk(state, **part);
  }
  element = with_runtime_defined_names(state, std::move(element));
  if (!element) return {};
  Result<std::vector<DefinedNameEntry>> entries = parse_defined_names(*element);
  return entries ? std::move(*entries) : std::vector<DefinedNameEntry>{};
}

std::vector<std::pair<std::string, std::string>> current_defined_names(const VmState& state) {
  const WorkbookState& wb = state.workbook;
  std::vector<std::pair<std::string, std::string>> out;
  for (DefinedNameEntry& entry : saved_defined_names(state)) {
    std::string key;
    if (entry.local_sheet_id) {
      if (*entry.local_sheet_id >= wb.sheet_order.size()) continue;
      key = quote_sheet_name(sheet_display_name(wb, wb.sheet_order[static_cast<size_t>(*entry.local_sheet_id)])) + "!";
    }
    key += entry.name;
    out.emplace_back(std::move(key), std::string(defined_name_target(entry.formula)));
  }
  return out;
}

}  // namespace vorpane
