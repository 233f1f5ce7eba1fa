// Saving a 400,000-cell workbook as .xlsx, next to deflating the same worksheet and shared-strings
// XML with libdeflate at level 1 (the floor of any such save: the text has to be compressed).
//
// The workbook has four sheets of 10,000 rows by 10 columns: half numbers (whole and fractional),
// half texts out of 5,000 distinct ones. Figures, each the best of a few runs:
//   floor     the worksheet and shared-strings texts, written once beforehand, deflated at level 1
//             by libdeflate with their CRC-32;
//   new       save_xlsx_package of the workbook built in memory (no source package);
//   loaded    the same workbook saved once, loaded back, and saved again (the source package is
//             rewritten), without and with the flush to stable storage (save_workbook_fast and
//             save_workbook);
// aim: the loaded save within 3x of the floor. Then the stored-entry case: one sheet of 400,000
// numbers, whose worksheet entry is written without compression, beside the same sheet with one
// text cell more, which is deflated.
#include "vm/vm_state.h"
#include "vm/workbook_ops/workbook_open.h"
#include "workbook/sheet_registry.h"
#include "writer/cancellable_output.h"
#include "writer/shared_strings_writer.h"
#include "writer/worksheet_writer.h"
#include "writer/xlsx_package.h"

#include "bench_timing.h"

#include <fmt/format.h>
#include <libdeflate.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace vorpane;

constexpr uint32_t kSheets = 4;
constexpr uint32_t kRows = 10'000;
constexpr uint32_t kColumns = 10;
constexpr uint32_t kDistinctStrings = 5'000;

VmState mixed_workbook() {
  VmState state = new_vm_state();
  WorkbookState& wb = state.workbook;
  for (uint32_t s = 1; s <= kSheets; ++s) {
    const std::string name = fmt::format("Data{}", s);
    add_sheet(wb, name);
    SheetCells& cells = wb.sheets.at(sheet_key_of(name));
    for (uint32_t r = 1; r <= kRows; ++r) {
      for (uint32_t c = 1; c <= kColumns; ++c) {
        if (c % 2 == 0) {
          cells.set_value(r, c, Value::str(fmt::format("label number {}", (r * kColumns + c) % kDistinctStrings)));
        } else {
          cells.set_value(r, c, c % 4 == 1 ? Value::integer(r * c) : Value::number(r * 0.25 + c));
        }
      }
    }
  }
  return state;
}

VmState numeric_workbook() {
  VmState state = new_vm_state();
  SheetCells& cells = state.workbook.sheets.at("sheet1");
  for (uint32_t r = 1; r <= kRows * kSheets; ++r) {
    for (uint32_t c = 1; c <= kColumns; ++c) cells.set_value(r, c, Value::number(r * 0.5 + c));
  }
  return state;
}

// Every worksheet text and the shared-strings text, as the save writes them.
std::vector<std::string> part_texts(const VmState& state) {
  std::vector<std::string> texts;
  const SharedStringIndex strings = build_shared_string_index(state.workbook);
  for (const SheetKey& key : state.workbook.sheet_order) {
    TextOutputEntry entry;
    CancellableOutput out(entry, nullptr);
    (void)write_worksheet_part(state.workbook, key, strings, {}, {}, out);
    (void)out.flush();
    texts.push_back(std::move(entry.text));
  }
  TextOutputEntry entry;
  CancellableOutput out(entry, nullptr);
  (void)write_shared_strings_part(out, strings);
  (void)out.flush();
  texts.push_back(std::move(entry.text));
  return texts;
}

// libdeflate at level 1 with the CRC-32 every entry carries; the output buffer is made once.
struct DeflateFloor {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
  std::vector<char> out;
  ~DeflateFloor() { libdeflate_free_compressor(compressor); }
  size_t run(const std::string& text) {
    out.resize(std::max(out.size(), libdeflate_deflate_compress_bound(compressor, text.size())));
    const size_t written = libdeflate_deflate_compress(compressor, text.data(), text.size(), out.data(), out.size());
    return written + libdeflate_crc32(0, text.data(), text.size()) % 2;
  }
};

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / fmt::format("vorpane-bench-save-{}", ::getpid());
  fs::create_directories(dir);
  const std::string target = (dir / "out.xlsx").string();

  const VmState mixed = mixed_workbook();
  const std::vector<std::string> texts = part_texts(mixed);
  size_t text_bytes = 0;
  for (const std::string& t : texts) text_bytes += t.size();
  DeflateFloor deflater;
  const double floor_ms = bench::best_of_runs_ms(5, [&] {
    for (const std::string& t : texts) (void)deflater.run(t);
  });
  const double text_ms = bench::best_of_runs_ms(3, [&] { (void)part_texts(mixed); });
  auto save = [&](const VmState& state, bool durable) {
    if (auto ok = save_xlsx_package(state, target, durable, false, state.run.cancellation); !ok) std::fprintf(stderr, "%s\n", ok.error().c_str());
  };
  const double new_ms = bench::best_of_runs_ms(5, [&] { save(mixed, false); });
  const std::string source = (dir / "source.xlsx").string();
  fs::copy_file(target, source, fs::copy_options::overwrite_existing);
  VmState loaded = new_vm_state();
  if (auto ok = open_workbook_for_vm(loaded, source); !ok) std::fprintf(stderr, "%s\n", ok.error().c_str());
  const double loaded_ms = bench::best_of_runs_ms(5, [&] { save(loaded, false); });
  const double durable_ms = bench::best_of_runs_ms(5, [&] { save(loaded, true); });
  fmt::print("{} cells on {} sheets ({:.1f} MB of part text), package {:.1f} MB\n", kSheets * kRows * kColumns,
             kSheets, text_bytes / 1e6, fs::file_size(target) / 1e6);
  fmt::print("  (part texts alone {:8.1f} ms)\n", text_ms);
  fmt::print("  floor: libdeflate level 1 {:8.1f} ms\n", floor_ms);
  fmt::print("  save, new package         {:8.1f} ms   {:.2f}x floor\n", new_ms, new_ms / floor_ms);
  fmt::print("  save, loaded (fast)       {:8.1f} ms   {:.2f}x floor (aim: within 3x)\n", loaded_ms,
             loaded_ms / floor_ms);
  fmt::print("  save, loaded (durable)    {:8.1f} ms   {:.2f}x floor\n", durable_ms, durable_ms / floor_ms);

  VmState numeric = numeric_workbook();
  const double stored_ms = bench::best_of_runs_ms(5, [&] {
    if (auto ok = save_xlsx_package(numeric, target, false, false, numeric.run.cancellation); !ok) std::fprintf(stderr, "%s\n", ok.error().c_str());
  });
  const double stored_size = static_cast<double>(fs::file_size(target));
  // One text cell more and the worksheet entry is deflated like any other.
  numeric.workbook.sheets.at("sheet1").set_value(1, kColumns + 1, Value::str("x"));
  const double deflated_ms = bench::best_of_runs_ms(5, [&] {
    if (auto ok = save_xlsx_package(numeric, target, false, false, numeric.run.cancellation); !ok) std::fprintf(stderr, "%s\n", ok.error().c_str());
  });
  fmt::print("{} numbers on one sheet\n", kSheets * kRows * kColumns);
  fmt::print("  save, stored      {:8.1f} ms   package {:.1f} MB\n", stored_ms, stored_size / 1e6);
  fmt::print("  save, deflated    {:8.1f} ms   package {:.1f} MB (one text cell more)\n", deflated_ms,
             fs::file_size(target) / 1e6);
  fs::remove_all(dir);
  return 0;
}
