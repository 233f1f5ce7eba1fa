// Loading a generated 400,000-cell .xlsx, next to merely inflating the same package's parts.
//
// The package (built in memory with libzip, deflated) holds one worksheet of 40,000 rows by 10
// columns, half numbers (whole and fractional) and half shared strings (5,000 distinct texts), the
// way a spreadsheet program writes them (r and s attributes on every cell): two elements per cell,
// 800,000 in all, which an older build's cap of 1,000,000 elements per part also admits, so figures
// stay comparable across builds. Three figures, each the best of a few runs:
//   inflate   open the archive and decompress every part with zlib (the floor the load is held to);
//   reader    the load driver: preflight, every part read, validated and parsed into LoadedSheets;
//   load      the reader, leaving the cells' format codes to the model, plus moving the sheets into a
//             fresh VmState (what load_workbook does).
// The aim is load within 2x of inflate. A fourth figure, the worksheet parser alone on the inflated
// sheet text (validating, best of more runs), follows the parsing work without the noise of inflating
// and of the allocator's large blocks.
#include "package_fixture.h"
#include "reader/package_archive.h"
#include "reader/workbook_load.h"
#include "reader/worksheet_part.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/workbook_open.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace vorpane;

constexpr uint32_t kRows = 40'000;
constexpr uint32_t kColumns = 10;
constexpr uint32_t kDistinctStrings = 5'000;

std::string column_letter(uint32_t column) { return std::string(1, static_cast<char>('A' + column - 1)); }

struct Part {
  std::string name;
  std::string data;
};

