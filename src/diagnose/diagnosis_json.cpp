/*
 * Turns a finished Diagnosis into one compact JSON text. diagnosis_to_json goes through the report
 * in a fixed member order and hands the larger parts to the write functions, which all append to
 * one shared JsonWriter; that writer places the commas, so calls have to come in document order
 * with a key before each object member. A root cause is visited by RootCauseWriter, which writes
 * the detail members at once and returns the suggestions for its caller to write after them.
 * Failure and copy positions arrive already resolved, while the lines of screen-only statements
 * are looked up here in the source text.
 */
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
  // Leaves after_key_ set so that the value which follows takes no comma. Exactly one value has to
  // follow: with a second key in its place, the separator between them would be swallowed and the
  // text would be broken.
  void key(std::string_view name) {
    separate();
    out_ += '"';
    out_ += name;  // keys are fixed ASCII texts without characters to escape
    out_ += "\":";
    after_key_ = true;
  }
  // json_quote supplies the surrounding quotes along with the escapes, so none are added here.
  void string(std::string_view text) {
    separate();
    out_ += json_quote(text);
  }
  // Formats straight into the output without a temporary string. A plain char also counts as
  // integral but would be printed as a character, so small numbers need a real integer type.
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
  // A key with its value.
  void member_text(std::string_view name, std::string_view text) {
    key(name);
    string(text);
  }
  void member_text_or_null(std::string_view name, const std::optional<std::string>& text) {
    key(name);
    optional_string(text);
  }
  template <std::integral T>
  void member_number(std::string_view name, T n) {
    key(name);
    number(n);
  }

  // Both overloads are needed: a span of strings does not convert to a span of string views, as
  // the elements differ in type. An empty span gives [].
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

  // Moves the text out, so it is called once, after the last container is closed; nothing here
  // checks that brackets are balanced.
  std::string take() { return std::move(out_); }

 private:
  // Runs before each key, value and opening bracket. For {"a":1,"b":[2,3]}: "a" is first in its
  // object and gets no comma, 1 follows a key and gets none, "b" gets one, the array follows a
  // key, 2 is first in the array, and 3 gets one. Outside any container first_ is empty and
  // nothing is written.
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
    // The comma belongs to the enclosing container, so it is settled before the new level is
    // pushed. This also marks the enclosing level as no longer empty, which is why close() has
    // nothing to update there.
    separate();
    out_ += bracket;
    first_.push_back(true);
  }
  void close(char bracket) {
    out_ += bracket;
    // Needs a matching open(): popping an empty vector is undefined behaviour.
    first_.pop_back();
  }

  std::string out_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  // Set between a key and its value.
  bool after_key_ = false;
};

// Range texts write one cell as "B3", anything larger as "A1:C5".
std::string joined_range_texts(std::span<const CellRect> rects) {
  std::string out;
  for (const CellRect& r : rects) {
    if (!out.empty()) out += ", ";
    out += cell_rect_text(r);
  }
  return out;
}

// A missing location is written as null, so the key its caller has already put down still gets a
// value.
void write_location(JsonWriter& w, const std::optional<SourceLocation>& location) {
  if (!location) return w.null();
  w.begin_object();
  w.member_text("file", location->file);
  w.member_number("line", location->line);
  w.member_number("column", location->column);
  w.end_object();
}

void write_area(JsonWriter& w, const CellRect& rect) {
  w.begin_object();
  w.member_text("address", cell_rect_text(rect));
  // Both ends belong to the rectangle, hence the + 1: B3:C5 has 5 - 3 + 1 = 3 rows and 3 - 2 + 1 =
  // 2 columns. Widening to 64 bits first keeps the arithmetic from wrapping in the unsigned cell
  // type.
  w.member_number("rows", int64_t{rect.last_row} - rect.first_row + 1);
  w.member_number("columns", int64_t{rect.last_col} - rect.first_col + 1);
  w.end_object();
}

void write_areas(JsonWriter& w, std::string_view name, std::span<const CellRect> areas) {
  w.key(name);
  w.begin_array();
  for (const CellRect& a : areas) write_area(w, a);
  w.end_array();
}

// Unlike the area lists, conflicts are plain range texts without row and column counts.
void write_conflicts(JsonWriter& w, std::span<const CellRect> conflicts) {
  w.key("conflicts");
  w.begin_array();
  for (const CellRect& c : conflicts) w.string(cell_rect_text(c));
  w.end_array();
}

