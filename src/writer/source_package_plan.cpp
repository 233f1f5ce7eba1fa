#include "writer/source_package_plan.h"
#include "types/work_meter.h"

#include "writer/line_edit_replay.h"

#include "reader/package_layout.h"
#include "reader/part_paths.h"
#include "reader/shared_strings.h"
#include "reader/utf8_valid.h"
#include "reader/xml/xml_tokenizer.h"
#include "types/text_quote.h"
#include "types/ascii.h"
#include "types/unicode.h"
#include "writer/chart_patch_chain.h"
#include "writer/content_types_part.h"
#include "writer/anchor_replay.h"
#include "writer/drawing_patch_chain.h"
#include "writer/output_validation.h"
#include "writer/package_relationships.h"
#include "writer/part_formula_rewrite.h"
#include "writer/part_markup_mask.h"
#include "writer/part_numbering.h"
#include "writer/part_link_numbers.h"
#include "writer/pivot_patch_chain.h"
#include "writer/save_guards.h"
#include "writer/source_identity.h"
#include "writer/source_formula_edits.h"
#include "writer/source_package_scan.h"
#include "writer/table_parts.h"

#include <absl/strings/string_view.h>
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <span>

namespace vorpane {
namespace {

constexpr std::string_view kWorkbookRels = "xl/_rels/workbook.xml.rels";
constexpr std::string_view kSharedStringsPart = "xl/sharedStrings.xml";
constexpr std::string_view kUsualStylesPart = "xl/styles.xml";

// The smallest key (byte order) of the map that names no source part.
template <class Map>
std::optional<std::string> first_missing_key(const Map& map, const SourcePartTexts& parts) {
  std::optional<std::string> missing;
  for (const auto& entry : map) {
    const std::string& key = entry.first;
    if (!parts.contains(key) && (!missing || key < *missing)) missing = key;
  }
  return missing;
}

template <auto Member>
std::optional<std::string> missing_in(const PartEditQueue& queue, const SourcePartTexts& parts) {
  return first_missing_key(queue.*Member, parts);
}

struct EditMapCheck {
  std::string_view message;
  std::optional<std::string> (*missing)(const PartEditQueue&, const SourcePartTexts&);
};

using Q = PartEditQueue;
constexpr EditMapCheck kChartSeriesCheck{"chart series edit rejected: source workbook has no {}",
                                         missing_in<&Q::chart_series>};
// After the new charts, in this order; the shape geometries last, so that an edit the save could
// never apply is refused like every other drawing edit.
constexpr EditMapCheck kEditMapChecks[] = {
    {"chart series line color edit rejected: source workbook has no {}", missing_in<&Q::chart_series_line_colors>},
    {"chart series fill color edit rejected: source workbook has no {}", missing_in<&Q::chart_series_fill_colors>},
    {"chart title edit rejected: source workbook has no {}", missing_in<&Q::chart_titles>},
    {"chart legend position edit rejected: source workbook has no {}", missing_in<&Q::chart_legend_positions>},
    {"chart style edit rejected: source workbook has no {}", missing_in<&Q::chart_styles>},
    {"chart axis title edit rejected: source workbook has no {}", missing_in<&Q::chart_axis_titles>},
    {"chart legend overlay edit rejected: source workbook has no {}", missing_in<&Q::chart_legend_overlays>},
    {"chart data-labels edit rejected: source workbook has no {}", missing_in<&Q::chart_data_labels>},
    {"Pivot source edit rejected: source workbook has no {}", missing_in<&Q::pivot_caches>},
    {"drawing anchor edit rejected: source workbook has no {}", missing_in<&Q::drawing_anchors>},
    {"drawing shape edit rejected: source workbook has no {}", missing_in<&Q::drawing_shape_names>},
    {"drawing shape edit rejected: source workbook has no {}", missing_in<&Q::drawing_shape_descriptions>},
    {"drawing shape edit rejected: source workbook has no {}", missing_in<&Q::drawing_shape_titles>},
    {"drawing shape text edit rejected: source workbook has no {}", missing_in<&Q::drawing_shape_texts>},
    {"drawing shape text run edit rejected: source workbook has no {}", missing_in<&Q::drawing_shape_text_runs>},
    {"drawing hidden edit rejected: source workbook has no {}", missing_in<&Q::drawing_shape_hidden>},
    {"drawing shape rotation edit rejected: source workbook has no {}", missing_in<&Q::drawing_shape_rotations>},
    {"drawing shape flip edit rejected: source workbook has no {}", missing_in<&Q::drawing_shape_flips>},
    {"drawing shape fill edit rejected: source workbook has no {}", missing_in<&Q::drawing_shape_fills>},
    {"drawing shape line edit rejected: source workbook has no {}", missing_in<&Q::drawing_shape_line_colors>},
    {"drawing shape line-width edit rejected: source workbook has no {}", missing_in<&Q::drawing_shape_line_widths>},
    {"drawing shape line-dash edit rejected: source workbook has no {}", missing_in<&Q::drawing_shape_line_dashes>},
    {"drawing shape geometry edit rejected: source workbook has no {}", missing_in<&Q::drawing_shape_geometries>},
};

Result<void> check_map(const EditMapCheck& check, const PartEditQueue& queue, const SourcePartTexts& parts) {
  if (std::optional<std::string> missing = check.missing(queue, parts)) {
    return fail(fmt::format(fmt::runtime(check.message), *missing));
  }
  return {};
}

// The queue's maps are keyed by std::string with abseil's own string view for lookups.
absl::string_view key_view(std::string_view name) { return {name.data(), name.size()}; }

// The maps whose keys name a part of each kind.
template <auto... Members>
bool names_part(const PartEditQueue& queue, std::string_view name) {
  return (... || (queue.*Members).contains(key_view(name)));
}
constexpr auto kDrawingEdited =
    names_part<&Q::drawing_anchors, &Q::drawing_shape_names, &Q::drawing_shape_descriptions,
               &Q::drawing_shape_titles, &Q::drawing_shape_texts, &Q::drawing_shape_text_runs,
               &Q::drawing_shape_hidden, &Q::drawing_shape_rotations, &Q::drawing_shape_flips,
               &Q::drawing_shape_fills, &Q::drawing_shape_line_colors, &Q::drawing_shape_line_widths,
               &Q::drawing_shape_line_dashes, &Q::drawing_shape_geometries>;

bool any_chart_edit(const PartEditQueue& q) {
  return !q.chart_series.empty() || !q.chart_series_line_colors.empty() || !q.chart_series_fill_colors.empty() ||
         !q.chart_titles.empty() || !q.chart_legend_positions.empty() || !q.chart_styles.empty() ||
         !q.chart_legend_overlays.empty() || !q.chart_data_labels.empty() || !q.chart_axis_titles.empty();
}

bool any_drawing_edit(const PartEditQueue& q) {
  return !q.drawing_anchors.empty() || !q.drawing_shape_names.empty() || !q.drawing_shape_descriptions.empty() ||
         !q.drawing_shape_titles.empty() || !q.drawing_shape_texts.empty() || !q.drawing_shape_text_runs.empty() ||
         !q.drawing_shape_hidden.empty() || !q.drawing_shape_rotations.empty() || !q.drawing_shape_flips.empty() ||
         !q.drawing_shape_fills.empty() || !q.drawing_shape_line_colors.empty() ||
         !q.drawing_shape_line_widths.empty() || !q.drawing_shape_line_dashes.empty() ||
         !q.drawing_shape_geometries.empty() || !q.new_charts.empty();
}

std::optional<std::string> take_text(SourcePartTexts& parts, std::string_view name) {
  const auto found = parts.find(name);
  if (found == parts.end()) return std::nullopt;
  std::string bytes = std::move(found->second);
  found->second.clear();
  if (!is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

std::string decode_utf8_lossy(std::string bytes) {
  if (is_valid_utf8(bytes)) return bytes;
  std::string out;
  out.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();) append_utf8(out, utf8_next(bytes, pos));
  return out;
}

// The source shared strings list exactly the model's texts in the model's numbering. Only the part the
// load read (the one the workbook's relationships name) can match, and only under the name the save
// gives its own: an entry of that name that nothing names was never read, and is not carried.
Result<bool> shared_strings_match(const PackageArchive& archive, const std::optional<std::string>& loaded,
                                  const SharedStringIndex& strings) {
  if (!loaded || *loaded != kSharedStringsPart) return false;
  Result<std::optional<std::string>> bytes = read_package_part(archive, kSharedStringsPart);
  if (!bytes) return fail(std::move(bytes.error()));
  if (!*bytes) return false;
  if (!is_valid_utf8(**bytes)) return fail(kMsgPartNotUtf8);
  const SharedStringTable table = parse_shared_strings(**bytes);
  if (work_stopped()) return fail(work_stop_message());  // the parse ended early
  if (table.size() != strings.size()) return false;
  size_t i = 0;
  for (const std::string& text : strings.texts()) {
    if (table.at(i++) != text) return false;
  }
  return true;
}

// The part the workbook's calculation chain relationship names, resolved from xl/.
std::optional<std::string> calc_chain_target(const SourcePartTexts& parts) {
  const auto rels = parts.find(kWorkbookRels);
  if (rels == parts.end() || !is_valid_utf8(rels->second)) return std::nullopt;
  for (const auto& [type, target] : parse_part_relationships(rels->second)) {
    if (type.ends_with("/calcChain")) return resolve_relationship_target("xl/", target);
  }
  return std::nullopt;
}

// Whether a patch chain runs on the part: chart and pivot-cache parts after renames or with edits of
// their kind queued, drawing parts named by a drawing edit or a new chart.
bool chain_runs(const PartEditQueue& q, std::string_view name, bool rename_only, bool chart_edits, bool pivot_edits,
                bool drawing_edits) {
  if ((rename_only || chart_edits) && name.starts_with("xl/charts/")) return true;
  if ((rename_only || pivot_edits) && name.starts_with("xl/pivotCache/")) return true;
  return drawing_edits && name.starts_with("xl/drawings/") && name.ends_with(".xml") &&
         name.find("/_rels/") == std::string_view::npos &&
         (kDrawingEdited(q, name) || any_new_chart_on_drawing(q.new_charts, name));
}

// The part kinds a patch chain runs on, with the message for a part that vanished from the source
// file since the scan.
struct ChainKind {
  std::string_view folder;
  std::string_view disappeared;
};
constexpr ChainKind kChainKinds[] = {
    {"xl/charts/", "chart part disappeared from source ZIP: {}"},
    {"xl/pivotCache/", "pivot cache part disappeared from source ZIP: {}"},
    {"xl/drawings/", "drawing part disappeared from source ZIP: {}"},
};

// The text a patch chain starts from: the scanned bytes, else the part read from the source
// package; it must be UTF-8, as the patchers work on text.
Result<std::string> patch_chain_text(const PackageArchive& source, const std::string& name, std::string bytes) {
  if (bytes.empty()) {
    Result<std::optional<std::string>> read = read_package_part(source, name);
    if (!read) return fail(std::move(read.error()));
    if (!*read) {
      for (const ChainKind& kind : kChainKinds) {
        if (name.starts_with(kind.folder)) return fail(fmt::format(fmt::runtime(kind.disappeared), name));
      }
    }
    bytes = std::move(**read);
  }
  if (!is_valid_utf8(bytes)) {
    if (std::optional<std::string> refusal = part_not_utf8_error(name)) return fail(std::move(*refusal));
  }
  return bytes;
}

}  // namespace

Result<void> check_part_edits(const PartEditQueue& queue, const SourcePartTexts& parts) {
  if (auto ok = check_map(kChartSeriesCheck, queue, parts); !ok) return ok;
  for (const NewChart& chart : queue.new_charts) {
    if (!parts.contains(chart.drawing_part)) {
      return fail(fmt::format("chart creation rejected: source workbook has no {}", chart.drawing_part));
    }
    const std::string rels = part_rels_path(chart.drawing_part);
    if (!parts.contains(rels)) return fail(fmt::format("chart creation rejected: drawing has no relationship part {}", rels));
  }
  for (const EditMapCheck& check : kEditMapChecks) {
    if (auto ok = check_map(check, queue, parts); !ok) return ok;
  }
  return {};
}

PerSheet<std::vector<bool>> claim_source_tables(const WorkbookState& wb) {
  PerSheet<std::vector<bool>> claims;
  TextSet claimed;
  for (const SheetKey& key : wb.sheet_order) {
    const auto tables = wb.sheet_tables.find(key);
    if (tables == wb.sheet_tables.end()) continue;
    const auto info = wb.sheet_info.find(key);
    const bool has_source_part = info != wb.sheet_info.end() && info->second.part_path.has_value();
    std::vector<bool>& flags = claims[key];
    for (const TableDef& table : tables->second) {
      flags.push_back(has_source_part && !table.part_path.empty() && claimed.insert(table.part_path).second);
    }
  }
  return claims;
}

// The parts holding a sheet's form controls and linked shapes (its ctrlProps parts, its legacy and
// its DrawingML drawing), each by the current key of the sheet that holds it: a link without a sheet
// name refers to that sheet.
std::map<std::string, SheetKey, std::less<>> control_part_owners(const WorkbookState& wb,
                                                                 const KeptRelationshipTexts& rels_texts) {
  std::map<std::string, SheetKey, std::less<>> owners;
  for (const auto& [key, info] : wb.sheet_info) {
    if (!info.part_path) continue;
    const std::string rels_name = part_rels_path(*info.part_path);
    const auto rels = rels_texts.find(rels_name);
    if (rels == rels_texts.end()) continue;
    for (const auto& [id, type, target] : parse_relationship_list(rels->second)) {
      if (type.ends_with("/ctrlProp") || type.ends_with("/vmlDrawing") || type.ends_with("/drawing")) {
        owners.emplace(resolve_relationship_target(rels_base_dir(rels_name), target), key);
      }
    }
  }
  return owners;
}

// The text of a part holding controls of the sheet `owner` with every link following the edits; none
// when no link moves. A part that is not UTF-8 is read with its bad bytes replaced to find that out,
// and refused only when a link would move: its other bytes cannot be written back as they were.
Result<std::optional<std::string>> control_links_through_edits(std::string_view name, const std::string& text,
                                                               std::string_view owner, const SourceFormulaEdits& edits) {
  const bool utf8 = is_valid_utf8(text);
  const std::string readable = utf8 ? std::string() : decode_utf8_lossy(text);
  Result<std::optional<std::string>> moved =
      rewrite_part_formula_texts(utf8 ? std::string_view(text) : std::string_view(readable),
                                 [&](std::string_view formula) { return part_formula_through_edits(formula, owner, edits); });
  if (utf8 || !moved || !*moved) return moved;
  std::optional<std::string> refused = part_not_utf8_error(name);
  return fail(refused ? std::move(*refused) : fmt::format("part is not UTF-8 and cannot be safely rewritten: {}", name));
}

namespace {

// A part of a sheet that had row or column edits, moved by them: a legacy drawing's comment boxes
// and controls, a DrawingML drawing's anchors, a comments part's cells.
std::string replay_edits_on_followed_part(std::string_view name, std::string_view text,
                                          std::span<const LineEdit> edits) {
  if (name.ends_with(".vml")) return replay_edits_on_legacy_shapes(text, edits);
  if (name.starts_with("xl/drawings/") && name.ends_with(".xml")) return replay_edits_on_drawing_anchors(text, edits);
  return replay_edits_on_comments(text, edits);
}

}  // namespace

std::string msg_source_package_changed(std::string_view path) {
  // The save copies the parts it does not regenerate out of the source file: from another file they
  // would not belong to this workbook.
  return fmt::format("source workbook '{}' has changed since it was loaded; load it again before saving", path);
}

namespace {

struct SourceLayout {
  PackageLayout layout;
  WorkbookRelatedParts related;
};

Result<SourceLayout> read_source_layout(const PackageArchive& archive) {
  Result<PackageLayout> layout = read_package_layout(archive, nullptr);
  if (!layout) return fail(std::move(layout.error()));
  Result<std::string> rels = stream_read_validated_part(archive, layout->workbook_rels_part);
  if (!rels) return fail(std::move(rels.error()));
  Result<WorkbookRelatedParts> related = workbook_related_parts(archive, *layout, *rels);
  if (!related) return fail(std::move(related.error()));
  return SourceLayout{std::move(*layout), std::move(*related)};
}

// The relationships of a part that moves to another folder: every internal target written from the
// package root, so that it names the part it named from the old folder. Ids and types as they were.
std::string rels_with_root_targets(std::string_view text, std::string_view base_dir) {
  std::string out(kRelationshipsXmlHead);
  XmlPullReader reader(text);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if ((event->kind != XmlEventKind::Start && event->kind != XmlEventKind::Empty) ||
        xml_local_name(event->name) != "Relationship") {
      continue;
    }
    bool external = false;
    for (const XmlAttribute& a : event->attributes) {
      external = external || (xml_local_name(a.name) == "TargetMode" && a.value().str() == "External");
    }
    out += "<Relationship";
    for (const XmlAttribute& a : event->attributes) {
      std::string value = a.value().str();
      if (!external && xml_local_name(a.name) == "Target") value = "/" + resolve_relationship_target(base_dir, value);
      fmt::format_to(std::back_inserter(out), " {}=\"{}\"", a.name, xml_escape(value));
    }
    out += "/>\n";
  }
  out += "</Relationships>\n";
  return out;
}

// The save writes the workbook, its relationships and the styles under the names every spreadsheet
// program gives them (xl/workbook.xml, xl/_rels/workbook.xml.rels, xl/styles.xml) and carries the rest
// by name. A source keeping them elsewhere has them moved there before the plan is made: the scanned
// texts take the usual names (the workbook's relationships with their targets from the package root,
// so each still names its part), and the old entries are dropped, so the output holds each once.
Result<void> move_to_usual_names(const PackageArchive& archive, const SourceLayout& source, SourcePartTexts& parts) {
  const PackageLayout& layout = source.layout;
  if (layout.workbook_part != kConventionalWorkbookPart) {
    std::string text;
    if (auto ok = read_source_part_bytes(archive, layout.workbook_part, text); !ok) return ok;
    parts.erase(layout.workbook_part);
    parts.insert_or_assign(std::string(kConventionalWorkbookPart), std::move(text));
    if (const auto rels = parts.find(layout.workbook_rels_part); rels != parts.end()) {
      std::string moved = rels_with_root_targets(rels->second, layout.workbook_dir);
      parts.erase(rels);
      parts.insert_or_assign(std::string(kWorkbookRels), std::move(moved));
    }
  }
  if (source.related.styles && *source.related.styles != kUsualStylesPart) {
    std::string text;
    if (auto ok = read_source_part_bytes(archive, *source.related.styles, text); !ok) return ok;
    parts.erase(*source.related.styles);
    parts.insert_or_assign(std::string(kUsualStylesPart), std::move(text));
  }
  // Shared strings elsewhere are rebuilt from the cells under the usual name; the old part goes.
  if (source.related.shared_strings && *source.related.shared_strings != kSharedStringsPart) {
    parts.erase(*source.related.shared_strings);
  }
  return {};
}

}  // namespace

Result<PackageArchive> open_source_package(const WorkbookState& wb, const std::string& source_path) {
  Result<PackageArchive> archive = PackageArchive::open_file(source_path);
  if (!archive) return fail(std::move(archive.error()));
  if (wb.source_identity && !is_loaded_source(*wb.source_identity, archive->identity_with_content())) {
    return fail(msg_source_package_changed(source_path));
  }
  if (auto ok = zip_preflight_default_budget(*archive); !ok) return fail(std::move(ok.error()));
  if (auto ok = read_source_layout(*archive); !ok) return fail(std::move(ok.error()));
  return archive;
}

Result<SourcePackage> plan_source_package(const VmState& state, const std::string& source_path,
                                          const SharedStringIndex& strings, SavePlan& plan) {
  const WorkbookState& wb = state.workbook;
  const PartEditQueue& queue = state.part_edits;
  const bool drop_links = state.flags.external_links == ExternalLinksPolicy::Drop;
  SourcePackage source;

  Result<PackageArchive> archive = open_source_package(wb, source_path);
  if (!archive) return fail(std::move(archive.error()));
  Result<SourcePartTexts> scanned = read_rewritable_parts(*archive, &wb.source_worksheets_without_rows);
  if (!scanned) return fail(std::move(scanned.error()));
  SourcePartTexts& parts = *scanned;
  Result<SourceLayout> layout = read_source_layout(*archive);
  if (!layout) return fail(std::move(layout.error()));
  if (auto ok = move_to_usual_names(*archive, *layout, parts); !ok) return fail(std::move(ok.error()));

  if (auto ok = check_part_edits(queue, parts); !ok) return fail(std::move(ok.error()));

  Result<bool> strings_match = shared_strings_match(*archive, layout->related.shared_strings, strings);
  if (!strings_match) return fail(std::move(strings_match.error()));
  plan.shared_strings_copied = *strings_match;

  plan.has_vba = plan.macros_kept && has_vba_project_part(parts);

  if (const auto styles = parts.find(kUsualStylesPart); styles != parts.end()) {
    source.has_styles = true;
    // Moved from elsewhere: copied from its text, as the archive has no entry of this name.
    if (layout->related.styles && *layout->related.styles != kUsualStylesPart) source.moved_styles = styles->second;
    plan.source_styles = std::move(styles->second);
    styles->second.clear();
  }
  plan.source_workbook = take_text(parts, "xl/workbook.xml");
  source.saved_links = saved_link_numbers_for_save(
      state, plan.source_workbook && plan.source_workbook->find("externalReference") != std::string::npos);
  const std::vector<uint32_t> worksheet_numbers = collect_worksheet_part_numbers(parts);
  if (!worksheet_numbers.empty()) {
    source.highest_worksheet_part = *std::max_element(worksheet_numbers.begin(), worksheet_numbers.end());
  }
  const std::vector<uint32_t> table_numbers = collect_table_part_numbers(parts);
  if (!table_numbers.empty()) source.highest_table_part = *std::max_element(table_numbers.begin(), table_numbers.end());
  SourceContentTypes content_types;
  if (std::optional<std::string> text = take_text(parts, "[Content_Types].xml")) {
    content_types = parse_content_types(*text);
  }

  // Parts of deleted sheets, and the calculation chain: it lists the source's formula cells, and a
  // stale one makes Excel repair the file; Excel rebuilds it when it is missing.
  PassthroughSet left_out = orphaned_sheet_parts(parts, wb.sheet_info, wb.sheet_order);
  source.calc_chain_part = calc_chain_target(parts);
  if (source.calc_chain_part) left_out.insert(*source.calc_chain_part);
  for (const auto& [name, bytes] : parts) {
    if (is_unreachable_or_shadowed_part(name)) left_out.insert(name);
  }
  // A link part the load did not read belongs to no link the saved workbook lists.
  if (!drop_links) {
    for (const std::string& part : unread_external_link_parts(parts, kWorkbookRels, "xl/", wb.external_links.get())) {
      left_out.insert(part);
    }
  }
  // The relationships part of a part left out (also of a VBA project an .xlsx does not keep) would
  // describe a part the output does not have.
  std::vector<std::string> owners(left_out.begin(), left_out.end());
  for (const auto& [name, bytes] : parts) {
    if (!plan.macros_kept && name.starts_with("xl/vbaProject")) owners.push_back(name);
  }
  for (const std::string& owner : owners) {
    if (std::string rels = part_rels_path(owner); parts.contains(rels)) left_out.insert(std::move(rels));
  }

  for (const auto& [key, info] : wb.sheet_info) {
    if (!info.part_path) continue;
    if (std::optional<std::string> text = take_text(parts, *info.part_path)) {
      plan.source_worksheets.insert_or_assign(key, std::move(*text));
    }
  }

  source.source_tables = claim_source_tables(wb);
  std::map<std::string, std::span<const TableEdit>, std::less<>> edited_tables;
  for (const SheetKey& key : wb.sheet_order) {
    const auto tables = wb.sheet_tables.find(key);
    if (tables == wb.sheet_tables.end()) continue;
    const std::vector<bool>& claims = source.source_tables.at(key);
    for (size_t i = 0; i < tables->second.size(); ++i) {
      const TableDef& table = tables->second[i];
      if (claims[i] && !table.pending_edits.empty()) edited_tables.emplace(table.part_path, table.pending_edits);
    }
  }
  // A second reader of the source, for the parts the scan did not read that the save patches: the
  // edited tables, and the comments of sheets with row or column edits.
  std::optional<PackageArchive> second;
  if (!edited_tables.empty() || !wb.line_edits.empty()) {
    Result<PackageArchive> again = open_source_package(wb, source_path);
    if (!again) return fail(std::move(again.error()));
    second = std::move(*again);
  }

  source.passthrough = collect_passthrough_parts(parts, plan.macros_kept, left_out, drop_links);

  plan.carried_workbook_relationships = carried_relationships(parts, kWorkbookRels, "xl/", source.passthrough,
                                                              workbook_excluded_relationship_types());
  if (drop_links) plan.carried_workbook_relationships = drop_external_link_rels(std::move(plan.carried_workbook_relationships));
  plan.carried_root_relationships =
      carried_relationships(parts, "_rels/.rels", "", source.passthrough, root_excluded_relationship_types());

  for (auto& [name, bytes] : parts) {
    if (!name.ends_with(".rels") || !source.passthrough.contains(name)) continue;
    std::string text = std::move(bytes);
    bytes.clear();
    if (is_valid_utf8(text)) plan.kept_relationship_texts.emplace(name, std::move(text));
  }
  plan.source_workbook_rels = take_text(parts, kWorkbookRels);

  // The comments, and the comment boxes, controls, pictures and shapes of the drawings, of the sheets
  // that had row or column edits, which follow them.
  std::map<std::string, std::span<const LineEdit>, std::less<>> comment_parts;
  for (const auto& [key, edits] : wb.line_edits) {
    const auto info = wb.sheet_info.find(key);
    if (edits.empty() || info == wb.sheet_info.end() || !info->second.part_path) continue;
    const std::string rels_name = part_rels_path(*info->second.part_path);
    const auto rels = plan.kept_relationship_texts.find(rels_name);
    if (rels == plan.kept_relationship_texts.end()) continue;
    for (const auto& [id, type, target] : parse_relationship_list(rels->second)) {
      if (type.ends_with("/comments") || type.ends_with("/vmlDrawing") || type.ends_with("/drawing")) {
        comment_parts.emplace(resolve_relationship_target(rels_base_dir(rels_name), target), edits);
      }
    }
  }

  // The form controls and linked shapes follow the sheets renamed or deleted and the rows and
  // columns edited since the load, as the cells they name did.
  std::optional<SourceFormulaEdits> formula_edits;
  std::map<std::string, SheetKey, std::less<>> control_parts;
  if (plan.source_workbook && state.flags.structure_changed) {
    formula_edits = source_formula_edits(wb, *plan.source_workbook);
    if (formula_edits->any()) control_parts = control_part_owners(wb, plan.kept_relationship_texts);
  }

  const bool rename_only = state.flags.structure_changed && state.flags.sheet_renamed;
  const bool chart_edits = any_chart_edit(queue);
  const bool pivot_edits = !queue.pivot_caches.empty();
  const bool drawing_edits = any_drawing_edit(queue);
  RelationshipNumberCache relationship_numbers;
  // Every sheet's part is written by the save, under the name it was loaded from, wherever that is.
  TextSet sheet_parts;
  for (const auto& [key, info] : wb.sheet_info) {
    if (info.part_path) sheet_parts.insert(*info.part_path);
  }
  for (auto& [name, bytes] : parts) {
    if (is_regenerated_part(name) || sheet_parts.contains(name)) continue;
    if (!plan.macros_kept && name.starts_with("xl/vbaProject")) continue;
    if (left_out.contains(name)) continue;
    if (drop_links && name.starts_with("xl/externalLinks/")) continue;

    std::string text;
    const auto edits = edited_tables.find(name);
    if (edits != edited_tables.end()) {
      std::string raw = std::move(bytes);
      if (raw.empty()) {
        if (auto ok = read_source_part_bytes(*second, name, raw); !ok) return fail(std::move(ok.error()));
      }
      text = patch_table_part(decode_utf8_lossy(std::move(raw)), edits->second);
    } else {
      text = std::move(bytes);
    }
    const auto commented = comment_parts.find(name);
    if (commented != comment_parts.end()) {
      if (text.empty() && second) {
        if (auto ok = read_source_part_bytes(*second, name, text); !ok) return fail(std::move(ok.error()));
      }
      text = replay_edits_on_followed_part(name, text, commented->second);
    }
    // The patch chains that apply queued chart, drawing and pivot-cache edits and follow sheet
    // renames into those parts: on the part checked well-formed, its comments, CDATA sections and
    // processing instructions out of the patchers' sight.
    if (chain_runs(queue, name, rename_only, chart_edits, pivot_edits, drawing_edits)) {
      Result<std::string> chain_text = patch_chain_text(*archive, name, std::move(text));
      if (!chain_text) return fail(std::move(chain_text.error()));
      chain_text = patch_part_elements(name, std::move(*chain_text), [&](std::string part) {
        if (name.starts_with("xl/charts/")) {
          return run_chart_patch_chain({queue, name, rename_only, wb.sheet_renames}, std::move(part));
        }
        if (name.starts_with("xl/pivotCache/")) {
          return run_pivot_patch_chain({queue, name, rename_only, wb.sheet_renames}, std::move(part));
        }
        return run_drawing_patch_chain({queue, name, plan.kept_relationship_texts, relationship_numbers},
                                       std::move(part));
      });
      if (!chain_text) return fail(std::move(chain_text.error()));
      text = std::move(*chain_text);
    }

    bool relinked = false;
    if (const auto owner = control_parts.find(name); owner != control_parts.end()) {
      if (text.empty()) {
        if (auto ok = read_source_part_bytes(*archive, name, text); !ok) return fail(std::move(ok.error()));
      }
      Result<std::optional<std::string>> moved = control_links_through_edits(name, text, owner->second, *formula_edits);
      if (!moved) return fail(std::move(moved.error()));
      if (*moved) {
        text = std::move(**moved);
        relinked = true;
      }
    }

    // Table columns, chart series, linked shapes and form controls name links by number too: they
    // follow the saved numbering.
    if (source.saved_links.changes_links() && part_holds_link_formulas(name)) {
      if (text.empty()) {
        if (auto ok = read_source_part_bytes(*archive, name, text); !ok) return fail(std::move(ok.error()));
      }
      if (is_valid_utf8(text)) {
        if (std::optional<std::string> saved = part_formulas_with_saved_links(text, source.saved_links)) {
          text = std::move(*saved);
          relinked = true;
        }
      }
    }

    const bool xml = name.ends_with(".xml");
    const bool override = relinked ||
        (rename_only && xml && (name.starts_with("xl/charts/") || name.starts_with("xl/pivotCache/"))) ||
        (chart_edits && xml && name.starts_with("xl/charts/")) ||
        (pivot_edits && xml && name.starts_with("xl/pivotCache/")) ||
        (drawing_edits && xml && name.starts_with("xl/drawings/") &&
         (kDrawingEdited(queue, name) || any_new_chart_on_drawing(queue.new_charts, name))) ||
        (name.starts_with("xl/worksheets/") && name.find("/_rels/") == std::string::npos) ||
        (name.starts_with("xl/tables/") && edits != edited_tables.end()) || commented != comment_parts.end();
    if (override) {
      plan.part_overrides.emplace_back(name, std::move(text));
    } else {
      plan.raw_copy_list.push_back(name);
    }
    const std::string part_name = "/" + name;
    if (std::optional<std::string> type = content_type_of_part(name, content_type_from_source(name, content_types))) {
      plan.content_type_overrides.emplace_back(part_name, std::move(*type));
    }
  }
  if (auto ok = add_new_chart_parts(queue, source.passthrough, relationship_numbers, plan); !ok) {
    return fail(std::move(ok.error()));
  }

  std::sort(plan.part_overrides.begin(), plan.part_overrides.end());
  std::sort(plan.raw_copy_list.begin(), plan.raw_copy_list.end());
  std::sort(plan.content_type_overrides.begin(), plan.content_type_overrides.end());
  sort_carried_relationships(plan.carried_workbook_relationships);
  sort_carried_relationships(plan.carried_root_relationships);
  source.archive = std::move(*archive);
  return source;
}

}  // namespace vorpane
