// Opening a workbook file: the entry points by kind of caller, and the driver that reads an .xlsx or
// .xlsm package part by part, in a fixed order, under one read budget.
//
// The package is opened and checked once per load; every per-sheet item (cells, layout, styles,
// code name) comes from the worksheet text read in that one pass, never from reopening the file.
#pragma once

#include "reader/loaded_sheet.h"
#include "reader/package_archive.h"
#include "reader/read_options.h"
#include "reader/workbook_part.h"
#include "reader/worksheet_part.h"
#include "types/address.h"
#include "types/file_identity.h"
#include "types/result.h"
#include "types/value.h"
#include "workbook/external_links.h"

#include "types/flat_map.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

inline constexpr char kMsgUnsupportedExtension[] = "unsupported input extension; use .xlsx, .xlsm, or .ods";
inline constexpr char kMsgExternalLinksRejected[] =
    "external workbook links are present and external_links policy is reject";
std::string msg_worksheet_rel_missing(std::string_view sheet_name, std::string_view rel_id);
std::string msg_worksheet_part_missing(std::string_view part_name);
// "worksheet part {part} is named by two sheets: {first} and {second}": each sheet is a part of its
// own, so a package listing one part twice is inconsistent (its save would hold the part twice).
std::string msg_worksheet_part_shared(std::string_view part_name, std::string_view first, std::string_view second);

struct ParsedWorkbook {
  std::vector<LoadedSheet> sheets;               // workbook order
  std::vector<DefinedNameEntry> defined_names;  // document order
  // The names come from no workbook part a save could copy them from (an .ods file): the model
  // keeps their spelling itself.
  bool names_without_source_part = false;
  bool date1904 = false;
  // The number-format code of each cell format record (by style index; "" for General or none):
  // what a row or column styled in the file shows in the cells made in it later.
  std::shared_ptr<const std::vector<std::string>> style_number_formats;
  // The names of the cell styles the file defines (null without a styles part).
  std::shared_ptr<const std::vector<std::string>> cell_style_names;
  // The file read, for a package read from a file: a save that copies parts out of it later checks
  // that it is still this file.
  std::optional<FileIdentity> source_identity;
  // What the file cached of the workbooks it links to, under the preserve policy (null without
  // links). Under drop, the formulas and names that refer to a link are left out of the load
  // instead: each such cell keeps the value the file cached for it.
  std::shared_ptr<const ExternalLinkCaches> external_links;
};

// Whether a load resolves the format code of every formatted cell itself (LoadedSheet::number_formats)
// or hands the format ids on (LoadedSheet::number_format_ids) for the model to resolve while it
// stores the cells: on a large sheet that map costs a few milliseconds a load would otherwise wait for.
enum class CellFormatCodes : uint8_t { Resolved, Deferred };

// The extension of a path's last component (after its last '.', when that '.' is not the
// component's first character), or nothing.
std::optional<std::string_view> path_extension(std::string_view path);

// By extension, ASCII letter case ignored: xlsx and xlsm read the package, ods its content part;
// anything else fails with kMsgUnsupportedExtension. The read's cancellation and deadline are tested before the extension.
Result<ParsedWorkbook> load_workbook_file(const std::string& path, const ReadOptions& options,
                                          CellFormatCodes codes = CellFormatCodes::Resolved);
// The same for .xlsx and .xlsm only.
Result<ParsedWorkbook> load_xlsx_file(const std::string& path, const ReadOptions& options,
                                      CellFormatCodes codes = CellFormatCodes::Resolved);
// The driver, on an opened archive; the budget (and its deadline) starts here.
Result<ParsedWorkbook> load_xlsx_package(const PackageArchive& archive, const ReadOptions& options,
                                         CellFormatCodes codes = CellFormatCodes::Resolved);

}  // namespace vorpane
