#include "writer/xlsx_package.h"

#include "reader/part_numbers.h"
#include "reader/package_archive.h"
#include "reader/part_paths.h"
#include "reader/xml/xml_scan.h"
#include "types/unicode_case.h"
#include "vm/workbook_ops/calculation_marks.h"
#include "vm/workbook_ops/workbook_open.h"
#include "workbook/sheet_registry.h"
#include "writer/cancellable_output.h"
#include "writer/cell_metadata_out.h"
#include "writer/content_types_part.h"
#include "writer/namespace_family.h"
#include "writer/runtime_defined_names.h"
#include "writer/conditional_format_xml.h"
#include "writer/output_validation.h"
#include "writer/package_relationships.h"
#include "writer/part_numbering.h"
#include "writer/save_guards.h"
#include "writer/shared_strings_writer.h"
#include "writer/source_fragments.h"
#include "writer/source_identity.h"
#include "writer/source_package_plan.h"
#include "writer/defined_names_chunk.h"
#include "writer/workbook_chunks.h"
#include "writer/styles/style_passes.h"
#include "writer/part_link_numbers.h"
#include "writer/table_parts.h"
#include "writer/temp_output.h"
#include "writer/workbook_part_writer.h"
#include "writer/worksheet_writer.h"
#include "writer/zip_stream.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace vorpane {
namespace {

bool cancelled(const CancellationHandle& cancel) { return cancel != nullptr && cancel->is_cancelled(); }

template <class T>
const T* find_in(const std::optional<PerSheet<T>>& map, std::string_view key) {
  if (!map) return nullptr;
  const auto it = map->find(key);
  return it == map->end() ? nullptr : &it->second;
}

// The highest sheetId among the sheets of the order list that reads as a number.
uint32_t highest_sheet_id(const WorkbookState& wb) {
  uint32_t highest = 0;
  for (const SheetKey& key : wb.sheet_order) {
    const auto info = wb.sheet_info.find(key);
    if (info == wb.sheet_info.end() || !info->second.sheet_id) continue;
    if (const std::optional<uint32_t> id = parse_part_unsigned<uint32_t>(*info->second.sheet_id)) {
      highest = std::max(highest, *id);
    }
  }
  return highest;
}

// Without source entry names: the highest number among the sheets' own source part names.
uint32_t highest_worksheet_part(const WorkbookState& wb) {
  uint32_t highest = 0;
  for (const auto& [key, info] : wb.sheet_info) {
    if (!info.part_path) continue;
    if (const std::optional<uint32_t> n = worksheet_part_number(*info.part_path)) highest = std::max(highest, *n);
  }
  return highest;
}

// Adds a relationship to a worksheet's relationships part as the plan has it so far (written, kept
// from the source, or none yet): `add(current)` gives the new text and the relationship's number.
template <class Add>
uint32_t add_sheet_relationship(SavePlan& plan, const std::string& rels_path, Add&& add) {
  auto planned = std::find_if(plan.part_overrides.begin(), plan.part_overrides.end(),
                              [&](const auto& entry) { return entry.first == rels_path; });
  std::optional<std::string> current;
  if (planned != plan.part_overrides.end()) {
    current = planned->second;
  } else if (const auto kept = plan.kept_relationship_texts.find(rels_path); kept != plan.kept_relationship_texts.end()) {
    current = kept->second;
  }
  auto [rels, id] = add(current);
  if (planned != plan.part_overrides.end()) {
    planned->second = std::move(rels);
  } else {
    std::erase(plan.raw_copy_list, rels_path);
    plan.part_overrides.emplace_back(rels_path, std::move(rels));
  }
  return id;
}

// New table parts with their worksheet relationships, into the plan; the tableParts children each
// sheet gains. A table is new when it does not keep a source part (`source_tables`); the tables that
// do keep one claim their names first.
struct NewTables {
  std::map<SheetKey, std::vector<std::string>, std::less<>> fragments;
};

bool keeps_source_part(const PerSheet<std::vector<bool>>& source_tables, const SheetKey& key, size_t i) {
  const auto claims = source_tables.find(key);
  return claims != source_tables.end() && i < claims->second.size() && claims->second[i];
}

// `links`, when the save renumbers the links, is the numbering the tables' column formulas follow,
// as those of the tables the source held do.
Result<NewTables> plan_new_tables(const WorkbookState& wb, std::span<const SheetPlan> sheets, uint32_t highest_table,
                                  const PerSheet<std::vector<bool>>& source_tables, const SavedLinkNumbers* links,
                                  SavePlan& plan) {
  NewTables out;
  TableNameRegistry names;
  for (const SheetPlan& sheet : sheets) {
    const auto tables = wb.sheet_tables.find(sheet.sheet_key);
    if (tables == wb.sheet_tables.end()) continue;
    for (size_t i = 0; i < tables->second.size(); ++i) {
      const TableDef& table = tables->second[i];
      if (keeps_source_part(source_tables, sheet.sheet_key, i)) names.claim(table.name, table.display_name);
    }
  }
  for (const SheetPlan& sheet : sheets) {
    const auto tables = wb.sheet_tables.find(sheet.sheet_key);
    if (tables == wb.sheet_tables.end()) continue;
    for (size_t i = 0; i < tables->second.size(); ++i) {
      const TableDef& table = tables->second[i];
      if (keeps_source_part(source_tables, sheet.sheet_key, i)) continue;
      if (auto ok = check_table_texts_for_save(table); !ok) return fail(ok.error());
      const uint32_t number = ++highest_table;
      std::string part_name = fmt::format("xl/tables/table{}.xml", number);
      auto [name, display_name] = names.claim_unique(table.name, table.display_name);
      std::string text;
      if (name == table.name && display_name == table.display_name) {
        text = write_new_table_part(table, number);
      } else {
        TableDef renamed = table;
        renamed.name = std::move(name);
        renamed.display_name = std::move(display_name);
        text = write_new_table_part(renamed, number);
      }
      if (links != nullptr) {
        if (std::optional<std::string> saved = part_formulas_with_saved_links(text, *links)) text = std::move(*saved);
      }
      plan.content_type_overrides.emplace_back("/" + part_name, kTableContentType);
      plan.part_overrides.emplace_back(std::move(part_name), std::move(text));

      const uint32_t id = add_sheet_relationship(plan, sheet.rels_path, [&](const std::optional<std::string>& current) {
        return add_table_relationship(current, number);
      });
      out.fragments[sheet.sheet_key].push_back(table_part_fragment(id));
    }
  }
  return out;
}

// What the copied sheets carry of their originals' parts. A hyperlink to an address outside the
// workbook refers to a relationship of the original's part: the copy gets one of its own under a
// fresh Id. One whose relationship cannot be found is left out, as a loaded sheet's is when its
// relationships are not kept. The relationships parts so changed go into `changed_rels`.
PerSheet<CopiedSheetRecords> plan_copied_sheet_records(const WorkbookState& wb, std::span<const SheetPlan> sheets,
                                                       SavePlan& plan, TextSet& changed_rels) {
  PerSheet<CopiedSheetRecords> out;
  for (const SheetPlan& sheet : sheets) {
    if (sheet.has_source_part) continue;
    const auto origin = wb.copy_origins.find(sheet.sheet_key);
    if (origin == wb.copy_origins.end()) continue;
    const auto text = wb.source_worksheets_without_rows.find(origin->second.part_path);
    if (text == wb.source_worksheets_without_rows.end() || !text->second) continue;
    const auto edits = wb.line_edits.find(sheet.sheet_key);
    const auto range_records = wb.sheet_range_records.find(sheet.sheet_key);
    CopiedSheetRecords records = copied_sheet_records(
        *text->second,
        edits == wb.line_edits.end() ? std::span<const LineEdit>() : std::span<const LineEdit>(edits->second),
        range_records == wb.sheet_range_records.end() ? std::span<const SheetRangeRecord>()
                                                      : std::span<const SheetRangeRecord>(range_records->second));
    const auto origin_rels = plan.kept_relationship_texts.find(part_rels_path(origin->second.part_path));
    std::vector<std::string> links;
    for (std::string& link : records.hyperlinks) {
      const std::vector<XmlAttribute> attributes = xml_first_tag_attributes(link);
      const auto reference = std::find_if(attributes.begin(), attributes.end(), [](const XmlAttribute& a) {
        return a.name == "id" || xml_local_name(a.name) == "id";
      });
      if (reference == attributes.end()) {
        links.push_back(std::move(link));
        continue;
      }
      const std::string id = reference->value().str();
      const size_t value_at = static_cast<size_t>(reference->raw_value.data() - link.data());
      const size_t value_size = reference->raw_value.size();
      if (origin_rels == plan.kept_relationship_texts.end()) continue;
      const std::optional<CarriedRelationship> target = relationship_with_id(origin_rels->second, id);
      if (!target) continue;
      const uint32_t number = add_sheet_relationship(plan, sheet.rels_path, [&](const std::optional<std::string>& current) {
        return add_carried_relationship(current, *target);
      });
      changed_rels.insert(sheet.rels_path);
      // The value spliced in place: the attribute keeps the prefix the original's part gave it.
      link.replace(value_at, value_size, fmt::format("rId{}", number));
      links.push_back(std::move(link));
    }
    records.hyperlinks = std::move(links);
    out.insert_or_assign(sheet.sheet_key, std::move(records));
  }
  return out;
}

// Everything of the package that is decided before a file exists.
struct PackagePlan {
  SavePlan plan;
  std::optional<SourcePackage> source;  // rewrite mode: the source package, open for the raw copies
  std::vector<SheetPlan> sheets;
  std::vector<SheetState> states;
  SharedStringIndex strings;
  StylePassesResult styles;
  bool styles_copied = false;
  // The source package is in the strict family of namespaces: every part goes out in the other.
  bool transitional = false;
  NewTables tables;
  PerSheet<CopiedSheetRecords> copied_records;
  WorkbookChunks chunks;
  TextSet output_part_names;  // parts known to exist in the output
  PerSheet<std::vector<uint64_t>> one_cell_arrays;  // one_cell_array_formulas
};

bool is_rewrite_mode(const WorkbookState& wb) {
  if (!wb.source_path) return false;
  const std::string lowered = unicode_to_lower(*wb.source_path);
  return lowered.ends_with(".xlsx") || lowered.ends_with(".xlsm");
}

// Worksheet relationships parts that kept their source text go back to being copied raw: only a
// part that gained a table relationship is written from text.
void return_unchanged_sheet_rels(SavePlan& plan, const NewTables& tables, std::span<const SheetPlan> sheets,
                                 TextSet changed) {
  for (const SheetPlan& sheet : sheets) {
    if (tables.fragments.contains(sheet.sheet_key)) changed.insert(sheet.rels_path);
  }
  std::erase_if(plan.part_overrides, [&](const auto& entry) {
    const std::string& name = entry.first;
    const bool unchanged = name.size() >= 20 && name.starts_with("xl/worksheets/_rels/") && name.ends_with(".rels") &&
                           !changed.contains(name);
    if (unchanged) plan.raw_copy_list.push_back(name);
    return unchanged;
  });
}

Result<PackagePlan> plan_package(const VmState& state, std::string_view path) {
  const WorkbookState& wb = state.workbook;
  PackagePlan p;
  p.strings = build_shared_string_index(wb);
  uint64_t text_bytes = 0;
  for (const std::string& text : p.strings.texts()) text_bytes += text.size();
  if (auto ok = check_shared_texts_for_save(p.strings.size(), text_bytes); !ok) return fail(ok.error());
  p.plan.macros_kept = unicode_to_lower(path).ends_with(".xlsm");
  if (is_rewrite_mode(wb)) {
    Result<SourcePackage> source = plan_source_package(state, *wb.source_path, p.strings, p.plan);
    if (!source) return fail(source.error());
    p.source = std::move(*source);
    p.transitional = p.plan.source_workbook && mentions_strict_namespace(*p.plan.source_workbook);
  }
  const uint32_t highest_part = p.source && p.source->highest_worksheet_part ? *p.source->highest_worksheet_part
                                                                            : highest_worksheet_part(wb);
  p.sheets = build_sheet_plans(wb, highest_part, highest_sheet_id(wb));
  if (auto ok = check_sheet_names_for_save(p.sheets); !ok) return fail(ok.error());
  if (auto ok = check_sheet_cells_for_save(wb, p.sheets); !ok) return fail(ok.error());
  for (const SheetPlan& sheet : p.sheets) {
    const auto visibility = wb.sheet_visibility.find(sheet.sheet_key);
    p.states.push_back(visibility == wb.sheet_visibility.end() ? SheetState::Visible : visibility->second);
  }
  const PerSheet<std::vector<bool>> no_source_tables;
  Result<NewTables> tables = plan_new_tables(wb, p.sheets, p.source ? p.source->highest_table_part : 0,
                                             p.source ? p.source->source_tables : no_source_tables,
                                             p.source ? &p.source->saved_links : nullptr, p.plan);
  if (!tables) return fail(tables.error());
  p.tables = std::move(*tables);
  TextSet changed_rels;
  p.copied_records = plan_copied_sheet_records(wb, p.sheets, p.plan, changed_rels);
  return_unchanged_sheet_rels(p.plan, p.tables, p.sheets, std::move(changed_rels));
  // Dynamic arrays are flagged through a cell metadata part of the save's own; a source's is never
  // carried, since its records are not the ones the written cells name.
  p.one_cell_arrays = one_cell_array_formulas(wb);
  if (writes_dynamic_arrays(wb, p.one_cell_arrays)) {
    p.plan.part_overrides.emplace_back(std::string(kCellMetadataPart), std::string(cell_metadata_part_text()));
    p.plan.content_type_overrides.emplace_back("/" + std::string(kCellMetadataPart),
                                               std::string(kCellMetadataContentType));
    p.plan.carried_workbook_relationships.push_back(
        CarriedRelationship{std::string(kCellMetadataRelationshipType), "metadata.xml"});
  }
  for (const auto& [name, text] : p.plan.part_overrides) p.output_part_names.insert(name);
  for (const std::string& name : p.plan.raw_copy_list) {
    if (name.ends_with(".rels")) p.output_part_names.insert(name);
  }
  std::sort(p.plan.part_overrides.begin(), p.plan.part_overrides.end());
  std::sort(p.plan.content_type_overrides.begin(), p.plan.content_type_overrides.end());
  // The style passes only read the state: run before any file exists, so a failing one leaves none.
  std::optional<std::string_view> base_styles;
  if (p.plan.source_styles) base_styles = *p.plan.source_styles;
  Result<StylePassesResult> styles = run_style_passes(wb, base_styles);
  if (!styles) return fail(styles.error());
  p.styles = std::move(*styles);
  p.styles_copied = p.source && p.source->has_styles && !p.styles.styles;
  p.plan.source_styles.reset();
  if (p.source) {
    Result<WorkbookChunks> chunks = workbook_chunks_from_source(state, p.plan, p.sheets, p.states, p.source->passthrough);
    if (!chunks) return fail(std::move(chunks.error()));
    p.chunks = std::move(*chunks);
  } else {
    p.chunks.defined_names = with_runtime_defined_names(state, std::nullopt);
    p.chunks.calc_pr = calc_pr_for_save(std::nullopt, workbook_calculation_pending(state.workbook));
  }
  // A name the row edits grew past what a file holds fails the save before anything is written, as
  // the .ods save and Vm.defined_names fail on it: a file its own load refuses is never written.
  if (p.chunks.defined_names) {
    if (auto names = defined_names_read_back(*p.chunks.defined_names); !names) return fail(std::move(names.error()));
  }
  return p;
}

// The source texts a sheet carries into its regenerated part, with the tables it gained.
SourceSheetFragments sheet_fragments(const VmState& state, const PackagePlan& p, const SheetPlan& sheet) {
  std::optional<std::string_view> source_text;
  if (const auto source = p.plan.source_worksheets.find(sheet.sheet_key); source != p.plan.source_worksheets.end()) {
    source_text = source->second;
  }
  static const std::vector<std::string> kNoTables;
  const auto added = p.tables.fragments.find(sheet.sheet_key);
  const auto edits = state.workbook.line_edits.find(sheet.sheet_key);
  const auto range_records = state.workbook.sheet_range_records.find(sheet.sheet_key);
  const PassthroughSet no_parts;
  SourceSheetFragments f = source_sheet_fragments(SheetFragmentSources{
      .source_text = source_text,
      .relationships_kept = sheet.has_source_part && p.output_part_names.contains(sheet.rels_path),
      .rels_path = sheet.rels_path,
      .kept_relationships = p.plan.kept_relationship_texts,
      .passthrough = p.source ? p.source->passthrough : no_parts,
      .structure = {state.flags.structure_changed, state.flags.sheet_renamed},
      .new_table_parts = added == p.tables.fragments.end() ? kNoTables : added->second,
      .line_edits = edits == state.workbook.line_edits.end() ? std::span<const LineEdit>() : edits->second,
      .range_records = range_records == state.workbook.sheet_range_records.end() ? std::span<const SheetRangeRecord>()
                                                                                 : range_records->second,
      .sheet_renames = &state.workbook.sheet_renames,
  });
  // A copied sheet has no source text: it takes the original's root declarations and links.
  if (const auto copied = p.copied_records.find(sheet.sheet_key); copied != p.copied_records.end() && !source_text) {
    f.root_attributes = copied->second.root_attributes;
    f.hyperlinks = copied->second.hyperlinks;
    f.protected_ranges = copied->second.protected_ranges;
    f.ignored_errors = copied->second.ignored_errors;
    f.ext_lst = copied->second.ext_lst;
  }
  if (const auto formats = state.workbook.conditional_formats.find(sheet.sheet_key);
      formats != state.workbook.conditional_formats.end()) {
    f.conditional_formats.reserve(formats->second.size());
    for (const ConditionalFormat& format : formats->second) f.conditional_formats.push_back(conditional_format_xml(format));
  }
  // Validations, conditional formats and the extension list's x14 rules and sparklines name links by
  // number as cell formulas do.
  if (p.source && p.source->saved_links.changes_links()) {
    const SavedLinkNumbers& links = p.source->saved_links;
    for (std::string& format : f.conditional_formats) {
      if (std::optional<std::string> saved = part_formulas_with_saved_links(format, links)) format = std::move(*saved);
    }
    keep_saved_links_in(f.data_validations, links);
    keep_saved_links_in(f.ext_lst, links);
    f.saved_links = &links;
  }
  return f;
}

// The package is written straight into the temporary output, entry by entry; nothing of it is held
// in memory beyond the part being written.
class ArchiveWriter {
 public:
  ArchiveWriter(TempOutput& out, const CancellationHandle& cancel, bool transitional)
      : zip_(out), cancel_(cancel), transitional_(transitional) {}