// The detail members of one root cause and its suggestions, by the kind of failure recorded.
class RootCauseWriter {
 public:
  // Holds references only, so it must not outlive the writer or the location; write_root_causes
  // uses it as a temporary inside one std::visit call. Each overload expects the root cause's
  // object to be open and adds members to it directly. std::visit needs a callable overload for
  // each alternative of the details, so a new failure kind without one does not compile.
  RootCauseWriter(JsonWriter& w, const std::optional<SourceLocation>& copy_location)
      : w_(w), copy_location_(copy_location) {}

  std::vector<std::string> operator()(const WorksheetNotFound& d) { return sheet_not_found(d); }
  std::vector<std::string> operator()(const WorkbookNotFound& d) { return sheet_not_found(d); }

  std::vector<std::string> operator()(const ArrayIndexOutOfBounds& d) {
    w_.member_text("name", d.name);
    w_.member_number("index", d.index);
    w_.member_number("lower", d.lower);
    w_.member_number("upper", d.upper);
    return {fmt::format("check that '{}' is large enough for index {} (valid range is {} To {})", d.name, d.index,
                        d.lower, d.upper)};
  }

  std::vector<std::string> operator()(const PasteShapeMismatch& d) {
    w_.member_text("source_addr", d.source_addr);
    w_.member_number("source_rows", d.source_rows);
    w_.member_number("source_cols", d.source_cols);
    w_.member_text("dest_addr", d.dest_addr);
    w_.member_number("dest_rows", d.dest_rows);
    w_.member_number("dest_cols", d.dest_cols);
    w_.key("transpose");
    w_.boolean(d.transpose);
    copy_location();
    // The destination the source would fill from the given top-left cell, transposed or not.
    const uint64_t rows = d.transpose ? d.source_cols : d.source_rows;
    const uint64_t cols = d.transpose ? d.source_rows : d.source_cols;
    const std::string start = cell_a1_text(d.dest_top_row, d.dest_left_col);
    // The end is inclusive, hence the - 1 on both axes. A source of 2 rows by 3 columns pasted at
    // B2 gives B2:D3; transposed it fills 3 rows by 2 columns and gives B2:C4. The sums are done
    // in 64 bits, and the column is clamped because column_letters takes 32.
    const std::string end =
        column_letters(grid_number(uint64_t{d.dest_left_col} + cols - 1)) + std::to_string(d.dest_top_row + rows - 1);
    return {fmt::format("resize the destination to {}:{}", start, end),
            fmt::format("or specify only the top-left cell {}", start)};
  }

  std::vector<std::string> operator()(const PasteWithoutCopy& d) {
    w_.member_text("dest_addr", d.dest_addr);
    return {std::string(kPasteWithoutCopyHint)};
  }

  std::vector<std::string> operator()(const SheetProtected& d) {
    w_.member_text("sheet", d.sheet);
    return {fmt::format("unprotect the sheet first: Worksheets(\"{}\").Unprotect", d.sheet)};
  }

  std::vector<std::string> operator()(const PasteIntoNonAnchorMergedCell& d) {
    w_.member_text("dest_addr", d.dest_addr);
    w_.member_text("dest_sheet", d.dest_sheet);
    const std::string merged = cell_rect_text(d.merged_range);
    w_.member_text("merged_range", merged);
    copy_location();
    return {fmt::format("unmerge {} before pasting", merged),
            fmt::format("or paste into its top-left cell {} instead",
                        cell_a1_text(d.merged_range.first_row, d.merged_range.first_col))};
  }

  std::vector<std::string> operator()(const PastePartialMergedRange& d) {
    w_.member_text("dest_addr", d.dest_addr);
    w_.member_text("dest_sheet", d.dest_sheet);
    write_conflicts(w_, d.conflicts);
    copy_location();
    return {fmt::format("unmerge {} before pasting, or resize the destination to fully contain it",
                        joined_range_texts(d.conflicts))};
  }

