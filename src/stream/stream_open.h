// Opening a worksheet stream on the caller's thread: the package, its preflight, its layout (the
// workbook part and the parts it uses, found and typed as a load finds them), the workbook part and its
// relationships validated, the sheet chosen and its part resolved. Only then is a worker started over
// the path.
#pragma once

#include "stream/stream_channel.h"
#include "types/cancellation.h"
#include "types/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

inline constexpr uint64_t kStreamDefaultMaxRowBytes = 16'777'216;
inline constexpr uint64_t kStreamDefaultMaxColumns = 16'384;

// What a stream of one sheet reads: the worksheet part, the workbook's shared strings and styles
// parts (none when the workbook has none), and the workbook's date system.
struct StreamSheetParts {
  std::string worksheet;
  std::optional<std::string> shared_strings;
  std::optional<std::string> styles;
  bool date1904 = false;
};

// The parts of the sheet (the first one when `sheet` is absent, else the first whose name equals it
// with A to Z folded to lower case).
Result<StreamSheetParts> stream_sheet_parts(const std::string& path, std::optional<std::string_view> sheet);

struct StreamWorkerParams {
  std::shared_ptr<StreamChannel> channel;
  std::string package_path;
  StreamSheetParts parts;
  CancellationHandle cancellation;  // may be null
  uint64_t max_row_bytes = kStreamDefaultMaxRowBytes;
  uint64_t max_columns = kStreamDefaultMaxColumns;
};

// The body of the worker thread: rows, then one final End, Error or Internal message, nothing once
// the receiver has gone. Closes the sending end when it returns.
void stream_worker_main(StreamWorkerParams params);

// Starts the worker on a detached thread; the message is the system's when it cannot start.
Result<void> start_stream_worker(StreamWorkerParams params);

}  // namespace vorpane
