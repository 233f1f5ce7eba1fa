#include "reader/workbook_load.h"
#include "types/unicode.h"
#include "types/work_meter.h"

#include "types/ascii.h"

#include "formula/formula_parser.h"
#include "reader/cell_metadata_part.h"
#include "reader/comments_part.h"
#include "reader/external_link_part.h"
#include "reader/filter_column.h"
#include "reader/ods_content.h"
#include "reader/package_layout.h"
#include "reader/part_numbers.h"
#include "reader/part_paths.h"
#include "reader/worksheet_shell.h"
#include "reader/shared_strings.h"
#include "reader/sheet_code_name.h"
#include "reader/styles_part.h"
#include "reader/table_part.h"
#include "reader/range_records.h"
#include "reader/validation_ranges.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_validator.h"
#include "types/second_thread.h"
#include "types/serial_date.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <map>
#include <utility>

namespace vorpane {
namespace {

constexpr std::string_view kOdsContentPart = "content.xml";
// Below this size a worksheet text is searched faster than a thread starts.
constexpr size_t kScanBesideFrom = 1 << 20;
// Below this many formatted cells their format codes cost less than starting a thread.
constexpr size_t kFormatsBesideFrom = 20'000;

bool has_extension(std::string_view path, std::string_view lower) {
  const std::optional<std::string_view> extension = path_extension(path);
  return extension && ascii_iequals(*extension, lower);
}

bool is_xlsx_path(std::string_view path) { return has_extension(path, "xlsx") || has_extension(path, "xlsm"); }

// Before anything else: the options, and the cancellation and deadline of a budget built for this
// test alone, so that a read whose flag is already set fails before the file is touched.
Result<void> entry_checks(const ReadOptions& options) {
  if (auto checked = check_read_options(options); !checked) return checked;
  return check_read_budget(budget_from_options(options));
}

// An .ods file is read from its content part alone; it gives sheets and defined names, but no
// date-system flag.
Result<ParsedWorkbook> load_ods_file(const std::string& path, const ReadOptions& options) {
  Result<PackageArchive> archive = PackageArchive::open_file(path);
  if (!archive) return fail(std::move(archive.error()));
  if (auto checked = check_read_options(options); !checked) return fail(std::move(checked.error()));
  ReadBudget budget = budget_from_options(options);
  // The one content part holds every sheet: it may be as large as the writer makes it for a sheet
  // of the cell budget, and is read as it inflates.
  const ZipLargeEntry content{kOdsContentPart, ods_content_max_bytes(options.max_cells_per_sheet)};
  if (auto checked = zip_preflight(*archive, budget, content); !checked) return fail(std::move(checked.error()));
  if (auto polled = check_read_budget(budget); !polled) return fail(std::move(polled.error()));
  // Validated as it is walked, so that the budget is polled through the check as well.
  std::vector<DefinedNameEntry> names;
  Result<std::vector<LoadedSheet>> sheets = read_ods_content(*archive, budget, &names);
  if (!sheets) return fail(std::move(sheets.error()));
  for (const LoadedSheet& sheet : *sheets) {
    if (auto limited = check_sheet_limits(sheet.name, sheet.cells.size(), sheet.merged_ranges.size(),
                                          options.max_cells_per_sheet);
        !limited) {
      return fail(std::move(limited.error()));
    }
  }
  ParsedWorkbook result;
  result.sheets = std::move(*sheets);
  result.defined_names = std::move(names);
  result.names_without_source_part = true;
  return result;
}

Result<ParsedWorkbook> open_and_load_xlsx(const std::string& path, const ReadOptions& options,
                                          CellFormatCodes codes) {
  Result<PackageArchive> archive = PackageArchive::open_file(path);
  if (!archive) return fail(std::move(archive.error()));
  Result<ParsedWorkbook> parsed = load_xlsx_package(*archive, options, codes);
  if (parsed) parsed->source_identity = archive->identity_with_content();
  return parsed;
}

// Everything a sheet needs from the package besides its own parts.
struct PackageContext {
  const PackageArchive& archive;
  ReadBudget& budget;
  const PackageLayout& layout;
  const RelationshipMap& worksheet_rels;
  const SharedStringTable& shared_strings;
  const ParsedStyles& styles;
  CellFormatCodes codes;
  bool date1904 = false;
};

// A 1904 workbook's ISO date cells (t="d") as serials of its own date system; the parser reads them
// as serials of the 1900 system.
void move_iso_dates_to_1904(ParsedWorksheet& parsed) {
  const std::span<const uint64_t> keys = parsed.cells.keys();
  const std::span<Value> values = parsed.cells.values();
  std::sort(parsed.iso_date_cells.begin(), parsed.iso_date_cells.end());
  parsed.iso_date_cells.erase(std::unique(parsed.iso_date_cells.begin(), parsed.iso_date_cells.end()),
                              parsed.iso_date_cells.end());
  for (const uint64_t key : parsed.iso_date_cells) {
    const auto it = std::lower_bound(keys.begin(), keys.end(), key);
    if (it == keys.end() || *it != key) continue;
    Value& v = values[static_cast<size_t>(it - keys.begin())];
    if (v.is_integer()) {
      v = Value::integer(v.as_integer() - kDays1900To1904);
    } else if (v.is_float()) {
      v = part_number_value(v.as_float() - static_cast<double>(kDays1900To1904));
    }
  }
}

// The cells that carry a comment, from every comments part of the sheet's relationships. A part named
// there but absent from the package is passed over; one that is present must be well-formed.
Result<std::vector<CellAddress>> read_comment_cells(const PackageContext& package, std::string_view rels_text,
                                                    std::string_view base_dir) {
  std::vector<CellAddress> cells;
  size_t parts = 0;
  for (const auto& [id, target] : relationships_by_type_suffix(rels_text, "/comments")) {
    const std::string part_name = join_relationship_target(base_dir, target);
    if (!archive_has_part(package.archive, part_name)) continue;
    if (auto typed = check_part_content_type(package.layout, part_name, PackagePartKind::Comments); !typed) {
      return fail(std::move(typed.error()));
    }
    Result<std::string> text = read_validated_part(package.archive, part_name, package.budget);
    if (!text) return fail(std::move(text.error()));
    const std::vector<CellAddress> found = collect_comment_cells(*text);
    cells.insert(cells.end(), found.begin(), found.end());
    ++parts;
  }
  if (parts > 1) {
    auto key = [](const CellAddress& at) { return parsed_cell_key(at.row, at.col); };
    std::sort(cells.begin(), cells.end(), [&](const CellAddress& a, const CellAddress& b) { return key(a) < key(b); });
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  }
  return cells;
}

// The sheet's tables, in the order of its tablePart references. A reference without a table
// relationship, and a table part that cannot be read (the budget running out included), is not
// well-formed or holds no usable table, is passed over: a sheet loads without the tables it cannot read.
Result<std::vector<TableDef>> read_tables(const PackageContext& package, std::string_view worksheet_text,
                                          std::string_view rels_text, std::string_view base_dir) {
  std::vector<TableDef> tables;
  const std::vector<std::string> ids = parse_table_part_ids(worksheet_text);
  if (ids.empty()) return tables;
  if (auto polled = check_read_budget(package.budget); !polled) return fail(std::move(polled.error()));
  const RelationshipMap table_rels = relationships_by_type_suffix(rels_text, "/table");
  for (const std::string& id : ids) {
    const auto rel = table_rels.find(id);
    if (rel == table_rels.end()) continue;
    std::string part_name = join_relationship_target(base_dir, rel->second);
    Result<std::string> text = read_validated_part(package.archive, part_name, package.budget);
    if (!text) continue;
    std::optional<TableDef> table = parse_table_part(*text);
    if (!table) continue;
    table->part_path = std::move(part_name);
    tables.push_back(std::move(*table));
  }
  return tables;
}

// Which of the optional elements a worksheet text names anywhere (the same answer as a find of each
// name), and whether it names sheetPr (where the code name is sought). Each name is searched by its
// capital letter, rare in sheet data: a plain find stops at every 't', 'c' or 'a' of a large sheet to
// compare the rest, which costs more than the parse of some parts.
struct WorksheetMentions {
  bool table_parts = false;
  bool data_validations = false;
  bool conditional_formatting = false;
  bool auto_filter = false;
  bool sheet_pr = false;
};

WorksheetMentions find_worksheet_mentions(std::string_view text) {
  WorksheetMentions found;
  struct Name {
    std::string_view text;
    char capital;
    bool WorksheetMentions::*flag;
  };
  static constexpr std::array<Name, 5> kNames{{{"tableParts", 'P', &WorksheetMentions::table_parts},
                                               {"sheetPr", 'P', &WorksheetMentions::sheet_pr},
                                               {"dataValidations", 'V', &WorksheetMentions::data_validations},
                                               {"conditionalFormatting", 'F', &WorksheetMentions::conditional_formatting},
                                               {"autoFilter", 'F', &WorksheetMentions::auto_filter}}};
  for (const char capital : {'P', 'V', 'F'}) {
    for (size_t from = 0; from < text.size();) {
      const void* hit = std::memchr(text.data() + from, capital, text.size() - from);
      if (hit == nullptr) break;
      const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
      for (const Name& name : kNames) {
        if (name.capital != capital || found.*name.flag) continue;
        const size_t offset = name.text.find(capital);
        if (at >= offset && text.substr(at - offset, name.text.size()) == name.text) found.*name.flag = true;
      }
      from = at + 1;
    }
  }
  return found;
}

struct WorksheetScan {
  WorksheetMentions mentions;
  std::optional<std::string> code_name;
};

WorksheetScan scan_worksheet(std::string_view text) {
  WorksheetScan scan{find_worksheet_mentions(text), std::nullopt};
  // A text that never names sheetPr has no code name: the search for one is spared a pass over it.
  if (scan.mentions.sheet_pr) scan.code_name = worksheet_code_name(text);
  return scan;
}

// The search beside the parse of a large sheet, with the prescan of its raw text.
struct BesideScan {
  WorksheetScan scan;
  Result<void> prescan;
};

// The worksheet part a sheet entry names, when it is in the package; nothing when load_sheet will
// refuse the entry (it says why).
std::optional<std::string> worksheet_part_of(const PackageArchive& archive, const PackageLayout& layout,
                                             const RelationshipMap& worksheet_rels, const SheetEntry& entry) {
  const auto rel = worksheet_rels.find(entry.rel_id);
  if (rel == worksheet_rels.end()) return std::nullopt;
  Result<std::string> part_name = resolve_worksheet_target(rel->second, layout.workbook_dir);
  if (!part_name || !archive_has_part(archive, *part_name)) return std::nullopt;
  return std::move(*part_name);
}

// The worksheet of entries[i] read ahead, or nothing started.
PartPrefetch prefetch_worksheet(const PackageArchive& archive, const PackageLayout& layout,
                                const RelationshipMap& worksheet_rels, const std::vector<SheetEntry>& entries, size_t i,
                                const ReadBudget& budget) {
  if (i >= entries.size()) return PartPrefetch();
  const std::optional<std::string> part = worksheet_part_of(archive, layout, worksheet_rels, entries[i]);
  return part ? PartPrefetch::start(archive, *part, budget) : PartPrefetch();
}

// `prefetch` may hold the worksheet part read ahead.
Result<LoadedSheet> load_sheet(const PackageContext& package, SheetEntry&& entry, PartPrefetch&& prefetch) {
  const auto rel = package.worksheet_rels.find(entry.rel_id);
  if (rel == package.worksheet_rels.end()) return fail(msg_worksheet_rel_missing(entry.name, entry.rel_id));
  Result<std::string> part_name = resolve_worksheet_target(rel->second, package.layout.workbook_dir);
  if (!part_name) return fail(std::move(part_name.error()));
  if (!archive_has_part(package.archive, *part_name)) return fail(msg_worksheet_part_missing(*part_name));
  if (auto typed = check_part_content_type(package.layout, *part_name, PackagePartKind::Worksheet); !typed) {
    return fail(std::move(typed.error()));
  }

  // The worksheet parser validates the text in its own pass.
  Result<LargePageText> text = prefetch.take(package.archive, *part_name, package.budget);
  if (!text) return fail(std::move(text.error()));
  // What the text names besides its cells (its optional elements, its code name), and the prescan of
  // its raw text that validation starts with, are searched for on a second thread while the cells are
  // parsed here: on a large sheet those are a few passes over it.
  const std::string_view whole = *text;
  const std::string_view path = *part_name;
  const auto scan_text = [&whole] { return scan_worksheet(whole); };
  std::future<BesideScan> beside;
  if (whole.size() >= kScanBesideFrom) {
    // The parse waits for this scan before it returns, stopped or not: the scan looks at the deadline
    // and the cancellation as often as the parse does, so a stop is not held up by a pass over the
    // rest of the text.
    const ReadBudget& budget = package.budget;
    beside = run_on_second_thread([&whole, &budget, path] {
      const auto poll = [&budget] { return check_read_budget(budget); };
      Result<XmlValidator> prescanned = xml_prescan_forbidden(path, whole, poll);
      if (!prescanned) return BesideScan{WorksheetScan{}, fail(std::move(prescanned.error()))};
      if (auto polled = poll(); !polled) return BesideScan{WorksheetScan{}, fail(std::move(polled.error()))};
      return BesideScan{scan_worksheet(whole), Result<void>()};
    });
  }
  if (auto polled = check_read_budget(package.budget); !polled) return fail(std::move(polled.error()));
  Result<ParsedWorksheet> parsed =
      beside.valid() ? parse_worksheet_part_unscanned(whole, package.shared_strings, package.styles.xf_num_fmt_ids,
                                                      path, &package.budget)
                     : parse_worksheet_part(whole, package.shared_strings, package.styles.xf_num_fmt_ids, path,
                                            &package.budget);
  std::optional<WorksheetScan> scanned_beside;
  if (beside.valid()) {
    BesideScan done = beside.get();
    // A failed prescan is the outcome, whatever the parse found, as when it runs before the parse.
    if (!done.prescan) return fail(std::move(done.prescan.error()));
    scanned_beside = std::move(done.scan);
  }
  if (!parsed) return fail(std::move(parsed.error()));
  // Texts from the shared strings were checked with them; the sheet's own (inline and formula texts)
  // here.
  for (const Value& value : parsed->cells.values()) {
    if (value.is_str() && value.as_str().size() > kMaxCellTextChars && !within_cell_text_limit(value.as_str())) {
      return fail(kMsgLoadedCellTextTooLong);
    }
  }
  if (package.date1904 && !parsed->iso_date_cells.empty()) move_iso_dates_to_1904(*parsed);
  if (auto limited = check_sheet_limits(entry.name, parsed->cells.size(), parsed->merged_ranges.size(),
                                        package.budget.max_cells_per_sheet);
      !limited) {
    return fail(std::move(limited.error()));
  }
  // The format code of every formatted cell is looked up on a second thread while the rest of the
  // sheet is read here: a map entry per cell costs about as much as everything below together. A
  // load for the model leaves that to the model.
  const ParsedStyles& styles = package.styles;
  const CellEntries<uint32_t>& format_ids = parsed->cell_number_formats;
  const bool deferred = package.codes == CellFormatCodes::Deferred;
  std::future<CellKeyMap<std::string>> number_formats;
  if (!deferred && format_ids.size() >= kFormatsBesideFrom) {
    number_formats = run_on_second_thread(
        [&styles, &format_ids] { return resolve_cell_number_formats(format_ids, styles.custom_num_fmts); });
  }

  // The sheet's own relationships part: optional, but when present it must be well-formed.
  const std::string rels_name = part_rels_path(*part_name);
  std::optional<std::string> rels;
  if (archive_has_part(package.archive, rels_name)) {
    Result<std::string> read = read_validated_part(package.archive, rels_name, package.budget);
    if (!read) return fail(std::move(read.error()));
    rels = std::move(*read);
  }

  LoadedSheet sheet;
  WorksheetScan scanned = scanned_beside ? std::move(*scanned_beside) : scan_text();
  const WorksheetMentions& mentions = scanned.mentions;
  // Each optional feature is parsed only when the worksheet names its element.
  if (rels && mentions.table_parts) {
    Result<std::vector<TableDef>> tables = read_tables(package, *text, *rels, rels_base_dir(rels_name));
    if (!tables) return fail(std::move(tables.error()));
    sheet.tables = std::move(*tables);
  }
  if (mentions.data_validations) sheet.data_validations = parse_data_validations(*text);
  if (mentions.conditional_formatting) sheet.conditional_formats = parse_conditional_formats(*text);
  if (rels) {
    Result<std::vector<CellAddress>> comment_cells = read_comment_cells(package, *rels, rels_base_dir(rels_name));
    if (!comment_cells) return fail(std::move(comment_cells.error()));
    sheet.comment_cells = std::move(*comment_cells);
  }
  if (mentions.auto_filter) sheet.autofilter = parse_autofilter_element(*text);
  sheet.code_name = std::move(scanned.code_name);
  if (deferred) {
    if (!format_ids.empty()) sheet.custom_num_fmts = styles.custom_num_fmts;
    sheet.number_format_ids = std::move(parsed->cell_number_formats);
  } else {
    sheet.number_formats = number_formats.valid() ? number_formats.get()
                                                  : resolve_cell_number_formats(format_ids, styles.custom_num_fmts);
  }
  sheet.name = std::move(entry.name);
  sheet.sheet_id = std::move(entry.sheet_id);
  sheet.rel_id = std::move(entry.rel_id);
  sheet.part_path = std::move(*part_name);
  sheet.source_without_rows = std::make_shared<const std::string>(worksheet_text_without_rows(*text));
  // The range records stand outside the rows: read from the part without them.
  sheet.range_records = parse_range_records(*sheet.source_without_rows);
  sheet.state = std::move(entry.state);
  sheet.merged_ranges = std::move(parsed->merged_ranges);
  sheet.array_formulas = std::move(parsed->array_formulas);
  sheet.hidden_rows = std::move(parsed->hidden_rows);
  sheet.hidden_columns = std::move(parsed->hidden_columns);
  sheet.column_widths = std::move(parsed->column_widths);
  sheet.column_styles = std::move(parsed->column_styles);
  sheet.cells = std::move(parsed->cells);
  sheet.cell_styles = std::move(parsed->cell_styles);
  sheet.formulas = std::move(parsed->formulas);
  sheet.row_heights = std::move(parsed->row_heights);
  sheet.row_looks = std::move(parsed->row_looks);
  sheet.row_styles = std::move(parsed->row_styles);
  sheet.rich_texts = std::move(parsed->rich_texts);
  sheet.data_tables = std::move(parsed->data_tables);
  sheet.shared_formulas = std::move(parsed->shared_formulas);
  return sheet;
}

// The formulas that refer to a link beyond those the workbook lists, noted per sheet so that a save
// writes them back as the file held them rather than as their values.
void note_unlisted_link_formulas(ParsedWorkbook& workbook) {
  const uint32_t listed = workbook.external_links != nullptr ? workbook.external_links->links : 0;
  for (LoadedSheet& sheet : workbook.sheets) {
    const CellEntries<std::string>& formulas = sheet.formulas;
    for (size_t k = 0; k < formulas.size(); ++k) {
      const std::string& text = formulas.value(k);
      if (text.find('[') == std::string::npos || formula_highest_external_link(text) <= listed) continue;
      sheet.unlisted_link_formulas.push_back(text);
    }
    std::sort(sheet.unlisted_link_formulas.begin(), sheet.unlisted_link_formulas.end());
    sheet.unlisted_link_formulas.erase(
        std::unique(sheet.unlisted_link_formulas.begin(), sheet.unlisted_link_formulas.end()),
        sheet.unlisted_link_formulas.end());
  }
}

// Under the drop policy the link parts are left out of the workbook, and with them every formula
// and name that refers to one: such a cell keeps the value the file cached for it, as a plain value
// (a shared formula's block and an array formula's anchor lose it too), and such a name is gone.
void drop_external_link_formulas(ParsedWorkbook& workbook) {
  drop_external_link_names(workbook.defined_names);
  for (LoadedSheet& sheet : workbook.sheets) {
    CellEntries<std::string>& formulas = sheet.formulas;
    std::vector<uint64_t> dropped;  // ascending, as the entries are
    for (size_t k = 0; k < formulas.size(); ++k) {
      if (formula_refers_to_external_link(formulas.value(k))) dropped.push_back(formulas.key(k));
    }
    if (dropped.empty()) continue;
    CellEntries<std::string> kept;
    kept.reserve(formulas.size() - dropped.size());
    for (size_t k = 0; k < formulas.size(); ++k) {
      const uint64_t key = formulas.key(k);
      if (std::binary_search(dropped.begin(), dropped.end(), key)) continue;
      kept.put(parsed_cell_row(key), parsed_cell_col(key), std::move(formulas.values()[k]));
    }
    formulas = std::move(kept);
    std::erase_if(sheet.shared_formulas, [](const SharedFormulaRecord& r) {
      return formula_refers_to_external_link(r.master_text);
    });
    std::erase_if(sheet.array_formulas, [&](const ArrayFormulaBlock& a) {
      return std::binary_search(dropped.begin(), dropped.end(), parsed_cell_key(a.row, a.col));
    });
  }
}

}  // namespace

std::string msg_worksheet_rel_missing(std::string_view sheet_name, std::string_view rel_id) {
  return fmt::format("worksheet relationship is missing for {} ({})", sheet_name, rel_id);
}

std::string msg_worksheet_part_shared(std::string_view part_name, std::string_view first, std::string_view second) {
  return fmt::format("worksheet part {} is named by two sheets: {} and {}", part_name, first, second);
}

std::string msg_worksheet_part_missing(std::string_view part_name) {
  return fmt::format("worksheet part is missing: {}", part_name);
}

std::optional<std::string_view> path_extension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view component = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return component.substr(dot + 1);
}

