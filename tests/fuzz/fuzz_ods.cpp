// libFuzzer target: an OpenDocument spreadsheet's content read under a work allowance and a deadline.
//
// An input that starts like a ZIP archive is loaded as an .ods file. Any other input is the text of
// content.xml: it is walked by the content reader twice, without a budget and with one that never
// fires, which must give the same sheets; walked validating as it goes, it must fail exactly when the
// XML document validator refuses it, and otherwise give those sheets again; then it is packed as the content part of an .ods package and
// loaded the whole way (archive, preflight, validation, the walk, the sheet limits). Whatever is read
// must keep to what a workbook holds: at most kMaxSheets sheets, no two whose names fold to one, and
// every cell and merged range on the grid. A failure must carry a message; nothing may crash or hang.
#include "reader/ods_content.h"
#include "reader/read_options.h"
#include "reader/workbook_load.h"
#include "reader/workbook_part.h"
#include "reader/worksheet_part.h"
#include "reader/xml/xml_validator.h"
#include "types/unicode_case.h"
#include "writer/memory_zip.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vorpane;

constexpr size_t kCellsWrittenOut = 20'000;

bool on_grid(uint64_t row, uint64_t col) { return row >= 1 && row <= kSheetLastRow && col >= 1 && col <= kSheetLastColumn; }

// Everything the walk gives, as one text; aborts when a sheet breaks what a workbook holds.
std::string outcome(const Result<std::vector<LoadedSheet>>& sheets) {
  if (!sheets) {
    if (sheets.error().empty()) std::abort();
    return "error: " + sheets.error();
  }
  if (sheets->size() > kMaxSheets) std::abort();
  std::set<std::string> folded;
  std::string out;
  for (const LoadedSheet& sheet : *sheets) {
    if (!folded.insert(unicode_to_lower(sheet.name)).second) std::abort();
    out += "[" + sheet.name + "]";
    // A walk may give millions of repeated cells: the first ones are written out whole, the rest
    // folded into a checksum of their positions, so that one input does not take the run's time
    // formatting its own output three times.
    uint64_t folded_keys = 0;
    for (size_t i = 0; i < sheet.cells.size(); ++i) {
      const uint64_t key = sheet.cells.key(i);
      if (!on_grid(parsed_cell_row(key), parsed_cell_col(key))) std::abort();
      if (i < kCellsWrittenOut) {
        out += std::to_string(key) + "=" + value_debug_text(sheet.cells.value(i)) + " ";
      } else {
        folded_keys = (folded_keys ^ key) * 0x100000001b3ull;
      }
    }
    out += "#" + std::to_string(sheet.cells.size()) + ":" + std::to_string(folded_keys) + " ";
    for (size_t i = 0; i < sheet.formulas.size(); ++i) out += std::to_string(sheet.formulas.key(i)) + "f" + sheet.formulas.value(i) + " ";
    for (const CellRect& r : sheet.merged_ranges) {
      if (!on_grid(r.first_row, r.first_col) || !on_grid(r.last_row, r.last_col)) std::abort();
      out += "m" + std::to_string(r.first_row) + "," + std::to_string(r.first_col) + ":" + std::to_string(r.last_row) + "," +
             std::to_string(r.last_col) + " ";
    }
  }
  return out;
}

// Loads the bytes as an .ods file from a path of this process's own.
void load_as_file(const std::string& bytes) {
  static const std::string path = "/tmp/vorpane-fuzz-ods-" + std::to_string(getpid()) + ".ods";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ReadOptions options;
  options.max_work_units = uint64_t{64} << 20;
  options.timeout_ms = 5'000;
  options.cancellation = new_cancellation_flag();
  const Result<ParsedWorkbook> workbook = load_workbook_file(path, options);
  std::remove(path.c_str());
  if (!workbook) {
    if (workbook.error().empty()) std::abort();
    return;
  }
  (void)outcome(std::move(workbook->sheets));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.starts_with("PK")) {
    load_as_file(std::string(input));
    return 0;
  }
  ReadBudget polled = default_read_budget();
  polled.cancellation = new_cancellation_flag();
  polled.deadline = ReadBudget::Clock::now() + std::chrono::hours(1);
  const std::string walked = outcome(parse_ods_content(input));
  if (walked != outcome(parse_ods_content(input, &polled))) std::abort();
  const Result<std::vector<LoadedSheet>> validated = parse_ods_content(input, &polled, "content.xml");
  if (xml_validate_document("content.xml", input)) {
    if (outcome(validated) != walked) std::abort();
  } else if (validated) {
    std::abort();
  }
  auto zip = MemoryZip::create();
  if (!zip) return 0;
  if (!zip->add("mimetype", "application/vnd.oasis.opendocument.spreadsheet", ZipCompression::Stored)) return 0;
  if (!zip->add("content.xml", std::string(input), ZipCompression::Stored)) return 0;
  auto bytes = zip->finish();
  if (bytes) load_as_file(*bytes);
  return 0;
}