  // A part the save composed from pieces it did not all generate: checked well-formed first.
  Result<void> add_checked(std::string_view name, std::string_view text) {
    if (auto ok = check_written_part(name, text); !ok) return ok;
    if (transitional_) {
      if (const std::optional<std::string> converted = with_transitional_namespaces(text)) {
        return zip_.add_entry(name, *converted, false);
      }
    }
    return zip_.add_entry(name, text, false);
  }

  // A part written through a cancellable output by `write`, into one text reused from part to part
  // (its memory is touched once for the whole save). `check` looks at the text before it is added.
  template <class Write, class Check>
  Result<void> add_written(std::string_view name, bool stored, Write&& write, Check&& check) {
    text_.text.clear();
    CancellableOutput out(text_, cancel_);
    if (auto ok = write(out); !ok) return ok;
    if (auto ok = out.flush(); !ok) return ok;
    if (auto ok = check(std::string_view(text_.text)); !ok) return ok;
    if (transitional_) {
      if (const std::optional<std::string> converted = with_transitional_namespaces(text_.text)) {
        return zip_.add_entry(name, *converted, stored);
      }
    }
    return zip_.add_entry(name, text_.text, stored);
  }

  // A source part copied as it is; a markup part of a strict package is read and written again in
  // the transitional family.
  Result<void> add_copy(const PackageArchive& archive, std::string_view name, uint64_t index) {
    if (transitional_ && is_markup_part(name)) {
      Result<std::optional<std::string>> text = read_package_part(archive, name);
      if (!text) return fail(std::move(text.error()));
      if (*text) {
        if (const std::optional<std::string> converted = with_transitional_namespaces(**text)) {
          return zip_.add_entry(name, *converted, false);
        }
      }
    }
    return zip_.add_raw_copy(archive.handle(), index);
  }
  Result<void> finish() { return zip_.finish(); }

