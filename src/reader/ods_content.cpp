#include "reader/ods_content.h"

#include "reader/ods_formula.h"
#include "reader/package_archive.h"
#include "reader/utf8_valid.h"
#include "reader/part_numbers.h"
#include "reader/shared_strings.h"
#include "reader/workbook_part.h"
#include "reader/worksheet_part.h"
#include "reader/xml/xml_tokenizer.h"
#include "reader/xml/xml_validator.h"
#include "types/unicode.h"
#include "types/error_code.h"
#include "types/flat_map.h"
#include "types/serial_date.h"
#include "types/unicode_case.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace vorpane {
namespace {

constexpr uint64_t kLastRow = kSheetLastRow;
constexpr uint64_t kLastColumn = kSheetLastColumn;
// A cell holds at most 32,767 characters: a longer run of spaces could only be cut again.
constexpr uint64_t kMaxSpaceRun = 32'767;
// Events between two looks at the clock; the cancellation flag is looked at on every one.
constexpr uint32_t kOdsDeadlineStride = 32;
// A repeat attribute makes many cells of a few bytes. Each cell it makes beyond the one written
// counts toward the read's work units as the shortest written cell would ("<table:table-cell/>"),
// so that a read costs what the same cells written out would cost.
constexpr uint64_t kOdsCopyWork = 16;
constexpr char kOdsContentEntry[] = "content.xml";
// Markup cut off at the end of a piece is held for the next one up to this size, past which it is
// malformed: the longest token a valid part holds is a text node or attribute value within the
// validator's limits, written with references.
constexpr size_t kOdsMaxHeldBytes = 4 * kXmlMaxTextBytes;
// The most the writer makes of one cell that holds no text and no formula (a number written out
// twice, as its value and its paragraph, in the longest form a double takes), with the markup of a
// row of its own.
constexpr uint64_t kOdsCellMaxBytes = 192;
// Beside the cells and their texts: styles, settings, defined names and formulas.
constexpr uint64_t kOdsContentRoom = 64ull << 20;

std::string msg_ods_cell_text_too_long(uint64_t limit) {
  return fmt::format("ods cell text is longer than {} bytes", limit);
}

// The texts of all cells together are bounded as an .xlsx file's shared strings are.
std::string msg_ods_texts_too_large(uint64_t bytes) {
  return fmt::format("ods cell texts are too large ({} bytes; maximum is {} bytes)", bytes, kMaxSharedStringBytes);
}

std::string msg_ods_too_many_cells(uint64_t count, uint64_t maximum) {
  return fmt::format("workbook has too many cells: {} (maximum is {})", count, maximum);
}

// The first attribute with that local name, whatever its prefix.
const XmlAttribute* local_attribute(std::span<const XmlAttribute> attributes, std::string_view local) {
  for (const XmlAttribute& a : attributes) {
    if (xml_local_name(a.name) == local) return &a;
  }
  return nullptr;
}

std::string local_text(std::span<const XmlAttribute> attributes, std::string_view local) {
  const XmlAttribute* a = local_attribute(attributes, local);
  return a == nullptr ? std::string() : a->value().str();
}

// Repeat and span counts: unsigned 32-bit decimal; absent, malformed, too large or 0 count as 1.
uint64_t count_attribute(std::span<const XmlAttribute> attributes, std::string_view local) {
  const XmlAttribute* a = local_attribute(attributes, local);
  if (a == nullptr) return 1;
  const std::optional<uint32_t> n = parse_part_unsigned<uint32_t>(a->value().view());
  return n && *n > 0 ? *n : 1;
}

// `digits` decimal digits at text[at], as a number; none when they are not all there.
std::optional<uint32_t> fixed_digits(std::string_view text, size_t at, size_t digits) {
  if (at + digits > text.size()) return std::nullopt;
  uint32_t n = 0;
  for (size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  return n;
}

// "hh:mm:ss" with an optional decimal fraction of the second, as a fraction of a day; none for any
// other text or a time past 23:59:59.
std::optional<double> clock_time_fraction(std::string_view text) {
  const std::optional<uint32_t> h = fixed_digits(text, 0, 2);
  const std::optional<uint32_t> m = fixed_digits(text, 3, 2);
  const std::optional<uint32_t> sec = fixed_digits(text, 6, 2);
  if (!h || !m || !sec || text[2] != ':' || text[5] != ':' || *h > 23 || *m > 59 || *sec > 59) return std::nullopt;
  double seconds = *sec;
  if (text.size() > 8) {
    const std::optional<double> fraction = parse_part_float(std::string("0") + std::string(text.substr(8)));
    if (text[8] != '.' || !fraction) return std::nullopt;
    seconds += *fraction;
  }
  return ((*h * 60.0 + *m) * 60.0 + seconds) / 86400.0;
}

// A date cell's office:date-value ("2024-03-15", or with a time "2024-03-15T13:30:00.5", a time zone
// left out) as its 1900-system serial. None for other texts and for dates before 1900-01-01, which
// the serials cannot hold.
std::optional<double> ods_date_serial(std::string_view text) {
  if (text.size() < 10 || text[0] == '-') return std::nullopt;
  const std::optional<uint32_t> y = fixed_digits(text, 0, 4);
  const std::optional<uint32_t> mo = fixed_digits(text, 5, 2);
  const std::optional<uint32_t> d = fixed_digits(text, 8, 2);
  if (!y || !mo || !d || text[4] != '-' || text[7] != '-' || *mo < 1 || *mo > 12 || *d < 1) return std::nullopt;
  const int64_t serial = calendar_to_serial(*y, *mo, *d);
  // A day past its month's end runs into the next month; such a date is not one.
  if (serial_to_calendar(serial) != CalendarDate{static_cast<int32_t>(*y), *mo, *d} || serial < 1) return std::nullopt;
  std::string_view rest = text.substr(10);
  if (rest.empty()) return static_cast<double>(serial);
  if (rest.front() != 'T') return std::nullopt;
  rest.remove_prefix(1);
  // A zone ("Z", "+01:00") follows the time; the value is the local time as written.
  const size_t zone = rest.find_first_of("Z+-");
  const std::optional<double> time = clock_time_fraction(rest.substr(0, zone));
  if (!time) return std::nullopt;
  return static_cast<double>(serial) + *time;
}

// A time cell's office:time-value, an ISO duration such as "PT13H30M", "PT13H30M15.5S", "P1DT2H"
// or "-PT1H", as days (13:30 is 0.5625). None for other texts.
std::optional<double> ods_duration_days(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() != 'P') return std::nullopt;
  text.remove_prefix(1);
  double seconds = 0;
  bool in_time = false;
  bool any = false;
  while (!text.empty()) {
    if (text.front() == 'T' && !in_time) {
      in_time = true;
      text.remove_prefix(1);
      continue;
    }
    size_t n = 0;
    while (n < text.size() && ((text[n] >= '0' && text[n] <= '9') || text[n] == '.')) ++n;
    if (n == 0 || n == text.size()) return std::nullopt;
    const std::optional<double> amount = parse_part_float(text.substr(0, n));
    if (!amount) return std::nullopt;
    const char unit = text[n];
    double scale = 0;
    if (!in_time && unit == 'D') scale = 86400;
    else if (!in_time && unit == 'W') scale = 7 * 86400;
    else if (in_time && unit == 'H') scale = 3600;
    else if (in_time && unit == 'M') scale = 60;
    else if (in_time && unit == 'S') scale = 1;
    else return std::nullopt;
    seconds += *amount * scale;
    any = true;
    text.remove_prefix(n + 1);
  }
  if (!any) return std::nullopt;
  const double days = seconds / 86400.0;
  return negative ? -days : days;
}

// The number format a date or time cell is shown with once its value is a serial: the file's own
// display styles are not read, so a date shows as an ISO date and a time as a duration.
std::optional<std::string_view> ods_serial_format(std::string_view type, std::string_view date) {
  if (type == "time") return "[h]:mm:ss";
  if (type != "date") return std::nullopt;
  return date.find('T') == std::string_view::npos ? "yyyy-mm-dd" : "yyyy-mm-dd hh:mm:ss";
}

struct OdsCellAttributes {
  bool formula_error;  // a formula whose result is an error value, its text shown
  std::string_view type;
  std::string_view value;
  std::string_view boolean;
  std::string_view date;
  std::string_view time;
};

// The value a finished cell stores, or none. A date or time whose text cannot be read keeps the
// text the cell shows, so that nothing the file holds is lost.
std::optional<Value> ods_cell_value(const OdsCellAttributes& cell, std::string&& text) {
  const std::string_view type = cell.type;
  if (cell.formula_error) return Value::error(parse_error_literal(text).value_or(ErrorCode::Value));
  if (type == "float" || type == "currency" || type == "percentage") {
    const std::optional<double> number = parse_part_float(cell.value);
    if (!number) return std::nullopt;
    return part_number_value(*number);
  }
  if (type == "string") {
    if (text.empty()) return std::nullopt;
    return Value::str(text);
  }
  if (type == "boolean") return Value::boolean(cell.boolean == "true");
  if (type == "date" || type == "time") {
    const std::optional<double> serial = type == "date" ? ods_date_serial(cell.date) : ods_duration_days(cell.time);
    if (serial) return part_number_value(*serial);
    if (text.empty()) return std::nullopt;
    return Value::str(text);
  }
  return std::nullopt;
}

uint64_t saturating_sum(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

class OdsReader {
 public:
  OdsReader(ReadBudget* budget, std::vector<DefinedNameEntry>* defined_names)
      : defined_names_(defined_names),
        budget_(budget != nullptr && budget->has_checks() ? budget : nullptr),
        work_(budget),
        max_cells_(budget != nullptr ? budget->max_cells_per_sheet : kMaxSheetCells),
        workbook_max_cells_(ods_workbook_max_cells(max_cells_)),
        sheet_elements_(worksheet_max_elements(budget)),
        sheet_attributes_(worksheet_max_attributes(budget)) {}

  // Before the first piece: with `validate_as`, the text is checked as the part of that name.
  void begin(std::optional<std::string_view> validate_as) {
    if (validate_as) validator_.emplace(xml_validator_unscanned(*validate_as));
  }

  // The whole text at once: its prescan, as a part read whole gets, then the walk.
  Result<std::vector<LoadedSheet>> run(std::string_view text, std::optional<std::string_view> validate_as) {
    if (validate_as) {
      Result<XmlValidator> scanned = xml_prescan_forbidden(*validate_as, text);
      if (!scanned) return fail(std::move(scanned.error()));
      validator_.emplace(std::move(*scanned));
    }
    if (Result<size_t> walked = walk(text, true); !walked) return fail(std::move(walked.error()));
    return finish();
  }

  // Walks the events of `text`, the bytes held from the last piece followed by the new ones, and
  // gives how many bytes it took. Unless `last`, an event that reaches the end of the text (its text
  // may go on in the next piece, or an element written "<a></a>" is still cut in two) and markup cut
  // off are left for the next piece, up to kOdsMaxHeldBytes held, past which the markup is malformed.
  Result<size_t> walk(std::string_view text, bool last) {
    if (ended_) return text.size();
    // The document's first bytes may be a byte-order mark, which the reader steps over.
    XmlPullReader reader(taken_ == 0 ? text : std::string_view());
    if (taken_ != 0) reader.remaining = text;
    while (true) {
      const std::string_view before = reader.remaining;
      std::optional<XmlEvent> event = xml_next_event(reader);
      if (!last && (!event || reader.remaining.empty()) && before.size() <= kOdsMaxHeldBytes) {
        reader.remaining = before;
        reader.failed = false;
        break;
      }
      if (!event) {
        ended_ = true;
        failed_ = reader.failed;
        break;
      }
      if (Result<void> polled = poll(); !polled) return fail(std::move(polled.error()));
      // One part holds every sheet: each table may hold as many elements and attributes as a
      // worksheet part, so that a sheet within the cell budget reads back as it was written.
      if (validator_ && event->kind == XmlEventKind::Start && xml_local_name(event->name) == "table") {
        validator_->max_elements = saturating_sum(validator_->max_elements, sheet_elements_);
        validator_->max_attributes = saturating_sum(validator_->max_attributes, sheet_attributes_);
      }
      // Character data inside the root within the size limit passes every check.
      if (validator_ && !(event->kind == XmlEventKind::Text && validator_->depth != 0 &&
                          event->raw_text.size() <= kXmlMaxTextBytes)) {
        if (Result<void> checked = xml_check_event(*validator_, *event); !checked) return fail(std::move(checked.error()));
      }
      if (tables_ > kMaxSheets) {
        // Past the limit only the tables are counted, so that the refusal gives the whole count.
        if (event->kind != XmlEventKind::End && xml_local_name(event->name) == "table") ++tables_;
        continue;
      }
      if (Result<void> handled = on_event(*event); !handled) return fail(std::move(handled.error()));
    }
    const size_t taken = text.size() - reader.remaining.size();
    taken_ += taken;
    return taken;
  }

  // Between two pieces, before the text walked so far is let go: the names of the open elements the
  // validator matches end tags against move into strings of their own.
  void own_open_names() {
    if (!validator_) return;
    std::vector<std::string> names(validator_->open_elements.begin(), validator_->open_elements.end());
    open_names_ = std::move(names);
    for (size_t i = 0; i < open_names_.size(); ++i) validator_->open_elements[i] = open_names_[i];
  }

  // After the last piece.
  Result<std::vector<LoadedSheet>> finish() {
    if (validator_) {
      if (Result<void> ended = xml_check_document_end(std::move(*validator_), failed_); !ended) {
        return fail(std::move(ended.error()));
      }
    }
    if (Result<void> counted = check_sheet_count(tables_); !counted) return fail(std::move(counted.error()));
    // A cell still open is dropped; the cells of the row already finished are stored.
    pending_.reset();
    if (Result<void> flushed = flush_row(); !flushed) return fail(std::move(flushed.error()));
    if (Result<void> expanded = expand_repeated_rows(); !expanded) return fail(std::move(expanded.error()));
    for (LoadedSheet& sheet : sheets_) {
      sheet.cells.finish();
      sheet.formulas.finish();
    }
    return std::move(sheets_);
  }

 private:
  struct PendingCell {
    std::string type;
    std::string value;
    std::string boolean;
    std::string date;
    std::string time;
    std::string formula;  // in the engine's form, without '='; empty for none
    bool error = false;   // marked as an error by a value-type of another namespace
    uint64_t col = 0;
    uint64_t repeat = 1;
  };

  // A row repeated over several rows, kept once until the whole text is read (so that all the cells
  // the repeats make are counted before any copy is made), then copied to each row it covers.
  struct RepeatedRow {
    size_t sheet = 0;
    uint32_t first = 0;
    uint32_t last = 0;
    std::vector<std::pair<uint32_t, Value>> cells;
    std::vector<std::pair<uint32_t, std::string>> formulas;
    std::vector<std::pair<uint32_t, std::string_view>> formats;
  };

  Result<void> poll() {
    if (budget_ == nullptr) return {};
    if (budget_->cancellation && budget_->cancellation->is_cancelled()) return fail(kMsgReadCanceled);
    if (budget_->deadline && ++polls_ % kOdsDeadlineStride == 0 && ReadBudget::Clock::now() >= *budget_->deadline) {
      return fail(kMsgReadTimedOut);
    }
    return {};
  }

  Result<void> on_event(const XmlEvent& event) {
    if (event.kind == XmlEventKind::Text) {
      if (collecting_text()) text_ += event.text().view();
      return {};
    }
    const std::string_view local = xml_local_name(event.name);
    const bool opens = event.kind == XmlEventKind::Start || event.kind == XmlEventKind::Empty;
    if (local == "table") {
      if (opens) {
        // A table beyond the limit is not built: the walk goes on counting (see run).
        if (++tables_ > kMaxSheets) return {};
        if (Result<void> opened = open_table(event.attributes); !opened) return opened;
        if (event.kind == XmlEventKind::Empty) return close_table();  // a sheet with no rows
        return {};
      }
      return close_table();
    }
    if ((local == "named-range" || local == "named-expression") && opens) {
      return add_named(event.attributes, local == "named-range");
    }
    if (!in_table_) return {};
    if (local == "table-row" && opens) return open_row(event.attributes);
    if (local == "table-cell" || local == "covered-table-cell") {
      if (opens) return open_cell(event, local == "table-cell");
      if (event.kind == XmlEventKind::End && pending_) {
        if (Result<void> committed = commit_cell(); !committed) return committed;
      }
      in_paragraph_ = false;
      return {};
    }
    // An annotation (a comment on the cell) holds paragraphs of its own that are not the cell's text.
    if (local == "annotation" && pending_) {
      if (event.kind == XmlEventKind::Start) ++annotation_depth_;
      if (event.kind == XmlEventKind::End && annotation_depth_ > 0) --annotation_depth_;
      return {};
    }
    if (local == "p" || local == "h") {
      // The paragraphs of a cell are its lines.
      if (opens && in_table_ && pending_ && annotation_depth_ == 0) {
        if (paragraphs_ > 0) text_ += '\n';
        ++paragraphs_;
      }
      if (event.kind == XmlEventKind::Start) in_paragraph_ = true;
      if (event.kind == XmlEventKind::End) in_paragraph_ = false;
      return {};
    }
    // Runs of spaces, tabs and line breaks inside a paragraph are written as elements.
    if (collecting_text() && opens) {
      if (local == "s") {
        // A few bytes of markup make up to 32,767 spaces: the run costs what it would cost written
        // out, and a cell's text grows no further than one text node of the file may.
        const uint64_t run = std::min<uint64_t>(count_attribute(event.attributes, "c"), kMaxSpaceRun);
        if (text_.size() + run > kXmlMaxTextBytes) return fail(msg_ods_cell_text_too_long(kXmlMaxTextBytes));
        if (text_bytes_ + text_.size() + run > kMaxSharedStringBytes) {
          return fail(msg_ods_texts_too_large(text_bytes_ + text_.size() + run));
        }
        if (Result<void> charged = charge_work(run); !charged) return charged;
        text_.append(run, ' ');
      }
      if (local == "tab") text_ += '\t';
      if (local == "line-break") text_ += '\n';
    }
    return {};
  }

  bool collecting_text() const { return in_table_ && in_paragraph_ && pending_ && annotation_depth_ == 0; }

  Result<void> open_table(std::span<const XmlAttribute> attributes) {
    if (Result<void> flushed = flush_row(); !flushed) return flushed;
    pending_.reset();
    const XmlAttribute* name = local_attribute(attributes, "name");
    std::string sheet_name = name == nullptr ? std::string("Sheet1") : name->value().str();
    // Sheets are told apart by their lower-cased names: two tables named alike would become one
    // sheet, the later one's cells over the earlier one's.
    const auto [seen, fresh] = names_.try_emplace(unicode_to_lower(sheet_name), sheets_.size());
    if (!fresh) return fail(msg_ods_table_names_clash(sheets_[seen->second].name, sheet_name));
    sheets_.emplace_back().name = std::move(sheet_name);
    if (defined_names_ != nullptr) {
      if (const XmlAttribute* ranges = local_attribute(attributes, "print-ranges")) {
        if (Result<void> added = add_print_ranges(ranges->value().view()); !added) return added;
      }
    }
    stored_ = 0;
    in_table_ = true;
    row_ = 0;
    row_repeat_ = 1;
    next_col_ = 1;
    return {};
  }

  // A named range or expression: of the table it stands in, or of the document outside every table.
  Result<void> add_named(std::span<const XmlAttribute> attributes, bool range) {
    if (defined_names_ == nullptr) return {};
    const XmlAttribute* name = local_attribute(attributes, "name");
    const XmlAttribute* body = local_attribute(attributes, range ? "cell-range-address" : "expression");
    if (name == nullptr || body == nullptr) return {};
    std::optional<std::string> formula =
        range ? ods_formula_to_a1("[" + body->value().str() + "]") : ods_formula_to_a1(body->value().view());
    if (!formula) return {};
    std::optional<uint64_t> scope;
    if (in_table_ && !sheets_.empty()) scope = sheets_.size() - 1;
    return add_name(name->value().str(), scope, std::move(*formula));
  }

  // A table's print ranges, "$Data.$A$1:.$C$9 $Data.$E$1:.$F$9", as its print area.
  Result<void> add_print_ranges(std::string_view ranges) {
    std::string formula;
    size_t start = 0;
    bool quoted = false;
    for (size_t i = 0; i <= ranges.size(); ++i) {
      if (i < ranges.size() && ranges[i] == '\'') quoted = !quoted;
      if (i < ranges.size() && (quoted || ranges[i] != ' ')) continue;
      if (i > start) {
        std::optional<std::string> area = ods_formula_to_a1("[" + std::string(ranges.substr(start, i - start)) + "]");
        if (!area) return {};
        if (!formula.empty()) formula += ',';
        formula += *area;
      }
      start = i + 1;
    }
    if (formula.empty()) return {};
    return add_name("_xlnm.Print_Area", sheets_.size() - 1, std::move(formula));
  }

  Result<void> add_name(std::string name, std::optional<uint64_t> scope, std::string formula) {
    if (defined_names_->size() == kMaxDefinedNames) return fail(msg_defined_names_too_many());
    if (formula.size() > kMaxDefinedNameFormulaBytes) return fail(msg_defined_name_formula_too_large());
    defined_names_->push_back(DefinedNameEntry{std::move(name), scope, std::move(formula)});
    return {};
  }

  Result<void> close_table() {
    if (Result<void> flushed = flush_row(); !flushed) return flushed;
    pending_.reset();
    in_table_ = false;
    return {};
  }

  Result<void> open_row(std::span<const XmlAttribute> attributes) {
    if (Result<void> flushed = flush_row(); !flushed) return flushed;
    pending_.reset();
    row_ += row_repeat_;
    row_repeat_ = count_attribute(attributes, "number-rows-repeated");
    next_col_ = 1;
    return {};
  }

  Result<void> open_cell(const XmlEvent& event, bool spans) {
    if (pending_) {
      if (Result<void> committed = commit_cell(); !committed) return committed;
    }
    PendingCell cell;
    cell.col = next_col_;
    cell.type = local_text(event.attributes, "value-type");
    cell.value = local_text(event.attributes, "value");
    cell.boolean = local_text(event.attributes, "boolean-value");
    cell.date = local_text(event.attributes, "date-value");
    for (const XmlAttribute& a : event.attributes) {
      if (xml_local_name(a.name) == "value-type" && a.value().view() == "error") cell.error = true;
    }
    cell.time = local_text(event.attributes, "time-value");
    if (const XmlAttribute* formula = local_attribute(event.attributes, "formula")) {
      cell.formula = ods_formula_to_a1(formula->value().view()).value_or(std::string());
    }
    cell.repeat = count_attribute(event.attributes, "number-columns-repeated");
    next_col_ = cell.col + cell.repeat;
    if (!cell.formula.empty() && cell.repeat == 1) note_matrix(event.attributes, cell.col);
    if (spans) {
      const uint64_t c = count_attribute(event.attributes, "number-columns-spanned");
      const uint64_t r = count_attribute(event.attributes, "number-rows-spanned");
      const uint64_t last_row = row_ + r - 1;
      const uint64_t last_col = cell.col + c - 1;
      // A merge that reaches past the grid is not kept: every stored position is a cell of the sheet.
      if ((c > 1 || r > 1) && row_ >= 1 && last_row <= kLastRow && last_col <= kLastColumn) {
        sheets_.back().merged_ranges.push_back(CellRect{static_cast<uint32_t>(row_), static_cast<uint32_t>(cell.col),
                                                        static_cast<uint32_t>(last_row),
                                                        static_cast<uint32_t>(last_col)});
      }
    }
    text_.clear();
    paragraphs_ = 0;
    in_paragraph_ = false;
    annotation_depth_ = 0;
    pending_ = std::move(cell);
    if (event.kind == XmlEventKind::Empty) return commit_cell();
    return {};
  }

  // A matrix formula (an array formula over the block its matrix spans give) is kept with its block:
  // the cells of the block hold its values.
  void note_matrix(std::span<const XmlAttribute> attributes, uint64_t col) {
    if (local_attribute(attributes, "number-matrix-columns-spanned") == nullptr &&
        local_attribute(attributes, "number-matrix-rows-spanned") == nullptr) {
      return;
    }
    const uint64_t c = count_attribute(attributes, "number-matrix-columns-spanned");
    const uint64_t r = count_attribute(attributes, "number-matrix-rows-spanned");
    const uint64_t last_row = row_ + r - 1;
    const uint64_t last_col = col + c - 1;
    if (row_ < 1 || last_row > kLastRow || last_col > kLastColumn || r * c > kMaxArrayFormulaCells) return;
    sheets_.back().array_formulas.push_back(
        ArrayFormulaBlock{static_cast<uint32_t>(row_), static_cast<uint32_t>(col),
                          CellRect{static_cast<uint32_t>(row_), static_cast<uint32_t>(col),
                                   static_cast<uint32_t>(last_row), static_cast<uint32_t>(last_col)}});
  }

  // The finished cell's value goes to the row buffer once per column it repeats over, inside the grid.
  Result<void> commit_cell() {
    PendingCell cell = std::move(*pending_);
    pending_.reset();
    // A formula's error result is saved as its text, marked as an error or as a plain text.
    const bool formula_error =
        !cell.formula.empty() && (cell.error || (cell.type == "string" && parse_error_literal(text_).has_value()));
    text_bytes_ += text_.size();
    std::optional<Value> value =
        ods_cell_value({formula_error, cell.type, cell.value, cell.boolean, cell.date, cell.time}, std::move(text_));
    text_.clear();
    if (value && value->is_str() && !within_cell_text_limit(value->as_str())) return fail(kMsgLoadedCellTextTooLong);
    if (row_ < 1 || row_ > kLastRow) return {};
    // A formula cell is kept with its formula even when its stored result is empty.
    if (!value && cell.formula.empty()) return {};
    const uint64_t last = std::min(cell.col + cell.repeat - 1, kLastColumn);
    std::optional<std::string_view> format;
    if (value && (value->is_integer() || value->is_float())) format = ods_serial_format(cell.type, cell.date);
    ++row_written_;
    // A position counts once whether it holds a value, a formula or both; one past the grid not at all.
    if (last >= cell.col) row_positions_ += last - cell.col + 1;
    // Every copy of a formula is a text of its own: the copies a repeat makes cost its bytes.
    const uint64_t bytes = cell.formula.size();
    row_bytes_ = saturating_add(row_bytes_, saturating_mul(bytes, last - cell.col + 1));
    row_copy_bytes_ = saturating_add(row_copy_bytes_, saturating_mul(bytes, last - cell.col));
    for (uint64_t c = cell.col; c <= last; ++c) {
      if (format) row_formats_.emplace_back(static_cast<uint32_t>(c), *format);
      if (value) row_cells_.emplace_back(static_cast<uint32_t>(c), *value);
      if (!cell.formula.empty()) row_formulas_.emplace_back(static_cast<uint32_t>(c), cell.formula);
    }
    return {};
  }

  // The current row's cells go to every row it repeats over, inside the grid. The cell limits and the
  // work the copies cost are tested with all the copies counted before any is made, so that a
  // hostile repeat count fails before it costs anything; a repeated row is copied only once the
  // whole text has passed those tests (expand_repeated_rows).
  Result<void> flush_row() {
    const uint64_t written = std::exchange(row_written_, 0);
    if ((row_cells_.empty() && row_formulas_.empty()) || sheets_.empty() || row_ < 1 || row_ > kLastRow) {
      clear_row();
      return {};
    }
    LoadedSheet& sheet = sheets_.back();
    const uint64_t last = std::min(row_ + row_repeat_ - 1, kLastRow);
    const uint64_t made = row_positions_ * (last - row_ + 1);  // at most 2^34
    const uint64_t total = stored_ + made;
    if (Result<void> limited = check_sheet_limits(sheet.name, total, 0, max_cells_); !limited) {
      clear_row();
      return limited;
    }
    if (workbook_cells_ + made > workbook_max_cells_) {
      clear_row();
      return fail(msg_ods_too_many_cells(workbook_cells_ + made, workbook_max_cells_));
    }
    if (work_ != nullptr && made > written) {
      const uint64_t copy_bytes =
          saturating_add(row_copy_bytes_, saturating_mul(row_bytes_, last - row_));  // the repeated rows' copies
      if (Result<void> charged = charge_work(saturating_add(saturating_mul(made - written, kOdsCopyWork), copy_bytes));
          !charged) {
        clear_row();
        return charged;
      }
    }
    workbook_cells_ += made;
    stored_ = total;
    if (last > row_) {
      repeated_.push_back(RepeatedRow{sheets_.size() - 1, static_cast<uint32_t>(row_), static_cast<uint32_t>(last),
                                      std::move(row_cells_), std::move(row_formulas_), std::move(row_formats_)});
      clear_row();
      return {};
    }
    const auto r = static_cast<uint32_t>(row_);
    for (const auto& [col, value] : row_cells_) sheet.cells.put(r, col, value);
    for (const auto& [col, formula] : row_formulas_) sheet.formulas.put(r, col, formula);
    for (const auto& [col, format] : row_formats_) {
      sheet.number_formats.insert_or_assign(parsed_cell_key(r, col), std::string(format));
    }
    clear_row();
    return {};
  }

  void clear_row() {
    row_cells_.clear();
    row_formulas_.clear();
    row_formats_.clear();
    row_positions_ = 0;
    row_bytes_ = 0;
    row_copy_bytes_ = 0;
  }

  static uint64_t saturating_add(uint64_t a, uint64_t b) {
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
  }
  static uint64_t saturating_mul(uint64_t a, uint64_t b) {
    return a != 0 && b > std::numeric_limits<uint64_t>::max() / a ? std::numeric_limits<uint64_t>::max() : a * b;
  }

  // Work the text does not show: the cells and bytes that repeats and space runs make.
  Result<void> charge_work(uint64_t cost) {
    if (work_ == nullptr) return {};
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    if (cost > kMax - work_->work_used) return fail(kMsgWorkCounterOverflow);
    work_->work_used += cost;
    if (work_->max_work_units && work_->work_used > *work_->max_work_units) {
      return fail(msg_work_budget_exceeded(kOdsContentEntry, work_->work_used, *work_->max_work_units));
    }
    return {};
  }

  // The repeated rows copied to every row they cover. Rows of a table never overlap and come in
  // order, so each sheet's rows written once and its repeated rows merge into one ordered list.
  Result<void> expand_repeated_rows() {
    size_t next = 0;
    while (next < repeated_.size()) {
      const size_t sheet_index = repeated_[next].sheet;
      size_t end = next;
      while (end < repeated_.size() && repeated_[end].sheet == sheet_index) ++end;
      LoadedSheet& sheet = sheets_[sheet_index];
      CellEntries<Value> cells = std::move(sheet.cells);
      CellEntries<std::string> formulas = std::move(sheet.formulas);
      sheet.cells = CellEntries<Value>();
      sheet.formulas = CellEntries<std::string>();
      size_t cell_at = 0;
      size_t formula_at = 0;
      std::span<Value> cell_values = cells.values();
      std::span<std::string> formula_values = formulas.values();
      // The entries written before row `row`, moved over in their order.
      const auto take_before = [&](uint64_t row) {
        for (; cell_at < cells.size() && parsed_cell_row(cells.key(cell_at)) < row; ++cell_at) {
          sheet.cells.put(parsed_cell_row(cells.key(cell_at)), parsed_cell_col(cells.key(cell_at)),
                          std::move(cell_values[cell_at]));
        }
        for (; formula_at < formulas.size() && parsed_cell_row(formulas.key(formula_at)) < row; ++formula_at) {
          sheet.formulas.put(parsed_cell_row(formulas.key(formula_at)), parsed_cell_col(formulas.key(formula_at)),
                             std::move(formula_values[formula_at]));
        }
      };
      for (size_t k = next; k < end; ++k) {
        const RepeatedRow& repeated = repeated_[k];
        take_before(repeated.first);
        for (uint64_t r = repeated.first; r <= repeated.last; ++r) {
          // A row repeated many times is many rows of work.
          if (Result<void> polled = poll(); !polled) return polled;
          const auto row = static_cast<uint32_t>(r);
          for (const auto& [col, value] : repeated.cells) sheet.cells.put(row, col, value);
          for (const auto& [col, formula] : repeated.formulas) sheet.formulas.put(row, col, formula);
          for (const auto& [col, format] : repeated.formats) {
            sheet.number_formats.insert_or_assign(parsed_cell_key(row, col), std::string(format));
          }
        }
      }
      take_before(uint64_t{kLastRow} + 1);
      next = end;
    }
    repeated_.clear();
    return {};
  }

  std::vector<DefinedNameEntry>* defined_names_;  // null when the caller wants none
  const ReadBudget* budget_;  // null when it has nothing to poll
  ReadBudget* work_;          // charged for the cells repeats make; null without a budget
  uint64_t max_cells_;        // cells one sheet may hold
  uint64_t workbook_max_cells_;  // and all the sheets together
  uint32_t polls_ = 0;
  std::vector<LoadedSheet> sheets_;
  FlatMap<std::string, size_t> names_;  // lower-cased sheet name to its sheet's index
  size_t tables_ = 0;                   // table elements opened so far
  std::vector<std::pair<uint32_t, Value>> row_cells_;  // the current row's values, by column
  std::vector<std::pair<uint32_t, std::string>> row_formulas_;  // and its formulas
  std::vector<std::pair<uint32_t, std::string_view>> row_formats_;  // and its dates' formats
  std::optional<PendingCell> pending_;
  std::string text_;
  uint64_t stored_ = 0;  // cells stored in the current sheet
  uint64_t workbook_cells_ = 0;  // cells stored in all the sheets
  uint64_t row_written_ = 0;     // cells of the current row that the text writes out (the rest are repeats)
  uint64_t row_positions_ = 0;   // positions of the current row holding a value or a formula, repeats included
  uint64_t text_bytes_ = 0;      // of the texts of the cells read so far
  uint64_t sheet_elements_;
  uint64_t sheet_attributes_;
  uint64_t row_bytes_ = 0;       // formula bytes of the current row, column repeats included
  uint64_t row_copy_bytes_ = 0;  // of which the column repeats' copies
  std::vector<RepeatedRow> repeated_;
  uint64_t row_ = 0;
  uint64_t row_repeat_ = 1;
  uint64_t next_col_ = 1;
  uint32_t annotation_depth_ = 0;
  uint32_t paragraphs_ = 0;  // of the pending cell, annotations left out
  bool in_table_ = false;
  bool in_paragraph_ = false;
  std::optional<XmlValidator> validator_;  // when the text is checked as it is walked
  std::vector<std::string> open_names_;    // the validator's open element names, between pieces
  uint64_t taken_ = 0;                     // bytes of the text walked so far
  bool ended_ = false;                     // the walk stopped: the text ended, or its markup did
  bool failed_ = false;                    // the walk stopped on malformed markup
};

}  // namespace

Result<std::vector<LoadedSheet>> parse_ods_content(std::string_view text, ReadBudget* budget,
                                                  std::optional<std::string_view> validate_as,
                                                  std::vector<DefinedNameEntry>* defined_names) {
  OdsReader reader(budget, defined_names);
  return reader.run(text, validate_as);
}

uint64_t ods_workbook_max_cells(uint64_t max_cells_per_sheet) {
  const uint64_t every_sheet =
      max_cells_per_sheet > UINT64_MAX / kMaxSheets ? UINT64_MAX : max_cells_per_sheet * kMaxSheets;
  return std::min(std::max(kMaxOdsWorkbookCells, max_cells_per_sheet), every_sheet);
}

uint64_t ods_content_max_bytes(uint64_t max_cells_per_sheet) {
  const uint64_t most = ods_workbook_max_cells(max_cells_per_sheet);
  const uint64_t cells = most > UINT64_MAX / kOdsCellMaxBytes ? UINT64_MAX : most * kOdsCellMaxBytes;
  return std::max<uint64_t>(kZipMaxEntryBytes, saturating_sum(cells, kMaxSharedStringBytes + kOdsContentRoom));
}

Result<std::vector<LoadedSheet>> read_ods_content(const PackageArchive& archive, ReadBudget& budget,
                                                  std::vector<DefinedNameEntry>* defined_names) {
  // The part is inflated a chunk at a time into the walk, so a part of many sheets never lies in
  // memory whole: only the markup cut by a chunk's end is held for the next one.
  OdsReader reader(&budget, defined_names);
  reader.begin(kOdsContentEntry);
  XmlForbiddenScan forbidden(kOdsContentEntry);
  Utf8PieceCheck utf8;
  PartChunks chunks;
  if (Result<void> opened = chunks.open(archive, kOdsContentEntry); !opened) return fail(std::move(opened.error()));
  std::string held;
  // Markup held is walked again only once the bytes held have doubled, so that a long token cut by
  // many chunks is read a bounded number of times over, not once per chunk.
  size_t walk_from = 0;
  for (;;) {
    if (Result<void> polled = check_read_budget(budget); !polled) return fail(std::move(polled.error()));
    Result<std::string_view> chunk = chunks.next();
    if (!chunk) return fail(std::move(chunk.error()));
    const bool last = chunk->empty();
    if (!utf8.feed(*chunk) || (last && !utf8.finish())) return fail(kMsgPartNotUtf8);
    if (Result<void> clean = forbidden.feed(*chunk); !clean) return fail(std::move(clean.error()));
    held.append(*chunk);
    if (!last && held.size() < walk_from) continue;
    Result<size_t> taken = reader.walk(held, last);
    if (!taken) return fail(std::move(taken.error()));
    reader.own_open_names();
    held.erase(0, *taken);
    walk_from = 2 * held.size();
    if (last) break;
  }
  return reader.finish();
}

std::string msg_ods_table_names_clash(std::string_view first, std::string_view second) {
  if (first == second) return fmt::format("ods file has two tables named '{}'", first);
  return fmt::format("ods tables '{}' and '{}' have names that differ only in letter case", first, second);
}

}  // namespace vorpane
