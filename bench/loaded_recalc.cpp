// The first recalculation after a load: three generated .xlsx workbooks of 100,000 formulas and
// about 400,000 cells each, loaded the way load_workbook loads them, then recalculated.
//   chain  A{r} = A{r-1}+1 down 100,000 rows, three columns of numbers beside it;
//   grid   100 rows x 1,000 columns of =SUM(left:right of the row above)+above, written as shared
//          formulas (one group per column, the way a program fills a block down), 300,000 numbers
//          below;
//   mixed  3,334 rows of 30 formulas (products, running sums, IF, SUMIF, COUNTIF, VLOOKUP,
//          INDEX/MATCH into a 1,000-row key table), 90 columns of numbers beside them.
// Figures, each the best of a few runs on a fresh load:
//   load           reading the package into a fresh VmState;
//   first recalc   the first recalculate() after that load;
//   warm full      the reference: everything recalculated again, each formula evaluated and the
//                  plan built again from the parses already held (a second full recalculation);
//   stored parse   the load's share for the formulas: the sheet's formula texts parsed into trees
//                  the way the load parses them, and the bytes of trees that parse keeps per formula;
// and the heap bytes per formula that the load and the first recalculation keep (malloc's count of
// bytes in use, before and after).
#include "package_fixture.h"
#include "bench_timing.h"
#include "formula/stored_formula_parse.h"
#include "reader/package_archive.h"
#include "reader/workbook_load.h"
#include "vm/vm_state.h"
#include "vm/workbook_ops/vm_recalc.h"
#include "vm/workbook_ops/workbook_open.h"
#include "workbook/formula_records.h"
#include "writer/memory_zip.h"

#include <fmt/format.h>
#include <malloc.h>
#include <stdexcept>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vorpane;