 private:
  static bool is_markup_part(std::string_view name) {
    return name.ends_with(".xml") || name.ends_with(".rels") || name.ends_with(".vml");
  }

  ZipStreamWriter zip_;
  const CancellationHandle& cancel_;
  bool transitional_ = false;
  TextOutputEntry text_;
};

// A worksheet part as written: its rows come from the model and are well-formed by construction
// (every text is escaped, and the save guards refused what XML cannot hold), so only the rest, the
// root element and the carried source fragments around the rows, is checked.
Result<void> check_worksheet_around_rows(std::string_view name, std::string_view text, const WorksheetRowsSpan& rows) {
  if (rows.begin > rows.end || rows.end > text.size()) return check_written_part(name, text);
  std::string outside(text.substr(0, rows.begin));
  outside.append(text.substr(rows.end));
  return check_written_part(name, outside);
}

Result<void> write_archive(const VmState& state, PackagePlan& p, TempOutput& out, const CancellationHandle& cancel) {
  const WorkbookState& wb = state.workbook;
  ArchiveWriter zip(out, cancel, p.transitional);
  if (auto ok = zip.add_checked("[Content_Types].xml", write_content_types_part(p.sheets, p.plan.macros_kept,
                                                                               p.plan.content_type_overrides));
      !ok) {
    return fail(ok.error());
  }
  if (auto ok = zip.add_checked("_rels/.rels", write_root_relationships(p.plan.carried_root_relationships)); !ok) {
    return fail(ok.error());
  }
  if (auto ok = zip.add_checked("xl/workbook.xml", write_workbook_part(p.sheets, p.states, p.chunks)); !ok) {
    return fail(ok.error());
  }
  if (auto ok = zip.add_checked("xl/_rels/workbook.xml.rels",
                                write_workbook_relationships(p.sheets, p.plan.has_vba,
                                                             p.plan.carried_workbook_relationships));
      !ok) {
    return fail(ok.error());
  }
  for (const SheetPlan& sheet : p.sheets) {
    const SourceSheetFragments fragments = sheet_fragments(state, p, sheet);
    const WorksheetStyleMaps maps{find_in(p.styles.cells, sheet.sheet_key), find_in(p.styles.rows, sheet.sheet_key),
                                  find_in(p.styles.columns, sheet.sheet_key),
                                  find_in(p.one_cell_arrays, sheet.sheet_key)};
    const bool stored = stores_worksheet_uncompressed(find_sheet_cells(wb, sheet.sheet_key));
    WorksheetRowsSpan rows;
    if (auto ok = zip.add_written(
            sheet.part_path, stored,
            [&](CancellableOutput& part) {
              return write_worksheet_part(wb, sheet.sheet_key, p.strings, fragments, maps, part, &rows);
            },
            [&](std::string_view text) { return check_worksheet_around_rows(sheet.part_path, text, rows); });
        !ok) {
      return fail(ok.error());
    }
  }
  if (!p.plan.shared_strings_copied) {
    // Every text is escaped as it is written, and the save guards refused what XML cannot hold.
    if (auto ok = zip.add_written(
            "xl/sharedStrings.xml", false,
            [&](CancellableOutput& part) { return write_shared_strings_part(part, p.strings); },
            [](std::string_view) { return Result<void>(); });
        !ok) {
      return fail(ok.error());
    }
  }
  if (p.styles.styles) {
    if (auto ok = zip.add_checked("xl/styles.xml", *p.styles.styles); !ok) return fail(ok.error());
  }
  for (const auto& [name, text] : p.plan.part_overrides) {
    if (auto ok = zip.add_checked(name, text); !ok) return fail(ok.error());
  }
  if (p.source) {
    std::vector<std::string_view> raw;
    if (p.plan.shared_strings_copied) raw.emplace_back("xl/sharedStrings.xml");
    if (p.styles_copied && p.source->moved_styles) {
      if (auto ok = zip.add_checked("xl/styles.xml", *p.source->moved_styles); !ok) return fail(ok.error());
    } else if (p.styles_copied) {
      raw.emplace_back("xl/styles.xml");
    }
    raw.insert(raw.end(), p.plan.raw_copy_list.begin(), p.plan.raw_copy_list.end());
    const PackageArchive& archive = *p.source->archive;
    for (const std::string_view name : raw) {
      const std::optional<uint64_t> index = archive.find(name);
      if (!index) return fail(fmt::format("{}: {}", name, kMsgPartNotFound));
      if (auto ok = zip.add_copy(archive, name, *index); !ok) return fail(ok.error());
    }
  }
  return zip.finish();
}

}  // namespace

