#include "diagnose/diagnosis_json.h"

#include "types/address.h"
#include "types/text_quote.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

namespace vorpane {
namespace {

constexpr std::string_view kObservationCode = "RANGE_CONTAINS_HIDDEN_CELLS";
constexpr std::string_view kCertaintyObserved = "observed";
constexpr std::string_view kObservationMessage =
    "The range contains hidden rows or columns. Excel operations using visible cells only may produce a multi-area "
    "range.";

constexpr std::string_view kPasteEachArea = "paste each source area separately";
constexpr std::string_view kPasteWithoutCopyHint =
    "add a Range(...).Copy before this Paste, or check whether Application.CutCopyMode was cleared first";
constexpr std::string_view kMultiAreaToSingleHints[] = {kPasteEachArea, "copy a contiguous rectangular range",
                                                        "use destination areas with matching count and shapes"};
constexpr std::string_view kCountMismatchHints[] = {"match the destination area count to the source area count",
                                                    kPasteEachArea};
constexpr std::string_view kMergeLayoutHint = "or make the source and destination merge layouts identical";

// Compact JSON into one string: commas between the members of the open object or array are put in
// as values and keys arrive.
class JsonWriter {
 public:
  explicit JsonWriter(size_t reserve) { out_.reserve(reserve); }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view name) {
    separate();
    out_ += '"';
    out_ += name;  // keys are fixed ASCII texts without characters to escape
    out_ += "\":";
    after_key_ = true;
  }
  void string(std::string_view text) {
    separate();
    out_ += json_quote(text);
  }
  template <std::integral T>
  void number(T n) {
    separate();
    fmt::format_to(std::back_inserter(out_), "{}", n);
  }
  void boolean(bool b) {
    separate();
    out_ += b ? "true" : "false";
  }
  void null() {
    separate();
    out_ += "null";
  }
  void optional_string(const std::optional<std::string>& text) {
    if (text) {
      string(*text);
    } else {
      null();
    }
  }
  void strings(std::span<const std::string> texts) {
    begin_array();
    for (const std::string& t : texts) string(t);
    end_array();
  }
  void strings(std::span<const std::string_view> texts) {
    begin_array();
    for (std::string_view t : texts) string(t);
    end_array();
  }

  std::string take() { return std::move(out_); }

 private:
  void separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!first_.empty()) {
      if (!first_.back()) out_ += ',';
      first_.back() = false;
    }
  }
  void open(char bracket) {
    separate();
    out_ += bracket;
    first_.push_back(true);
  }
  void close(char bracket) {
    out_ += bracket;
    first_.pop_back();
  }

  std::string out_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool after_key_ = false;
};

// One cell as "B3", else "A1:C5".
std::string range_text(const CellRect& rect) { return cell_rect_text(rect); }

std::string joined_range_texts(std::span<const CellRect> rects) {
  std::string out;
  for (const CellRect& r : rects) {
    if (!out.empty()) out += ", ";
    out += range_text(r);
  }
  return out;
}

void write_location(JsonWriter& w, const std::optional<SourceLocation>& location) {
  if (!location) return w.null();
  w.begin_object();
  w.key("file");
  w.string(location->file);
  w.key("line");
  w.number(location->line);
  w.key("column");
  w.number(location->column);
  w.end_object();
}

void write_area(JsonWriter& w, const CellRect& rect) {
  w.begin_object();
  w.key("address");
  w.string(range_text(rect));
  w.key("rows");
  w.number(int64_t{rect.last_row} - rect.first_row + 1);
  w.key("columns");
  w.number(int64_t{rect.last_col} - rect.first_col + 1);
  w.end_object();
}

void write_areas(JsonWriter& w, std::string_view name, std::span<const CellRect> areas) {
  w.key(name);
  w.begin_array();
  for (const CellRect& a : areas) write_area(w, a);
  w.end_array();
}

void write_conflicts(JsonWriter& w, std::span<const CellRect> conflicts) {
  w.key("conflicts");
  w.begin_array();
  for (const CellRect& c : conflicts) w.string(range_text(c));
  w.end_array();
}

// The detail members of one root cause and its suggestions, by the kind of failure recorded.
class RootCauseWriter {
 public:
  RootCauseWriter(JsonWriter& w, const std::optional<SourceLocation>& copy_location)
      : w_(w), copy_location_(copy_location) {}

  std::vector<std::string> operator()(const WorksheetNotFound& d) { return sheet_not_found(d); }
  std::vector<std::string> operator()(const WorkbookNotFound& d) { return sheet_not_found(d); }

  std::vector<std::string> operator()(const ArrayIndexOutOfBounds& d) {
    text("name", d.name);
    number("index", d.index);
    number("lower", d.lower);
    number("upper", d.upper);
    return {fmt::format("check that '{}' is large enough for index {} (valid range is {} To {})", d.name, d.index,
                        d.lower, d.upper)};
  }