Result<ParsedWorkbook> load_workbook_file(const std::string& path, const ReadOptions& options,
                                          CellFormatCodes codes) {
  if (auto checked = entry_checks(options); !checked) return fail(std::move(checked.error()));
  if (is_xlsx_path(path)) {
    if (auto checked = entry_checks(options); !checked) return fail(std::move(checked.error()));
    return open_and_load_xlsx(path, options, codes);
  }
  if (has_extension(path, "ods")) {
    if (auto checked = entry_checks(options); !checked) return fail(std::move(checked.error()));
    return load_ods_file(path, options);
  }
  return fail(kMsgUnsupportedExtension);
}

Result<ParsedWorkbook> load_xlsx_file(const std::string& path, const ReadOptions& options,
                                      CellFormatCodes codes) {
  if (auto checked = entry_checks(options); !checked) return fail(std::move(checked.error()));
  if (!is_xlsx_path(path)) return fail(kMsgUnsupportedExtension);
  return open_and_load_xlsx(path, options, codes);
}

Result<ParsedWorkbook> load_xlsx_package(const PackageArchive& archive, const ReadOptions& options,
                                         CellFormatCodes codes) {
  if (auto checked = check_read_options(options); !checked) return fail(std::move(checked.error()));
  ReadBudget budget = budget_from_options(options);
  if (auto checked = zip_preflight(archive, budget); !checked) return fail(std::move(checked.error()));
  if (auto polled = check_read_budget(budget); !polled) return fail(std::move(polled.error()));

  Result<PackageLayout> layout = read_package_layout(archive, &budget);
  if (!layout) return fail(std::move(layout.error()));
  if (auto polled = check_read_budget(budget); !polled) return fail(std::move(polled.error()));
  Result<std::string> workbook = read_validated_part(archive, layout->workbook_part, budget);
  if (!workbook) return fail(std::move(workbook.error()));
  if (auto polled = check_read_budget(budget); !polled) return fail(std::move(polled.error()));

  if (auto checked = check_sheet_elements(*workbook); !checked) return fail(std::move(checked.error()));
  std::vector<SheetEntry> entries = parse_workbook_sheet_entries(*workbook);
  if (auto checked = validate_sheet_entries(entries); !checked) return fail(std::move(checked.error()));
  if (auto checked = check_sheet_count(entries.size()); !checked) return fail(std::move(checked.error()));

  ParsedWorkbook result;
  result.date1904 = read_workbook_date1904(*workbook);

  Result<std::string> rels = read_validated_part(archive, layout->workbook_rels_part, budget);
  if (!rels) return fail(std::move(rels.error()));
  if (auto polled = check_read_budget(budget); !polled) return fail(std::move(polled.error()));
  if (options.external_links == ExternalLinksPolicy::Reject && has_external_link_relationship(*rels)) {
    return fail(kMsgExternalLinksRejected);
  }
  Result<RelationshipMap> worksheet_rels = parse_workbook_relationships(*rels);
  if (!worksheet_rels) return fail(std::move(worksheet_rels.error()));
  for (const SheetEntry& entry : entries) {
    if (worksheet_rels->contains(entry.rel_id)) continue;
    if (auto kind = check_sheet_kind(*rels, entry.name, entry.rel_id); !kind) return fail(std::move(kind.error()));
  }
  // Part names are compared as the archive's preflight compares entry names: without letter case.
  std::map<std::string, std::string_view, std::less<>> sheet_of_part;
  for (const SheetEntry& entry : entries) {
    const std::optional<std::string> part = worksheet_part_of(archive, *layout, *worksheet_rels, entry);
    if (!part) continue;
    const auto [at, fresh] = sheet_of_part.try_emplace(ascii_lower(*part), entry.name);
    if (!fresh) return fail(msg_worksheet_part_shared(*part, at->second, entry.name));
  }

  // The first worksheet is inflated on a second thread while the shared strings and styles are read
  // here, and each later worksheet while the one before it is parsed. The parts are still taken,
  // checked and reported on in the order of a read one part after the other.
  PartPrefetch next_sheet = prefetch_worksheet(archive, *layout, *worksheet_rels, entries, 0, budget);
  Result<WorkbookRelatedParts> related = workbook_related_parts(archive, *layout, *rels);
  if (!related) return fail(std::move(related.error()));
  SharedStringTable shared_strings;
  if (related->shared_strings) {
    Result<std::string> text = read_validated_part(archive, *related->shared_strings, budget, kSharedStringsPartLimits);
    if (!text) return fail(std::move(text.error()));
    if (auto polled = check_read_budget(budget); !polled) return fail(std::move(polled.error()));
    shared_strings = parse_shared_strings(*text);
    if (work_stopped()) return fail(work_stop_message());  // the parse ended early
    if (auto checked = check_shared_strings_size(shared_strings); !checked) return fail(std::move(checked.error()));
  }
  ParsedStyles styles;
  if (related->styles) {
    Result<std::string> text = read_validated_part(archive, *related->styles, budget);
    if (!text) return fail(std::move(text.error()));
    if (auto polled = check_read_budget(budget); !polled) return fail(std::move(polled.error()));
    styles = parse_styles_part(*text);
    std::vector<std::string> names;
    for (const std::string& cell_style : xml_child_elements(*text, "cellStyles", "cellStyle")) {
      if (std::optional<std::string> name = xml_tag_attribute(cell_style, "name")) names.push_back(std::move(*name));
    }
    result.cell_style_names = std::make_shared<const std::vector<std::string>>(std::move(names));
  }

  // Which array formulas are dynamic arrays: a file without the part has none.
  std::vector<uint32_t> dynamic_metadata;
  if (related->cell_metadata) {
    Result<std::string> text = read_validated_part(archive, *related->cell_metadata, budget);
    if (!text) return fail(std::move(text.error()));
    if (auto polled = check_read_budget(budget); !polled) return fail(std::move(polled.error()));
    dynamic_metadata = dynamic_array_cell_metadata(*text);
  }

  {
    std::vector<std::string> codes_by_style;
    codes_by_style.reserve(styles.xf_num_fmt_ids.size());
    for (const std::optional<uint32_t>& id : styles.xf_num_fmt_ids) {
      std::optional<std::string> code = id && *id != 0 ? builtin_num_fmt_code(*id, styles.custom_num_fmts) : std::nullopt;
      codes_by_style.push_back(code ? std::move(*code) : std::string());
    }
    result.style_number_formats = std::make_shared<const std::vector<std::string>>(std::move(codes_by_style));
  }
  const PackageContext package{archive, budget, *layout, *worksheet_rels, shared_strings, styles, codes, result.date1904};
  result.sheets.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    PartPrefetch this_sheet = std::move(next_sheet);
    next_sheet = prefetch_worksheet(archive, *layout, *worksheet_rels, entries, i + 1, budget);
    Result<LoadedSheet> sheet = load_sheet(package, std::move(entries[i]), std::move(this_sheet));
    if (!sheet) return fail(std::move(sheet.error()));
    for (ArrayFormulaBlock& a : sheet->array_formulas) {
      a.dynamic = a.cell_metadata != 0 &&
                  std::binary_search(dynamic_metadata.begin(), dynamic_metadata.end(), a.cell_metadata);
    }
    result.sheets.push_back(std::move(*sheet));
  }

  if (workbook->find("definedName") != std::string::npos) {
    Result<std::vector<DefinedNameEntry>> names = parse_defined_names(*workbook);
    if (!names) return fail(std::move(names.error()));
    result.defined_names = std::move(*names);
  }
  if (options.external_links == ExternalLinksPolicy::Preserve) {
    Result<std::shared_ptr<const ExternalLinkCaches>> links = read_external_links(archive, *workbook, *rels, layout->workbook_dir,
                                                                                  result.sheets.size(), budget);
    if (!links) return fail(std::move(links.error()));
    result.external_links = std::move(*links);
  } else if (options.external_links == ExternalLinksPolicy::Drop) {
    drop_external_link_formulas(result);
  }
  if (options.external_links != ExternalLinksPolicy::Drop) note_unlisted_link_formulas(result);
  return result;
}

}  // namespace vorpane