namespace {

constexpr uint32_t kFormulas = 100'000;
constexpr int kRuns = 3;

std::string column_name(uint32_t col) {
  std::string out;
  while (col > 0) {
    const uint32_t d = (col - 1) % 26;
    out.insert(out.begin(), static_cast<char>('A' + d));
    col = (col - 1) / 26;
  }
  return out;
}

std::string ref(uint32_t row, uint32_t col) { return column_name(col) + std::to_string(row); }

// Cells appended row by row to a worksheet text.
struct SheetText {
  std::string xml = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  uint32_t cells = 0;
  uint32_t formulas = 0;
  void row(uint32_t r) { xml += fmt::format("<row r=\"{}\">", r); }
  void end_row() { xml += "</row>"; }
  void number(uint32_t r, uint32_t c, int64_t v) {
    xml += fmt::format("<c r=\"{}\"><v>{}</v></c>", ref(r, c), v);
    ++cells;
  }
  // A formula with its cached value 0 (the file's last calculation is not trusted anyway).
  void formula(uint32_t r, uint32_t c, std::string_view text) {
    xml += fmt::format("<c r=\"{}\"><f>{}</f><v>0</v></c>", ref(r, c), text);
    ++cells;
    ++formulas;
  }
  void shared_master(uint32_t r, uint32_t c, std::string_view text, std::string_view range, uint32_t group) {
    xml += fmt::format("<c r=\"{}\"><f t=\"shared\" ref=\"{}\" si=\"{}\">{}</f><v>0</v></c>", ref(r, c), range, group,
                       text);
    ++cells;
    ++formulas;
  }
  void shared_follower(uint32_t r, uint32_t c, uint32_t group) {
    xml += fmt::format("<c r=\"{}\"><f t=\"shared\" si=\"{}\"/><v>0</v></c>", ref(r, c), group);
    ++cells;
    ++formulas;
  }
  std::string finish() { return xml + "</sheetData></worksheet>"; }
};

SheetText chain_sheet() {
  SheetText s;
  for (uint32_t r = 1; r <= kFormulas; ++r) {
    s.row(r);
    if (r == 1) {
      s.number(r, 1, 1);
    } else {
      s.formula(r, 1, fmt::format("A{}+1", r - 1));
    }
    for (uint32_t c = 2; c <= 4; ++c) s.number(r, c, int64_t{r} * c);
    s.end_row();
  }
  return s;
}

SheetText grid_sheet() {
  constexpr uint32_t kCols = 1'000;
  constexpr uint32_t kRows = kFormulas / kCols;
  SheetText s;
  s.row(1);
  for (uint32_t c = 1; c <= kCols + 2; ++c) s.number(1, c, c);
  s.end_row();
  for (uint32_t r = 2; r <= kRows + 1; ++r) {
    s.row(r);
    for (uint32_t c = 2; c <= kCols + 1; ++c) {
      const uint32_t group = c - 2;
      if (r == 2) {
        s.shared_master(r, c, fmt::format("SUM({}:{})+{}", ref(r - 1, c - 1), ref(r - 1, c + 1), ref(r - 1, c)),
                        fmt::format("{}:{}", ref(2, c), ref(kRows + 1, c)), group);
      } else {
        s.shared_follower(r, c, group);
      }
    }
    s.end_row();
  }
  for (uint32_t r = kRows + 2; r <= kRows + 301; ++r) {
    s.row(r);
    for (uint32_t c = 1; c <= kCols; ++c) s.number(r, c, int64_t{r} + c);
    s.end_row();
  }
  return s;
}

SheetText mixed_sheet() {
  constexpr uint32_t kPerRow = 30;
  constexpr uint32_t kRows = (kFormulas + kPerRow - 1) / kPerRow;
  constexpr uint32_t kTableRows = 1'000;
  static constexpr const char* kKinds[] = {
      "IF(A{0}>500,B{0},A{0})",
      "SUMIF($AH$1:$AH$1000,\"&lt;\"&amp;A{0},$AI$1:$AI$1000)",
      "COUNTIF($AH$1:$AH$1000,\"&gt;\"&amp;A{0})",
      "VLOOKUP(A{0},$AH$1:$AI$1000,2,FALSE)",
      "INDEX($AI$1:$AI$1000,MATCH(A{0},$AH$1:$AH$1000,0))",
      "A{0}*3",
      "IF(B{0}&gt;C{0},1,0)",
  };
  SheetText s;
  uint32_t placed = 0;
  for (uint32_t r = 1; r <= kRows; ++r) {
    s.row(r);
    s.number(r, 1, (r * 7) % kTableRows + 1);
    s.formula(r, 2, fmt::format("A{}*2", r));
    s.formula(r, 3, fmt::format("SUM($B$1:B{})", r));
    placed += 2;
    for (uint32_t j = 0; j < kPerRow - 2 && placed < kFormulas; ++j, ++placed) {
      s.formula(r, 4 + j, fmt::format(fmt::runtime(kKinds[j % std::size(kKinds)]), r));
    }
    if (r <= kTableRows) {
      s.number(r, 34, r);
      s.number(r, 35, int64_t{r} * 3);
    }
    for (uint32_t c = 40; c < 130; ++c) s.number(r, c, int64_t{r} * c);
    s.end_row();
  }
  return s;
}

std::string make_package(const std::string& sheet) {
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml", bench_package::kContentTypesXml},
      {"_rels/.rels", bench_package::kRootRelsXml},
      {"xl/workbook.xml",
       "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
       "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
       "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", sheet},
  };
  Result<MemoryZip> zip = MemoryZip::create();
  if (!zip) throw std::runtime_error(zip.error());
  for (const auto& [name, data] : parts) {
    if (auto added = zip->add(name, data, ZipCompression::Deflated); !added) throw std::runtime_error(added.error());
  }
  Result<std::string> bytes = zip->finish();
  if (!bytes) throw std::runtime_error(bytes.error());
  return std::move(*bytes);
}

size_t heap_in_use() { return mallinfo2().uordblks; }

