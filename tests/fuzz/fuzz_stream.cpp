// libFuzzer target: one worksheet streamed row by row by the stream worker, as open_stream reads it.
//
// The input is the worksheet part's text (a ZIP archive when it starts like one, else packed as the
// first sheet of a small package with three shared strings). The sheet is streamed three ways: with
// the default limits, with tight ones (3 columns, 64 bytes a row), and cancelled once its first row
// has come. Every stream must end in one final message (End, or an Error with its text; never an
// internal failure), and every row must keep to the limits and to the grid. Nothing may crash or hang.
#include "stream/stream_channel.h"
#include "stream/stream_open.h"
#include "reader/worksheet_part.h"
#include "writer/memory_zip.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace {

using namespace vorpane;

constexpr std::string_view kNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::optional<std::string> pack_sheet(std::string_view sheet) {
  auto zip = MemoryZip::create();
  if (!zip) return std::nullopt;
  const std::string workbook = "<workbook xmlns=\"" + std::string(kNs) + "\" xmlns:r=\"" + std::string(kRels) +
                               "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"" + std::string(kRels) + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
  const std::string strings = "<sst xmlns=\"" + std::string(kNs) + "\"><si><t>zero</t></si><si><t>one</t></si>"
                              "<si><t>two</t></si></sst>";
  for (const auto& [name, text] : {std::pair<std::string_view, std::string>{"xl/workbook.xml", workbook},
                                   {"xl/_rels/workbook.xml.rels", rels},
                                   {"xl/sharedStrings.xml", strings},
                                   {"xl/worksheets/sheet1.xml", std::string(sheet)}}) {
    if (!zip->add(name, text, ZipCompression::Stored)) return std::nullopt;
  }
  auto bytes = zip->finish();
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Streams the sheet to its end; `cancel_after_first` sets the flag once a row has come.
void stream(const std::string& path, const StreamSheetParts& part, uint64_t max_row_bytes, uint64_t max_columns,
            bool cancel_after_first) {
  auto channel = std::make_shared<StreamChannel>();
  StreamWorkerParams params{channel, path, part, new_cancellation_flag(), max_row_bytes, max_columns};
  CancellationHandle flag = params.cancellation;
  if (!start_stream_worker(std::move(params))) return;
  StreamMessage message;
  for (;;) {
    // A generous wait: a worker that sends nothing for this long hangs.
    if (channel->receive(60'000, message) != StreamChannel::Received::Message) std::abort();
    if (message.kind == StreamMessage::Kind::Row) {
      if (message.values.size() > max_columns || message.values.size() > kSheetLastColumn) std::abort();
      if (message.row_number == 0) std::abort();
      if (cancel_after_first) flag->cancel();
      continue;
    }
    if (message.kind == StreamMessage::Kind::Internal) std::abort();
    if (message.kind == StreamMessage::Kind::Error && message.text.empty()) std::abort();
    break;
  }
  // The worker closes its end after the final message.
  if (channel->receive(60'000, message) != StreamChannel::Received::Closed) std::abort();
  channel->close_receiver();
  // The worker thread lets its parameters go just after it closes its end: waited for, so that the
  // leak check after this input does not count them while the thread is still returning.
  while (channel.use_count() > 1) std::this_thread::yield();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::optional<std::string> bytes = input.starts_with("PK") ? std::optional<std::string>(input) : pack_sheet(input);
  if (!bytes) return 0;
  static const std::string path = "/tmp/vorpane-fuzz-stream-" + std::to_string(getpid()) + ".xlsx";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  }
  const Result<StreamSheetParts> part = stream_sheet_parts(path, std::nullopt);
  if (!part) {
    if (part.error().empty()) std::abort();
  } else {
    stream(path, *part, kStreamDefaultMaxRowBytes, kStreamDefaultMaxColumns, false);
    stream(path, *part, 64, 3, false);
    stream(path, *part, kStreamDefaultMaxRowBytes, kStreamDefaultMaxColumns, true);
  }
  std::remove(path.c_str());
  return 0;
}