  std::vector<std::string> operator()(const PasteMergeLayoutMismatch& d) {
    w_.member_text("source_addr", d.source_addr);
    w_.member_text("source_sheet", d.source_sheet);
    w_.member_text("dest_addr", d.dest_addr);
    w_.member_text("dest_sheet", d.dest_sheet);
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

  // Reports only the one pair of areas that differ, where the other multi-area failures list all
  // areas of both sides.
  std::vector<std::string> operator()(const MultiAreaShapeMismatch& d) {
    w_.member_number("area_index", d.area_index);
    w_.key("source_area");
    write_area(w_, d.source_area);
    w_.key("destination_area");
    write_area(w_, d.destination_area);
    return {fmt::format("resize destination area {} to match the source area's shape", d.area_index),
            std::string(kPasteEachArea)};
  }

 private:
  // The failure kinds that call this always have the member, null when no Copy position was passed
  // in; in the other kinds the key is absent.
  void copy_location() {
    w_.key("copy_location");
    write_location(w_, copy_location_);
  }
  // Cell numbers past the 32-bit range cannot come from a grid position; they stop at its end.
  static uint32_t grid_number(uint64_t n) { return static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX)); }

  // The available names are written as data in any case, but the hint takes the first that
  // applies: the close match, else the list of names. With neither, the suggestions come out as an
  // empty array.
  std::vector<std::string> sheet_not_found(const SheetNotFoundDetail& d) {
    w_.member_text("expression", d.expression);
    w_.member_text("requested", d.requested);
    w_.key("available");
    w_.strings(d.available);
    w_.member_text_or_null("suggested", d.suggested);
    if (d.suggested) return {fmt::format("did you mean '{}'?", *d.suggested)};
    if (!d.available.empty()) return {fmt::format("check the available names: {}", fmt::join(d.available, ", "))};
    return {};
  }

  std::vector<std::string> paste_areas(const PasteAreas& d, std::span<const std::string_view> hints) {
    write_areas(w_, "source_areas", d.source_areas);
    write_areas(w_, "destination_areas", d.destination_areas);
    // The range constructor copies each fixed view into an owned string, so these hints have the
    // same type as the formatted ones.
    return {hints.begin(), hints.end()};
  }

  JsonWriter& w_;
  const std::optional<SourceLocation>& copy_location_;
};

// Writes an array in any case: empty when no cause was recorded, otherwise with a single object.
void write_root_causes(JsonWriter& w, const std::optional<RootCause>& cause,
                       const std::optional<SourceLocation>& copy_location) {
  w.begin_array();
  if (cause) {
    w.begin_object();
    w.member_text("code", failure_details_code(cause->details));
    w.member_text("certainty", kCertaintyDefinite);
    // The visit writes the detail members as a side effect, so it has to run before the
    // "suggestions" key is put down; called after it, the first detail key would land where the
    // value belongs.
    const std::vector<std::string> suggestions = std::visit(RootCauseWriter(w, copy_location), cause->details);
    w.key("suggestions");
    w.strings(suggestions);
    w.end_object();
  }
  w.end_array();
}

// Both ends are always written, even when they are equal: row 5 alone is "5:5", and columns 2 to 4
// are "B:D". The label is a plain function pointer, so a lambda passed here cannot capture
// anything.
void write_spans(JsonWriter& w, std::string_view name, const std::vector<std::pair<uint32_t, uint32_t>>& spans,
                 std::string (*label)(uint32_t)) {
  w.key(name);
  w.begin_array();
  for (const auto& [first, last] : spans) w.string(label(first) + ":" + label(last));
  w.end_array();
}

// Wraps the one observation in an array of its own; the caller leaves the whole member out when
// there is none.
void write_observation(JsonWriter& w, const HiddenCellsObservation& o) {
  w.begin_array();
  w.begin_object();
  w.member_text("code", kObservationCode);
  w.member_text("certainty", kCertaintyObserved);
  w.key("range");
  w.begin_object();
  w.member_text("sheet", o.sheet);
  w.member_text("address", o.address);
  w.member_number("rows", o.rows);
  w.member_number("columns", o.cols);
  w.end_object();
  w.key("visibility");
  w.begin_object();
  write_spans(w, "hidden_rows", o.hidden_row_spans, [](uint32_t row) { return std::to_string(row); });
  write_spans(w, "hidden_columns", o.hidden_col_spans, column_letters);
  w.member_number("total_cells", o.total_cells);
  w.member_number("visible_cells", o.visible_cells);
  w.end_object();
  w.member_text("message", kObservationMessage);
  w.end_object();
  w.end_array();
}