  std::vector<std::string> operator()(const PasteShapeMismatch& d) {
    text("source_addr", d.source_addr);
    number("source_rows", d.source_rows);
    number("source_cols", d.source_cols);
    text("dest_addr", d.dest_addr);
    number("dest_rows", d.dest_rows);
    number("dest_cols", d.dest_cols);
    w_.key("transpose");
    w_.boolean(d.transpose);
    copy_location();
    // The destination the source would fill from the given top-left cell, transposed or not.
    const uint64_t rows = d.transpose ? d.source_cols : d.source_rows;
    const uint64_t cols = d.transpose ? d.source_rows : d.source_cols;
    const std::string start = cell_a1_text(d.dest_top_row, d.dest_left_col);
    const std::string end =
        column_letters(grid_number(uint64_t{d.dest_left_col} + cols - 1)) + std::to_string(d.dest_top_row + rows - 1);
    return {fmt::format("resize the destination to {}:{}", start, end),
            fmt::format("or specify only the top-left cell {}", start)};
  }

  std::vector<std::string> operator()(const PasteWithoutCopy& d) {
    text("dest_addr", d.dest_addr);
    return {std::string(kPasteWithoutCopyHint)};
  }

  std::vector<std::string> operator()(const SheetProtected& d) {
    text("sheet", d.sheet);
    return {fmt::format("unprotect the sheet first: Worksheets(\"{}\").Unprotect", d.sheet)};
  }

  std::vector<std::string> operator()(const PasteIntoNonAnchorMergedCell& d) {
    text("dest_addr", d.dest_addr);
    text("dest_sheet", d.dest_sheet);
    const std::string merged = range_text(d.merged_range);
    text("merged_range", merged);
    copy_location();
    return {fmt::format("unmerge {} before pasting", merged),
            fmt::format("or paste into its top-left cell {} instead",
                        cell_a1_text(d.merged_range.first_row, d.merged_range.first_col))};
  }

  std::vector<std::string> operator()(const PastePartialMergedRange& d) {
    text("dest_addr", d.dest_addr);
    text("dest_sheet", d.dest_sheet);
    write_conflicts(w_, d.conflicts);
    copy_location();
    return {fmt::format("unmerge {} before pasting, or resize the destination to fully contain it",
                        joined_range_texts(d.conflicts))};
  }

  std::vector<std::string> operator()(const PasteMergeLayoutMismatch& d) {
    text("source_addr", d.source_addr);
    text("source_sheet", d.source_sheet);
    text("dest_addr", d.dest_addr);
    text("dest_sheet", d.dest_sheet);
    write_conflicts(w_, d.conflicts);
    copy_location();
    return {fmt::format("unmerge {} before pasting", joined_range_texts(d.conflicts)), std::string(kMergeLayoutHint)};
  }

  std::vector<std::string> operator()(const MultiAreaToSingleAreaPaste& d) {
    return paste_areas(d, kMultiAreaToSingleHints);
  }
  std::vector<std::string> operator()(const MultiAreaCountMismatch& d) { return paste_areas(d, kCountMismatchHints); }
  std::vector<std::string> operator()(const MultiAreaPasteUnsupported& d) {
    const std::string_view hints[] = {kPasteEachArea};
    return paste_areas(d, hints);
  }

  std::vector<std::string> operator()(const MultiAreaShapeMismatch& d) {
    number("area_index", d.area_index);
    w_.key("source_area");
    write_area(w_, d.source_area);
    w_.key("destination_area");
    write_area(w_, d.destination_area);
    return {fmt::format("resize destination area {} to match the source area's shape", d.area_index),
            std::string(kPasteEachArea)};
  }

 private:
  void text(std::string_view name, std::string_view value) {
    w_.key(name);
    w_.string(value);
  }
  template <std::integral T>
  void number(std::string_view name, T value) {
    w_.key(name);
    w_.number(value);
  }
  void copy_location() {
    w_.key("copy_location");
    write_location(w_, copy_location_);
  }
  // Cell numbers past the 32-bit range cannot come from a grid position; they stop at its end.
  static uint32_t grid_number(uint64_t n) { return static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX)); }

  std::vector<std::string> sheet_not_found(const SheetNotFoundDetail& d) {
    text("expression", d.expression);
    text("requested", d.requested);
    w_.key("available");
    w_.strings(d.available);
    w_.key("suggested");
    w_.optional_string(d.suggested);
    if (d.suggested) return {fmt::format("did you mean '{}'?", *d.suggested)};
    if (!d.available.empty()) return {fmt::format("check the available names: {}", fmt::join(d.available, ", "))};
    return {};
  }

  std::vector<std::string> paste_areas(const PasteAreas& d, std::span<const std::string_view> hints) {
    write_areas(w_, "source_areas", d.source_areas);
    write_areas(w_, "destination_areas", d.destination_areas);
    return {hints.begin(), hints.end()};
  }

  JsonWriter& w_;
  const std::optional<SourceLocation>& copy_location_;
};

void write_root_causes(JsonWriter& w, const std::optional<RootCause>& cause,
                       const std::optional<SourceLocation>& copy_location) {
  w.begin_array();
  if (cause) {
    w.begin_object();
    w.key("code");
    w.string(failure_details_code(cause->details));
    w.key("certainty");
    w.string(kCertaintyDefinite);
    const std::vector<std::string> suggestions = std::visit(RootCauseWriter(w, copy_location), cause->details);
    w.key("suggestions");
    w.strings(suggestions);
    w.end_object();
  }
  w.end_array();
}

