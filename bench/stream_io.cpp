// The streaming writer and reader against their floors in the same run: the writer appending
// 1,000,000 cells (numbers, then short strings) beside deflating the same sheet XML with zlib at
// the same level; the reader streaming a 1,000,000-cell sheet beside merely inflating its
// worksheet entry. Aims: writer within 1.5x, reader within 2x.
#include "bench_timing.h"
#include "reader/package_archive.h"
#include "stream/stream_open.h"
#include "writer/stream_sheet_writer.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <zip.h>
#include <zlib.h>

using namespace vorpane;

namespace {

// Writer, deflate floor and reader all work on this one shape: 100,000 rows of 10 columns,
// 1,000,000 cells.
constexpr int kRows = 100'000;
constexpr int kColumns = 10;
constexpr int kRuns = 3;

// Values depend only on row and column, so separate calls rebuild identical content. Row 3 as
// numbers gives 1.5, 2.5 up to 10.5; row 150 as strings gives s50 to s59, since 150 * 7 = 1050
// wraps at 1000.
std::vector<Value> row_values(int row, bool strings) {
  std::vector<Value> values;
  for (int c = 0; c < kColumns; ++c) {
    values.push_back(strings ? Value::str("s" + std::to_string((row * 7 + c) % 1000)) : Value::number(row * 0.5 + c));
  }
  return values;
}

double write_sheet(const std::string& path, bool strings) {
  // All rows are built before the clock starts, so the timing covers creating, filling and
  // finishing the file but not making the values.
  std::vector<std::vector<Value>> rows;
  for (int r = 0; r < kRows; ++r) rows.push_back(row_values(r, strings));
  return bench::best_of_runs_ms(kRuns, [&] {
    auto file = StreamSheetFile::create(path);
    for (int r = 0; r < kRows; ++r) (void)(*file)->write_row(static_cast<uint64_t>(r) + 1, rows[r]);
    (void)(*file)->finish();
  });
}

double deflate_floor(bool strings) {
  // The text is assembled untimed from the start XML and row formatter of the stream writer,
  // leaving only compression to be measured.
  std::string xml(kStreamSheetStartXml);
  for (int r = 0; r < kRows; ++r) append_stream_row_xml(xml, static_cast<uint64_t>(r) + 1, row_values(r, strings));
  xml += "</sheetData></worksheet>";
  // Room for the worst case lets a single Z_FINISH call take the whole input, with no output loop.
  std::vector<unsigned char> out(compressBound(xml.size()));
  return bench::best_of_runs_ms(kRuns, [&] {
    z_stream z{};
    // Negative window bits select raw deflate, without zlib header or checksum, which is how zip
    // entries are stored.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(xml.data());
    z.avail_in = static_cast<uInt>(xml.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    deflateEnd(&z);
  });
}

double stream_read(const std::string& path, uint64_t& rows) {
  // The sheet's parts are looked up once, outside the timed runs.
  auto part = stream_sheet_parts(path, std::nullopt);
  return bench::best_of_runs_ms(kRuns, [&] {
    StreamWorkerParams p;
    p.channel = std::make_shared<StreamChannel>();
    p.package_path = path;
    p.parts = *part;
    // Keep a reference to the channel here, because p is moved into the worker thread on the next
    // line.
    auto channel = p.channel;
    std::thread worker(stream_worker_main, std::move(p));
    rows = 0;
    StreamMessage m;
    // Counting stops at the first message that is not a row, or when receive yields no message.
    while (channel->receive(std::nullopt, m) == StreamChannel::Received::Message &&
           m.kind == StreamMessage::Kind::Row) {
      ++rows;
    }
    // Joining inside the timed body counts the worker's wind-down and ends its thread before the
    // next run.
    worker.join();
  });
}

// Opens the archive and inflates the entry in 64 KiB pieces that are discarded; bytes ends as the
// uncompressed size.
double inflate_floor(const std::string& path, uint64_t& bytes) {
  return bench::best_of_runs_ms(kRuns, [&] {
    auto archive = PackageArchive::open_file(path);
    zip_file_t* f = zip_fopen(archive->handle(), "xl/worksheets/sheet1.xml", 0);
    std::vector<char> buf(65536);
    bytes = 0;
    // The count is signed because zip_fread returns -1 on error; that and 0 at the end both stop
    // the loop.
    for (zip_int64_t n; (n = zip_fread(f, buf.data(), buf.size())) > 0;) bytes += static_cast<uint64_t>(n);
    zip_fclose(f);
  });
}

}  // namespace

int main(int argc, char** argv) {
  // "reader" times the reader and its floor only (the sheet is still written once): for profiling.
  const bool reader_only = argc > 1 && std::string_view(argv[1]) == "reader";
  const auto dir = std::filesystem::temp_directory_path();
  for (bool strings : {false, true}) {
    if (reader_only && strings) break;
    const std::string path = (dir / (strings ? "vorpane_bench_s.xlsx" : "vorpane_bench_n.xlsx")).string();
    if (reader_only) {
      auto file = StreamSheetFile::create(path);
      // This write is not timed, so rows can be generated as they are written.
      for (int r = 0; r < kRows; ++r) (void)(*file)->write_row(static_cast<uint64_t>(r) + 1, row_values(r, false));
      (void)(*file)->finish();
      uint64_t rows = 0, bytes = 0;
      const double read_ms = stream_read(path, rows);
      const double inflate_ms = inflate_floor(path, bytes);
      std::printf("reader: %llu rows in %.1f ms; inflating the part %.1f ms, ratio %.2f\n",
                  static_cast<unsigned long long>(rows), read_ms, inflate_ms, read_ms / inflate_ms);
      std::filesystem::remove(path);
      break;
    }
    const double write_ms = write_sheet(path, strings);
    const double floor_ms = deflate_floor(strings);
    std::printf("writer %s: %d cells %.1f ms, zlib deflate of the same XML %.1f ms, ratio %.2f\n",
                strings ? "short strings" : "numbers", kRows * kColumns, write_ms, floor_ms, write_ms / floor_ms);
    // The reader is measured on the numbers sheet only, using the file write_sheet left behind, so
    // removal has to wait until after this block.
    if (!strings) {
      uint64_t rows = 0, bytes = 0;
      const double read_ms = stream_read(path, rows);
      const double inflate_ms = inflate_floor(path, bytes);
      // Throughput is in uncompressed XML: 50,000,000 bytes read in 500 ms would print 100.0 MB/s.
      std::printf("reader: %llu rows in %.1f ms (%.0f rows/s, %.1f MB/s); inflating the part %.1f ms, ratio %.2f\n",
                  static_cast<unsigned long long>(rows), read_ms, rows / (read_ms / 1000.0),
                  static_cast<double>(bytes) / 1e6 / (read_ms / 1000.0), inflate_ms, read_ms / inflate_ms);
    }
    std::filesystem::remove(path);
  }
  return 0;
}