std::string msg_output_validation_failed(std::string_view message) {
  return fmt::format("output validation failed: {}", message);
}
std::string msg_output_readback_failed(std::string_view message) {
  return fmt::format("output readback validation failed: {}", message);
}

std::vector<SheetPlan> build_sheet_plans(const WorkbookState& wb, uint32_t highest_worksheet_part,
                                         uint32_t highest_sheet_id) {
  std::vector<SheetPlan> plans;
  plans.reserve(wb.sheet_order.size());
  for (size_t n = 0; n < wb.sheet_order.size(); ++n) {
    const SheetKey& key = wb.sheet_order[n];
    const auto found = wb.sheet_info.find(key);
    const SheetInfo* info = found == wb.sheet_info.end() ? nullptr : &found->second;
    SheetPlan plan;
    plan.sheet_key = key;
    plan.has_source_part = info != nullptr && info->part_path.has_value();
    plan.part_path = plan.has_source_part ? *info->part_path
                                          : fmt::format("xl/worksheets/sheet{}.xml", ++highest_worksheet_part);
    plan.sheet_id = info != nullptr && info->sheet_id ? *info->sheet_id : fmt::format("{}", ++highest_sheet_id);
    plan.sheet_name = info != nullptr && info->display_name ? *info->display_name : key;
    plan.relationship_id = fmt::format("rId{}", n + 1);
    plan.rels_path = part_rels_path(plan.part_path);
    plans.push_back(std::move(plan));
  }
  return plans;
}