void write_spans(JsonWriter& w, std::string_view name, const std::vector<std::pair<uint32_t, uint32_t>>& spans,
                 std::string (*label)(uint32_t)) {
  w.key(name);
  w.begin_array();
  for (const auto& [first, last] : spans) w.string(label(first) + ":" + label(last));
  w.end_array();
}

void write_observation(JsonWriter& w, const HiddenCellsObservation& o) {
  w.begin_array();
  w.begin_object();
  w.key("code");
  w.string(kObservationCode);
  w.key("certainty");
  w.string(kCertaintyObserved);
  w.key("range");
  w.begin_object();
  w.key("sheet");
  w.string(o.sheet);
  w.key("address");
  w.string(o.address);
  w.key("rows");
  w.number(o.rows);
  w.key("columns");
  w.number(o.cols);
  w.end_object();
  w.key("visibility");
  w.begin_object();
  write_spans(w, "hidden_rows", o.hidden_row_spans, [](uint32_t row) { return std::to_string(row); });
  write_spans(w, "hidden_columns", o.hidden_col_spans, column_letters);
  w.key("total_cells");
  w.number(o.total_cells);
  w.key("visible_cells");
  w.number(o.visible_cells);
  w.end_object();
  w.key("message");
  w.string(kObservationMessage);
  w.end_object();
  w.end_array();
}

void write_argument_failure(JsonWriter& w, const ArgumentFailure& f) {
  w.begin_object();
  w.key("procedure");
  w.string(f.procedure);
  w.key("parameter");
  w.optional_string(f.parameter);
  w.key("position");
  w.number(f.position);
  w.key("message");
  w.string(f.message);
  w.end_object();
}

void write_err_evidence(JsonWriter& w, const ErrEvidence& e) {
  w.begin_object();
  w.key("number");
  w.number(e.number);
  w.key("description");
  w.string(e.description);
  w.key("source");
  w.string(e.source);
  w.key("help_file");
  w.string(e.help_file);
  w.key("help_context");
  w.number(e.help_context);
  w.end_object();
}

void write_trace(JsonWriter& w, const std::vector<TraceEvent>& events) {
  w.begin_array();
  for (const TraceEvent& e : events) {
    w.begin_object();
    w.key("sequence");
    w.number(e.sequence);
    w.key("execution_id");
    w.string(e.execution_id);
    w.key("source_hash");
    w.string(e.source_hash);
    w.key("kind");
    w.string(e.kind);
    w.key("procedure");
    w.optional_string(e.procedure);
    w.key("span");
    if (e.span) {
      w.begin_object();
      w.key("start");
      w.number(e.span->start);
      w.key("end");
      w.number(e.span->end);
      w.end_object();
    } else {
      w.null();
    }
    w.key("detail");
    w.string(e.detail);
    w.end_object();
  }
  w.end_array();
}

// Room for the whole document: the texts it carries, with some allowance for escapes and for the
// fixed keys around them.
size_t estimated_size(const Diagnosis& d) {
  size_t n = 1024 + (d.message ? d.message->size() : 0);
  for (const std::string& m : d.messages) n += m.size() + 8;
  for (const std::string& m : d.debug_output) n += m.size() + 8;
  for (const TraceEvent& e : d.trace) {
    n += 160 + e.execution_id.size() + e.source_hash.size() + e.kind.size() + e.detail.size() +
         (e.procedure ? e.procedure->size() : 0);
  }
  if (d.argument_failure) n += d.argument_failure->message.size() + d.argument_failure->procedure.size();
  if (d.err_evidence) n += d.err_evidence->description.size() + d.err_evidence->source.size();
  return n + n / 8;
}

}  // namespace

std::string diagnosis_to_json(const Diagnosis& d, const std::optional<SourceLocation>& failure_location,
                              const std::optional<SourceLocation>& copy_location) {
  JsonWriter w(estimated_size(d));
  w.begin_object();
  w.key("schema_version");
  w.number(1);
  w.key("ok");
  w.boolean(d.ok);
  if (!d.ok) {
    w.key("message");
    w.string(d.message ? std::string_view(*d.message) : std::string_view());
    w.key("location");
    write_location(w, failure_location);
    w.key("root_causes");
    write_root_causes(w, d.root_cause, copy_location);
  }
  w.key("messages");
  w.strings(d.messages);
  if (d.observation) {
    w.key("observations");
    write_observation(w, *d.observation);
  }
  if (!d.debug_output.empty()) {
    w.key("debug_output");
    w.strings(d.debug_output);
  }
  if (d.argument_failure) {
    w.key("argument_failure");
    write_argument_failure(w, *d.argument_failure);
  }
  if (d.err_evidence) {
    w.key("error_evidence");
    write_err_evidence(w, *d.err_evidence);
  }
  if (!d.trace.empty()) {
    w.key("trace");
    write_trace(w, d.trace);
  }
  w.end_object();
  return w.take();
}

}  // namespace vorpane
