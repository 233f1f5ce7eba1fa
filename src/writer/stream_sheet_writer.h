// The file behind an append-only one-sheet writer: a fixed .xlsx package whose worksheet part is
// written one row at a time into a temporary output beside the target, and published onto the
// target only when completed. Admission limits are the caller's; this holds no rows.
#pragma once

#include "types/cancellation.h"
#include "types/number_format.h"
#include "types/result.h"
#include "types/unicode.h"
#include "types/value.h"
#include "writer/temp_output.h"
#include "writer/zip_stream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

// The parts written whole (their fixed texts, exposed for the tests of their sizes).
extern const std::string_view kStreamContentTypesXml;
extern const std::string_view kStreamRootRelsXml;
extern const std::string_view kStreamWorkbookXml;
extern const std::string_view kStreamWorkbookRelsXml;
extern const std::string_view kStreamSheetStartXml;
extern const std::string_view kStreamStylesXml;

// What a worksheet holds, and so what the stream writer takes: the reader refuses a file past
// these. A text cell's length is counted in characters (code points).
inline constexpr uint64_t kStreamMaxRows = 1'048'576;
inline constexpr uint64_t kStreamMaxColumns = 16'384;
inline constexpr uint64_t kStreamMaxCellChars = kMaxCellTextChars;
inline constexpr char kMsgStreamPathNotXlsx[] = "stream writer path must end with .xlsx";
inline constexpr char kMsgStreamWriteCanceled[] = "CANCELED: stream writer was canceled";
// A row's XML goes to the archive in pieces of about this size (one cell may pass it).
inline constexpr size_t kStreamPieceBytes = 1u << 20;

// Nothing for a value a cell of the stream can hold; "stream writer cell text exceeds the limit
// of 32767 characters (column {})" for a longer text.
Result<void> check_stream_cell(const Value& value, uint64_t column);

// Appends the row element for row `row_number`: cell i of `cells` in column i (1-based), empty
// values written as nothing. A number or Date whose entry of `date_kinds` (when there is one) is a
// date, a date with its time or a time is written with the styles part's cell format of that kind
// (built-in number formats 14, 22 and 21), so that it shows as one.
void append_stream_row_xml(std::string& out, uint64_t row_number, std::span<const Value> cells,
                           std::span<const DateFormatKind> date_kinds = {});

class StreamSheetFile {
 public:
  // Creates the temporary output and writes the first four entries and the worksheet's beginning.
  // A target whose extension is not .xlsx (in any letter case) is refused before anything is made.
  static Result<std::unique_ptr<StreamSheetFile>> create(std::string_view target);
  ~StreamSheetFile();

  // Writes one row element. A failure leaves the file to be discarded. `cancel`, when given, is
  // tested between the pieces of a long row: once it is set the row stops half-written with
  // "CANCELED: stream writer was canceled".
  Result<void> write_row(uint64_t row_number, std::span<const Value> cells,
                         std::span<const DateFormatKind> date_kinds = {}, const CancellationFlag* cancel = nullptr);
  // Completes the package, flushes it to stable storage and publishes it onto the target. On
  // failure the temporary file is deleted. `cancel`, when given, is tested before the package is
  // completed, between the pieces of the file sent to storage and before publishing: once it is set
  // nothing is published ("CANCELED: stream writer was canceled").
  Result<void> finish(const CancellationFlag* cancel = nullptr);
  // Deletes the temporary file (ignoring a failure).
  void discard();
  // The bytes of the file this holds in memory, not yet written to the temporary file: what a row
  // adds to the memory in use, beyond its own values. Texts are written inline, so no table grows
  // with the rows.
  [[nodiscard]] uint64_t buffered_bytes() const;

 private:
  StreamSheetFile(std::string target, TempOutput out);
  std::string target_;
  TempOutput out_;
  std::unique_ptr<ZipStreamWriter> zip_;
  std::string row_;
};

}  // namespace vorpane
