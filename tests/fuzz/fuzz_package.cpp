// libFuzzer target: a workbook package read from memory, under a work allowance and a deadline.
//
// An input that starts like a ZIP archive is read as one. Any other input is the text form of
// packed_parts.h, packed into a ZIP archive first.
// A failure must carry a message; nothing may crash or hang.
//
// The text form is also read as a worksheet both ways: cells in their plain form are taken in one step
// unless a budget is polled, and a streamed row of plain cells is checked and parsed in one pass; each
// must give exactly what the general road gives. Validated with its raw-text prescan run apart (as
// beside the parse of a large sheet), it must give what it gives with the prescan first; cut at its row
// tags and parsed in pieces on several threads (each piece alone, or shared), what it gives whole.
#include "packed_parts.h"

#include "reader/package_archive.h"
#include "reader/read_options.h"
#include "reader/shared_strings.h"
#include "reader/workbook_load.h"
#include "reader/worksheet_part.h"
#include "reader/xml/xml_validator.h"
#include "types/coercion.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vorpane;

using fuzz::pack_parts;

// Everything a worksheet parse gives, as one text.
std::string outcome(const ParsedWorksheet& sheet) {
  std::string out = std::to_string(sheet.first_row_number.value_or(0)) + ":";
  for (size_t i = 0; i < sheet.cells.size(); ++i) {
    out += std::to_string(sheet.cells.key(i)) + "=" + value_debug_text(sheet.cells.value(i)) + " ";
  }
  for (size_t i = 0; i < sheet.cell_styles.size(); ++i) {
    out += std::to_string(sheet.cell_styles.key(i)) + "s" + std::to_string(sheet.cell_styles.value(i)) + " ";
  }
  for (size_t i = 0; i < sheet.cell_number_formats.size(); ++i) {
    out += std::to_string(sheet.cell_number_formats.key(i)) + "n" + std::to_string(sheet.cell_number_formats.value(i)) + " ";
  }
  for (size_t i = 0; i < sheet.formulas.size(); ++i) out += std::to_string(sheet.formulas.key(i)) + "f" + sheet.formulas.value(i) + " ";
  for (const AxisSpan& span : sheet.hidden_rows) out += "h" + std::to_string(span.first) + "-" + std::to_string(span.last) + " ";
  return out;
}

std::string outcome(const Result<ParsedWorksheet>& sheet) { return sheet ? outcome(*sheet) : "error: " + sheet.error(); }

// Two roads that must agree did not: both outcomes go to the log beside the finding.
[[noreturn]] void different(const char* one, const std::string& a, const char* other, const std::string& b) {
  std::fprintf(stderr, "%s:\n%s\n%s:\n%s\n", one, a.substr(0, 2000).c_str(), other, b.substr(0, 2000).c_str());
  std::abort();
}

void worksheet_roads(std::string_view text) {
  SharedStringTable strings;
  for (const char* s : {"zero", "one", "two"}) strings.push_back(s);
  const std::vector<std::optional<uint32_t>> xf_ids = {0, 4, std::nullopt, 0};
  ReadBudget polled;
  polled.cancellation = new_cancellation_flag();
  for (const bool validate : {false, true}) {
    const std::optional<std::string_view> path = validate ? std::optional<std::string_view>("sheet.xml") : std::nullopt;
    const std::string unpolled = outcome(parse_worksheet_part(text, strings, xf_ids, path, nullptr));
    const std::string with_budget = outcome(parse_worksheet_part(text, strings, xf_ids, path, &polled));
    if (unpolled != with_budget) different("without a budget", unpolled, "with one", with_budget);
  }
  const Result<XmlValidator> prescanned = xml_prescan_forbidden("sheet.xml", text);
  const std::string apart = prescanned ? outcome(parse_worksheet_part_unscanned(text, strings, xf_ids, "sheet.xml", nullptr))
                                       : "error: " + prescanned.error();
  const std::string whole = outcome(parse_worksheet_part(text, strings, xf_ids, "sheet.xml", nullptr));
  if (apart != whole) different("prescanned apart", apart, "whole", whole);
  // Cut at its row tags (each one, then the first three together), the text parses in pieces on several
  // threads as it parses whole, the prescan run first or beside.
  std::vector<size_t> rows;
  for (size_t at = text.find("<row"); at != std::string_view::npos && rows.size() < 6; at = text.find("<row", at + 1)) {
    rows.push_back(at);
  }
  std::vector<std::vector<size_t>> cut_sets;
  for (const size_t at : rows) cut_sets.push_back({at});
  if (rows.size() > 1) cut_sets.emplace_back(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(std::min<size_t>(rows.size(), 3)));
  for (const std::vector<size_t>& cuts : cut_sets) {
    if (outcome(parse_worksheet_part_at_cuts(text, strings, xf_ids, "sheet.xml", nullptr, cuts, true)) != whole) std::abort();
    if (outcome(parse_worksheet_part_at_cuts(text, strings, xf_ids, "sheet.xml", nullptr, cuts, true, true)) != whole) {
      std::abort();
    }
    if (prescanned && outcome(parse_worksheet_part_at_cuts(text, strings, xf_ids, "sheet.xml", nullptr, cuts, false)) != apart) {
      std::abort();
    }
  }
  WorksheetRowParser one_pass(strings);
  ParsedWorksheet* row = nullptr;
  bool bad_index = false;
  if (!one_pass.parse_plain(text, row, bad_index)) return;
  const std::string plain = bad_index ? std::string("error: ") + kMsgSharedStringIndexInvalid : outcome(*row);
  std::string general;
  if (Result<void> checked = check_shared_string_indexes(text, strings.size()); !checked) {
    general = "error: " + checked.error();
  } else {
    WorksheetRowParser parser(strings);
    Result<ParsedWorksheet*> parsed = parser.parse(text);
    if (!parsed) return;  // only a shared formula whose parse ran out of stack fails
    general = outcome(**parsed);
  }
  if (plain != general) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::optional<std::string> bytes;
  if (input.starts_with("PK")) {
    bytes.emplace(input);
  } else {
    if (input.size() <= 65536) worksheet_roads(input);
    bytes = pack_parts(input);
    if (!bytes) return 0;
  }
  auto archive = PackageArchive::open_bytes(std::move(*bytes));
  if (!archive) {
    if (archive.error().empty()) std::abort();
    return 0;
  }
  ReadOptions options;
  options.max_work_units = uint64_t{64} << 20;
  options.timeout_ms = 5'000;
  auto workbook = load_xlsx_package(*archive, options);
  if (!workbook && workbook.error().empty()) std::abort();
  return 0;
}