VmState load(const std::string& package) {
  PackageArchive archive = *PackageArchive::open_bytes(package);
  Result<ParsedWorkbook> book = load_xlsx_package(archive, default_read_options(), CellFormatCodes::Deferred);
  if (!book) {
    std::fprintf(stderr, "load failed: %s\n", book.error().c_str());
    std::exit(1);
  }
  VmState state = new_vm_state();
  if (!load_workbook_model(state, std::move(book->sheets))) std::abort();
  return state;
}

void recalc(VmState& state) {
  if (auto r = vm_recalculate(state); !r) {
    std::fprintf(stderr, "recalculation failed: %s\n", r.error().c_str());
    std::exit(1);
  }
}

void run_shape(const char* name, SheetText sheet, uint32_t probe_row, uint32_t probe_col) {
  const uint32_t formulas = sheet.formulas;
  const uint32_t cells = sheet.cells;
  const std::string package = make_package(sheet.finish());
  double load_ms = 1e300;
  double first_ms = 1e300;
  double warm_ms = 1e300;
  size_t load_bytes = 0;
  size_t first_bytes = 0;
  double parse_ms = 1e300;
  size_t parse_bytes = 0;
  for (int run = 0; run < kRuns; ++run) {
    const size_t before = heap_in_use();
    auto start = std::chrono::steady_clock::now();
    VmState state = load(package);
    load_ms = std::min(load_ms, bench::elapsed_ms(start));
    const size_t loaded = heap_in_use();
    start = std::chrono::steady_clock::now();
    recalc(state);
    first_ms = std::min(first_ms, bench::elapsed_ms(start));
    const size_t calculated = heap_in_use();
    load_bytes = loaded - before;
    first_bytes = calculated - loaded;
    const Value* probe = state.workbook.sheets.at("sheet1").find_value(probe_row, probe_col);
    if (probe == nullptr || !(probe->is_integer() || probe->is_float()) || (probe->is_integer() ? probe->as_integer() == 0 : probe->as_float() == 0)) {
      std::fprintf(stderr, "%s: the probe cell holds no result\n", name);
      std::exit(1);
    }
    // The load's parse alone, over the texts the load stored.
    std::vector<std::string> texts;
    state.workbook.sheets.at("sheet1").for_each_formula(
        [&](uint32_t, uint32_t, std::string_view text) { texts.emplace_back(text); });
    {
      const size_t held = heap_in_use();
      start = std::chrono::steady_clock::now();
      StoredFormulaParse parse(texts);
      auto trees = parse.finish();
      parse_ms = std::min(parse_ms, bench::elapsed_ms(start));
      parse_bytes = heap_in_use() - held - trees.capacity() * sizeof(trees[0]);
    }
    // The reference: the plan dropped and everything evaluated again, the parses kept.
    for (int again = 0; again < 2; ++again) {
      drop_recalc_plan(state.workbook, "sheet1");
      state.flags.formulas_changed = true;
      start = std::chrono::steady_clock::now();
      recalc(state);
      warm_ms = std::min(warm_ms, bench::elapsed_ms(start));
    }
  }
  std::printf("%-6s %u formulas, %u cells, %.1f MB packed\n", name, formulas, cells, package.size() / 1e6);
  std::printf("  load          %8.1f ms   %6.0f heap bytes/formula kept (cells included)\n", load_ms,
              static_cast<double>(load_bytes) / formulas);
  std::printf("  first recalc  %8.1f ms   %6.0f heap bytes/formula kept   %.2fx warm full\n", first_ms,
              static_cast<double>(first_bytes) / formulas, first_ms / warm_ms);
  std::printf("  warm full     %8.1f ms   (reference: second full recalculation)\n", warm_ms);
  std::printf("  stored parse  %8.1f ms   %6.0f heap bytes/formula of trees (the load's parse alone)\n", parse_ms,
              static_cast<double>(parse_bytes) / formulas);
}

}  // namespace

int main() {
  run_shape("chain", chain_sheet(), kFormulas, 1);
  run_shape("grid", grid_sheet(), 101, 1001);
  run_shape("mixed", mixed_sheet(), 3334, 3);
  return 0;
}