Result<void> save_xlsx_package(const VmState& state, std::string_view path, bool durable, bool read_back,
                               const CancellationHandle& cancel) {
  if (cancelled(cancel)) return fail(kMsgSaveCanceled);
  Result<PackagePlan> plan = plan_package(state, path);
  if (!plan) return fail(plan.error());

  Result<TempOutput> temp = create_temp_output(path);
  if (!temp) return fail(temp.error());
  if (auto ok = write_archive(state, *plan, *temp, cancel); !ok) return ok;
  plan->source.reset();  // the source package is released once the raw copies are made
  if (durable) {
    if (auto ok = temp->sync(); !ok) return ok;
  }
  if (auto ok = temp->close(); !ok) return ok;
  if (cancelled(cancel)) return fail(kMsgSaveCanceledBeforePublish);
  if (auto ok = validate_output_package(temp->path()); !ok) return fail(msg_output_validation_failed(ok.error()));
  if (read_back) {
    VmState fresh = new_vm_state();
    if (auto ok = open_workbook_for_vm(fresh, temp->path()); !ok) return fail(msg_output_readback_failed(ok.error()));
  }
  const std::string temp_path = temp->release();
  // Written over the file the workbook was loaded from (or over what an earlier save put there):
  // the next save copies its parts out of this one.
  const WorkbookState& wb = state.workbook;
  std::optional<FileIdentity> replaced;
  if (wb.source_identity) {
    replaced = file_identity_at(std::string(path));
    if (replaced && !is_loaded_source(*wb.source_identity, replaced)) replaced.reset();
  }
  const std::optional<FileIdentity> written = replaced ? file_identity_at(temp_path) : std::nullopt;
  if (auto ok = publish_output_file(path, temp_path); !ok) return ok;
  if (replaced && written) note_source_rewritten(*replaced, *written);
  return {};
}

}  // namespace vorpane