void write_argument_failure(JsonWriter& w, const ArgumentFailure& f) {
  w.begin_object();
  w.member_text("procedure", f.procedure);
  w.member_text_or_null("parameter", f.parameter);
  w.member_number("position", f.position);
  w.member_text("message", f.message);
  w.end_object();
}

void write_err_evidence(JsonWriter& w, const ErrEvidence& e) {
  w.begin_object();
  w.member_number("number", e.number);
  w.member_text("description", e.description);
  w.member_text("source", e.source);
  w.member_text("help_file", e.help_file);
  w.member_number("help_context", e.help_context);
  w.end_object();
}

void write_trace(JsonWriter& w, const std::vector<TraceEvent>& events) {
  w.begin_array();
  for (const TraceEvent& e : events) {
    w.begin_object();
    w.member_number("sequence", e.sequence);
    w.member_text("execution_id", e.execution_id);
    w.member_text("source_hash", e.source_hash);
    w.member_text("kind", e.kind);
    w.member_text_or_null("procedure", e.procedure);
    // Start and end stay the recorded source offsets, unlike the locations above, which carry
    // file, line and column. An event without a span gets null.
    w.key("span");
    if (e.span) {
      w.begin_object();
      w.member_number("start", e.span->start);
      w.member_number("end", e.span->end);
      w.end_object();
    } else {
      w.null();
    }
    w.member_text("detail", e.detail);
    w.end_object();
  }
  w.end_array();
}

// Room for the whole document: the texts it carries, with some allowance for escapes and for the
// fixed keys around them.
size_t estimated_size(const Diagnosis& d) {
  // Only a reservation: too low a guess costs a reallocation, never a wrong text. The 8 per string
  // allows for quotes and comma, the 160 per event for its keys and numbers. A single message of
  // 92 bytes gives 1024 + 100 = 1124, and with the added eighth 1264. Root cause, observation and
  // screen-only warnings are not counted one by one and draw on the fixed part.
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

namespace {

// One warning per statement passed over as changing only the screen.
std::vector<std::string> screen_only_warnings(const Diagnosis& d, std::string_view source) {
  std::vector<std::string> warnings;
  // Spans are offsets into the source, so without it no line can be named and the warnings are
  // left out altogether.
  if (source.empty()) return warnings;
  for (const SourceSpan& span : d.screen_only_spans) {
    const uint32_t line = error_line_column(source, "", span.start, span.end).line;
    // The text of that line (lines end at a line feed), without its indentation.
    size_t begin = 0;
    for (uint32_t l = 1; l < line && begin != std::string_view::npos; ++l) {
      begin = source.find('\n', begin);
      if (begin != std::string_view::npos) ++begin;
    }
    std::string_view text = begin == std::string_view::npos ? std::string_view() : source.substr(begin);
    // On a last line without a line feed, find gives npos and substr keeps the rest. A carriage
    // return before the line feed goes with the trailing blanks below.
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    warnings.push_back(fmt::format("line {}: {}: changes only the screen, passed over", line, text));
  }
  return warnings;
}

}  // namespace

// schema_version, ok and messages are in each document, messages even when empty. message,
// location and root_causes appear only for a failed run; the remaining members are left out when
// they have nothing to show, so a reader has to treat them as optional.
std::string diagnosis_to_json(const Diagnosis& d, const std::optional<SourceLocation>& failure_location,
                              const std::optional<SourceLocation>& copy_location, std::string_view source) {
  JsonWriter w(estimated_size(d));
  w.begin_object();
  w.member_number("schema_version", 1);
  w.key("ok");
  w.boolean(d.ok);
  if (!d.ok) {
    // A failure without a message is written as "" rather than null. Both arms are views, so the
    // message is not copied.
    w.member_text("message", d.message ? std::string_view(*d.message) : std::string_view());
    w.key("location");
    write_location(w, failure_location);
    w.key("root_causes");
    write_root_causes(w, d.root_cause, copy_location);
  }
  w.key("messages");
  w.strings(d.messages);
  // Tested on the finished list and not on the spans, because spans without a source text yield no
  // warnings.
  if (const std::vector<std::string> warnings = screen_only_warnings(d, source); !warnings.empty()) {
    w.key("warnings");
    w.strings(warnings);
  }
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