std::vector<Part> make_parts() {
  std::vector<Part> parts;
  parts.push_back({"[Content_Types].xml", bench_package::kContentTypesXml});
  parts.push_back({"_rels/.rels", bench_package::kRootRelsXml});
  parts.push_back({"xl/workbook.xml",
                   "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                   "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"});
  parts.push_back({"xl/_rels/workbook.xml.rels",
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"rId1\" "
                   "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                   "Target=\"worksheets/sheet1.xml\"/>"
                   "<Relationship Id=\"rId2\" "
                   "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
                   "Target=\"sharedStrings.xml\"/>"
                   "<Relationship Id=\"rId3\" "
                   "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                   "Target=\"styles.xml\"/></Relationships>"});
  std::string sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  for (uint32_t i = 0; i < kDistinctStrings; ++i) sst += fmt::format("<si><t>label number {}</t></si>", i);
  sst += "</sst>";
  parts.push_back({"xl/sharedStrings.xml", std::move(sst)});
  parts.push_back({"xl/styles.xml",
                   "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                   "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"2\"/></cellXfs></styleSheet>"});
  std::string sheet =
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  for (uint32_t r = 1; r <= kRows; ++r) {
    sheet += fmt::format("<row r=\"{}\">", r);
    for (uint32_t c = 1; c <= kColumns; ++c) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      const uint32_t pick = static_cast<uint32_t>(seed >> 33);
      if (c % 2 == 0) {
        sheet += fmt::format("<c r=\"{}{}\" t=\"s\"><v>{}</v></c>", column_letter(c), r, pick % kDistinctStrings);
      } else if (pick % 3 == 0) {
        sheet += fmt::format("<c r=\"{}{}\" s=\"1\"><v>{}.{}</v></c>", column_letter(c), r, pick % 100000, pick % 97);
      } else {
        sheet += fmt::format("<c r=\"{}{}\"><v>{}</v></c>", column_letter(c), r, pick % 1000000);
      }
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  parts.push_back({"xl/worksheets/sheet1.xml", std::move(sheet)});
  return parts;
}

std::string make_package(const std::vector<Part>& parts) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  for (const Part& p : parts) {
    zip_file_add(zip, p.name.c_str(), zip_source_buffer(zip, p.data.data(), p.data.size(), 0), ZIP_FL_ENC_UTF_8);
  }
  zip_close(zip);
  std::string bytes;
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  bytes.resize(static_cast<size_t>(zip_source_tell(buffer)));
  zip_source_seek(buffer, 0, SEEK_SET);
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

// One part inflated with zlib through libzip's streaming reader into a buffer of its declared size:
// the floor the load is measured against, whatever the reader itself inflates with.
std::string zlib_inflate_part(const PackageArchive& archive, const std::string& name) {
  const zip_int64_t index = zip_name_locate(archive.handle(), name.c_str(), 0);
  zip_stat_t stat;
  zip_stat_init(&stat);
  zip_stat_index(archive.handle(), static_cast<zip_uint64_t>(index), 0, &stat);
  zip_file_t* file = zip_fopen_index(archive.handle(), static_cast<zip_uint64_t>(index), 0);
  std::string bytes;
  bytes.resize_and_overwrite(static_cast<size_t>(stat.size), [&](char* data, size_t n) {
    const zip_int64_t got = zip_fread(file, data, n);
    return got < 0 ? size_t{0} : static_cast<size_t>(got);
  });
  zip_fclose(file);
  return bytes;
}

double best_of_runs_ms(int runs, const std::function<void()>& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
  }
  return best;
}

}  // namespace

int main() {
  const std::vector<Part> parts = make_parts();
  const std::string package = make_package(parts);
  size_t xml_bytes = 0;
  for (const Part& p : parts) xml_bytes += p.data.size();
  fmt::print("package: {:.1f} MB deflated, {:.1f} MB of XML, {} cells\n", package.size() / 1e6, xml_bytes / 1e6,
             uint64_t{kRows} * kColumns);

  size_t inflated = 0;
  const double inflate = best_of_runs_ms(5, [&] {
    PackageArchive archive = *PackageArchive::open_bytes(package);
    inflated = 0;
    for (const Part& p : parts) inflated += zlib_inflate_part(archive, p.name).size();
  });

  size_t cells = 0;
  const double reader = best_of_runs_ms(5, [&] {
    PackageArchive archive = *PackageArchive::open_bytes(package);
    Result<ParsedWorkbook> book = load_xlsx_package(archive, default_read_options());
    if (!book) {
      fmt::print("load failed: {}\n", book.error());
      std::exit(1);
    }
    cells = book->sheets[0].cells.size();
  });

  size_t stored = 0;
  const double load = best_of_runs_ms(5, [&] {
    PackageArchive archive = *PackageArchive::open_bytes(package);
    Result<ParsedWorkbook> book = load_xlsx_package(archive, default_read_options(), CellFormatCodes::Deferred);
    VmState state = new_vm_state();
    (void)load_workbook_model(state, std::move(book->sheets));
    stored = state.workbook.sheets.at("data").size();
  });

  SharedStringTable strings;
  for (uint32_t i = 0; i < kDistinctStrings; ++i) strings.push_back(fmt::format("label number {}", i));
  const std::vector<std::optional<uint32_t>> xf_ids = {0, 2};
  const std::string& sheet_text = parts.back().data;
  size_t parsed_cells = 0;
  const double parse = best_of_runs_ms(10, [&] {
    Result<ParsedWorksheet> sheet =
        parse_worksheet_part(sheet_text, strings, xf_ids, std::string_view("xl/worksheets/sheet1.xml"), nullptr);
    parsed_cells = sheet ? sheet->cells.size() : 0;
  });

  if (parsed_cells != cells || inflated != xml_bytes || cells != uint64_t{kRows} * kColumns || stored != cells) {
    fmt::print("unexpected result: {} bytes, {} cells, {} stored\n", inflated, cells, stored);
    return 1;
  }
  fmt::print("inflate {:8.1f} ms  (floor)\n", inflate);
  fmt::print("reader  {:8.1f} ms  {:.2f}x inflate, {:.0f} ns/cell\n", reader, reader / inflate, reader * 1e6 / cells);
  fmt::print("load    {:8.1f} ms  {:.2f}x inflate, {:.0f} ns/cell\n", load, load / inflate, load * 1e6 / cells);
  fmt::print("parse   {:8.1f} ms  the worksheet parser alone, {:.0f} ns/cell\n", parse, parse * 1e6 / cells);
  return 0;
}
