#include "reader/worksheet_part.h"

#include "reader/ooxml_escapes.h"
#include "reader/part_numbers.h"
#include "reader/plain_cell.h"
#include "reader/formula_prefixes.h"
#include "reader/shared_formula.h"
#include "reader/xml/xml_chars.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_tokenizer.h"
#include "reader/xml/xml_validator.h"
#include "types/ascii.h"
#include "types/limit_message.h"
#include "types/error_code.h"
#include "types/serial_date.h"
#include "types/stack_guard.h"

#include <fmt/format.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace vorpane {
namespace {

// The deadline is read from the clock on every this many events; the cancellation flag on every
// event. A deadline is thus noticed within a few microseconds of passing, without a clock read per
// event of a million-event sheet.
constexpr uint32_t kDeadlineStride = 32;

// Letters then digits, each part within 32 bits, nothing else. Results go out through references: an
// optional address returned from a call and read back at once stalls on the store.
[[gnu::always_inline]] inline bool read_letters_digits(std::string_view text, uint32_t& row_out, uint32_t& col_out) {
  const size_t n = text.size();
  size_t i = 0;
  uint64_t col = 0;
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]) & 0xDF;  // upper-cases ASCII letters
    if (c < 'A' || c > 'Z' || (static_cast<unsigned char>(text[i]) & 0x80) != 0) break;
    col = col * 26 + (c - 'A' + 1);
    // Seven letters already exceed 32 bits; stop before the product can overflow.
    if (col > std::numeric_limits<uint32_t>::max()) return false;
  }
  if (i == 0 || i == n || n - i > 10) return false;
  uint64_t row = 0;
  for (; i < n; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
    if (digit > 9) return false;
    row = row * 10 + digit;
  }
  if (row > std::numeric_limits<uint32_t>::max()) return false;
  row_out = static_cast<uint32_t>(row);
  col_out = static_cast<uint32_t>(col);
  return true;
}

// The cell's t attribute, as far as values care.
enum class CellType : uint8_t { Number, Str, Bool, Error, Shared, Inline, IsoDate };

CellType cell_type_of(std::string_view t) {
  if (t == "s") return CellType::Shared;
  if (t == "str") return CellType::Str;
  if (t == "b") return CellType::Bool;
  if (t == "e") return CellType::Error;
  if (t == "inlineStr") return CellType::Inline;
  if (t == "d") return CellType::IsoDate;
  return CellType::Number;
}

// A cell typed as an error holds an error whatever its text: one of those the model knows (in any
// case), and otherwise, for kinds it does not model (#GETTING_DATA) or any other text, #VALUE!, the
// nearest the model has.
ErrorCode stored_error_code(std::string_view text) {
  if (std::optional<ErrorCode> code = parse_error_literal(text)) return *code;
  for (int i = 0; i < kErrorCodeCount; ++i) {
    const auto code = static_cast<ErrorCode>(i);
    if (ascii_iequals(text, error_code_text(code))) return code;
  }
  return ErrorCode::Value;
}

// The first attribute whose local name is `name` ("x:r" answers for "r").
const XmlAttribute* attribute(std::span<const XmlAttribute> attributes, std::string_view name) {
  return xml_find_attribute(attributes, name);
}

template <class T>
std::optional<T> unsigned_attribute(std::span<const XmlAttribute> attributes, std::string_view name) {
  const XmlAttribute* found = attribute(attributes, name);
  if (found == nullptr) return std::nullopt;
  return parse_part_unsigned<T>(found->value().view());
}

std::optional<double> float_attribute(std::span<const XmlAttribute> attributes, std::string_view name) {
  const XmlAttribute* found = attribute(attributes, name);
  if (found == nullptr) return std::nullopt;
  return parse_part_float(found->value().view());
}

// The attribute text of a tag, each attribute as written: name="raw value".
std::string attributes_text(std::span<const XmlAttribute> attributes) {
  std::string out;
  for (const XmlAttribute& a : attributes) {
    if (!out.empty()) out += ' ';
    out.append(a.name).append("=\"");
    // A value quoted with apostrophes may hold a quotation mark.
    for (const char c : a.raw_value) {
      if (c == '"') {
        out += "&quot;";
      } else {
        out += c;
      }
    }
    out += '"';
  }
  return out;
}

struct SharedFormulaMaster {
  uint32_t row = 0;
  uint32_t col = 0;
  std::string text;
  std::optional<CellRect> ref;  // the block its f names, when it reads
};
struct SharedFormulaFollower {
  uint32_t row = 0;
  uint32_t col = 0;
  uint64_t group = 0;
};

class WorksheetParser {
 public:
  WorksheetParser(std::string_view text, const SharedStringTable& shared_strings,
                  std::span<const std::optional<uint32_t>> xf_num_fmt_ids, const ReadBudget* budget)
      : reader_(text),
        shared_strings_(shared_strings),
        xf_num_fmt_ids_(xf_num_fmt_ids),
        budget_(budget != nullptr && budget->has_checks() ? budget : nullptr),
        max_elements_(worksheet_max_elements(budget)),
        max_attributes_(worksheet_max_attributes(budget)) {}

  // `prescan` off: the caller runs the prescan of the raw text beside the parse.
  Result<ParsedWorksheet> run(std::optional<std::string_view> part_path, std::string_view text, bool prescan = true) {
    // A cell takes at least 20 bytes of text ("<c r="A1"><v>1</v></c>"); room for one per 32 bytes
    // spares the list most of its regrowth on sheets of short cells.
    sheet_.cells.reserve(text.size() / 32);
    if (part_path) {
      Result<XmlValidator> validator =
          prescan ? xml_prescan_forbidden(*part_path, text) : xml_validator_unscanned(*part_path);
      if (!validator) return fail(std::move(validator.error()));
      validator_.emplace(std::move(*validator));
      validator_->max_elements = max_elements_;
      validator_->max_attributes = max_attributes_;
      references_ = validator_->has_resolvable;
    }
    if (auto parsed = parse_events(); !parsed) return fail(std::move(parsed.error()));
    if (auto finished = finish_document(); !finished) return fail(std::move(finished.error()));
    return std::move(sheet_);
  }

  // One row element on its own, parsed as run() parses a document without validation, into the
  // storage of the previous row. The result is valid until the next call.
  Result<ParsedWorksheet*> run_row(std::string_view text) {
    restart(text);
    if (auto parsed = parse_events(); !parsed) return fail(std::move(parsed.error()));
    if (auto finished = finish_document(); !finished) return fail(std::move(finished.error()));
    return &sheet_;
  }

  // The same, with the row's events checked by `validator` as a whole read checks them where the row
  // stands, and a cell placed off the grid refused as a whole read refuses it.
  Result<ParsedWorksheet*> run_row_checked(std::string_view text, XmlValidator& validator) {
    restart(text);
    validator_.emplace(std::move(validator));
    Result<void> parsed = parse_events();
    validator = std::move(*validator_);
    validator_.reset();
    if (!parsed) return fail(std::move(parsed.error()));
    if (reader_.failed) return fail(msg_xml_malformed(validator.part_name));
    if (auto finished = finish_entries(); !finished) return fail(std::move(finished.error()));
    return &sheet_;
  }

  // A row of the streaming reader read in one pass when every cell in it is plain and nothing but white
  // space and the row's own tags stand around them: the shared-string indexes checked as
  // check_shared_string_indexes checks them (`bad_index` set when one fails) and the row parsed as
  // run_row parses it. False when the row holds anything else; the caller then takes both general roads.
  bool run_plain_row(std::string_view text, ParsedWorksheet*& out, bool& bad_index) {
    restart(text);
    bad_index = false;
    for (;;) {
      const std::string_view rest = reader_.remaining;
      if (rest.empty()) break;
      if (opens_cell(rest)) {
        PlainCell& cell = plain_cell_;
        if (!read_plain_cell(rest, cell)) return false;
        if (cell.form == PlainCell::Form::Value && cell.has_t() && cell.t == "s") {
          const std::optional<uint64_t> index = parse_part_unsigned<uint64_t>(xml_chars::trim(cell.text));
          if (!index || *index >= shared_strings_.size()) bad_index = true;
        }
        // A cell off the grid: the checked road refuses it.
        if (!take_cell(cell)) return false;
        continue;
      }
      if (rest.starts_with("</row>")) {
        reader_.remaining.remove_prefix(6);  // an end tag of a row changes nothing
        continue;
      }
      if (rest.starts_with("<row") && take_plain_row_start()) continue;
      const std::optional<XmlEvent> event = xml_next_event(reader_);
      if (!event) {
        if (reader_.failed) return false;
        break;
      }
      if (event->kind != XmlEventKind::Text && xml_local_name(event->name) != "row") return false;
      if (auto handled = handle(*event); !handled) return false;
    }
    if (auto finished = finish_document(); !finished) return false;
    out = &sheet_;
    return true;
  }

  // A run of pieces of a text cut at row starts (parse_worksheet_part_at_cuts), parsed by one parser:
  // begun over its first piece with `validator` as the whole parse's would stand where the piece begins
  // (but for its counts, which start from 0 in a run after the first), then carried on over each next
  // piece in turn, as one parse reads on. False when the parse fails. `stop` set by another run ends
  // this one at its next event.
  bool begin_run(XmlValidator&& validator, bool references, size_t reserve_for, bool first,
                 const std::atomic<bool>* stop) {
    sheet_.cells.reserve(reserve_for / 32);
    validator_.emplace(std::move(validator));
    references_ = references;
    stop_ = stop;
    before_first_cell_ = !first;
    defer_shared_ = !first;
    text_end_ = reader_.remaining.data() + reader_.remaining.size();
    return parse_events() && !reader_.failed;
  }

  // The next `length` bytes of the text, which follow this run's text directly.
  bool carry_on(size_t length) {
    reader_.remaining = std::string_view(text_end_, length);
    text_end_ += length;
    return parse_events() && !reader_.failed;
  }

  // After the run's last piece: true when a run after the first began where it assumed (at a row with
  // an r, with nothing before its first cell that acts on a cell the text before it left open), and,
  // unless it ends the text, the run ends where the next one assumes it begins: between elements inside
  // `outer` exactly, no cell open. Anything else is false: the whole text is then parsed on one thread,
  // which decides the outcome and its message.
  bool end_run(bool first, bool last, std::span<const std::string_view> outer) {
    if (unsure_ || (!first && !(first_row_seen_ && first_row_has_r_))) return false;
    elements_ = validator_->elements;
    attributes_ = validator_->attributes;
    if (last) return static_cast<bool>(xml_check_document_end(std::move(*validator_), false));
    if (type_ != CellType::Number || in_v_ || in_f_ || in_t_ || in_phonetic_ || check_index_) return false;
    const std::vector<std::string_view>& open = validator_->open_elements;
    return open.size() == outer.size() && std::equal(open.begin(), open.end(), outer.begin());
  }

  // The results of the next piece put after this one's, as if one parser had read both.
  void append_segment(WorksheetParser&& next) {
    ParsedWorksheet& more = next.sheet_;
    append_all(sheet_.merged_ranges, more.merged_ranges);
    append_all(sheet_.array_formulas, more.array_formulas);
    append_all(sheet_.hidden_columns, more.hidden_columns);
    append_all(sheet_.column_widths, more.column_widths);
    append_all(sheet_.column_styles, more.column_styles);
    if (!sheet_.first_row_number) sheet_.first_row_number = more.first_row_number;
    const size_t offset = sheet_.cells.size();
    sheet_.cells.append(std::move(more.cells));
    const std::span<Value> values = sheet_.cells.values();
    for (const DeferredString& deferred : next.deferred_strings_) {
      values[offset + deferred.position] = shared_strings_.value(deferred.index);
    }
    sheet_.formulas.append(std::move(more.formulas));
    sheet_.cell_number_formats.append(std::move(more.cell_number_formats));
    sheet_.cell_styles.append(std::move(more.cell_styles));
    append_all(sheet_.iso_date_cells, more.iso_date_cells);
    for (const auto& [row, height] : more.row_heights) sheet_.row_heights.insert_or_assign(row, height);
    for (const auto& [row, look] : more.row_looks) sheet_.row_looks.insert_or_assign(row, look);
    append_all(sheet_.rich_texts, more.rich_texts);
    append_all(sheet_.data_tables, more.data_tables);
    for (const auto& [row, style] : more.row_styles) sheet_.row_styles.insert_or_assign(row, style);
    for (auto& [group, master] : next.masters_) {
      if (!masters_.contains(group)) masters_.emplace(group, std::move(master));
    }
    append_all(followers_, next.followers_);
    // Hidden rows: a run still open at the end of this piece goes on into the next one's first run
    // when that begins with the next row, as it would in one pass.
    std::vector<AxisSpan>& spans = more.hidden_rows;
    size_t from = 0;
    if (hidden_open_ && next.first_row_hidden_) {
      const AxisSpan& begun = spans.empty() ? next.hidden_ : spans.front();
      if (begun.first == uint64_t{hidden_.last} + 1) {
        hidden_.last = begun.last;
        if (spans.empty()) return;  // the run is still open at the end of the next piece
        from = 1;
      }
    }
    close_hidden_rows();
    sheet_.hidden_rows.insert(sheet_.hidden_rows.end(), spans.begin() + static_cast<ptrdiff_t>(from), spans.end());
    hidden_ = next.hidden_;
    hidden_open_ = next.hidden_open_;
  }

  // After run_segment: the elements and attributes the piece counted.
  [[nodiscard]] uint64_t elements() const { return elements_; }
  [[nodiscard]] uint64_t attributes() const { return attributes_; }

  // The joined results, finished as one parse finishes them.
  Result<ParsedWorksheet> take_joined() {
    if (auto finished = finish_entries(); !finished) return fail(std::move(finished.error()));
    return std::move(sheet_);
  }

 private:
  template <class T>
  static void append_all(std::vector<T>& to, std::vector<T>& from) {
    if (to.empty()) {
      to = std::move(from);
    } else {
      to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    }
  }

  Result<void> parse_events() {
    uint32_t events = 0;
    for (;;) {
      if (budget_ == nullptr && opens_cell(reader_.remaining)) {
        Result<bool> taken = take_plain_cell();
        if (!taken) return fail(std::move(taken.error()));
        if (*taken) continue;
      }
      const std::optional<XmlEvent> event = xml_next_event(reader_);
      if (!event) return {};
      // Another piece of a split parse failed: this one's outcome no longer counts.
      if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return fail(std::string());
      if (budget_ != nullptr) {
        if (auto polled = poll(events++); !polled) return fail(std::move(polled.error()));
      }
      if (validator_ && !(event->kind == XmlEventKind::Text && validator_->depth != 0 &&
                          event->raw_text.size() <= kXmlMaxTextBytes)) {
        if (auto checked = xml_check_event(*validator_, *event); !checked) return fail(std::move(checked.error()));
      }
      if (auto handled = handle(*event); !handled) return fail(std::move(handled.error()));
    }
  }

  Result<void> finish_document() {
    if (validator_) {
      if (auto checked = xml_check_document_end(std::move(*validator_), reader_.failed); !checked) {
        return fail(std::move(checked.error()));
      }
    }
    return finish_entries();
  }

  Result<void> finish_entries() {
    close_hidden_rows();
    sheet_.cells.finish();
    sheet_.cell_styles.finish();
    sheet_.cell_number_formats.finish();
    sheet_.formulas.finish();
    return resolve_shared_formulas();
  }

  // Back to the state of a new parser over `text`, keeping the storage that grows with the cells.
  void restart(std::string_view text) {
    XmlPullReader fresh(text);
    fresh.attributes = std::move(reader_.attributes);
    fresh.attributes.clear();
    reader_ = std::move(fresh);
    // Field by field: a fresh result built and assigned for every row of a stream costs more than the
    // row's cells.
    sheet_.merged_ranges.clear();
    sheet_.array_formulas.clear();
    sheet_.hidden_rows.clear();
    sheet_.hidden_columns.clear();
    sheet_.column_widths.clear();
    sheet_.column_styles.clear();
    sheet_.first_row_number.reset();
    sheet_.cells.clear();
    if (!sheet_.row_heights.empty()) sheet_.row_heights.clear();
    if (!sheet_.row_looks.empty()) sheet_.row_looks.clear();
    sheet_.rich_texts.clear();
    sheet_.data_tables.clear();
    sheet_.shared_formulas.clear();
    if (!sheet_.row_styles.empty()) sheet_.row_styles.clear();
    sheet_.formulas.clear();
    sheet_.cell_number_formats.clear();
    sheet_.cell_styles.clear();
    sheet_.iso_date_cells.clear();
    validator_.reset();
    references_ = true;
    past_last_column_ = false;
    row_ = 0;
    col_ = 0;
    row_col_ = 0;
    type_ = CellType::Number;
    in_v_ = false;
    in_f_ = false;
    in_cell_ = false;
    inline_seen_ = false;
    inline_rich_ = false;
    inline_markup_ = {};
    inline_begin_ = nullptr;
    in_t_ = false;
    in_phonetic_ = false;
    preserve_ = false;
    check_index_ = false;
    formula_.clear();
    inline_text_.clear();
    run_start_ = 0;
    index_text_.clear();
    formula_group_.reset();
    formula_block_.reset();
    in_data_table_ = false;
    array_block_.reset();
    hidden_ = AxisSpan();
    hidden_open_ = false;
    if (!masters_.empty()) masters_.clear();
    followers_.clear();
    first_row_seen_ = false;
    first_row_has_r_ = false;
    first_row_hidden_ = false;
  }

  Result<void> poll(uint32_t event_number) {
    if (budget_->cancellation && budget_->cancellation->is_cancelled()) return fail(kMsgReadCanceled);
    if (budget_->deadline && event_number % kDeadlineStride == 0 && ReadBudget::Clock::now() >= *budget_->deadline) {
      return fail(kMsgReadTimedOut);
    }
    return {};
  }

  [[nodiscard]] bool at_cell() const { return row_ != 0 && col_ != 0; }

 public:
  void refuse_cells_off_grid() { refuse_off_grid_ = true; }
  // Whether the last row read left out a cell of a row of the grid placed past its last column.
  [[nodiscard]] bool past_last_column() const { return past_last_column_; }

 private:

  // An attribute value or character data with its line ends read and references resolved; as written
  // when the prescan found no '&' and no CR in the whole document.
  [[nodiscard]] XmlUnescaped resolved(std::string_view raw) const {
    return references_ ? xml_unescape(raw) : XmlUnescaped(raw);
  }

  // "<c" followed by white space, '>' or '/': worth trying as a leaf cell.
  static bool opens_cell(std::string_view rest) {
    if (rest.size() < 3 || rest[0] != '<' || rest[1] != 'c') return false;
    const char next = rest[2];
    return next == ' ' || next == '>' || next == '/';
  }

  // Most cells are written in the plain form of read_plain_cell: taken in one step, with the handlers
  // their events would reach, in the same order. False when the text is of another shape or validation
  // wants to see the events one by one; nothing is consumed then. (Used only without a budget to poll,
  // which counts events.)
  Result<bool> take_plain_cell() {
    PlainCell& cell = plain_cell_;
    if (!read_plain_cell(reader_.remaining, cell)) return false;
    if (validator_) {
      const bool self_closing = cell.form == PlainCell::Form::SelfClosing;
      const uint64_t elements = cell.form == PlainCell::Form::Value ? 2 : 1;
      const uint64_t nesting = self_closing ? 0 : elements;
      if (!xml_accept_plain_element(*validator_, elements, nesting, cell.attribute_count, cell.longest_value,
                                    cell.text.size())) {
        return false;
      }
    }
    if (!take_cell(cell)) return fail(msg_cell_outside_sheet(row_, col_));
    if (cell.form == PlainCell::Form::Value && check_index_) {
      // The cell's v left an index to check (a shared-string cell whose text gave no value).
      if (auto ended = on_value_end(); !ended) return fail(std::move(ended.error()));
      on_cell_end();
    }
    return true;
  }

  // The handlers of a plain cell's events, in order. False when the cell lies outside the sheet (under
  // validation). A cell with a v whose handlers leave check_index_ set stops before the end of its v:
  // the caller then runs on_value_end, which may fail, and on_cell_end.
  [[nodiscard, gnu::always_inline]] bool take_cell(const PlainCell& cell) {
    reader_.remaining.remove_prefix(cell.length);
    if (!on_cell_start_values(cell.has_r() ? &cell.r : nullptr, cell.has_s() ? &cell.s : nullptr,
                              cell.has_t() ? &cell.t : nullptr)) {
      return false;
    }
    if (cell.form == PlainCell::Form::SelfClosing) {
      in_cell_ = false;
      return true;
    }
    if (cell.form == PlainCell::Form::Value) {
      // on_value_start without attributes, which cannot fail for a v that is not self-closing.
      preserve_ = false;
      in_v_ = true;
      if (validator_ && type_ == CellType::Shared) {
        index_text_.clear();
        check_index_ = true;
      }
      if (!cell.text.empty()) on_resolved_text(cell.text);
      if (check_index_) return true;
      // on_value_end with no index to check.
      if (in_v_ && at_cell()) store_empty_value();
      in_v_ = false;
    }
    on_cell_end();
    return true;
  }

  Result<void> handle(const XmlEvent& event) {
    if (before_first_cell_) [[unlikely]] note_before_first_cell(event);
    if (event.kind == XmlEventKind::Text) return on_text(event.raw_text, event.cdata);
    const std::string_view name = xml_local_name(event.name);
    const bool opening = event.kind != XmlEventKind::End;
    switch (name.size()) {
      case 1:
        switch (name[0]) {
          case 'c':
            if (opening) {
              if (!on_cell_start(event.attributes)) return fail(msg_cell_outside_sheet(row_, col_));
              if (event.kind == XmlEventKind::Empty) in_cell_ = false;
            } else {
              on_cell_end();
            }
            return {};
          case 'f':
            // Only a cell's own f is its formula: the formulas of extensions after the cells (list
            // sources of validations, sparklines, conditional formats) belong to those records.
            if (!in_cell_) return {};
            if (event.kind == XmlEventKind::Start) {
              on_formula_start(event);
            } else if (event.kind == XmlEventKind::Empty) {
              on_formula_empty(event);
            } else {
              on_formula_end();
            }
            return {};
          case 't':
            if (opening) {
              in_t_ = !in_phonetic_;
              // An inline string of no characters is still a text cell.
              inline_seen_ |= in_t_;
              run_start_ = inline_text_.size();
            } else {
              // The escapes of each run are decoded on their own.
              if (in_t_) decode_ooxml_escapes(inline_text_, run_start_);
              in_t_ = false;
            }
            return {};
          case 'r':
            // A formatted run of an inline string.
            if (opening && inline_begin_ != nullptr) inline_rich_ = true;
            return {};
          case 'v':
            if (!opening) return on_value_end();
            if (event.kind != XmlEventKind::Empty) return on_value_start(event.attributes, false);
            // An empty v is a v opened and closed at once: left open, the text after its cell (even
            // between later cells) would become that cell's value.
            if (auto started = on_value_start(event.attributes, true); !started) return started;
            return on_value_end();
          default:
            return {};
        }
      case 2:
        if (name == "is" && in_cell_ && event.kind != XmlEventKind::Empty) on_inline_string(event);
        return {};
      case 3:
        if (opening && name == "row") on_row(event);
        if (opening && name == "col") on_col(event);
        // A phonetic run's text is a reading hint, not part of the cell's text.
        if (event.kind != XmlEventKind::Empty && name == "rPh") in_phonetic_ = opening;
        return {};
      case 9:
        if (opening && name == "mergeCell") {
          if (const XmlAttribute* ref = attribute(event.attributes, "ref")) {
            if (std::optional<CellRect> rect = parse_ref_range(ref->value().view())) {
              sheet_.merged_ranges.push_back(*rect);
            }
          }
        }
        return {};
      default:
        return {};
    }
  }

  // A later piece of a split parse before its first cell: an f, v, t or rPh there, or the end of a cell,
  // would act on the cell the text before the piece left open, which the piece does not know.
  void note_before_first_cell(const XmlEvent& event) {
    if (event.kind == XmlEventKind::Text) return;
    const std::string_view name = xml_local_name(event.name);
    if (name == "f" || name == "v" || name == "t" || name == "rPh" || (name == "c" && event.kind == XmlEventKind::End)) {
      unsure_ = true;
    }
  }

  // The handlers take the parts of an event they use, in registers: an event built in memory and read
  // back at once stalls on the store.
  //
  // A cell without a usable r (several writers leave it out) takes the column after the previous cell
  // of its row. When the place, written or so found, lies outside the sheet: false with validation (a
  // load refuses the part); without, the cell is dropped, since a parse without a part path never
  // fails.
  [[nodiscard]] bool on_cell_start(std::span<const XmlAttribute> attributes) {
    const XmlAttribute* r = nullptr;
    const XmlAttribute* s = nullptr;
    const XmlAttribute* t = nullptr;
    const XmlAttribute* cm = nullptr;
    for (const XmlAttribute& a : attributes) {
      const std::string_view local = xml_local_name(a.name);
      if (local == "cm") cm = &a;
      if (local.size() != 1) continue;
      if (local[0] == 'r' && r == nullptr) r = &a;
      if (local[0] == 's' && s == nullptr) s = &a;
      if (local[0] == 't' && t == nullptr) t = &a;
    }
    const XmlUnescaped r_value = r != nullptr ? resolved(r->raw_value) : XmlUnescaped();
    const XmlUnescaped s_value = s != nullptr ? resolved(s->raw_value) : XmlUnescaped();
    const XmlUnescaped t_value = t != nullptr ? resolved(t->raw_value) : XmlUnescaped();
    const std::string_view r_view = r_value.view();
    const std::string_view s_view = s_value.view();
    const std::string_view t_view = t_value.view();
    const bool placed = on_cell_start_values(r != nullptr ? &r_view : nullptr, s != nullptr ? &s_view : nullptr,
                                             t != nullptr ? &t_view : nullptr);
    if (cm != nullptr) {
      cell_metadata_ = parse_part_unsigned<uint32_t>(xml_chars::trim(resolved(cm->raw_value).view())).value_or(0);
    }
    return placed;
  }

  // The cell start with the resolved values of its r, s and t (null when absent).
  [[nodiscard, gnu::always_inline]] bool on_cell_start_values(const std::string_view* r, const std::string_view* s,
                                          const std::string_view* t) {
    before_first_cell_ = false;
    in_cell_ = true;
    cell_metadata_ = 0;
    type_ = CellType::Number;
    if (t != nullptr) type_ = cell_type_of(*t);
    bool referenced = false;
    if (r != nullptr) {
      uint32_t row = 0;
      uint32_t col = 0;
      if (read_letters_digits(xml_chars::trim(*r), row, col)) {
        row_ = row;
        col_ = col;
        row_col_ = col;
        referenced = true;
        // A cell is stored by its place on the grid; one beyond it would land on the cells of
        // another sheet where sheets are stacked in bands of rows.
        if (row == 0 || row > kSheetLastRow || col > kSheetLastColumn) {
          if (validator_ || refuse_off_grid_) return false;
          if (row != 0 && row <= kSheetLastRow) past_last_column_ = true;
          col_ = 0;  // dropped: no cell at column 0
        }
      }
    }
    if (!referenced) {
      if (row_col_ != std::numeric_limits<uint32_t>::max()) ++row_col_;
      col_ = row_col_;
      if (row_ != 0 && (row_ > kSheetLastRow || col_ > kSheetLastColumn)) {
        if (validator_ || refuse_off_grid_) return false;
        if (row_ <= kSheetLastRow) past_last_column_ = true;
        col_ = 0;  // dropped: no cell at column 0
      }
    }
    inline_text_.clear();
    inline_seen_ = false;
    inline_rich_ = false;
    inline_begin_ = nullptr;
    formula_.clear();
    in_f_ = false;
    in_phonetic_ = false;
    if (!at_cell()) {
      in_v_ = false;
      return true;
    }
    if (s == nullptr) return true;
    const std::optional<uint64_t> style = parse_part_unsigned<uint64_t>(*s);
    // Style indexes beyond 32 bits name no cell format; they are dropped.
    if (!style || *style > std::numeric_limits<uint32_t>::max()) return true;
    sheet_.cell_styles.put(row_, col_, static_cast<uint32_t>(*style));
    if (*style < xf_num_fmt_ids_.size()) {
      const std::optional<uint32_t>& id = xf_num_fmt_ids_[*style];
      if (id && *id != 0) sheet_.cell_number_formats.put(row_, col_, *id);
    }
    return true;
  }

  void on_cell_end() {
    in_cell_ = false;
    if (type_ == CellType::Inline && inline_seen_ && at_cell()) {
      if (inline_rich_ && !inline_markup_.empty()) {
        sheet_.rich_texts.emplace_back(parsed_cell_key(row_, col_),
                                       std::make_shared<const RichText>(RichText{inline_text_, std::string(inline_markup_)}));
      }
      sheet_.cells.put(row_, col_, Value::str(inline_text_));
      inline_text_.clear();
    }
    inline_rich_ = false;
    inline_markup_ = {};
    inline_begin_ = nullptr;
    type_ = CellType::Number;
  }

  // The shared-formula group of an f element: its si when its t is "shared".
  static std::optional<uint64_t> shared_group(const XmlEvent& event) {
    const XmlAttribute* t = attribute(event.attributes, "t");
    if (t == nullptr || t->value().view() != "shared") return std::nullopt;
    return unsigned_attribute<uint64_t>(event.attributes, "si");
  }

  // The block of an f element written as an array formula: its ref, when its t is "array" and the
  // block starts at the formula's own cell.
  std::optional<CellRect> array_block(const XmlEvent& event) const {
    const XmlAttribute* t = attribute(event.attributes, "t");
    if (t == nullptr || t->value().view() != "array") return std::nullopt;
    const XmlAttribute* ref = attribute(event.attributes, "ref");
    if (ref == nullptr) return std::nullopt;
    // A one-cell formula's ref names its cell alone.
    const std::string_view text = ref->value().view();
    std::optional<CellRect> block = parse_ref_range(text);
    if (!block && text.find(':') == std::string_view::npos) {
      if (const std::optional<CellAddress> cell = parse_cell_reference(text)) {
        block = CellRect{cell->row, cell->col, cell->row, cell->col};
      }
    }
    if (!block || block->first_row != row_ || block->first_col != col_) return std::nullopt;
    // A block that leaves the sheet, or that is larger than a whole column, is no block a program
    // saved: its formula is read as a plain one rather than filling billions of cells.
    if (block->last_row < block->first_row || block->last_col < block->first_col ||
        block->last_row > kSheetLastRow || block->last_col > kSheetLastColumn) {
      return std::nullopt;
    }
    const uint64_t cells = (uint64_t{block->last_row} - block->first_row + 1) * (uint64_t{block->last_col} - block->first_col + 1);
    if (cells > kMaxArrayFormulaCells) return std::nullopt;
    return block;
  }

  void on_formula_start(const XmlEvent& event) {
    formula_.clear();
    in_f_ = true;
    formula_group_ = shared_group(event);
    formula_block_.reset();
    if (formula_group_) {
      const XmlAttribute* ref = attribute(event.attributes, "ref");
      if (ref != nullptr) formula_block_ = ref_block(ref->value().view());
    }
    array_block_ = array_block(event);
    in_data_table_ = note_data_table(event);
  }

  // A self-closing f holds no text; in a shared group it marks a follower.
  void on_formula_empty(const XmlEvent& event) {
    if (!at_cell()) return;
    note_data_table(event);
    if (std::optional<uint64_t> group = shared_group(event)) followers_.push_back({row_, col_, *group});
  }

  void on_formula_end() {
    if (in_f_ && at_cell() && in_data_table_) {
      // A data table's formula element is no formula of the cell: whatever it holds goes back with it.
      sheet_.data_tables.back().text = formula_;
    } else if (in_f_ && at_cell()) {
      if (!formula_.empty()) {
        if (may_hold_formula_prefix(formula_)) formula_ = strip_formula_prefixes(formula_);
        sheet_.formulas.put(row_, col_, formula_);
        if (array_block_) sheet_.array_formulas.push_back(ArrayFormulaBlock{row_, col_, *array_block_, cell_metadata_});
        if (formula_group_ && !masters_.contains(*formula_group_)) {
          masters_.emplace(*formula_group_, SharedFormulaMaster{row_, col_, formula_, formula_block_});
        }
      } else if (formula_group_) {
        followers_.push_back({row_, col_, *formula_group_});
      }
    }
    in_f_ = false;
    in_data_table_ = false;
    formula_group_.reset();
    array_block_.reset();
  }

  // The block a ref attribute names; a block of one cell may be written as a single reference.
  static std::optional<CellRect> ref_block(std::string_view text) {
    std::optional<CellRect> rect = parse_ref_range(text);
    if (!rect) {
      CellAddress at;
      if (read_letters_digits(xml_chars::trim(text), at.row, at.col)) rect = CellRect{at.row, at.col, at.row, at.col};
    }
    return rect;
  }

  // The formula element of a what-if data table, on the first cell of its range: kept with its
  // attributes, while its cells keep the values they hold. True when it was kept.
  bool note_data_table(const XmlEvent& event) {
    const XmlAttribute* t = attribute(event.attributes, "t");
    if (t == nullptr || t->value().view() != "dataTable" || !at_cell()) return false;
    const XmlAttribute* ref = attribute(event.attributes, "ref");
    const std::optional<CellRect> rect = ref != nullptr ? ref_block(ref->value().view()) : std::nullopt;
    if (!rect) return false;
    sheet_.data_tables.push_back(DataTableRecord{*rect, attributes_text(event.attributes), {}});
    return true;
  }

  // The start or end of a cell's inline string: where its markup lies, kept when it has runs.
  void on_inline_string(const XmlEvent& event) {
    if (event.kind == XmlEventKind::Start) {
      inline_begin_ = reader_.remaining.data();
      return;
    }
    // The end tag's name is a view into the text: its "</" lies just before it. Markup written with
    // prefixes is not carried into a part whose elements have none.
    if (inline_begin_ != nullptr && inline_rich_ && event.name.size() == 2) {
      const char* end = event.name.data() - 2;
      if (end >= inline_begin_) inline_markup_ = std::string_view(inline_begin_, static_cast<size_t>(end - inline_begin_));
    }
    inline_begin_ = nullptr;
  }

  Result<void> on_value_start(std::span<const XmlAttribute> attributes, bool self_closing) {
    preserve_ = false;
    for (const XmlAttribute& a : attributes) {
      if (a.name == "xml:space") {
        preserve_ = resolved(a.raw_value).view() == "preserve";
        break;
      }
    }
    in_v_ = true;
    if (validator_ && type_ == CellType::Shared) {
      index_text_.clear();
      check_index_ = true;
      if (self_closing) return fail(kMsgSharedStringIndexInvalid);
    }
    return {};
  }

  Result<void> on_value_end() {
    if (check_index_) {
      const std::optional<uint64_t> index = parse_part_unsigned<uint64_t>(xml_chars::trim(index_text_));
      if (!index || *index >= shared_strings_.size()) return fail(kMsgSharedStringIndexInvalid);
    }
    if (in_v_ && at_cell()) store_empty_value();
    in_v_ = false;
    check_index_ = false;
    return {};
  }

  // `raw` as written; `cdata` when it is a CDATA section's content, which has no references.
  Result<void> on_text(std::string_view raw, bool cdata) {
    const bool wanted = in_f_ || in_t_ || check_index_ || (in_v_ && at_cell());
    if (!wanted) return {};
    const XmlUnescaped text = cdata ? xml_normalize_line_ends(raw) : resolved(raw);
    on_resolved_text(text.view());
    return {};
  }

  [[gnu::always_inline]] void on_resolved_text(std::string_view text) {
    if (in_f_) formula_.append(text);
    if (in_t_) inline_text_.append(text);
    // The index text is kept for the check at the end of the v only when no value came of it: a
    // stored value ends the check, so the copy is spared for every good shared-string cell.
    if (in_v_ && at_cell()) {
      if (store_value(text)) check_index_ = false;
      in_v_ = false;
    }
    if (check_index_) index_text_.append(text);
  }

  // The value of the current cell from the text of its v; false when no value results.
  bool store_value(std::string_view raw) {
    const std::string_view text = preserve_ ? raw : xml_chars::trim(raw);
    switch (type_) {
      case CellType::Str: {
        // A text is kept as written, its outer spaces included, whatever xml:space says.
        std::string decoded(raw);
        decode_ooxml_escapes(decoded);
        sheet_.cells.put(row_, col_, Value::str(decoded));
        return true;
      }
      case CellType::Bool:
        // 1 and 0 as Excel writes them; true and false (any case) as other writers do.
        sheet_.cells.put(row_, col_, Value::boolean(text == "1" || ascii_iequals(text, "true")));
        return true;
      case CellType::Error:
        sheet_.cells.put(row_, col_, Value::error(stored_error_code(text)));
        return true;
      case CellType::Shared: {
        const std::optional<uint64_t> index = parse_part_unsigned<uint64_t>(text);
        if (!index || *index >= shared_strings_.size()) return false;
        if (shared_strings_.has_rich()) [[unlikely]] {
          if (const std::shared_ptr<const RichText>* rich = shared_strings_.rich(*index)) {
            sheet_.rich_texts.emplace_back(parsed_cell_key(row_, col_), *rich);
          }
        }
        if (defer_shared_ && *index <= kMaxDeferred && sheet_.cells.size() <= kMaxDeferred) {
          deferred_strings_.push_back({static_cast<uint32_t>(sheet_.cells.size()), static_cast<uint32_t>(*index)});
          sheet_.cells.put(row_, col_, Value());
          return true;
        }
        sheet_.cells.put(row_, col_, shared_strings_.value(*index));
        return true;
      }
      case CellType::IsoDate: {
        const std::optional<double> serial = parse_iso_date_time(text);
        if (!serial) return false;
        sheet_.cells.put(row_, col_, part_number_value(*serial));
        sheet_.iso_date_cells.push_back(parsed_cell_key(row_, col_));
        return true;
      }
      case CellType::Number:
      case CellType::Inline: {
        // Short plain numbers, the most common values, in one pass.
        if (Value plain; parse_part_plain_number(text, plain)) {
          sheet_.cells.put(row_, col_, std::move(plain));
          return true;
        }
        const std::optional<double> number = parse_part_float(text);
        if (!number) return false;
        sheet_.cells.put(row_, col_, part_number_value(*number));
        return true;
      }
    }
    return false;
  }

  // A v element without text.
  void store_empty_value() {
    switch (type_) {
      case CellType::Str:
        sheet_.cells.put(row_, col_, Value::str(""));
        return;
      case CellType::Error:
        sheet_.cells.put(row_, col_, Value::error(stored_error_code("")));
        return;
      case CellType::Bool:
        sheet_.cells.put(row_, col_, Value::boolean(false));
        return;
      default:
        return;
    }
  }

  // A row without r follows the previous one (the first is row 1). Either way the row's first cell
  // without r goes to column 1.
  void on_row(const XmlEvent& event) {
    const XmlAttribute* r = attribute(event.attributes, "r");
    const XmlUnescaped r_value = r != nullptr ? r->value() : XmlUnescaped();
    const std::string_view r_view = r_value.view();
    const bool first = !first_row_seen_;
    on_row_number(r != nullptr ? &r_view : nullptr);
    const bool hidden = xml_bool_attribute(event.attributes, "hidden");
    if (first) first_row_hidden_ = hidden;
    if (hidden) {
      if (hidden_open_ && row_ == uint64_t{hidden_.last} + 1) {
        hidden_.last = row_;
      } else {
        close_hidden_rows();
        hidden_ = AxisSpan{row_, row_};
        hidden_open_ = true;
      }
    } else {
      close_hidden_rows();
    }
    // A height is kept whether set by hand (customHeight) or measured by the program that wrote it:
    // either way it is the height the row shows.
    RowLook look;
    if (std::optional<double> height = float_attribute(event.attributes, "ht")) {
      sheet_.row_heights.insert_or_assign(row_, *height);
      look.custom_height = xml_bool_attribute(event.attributes, "customHeight");
    }
    look.thick_top = xml_bool_attribute(event.attributes, "thickTop");
    look.thick_bottom = xml_bool_attribute(event.attributes, "thickBot");
    look.collapsed = xml_bool_attribute(event.attributes, "collapsed");
    look.outline_level = outline_level(event.attributes);
    if (look != RowLook{}) sheet_.row_looks.insert_or_assign(row_, look);
    if (xml_bool_attribute(event.attributes, "customFormat")) {
      if (std::optional<uint32_t> style = unsigned_attribute<uint32_t>(event.attributes, "s")) {
        sheet_.row_styles.insert_or_assign(row_, *style);
      }
    }
  }

  // The row's number from its resolved r (null when absent).
  void on_row_number(const std::string_view* r) {
    if (!first_row_seen_) [[unlikely]] {
      first_row_seen_ = true;
      first_row_has_r_ = r != nullptr;
    }
    if (r != nullptr) {
      row_ = parse_part_unsigned<uint32_t>(*r).value_or(0);
      if (row_ != 0 && !sheet_.first_row_number) sheet_.first_row_number = row_;
    } else if (row_ != std::numeric_limits<uint32_t>::max()) {
      ++row_;
    }
    row_col_ = 0;
  }

  // A row start tag with no attribute but r and spans, each at most once, written plainly (as
  // read_plain_cell reads a cell's): handled as on_row handles it, where such a row is neither hidden
  // nor custom. False, with nothing consumed, for any other tag.
  bool take_plain_row_start() {
    const std::string_view rest = reader_.remaining;
    const char* p = rest.data();
    const size_t n = rest.size();
    size_t i = 4;  // past "<row", which the caller has seen
    if (n <= i || !plain_cell_detail::is_tag_space(p[i])) return false;
    std::string_view r;
    bool has_r = false;
    if (!read_plain_row_attributes(p, n, i, r, has_r)) return false;
    if (p[i] == '/' && (i + 1 >= n || p[i + 1] != '>')) return false;
    reader_.remaining.remove_prefix(p[i] == '/' ? i + 2 : i + 1);
    on_row_number(has_r ? &r : nullptr);
    close_hidden_rows();
    return true;
  }

  void close_hidden_rows() {
    if (!hidden_open_) return;
    sheet_.hidden_rows.push_back(hidden_);
    hidden_open_ = false;
  }

  void on_col(const XmlEvent& event) {
    const std::optional<uint32_t> min = unsigned_attribute<uint32_t>(event.attributes, "min");
    const std::optional<uint32_t> max = unsigned_attribute<uint32_t>(event.attributes, "max");
    if (!min || !max) return;
    if (xml_bool_attribute(event.attributes, "hidden")) sheet_.hidden_columns.push_back(AxisSpan{*min, *max});
    // A width is kept whether set by hand (customWidth) or not: either way it is the width the
    // columns show. How the record was written goes with it.
    const std::optional<double> width = float_attribute(event.attributes, "width");
    ColumnLook look;
    look.has_width = width.has_value();
    look.custom_width = xml_bool_attribute(event.attributes, "customWidth");
    look.best_fit = xml_bool_attribute(event.attributes, "bestFit");
    look.collapsed = xml_bool_attribute(event.attributes, "collapsed");
    look.outline_level = outline_level(event.attributes);
    if (width || look.best_fit || look.collapsed || look.outline_level != 0) {
      sheet_.column_widths.push_back(ColumnWidthSpan{*min, *max, width.value_or(0), look});
    }
    if (std::optional<uint32_t> style = unsigned_attribute<uint32_t>(event.attributes, "style")) {
      sheet_.column_styles.push_back(ColumnStyleSpan{*min, *max, *style});
    }
  }

  // An outline level, 0 to 7 (higher levels read as 7, unusable ones as 0).
  static uint8_t outline_level(std::span<const XmlAttribute> attributes) {
    const std::optional<uint32_t> level = unsigned_attribute<uint32_t>(attributes, "outlineLevel");
    return static_cast<uint8_t>(std::min<uint32_t>(level.value_or(0), 7));
  }

  // Gives every follower of a shared formula the master's formula moved by its offset. A group whose
  // master is missing or does not parse leaves its followers with their cached values only; a
  // master whose parse ran out of stack fails the part, since the text may well be good.
  Result<void> resolve_shared_formulas() {
    if (followers_.empty()) return {};
    FlatMap<uint64_t, std::optional<SharedFormulaTemplate>> templates;
    bool added = false;
    for (const SharedFormulaFollower& follower : followers_) {
      auto master = masters_.find(follower.group);
      if (master == masters_.end()) continue;
      if (follower.row == master->second.row && follower.col == master->second.col) continue;
      if (sheet_.formulas.find(follower.row, follower.col) != nullptr) continue;
      auto [slot, inserted] = templates.try_emplace(follower.group);
      if (inserted) {
        const uint64_t stack_low_before = native_stack_low_count();
        Result<SharedFormulaTemplate> built = SharedFormulaTemplate::build(master->second.text);
        if (!built && native_stack_low_count() != stack_low_before) return fail(std::move(built.error()));
        if (built) slot->second.emplace(std::move(*built));
      }
      if (!slot->second) continue;
      sheet_.formulas.put(follower.row, follower.col,
                          slot->second->shifted(int64_t{follower.row} - master->second.row,
                                                int64_t{follower.col} - master->second.col));
      added = true;
    }
    if (added) sheet_.formulas.finish();
    // The groups whose followers were filled in, for the save to write back as they came; a block
    // that does not start at its master is no block a program wrote.
    for (const auto& [group, slot] : templates) {
      const auto master = masters_.find(group);
      if (!slot || master == masters_.end() || !master->second.ref) continue;
      const CellRect& ref = *master->second.ref;
      if (ref.first_row != master->second.row || ref.first_col != master->second.col) continue;
      sheet_.shared_formulas.push_back(SharedFormulaRecord{ref, group, master->second.text});
    }
    std::sort(sheet_.shared_formulas.begin(), sheet_.shared_formulas.end(),
              [](const SharedFormulaRecord& a, const SharedFormulaRecord& b) { return a.group < b.group; });
    return {};
  }

  XmlPullReader reader_;
  // Reused from cell to cell: a fresh one would be cleared for every cell.
  PlainCell plain_cell_;
  const SharedStringTable& shared_strings_;
  std::span<const std::optional<uint32_t>> xf_num_fmt_ids_;
  const ReadBudget* budget_;
  uint64_t max_elements_;
  uint64_t max_attributes_;
  std::optional<XmlValidator> validator_;
  // The streaming reader's rows: a cell off the grid fails the row's one-pass read (see run_plain_row).
  bool refuse_off_grid_ = false;
  bool references_ = true;  // false when the document holds no '&' and no CR

  ParsedWorksheet sheet_;
  uint32_t row_ = 0;
  uint32_t col_ = 0;      // of the current cell; 0 when it is dropped
  uint32_t row_col_ = 0;  // of the previous cell of the row, which a cell without r follows
  bool past_last_column_ = false;  // a cell of a row of the grid was left out, placed past its last column
  CellType type_ = CellType::Number;
  bool in_v_ = false;
  bool in_f_ = false;
  bool in_cell_ = false;  // between a cell's start and end tags
  bool inline_seen_ = false;  // the current cell has an inline string's t
  bool inline_rich_ = false;  // its inline string has formatted runs
  const char* inline_begin_ = nullptr;  // inside the inline string: where its content begins
  std::string_view inline_markup_;  // of the cell's inline string with runs
  bool in_t_ = false;
  bool in_phonetic_ = false;
  bool preserve_ = false;
  bool check_index_ = false;
  std::string formula_;
  std::string inline_text_;
  size_t run_start_ = 0;
  std::string index_text_;
  std::optional<uint64_t> formula_group_;
  std::optional<CellRect> formula_block_;  // of the open f, when it is a shared formula with a ref
  bool in_data_table_ = false;             // the open f is a data table's
  std::optional<CellRect> array_block_;  // of the open f, when it is an array formula
  uint32_t cell_metadata_ = 0;          // the open cell's cm: its cell metadata record, 0 for none
  AxisSpan hidden_;
  bool hidden_open_ = false;
  FlatMap<uint64_t, SharedFormulaMaster> masters_;
  std::vector<SharedFormulaFollower> followers_;

  // Of a piece of a split parse: the flag the pieces share to stop early, and what it notes of its
  // start (see run_segment).
  const std::atomic<bool>* stop_ = nullptr;
  bool before_first_cell_ = false;  // a later piece that has not yet begun a cell
  bool unsure_ = false;             // it met something the text before it decides
  bool first_row_seen_ = false;
  bool first_row_has_r_ = false;
  bool first_row_hidden_ = false;
  uint64_t elements_ = 0;
  uint64_t attributes_ = 0;
  // A later piece leaves its shared-string cells empty and notes them here, for the join to fill on
  // the caller's thread: the texts' reference counts, taken from several threads at once, would
  // bounce between their caches on every cell.
  struct DeferredString {
    uint32_t position;  // in the piece's cell list
    uint32_t index;     // in the shared-string table
  };
  static constexpr uint64_t kMaxDeferred = std::numeric_limits<uint32_t>::max();
  bool defer_shared_ = false;
  std::vector<DeferredString> deferred_strings_;
  const char* text_end_ = nullptr;  // of the text a run has been given so far
};

}  // namespace

std::string msg_cell_outside_sheet(uint32_t row, uint32_t col) {
  return fmt::format("cell coordinates must be within row 1..={} and column 1..={}; got row {}, column {}",
                     kSheetLastRow, kSheetLastColumn, row, col);
}

std::optional<CellAddress> parse_cell_reference(std::string_view text) {
  CellAddress at;
  if (!read_letters_digits(xml_chars::trim(text), at.row, at.col)) return std::nullopt;
  return at;
}

std::optional<CellRect> parse_ref_range(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<CellAddress> first = parse_cell_reference(text.substr(0, colon));
  const std::optional<CellAddress> last = parse_cell_reference(text.substr(colon + 1));
  if (!first || !last) return std::nullopt;
  return CellRect{first->row, first->col, last->row, last->col};
}

namespace {

std::atomic<uint64_t> split_parses_joined{0};

// A row element's start tag opens `rest`.
bool opens_row(std::string_view rest) {
  return rest.size() > 4 && rest.starts_with("<row") &&
         (plain_cell_detail::is_tag_space(rest[4]) || rest[4] == '>' || rest[4] == '/');
}

// Whether the start tag opening `rest` has an attribute named r (a later piece needs its row's number).
bool row_tag_has_r(std::string_view rest) {
  const std::string_view tag = rest.substr(0, rest.find('>'));
  for (size_t at = tag.find("r="); at != std::string_view::npos; at = tag.find("r=", at + 1)) {
    if (plain_cell_detail::is_tag_space(tag[at - 1])) return true;
  }
  return false;
}

// The names of the elements open just inside the first sheetData start tag of `head`, outermost
// first; empty when `head` has none or its markup fails before it. A later piece of a split parse
// starts with them open; the join checks that the piece before it ends with exactly these open.
std::vector<std::string_view> open_elements_in_sheet_data(std::string_view head) {
  std::vector<std::string_view> open;
  XmlPullReader reader(head);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind == XmlEventKind::Start) {
      open.push_back(event->name);
      if (xml_local_name(event->name) == "sheetData") return open;
    }
    if (event->kind == XmlEventKind::End) {
      if (open.empty()) return {};
      open.pop_back();
    }
  }
  return {};
}

// The parse on one thread, with the prescan of the raw text first or beside it.
Result<ParsedWorksheet> parse_whole(std::string_view text, const SharedStringTable& shared_strings,
                                    std::span<const std::optional<uint32_t>> xf_num_fmt_ids,
                                    std::optional<std::string_view> part_path, const ReadBudget* budget, bool prescan) {
  WorksheetParser parser(text, shared_strings, xf_num_fmt_ids, budget);
  return parser.run(part_path, text, prescan);
}

// Which pieces of a split parse a run has taken.
class PieceClaims {
 public:
  explicit PieceClaims(size_t pieces) : taken_(pieces, 0) {}

  // Takes piece i when no run has; false when one has, or there is no such piece.
  bool claim(size_t i) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (i >= taken_.size() || taken_[i] != 0) return false;
    taken_[i] = 1;
    return true;
  }

  // Takes the piece in the middle of the longest stretch no run has taken (the run before it carries on
  // into the first half), or gives npos when every piece is taken.
  size_t claim_middle() {
    const std::lock_guard<std::mutex> lock(mutex_);
    size_t best_begin = 0;
    size_t best_length = 0;
    for (size_t i = 0; i < taken_.size();) {
      if (taken_[i] != 0) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < taken_.size() && taken_[j] == 0) ++j;
      if (j - i > best_length) {
        best_begin = i;
        best_length = j - i;
      }
      i = j;
    }
    if (best_length == 0) return std::string_view::npos;
    const size_t middle = best_begin + best_length / 2;
    taken_[middle] = 1;
    return middle;
  }

 private:
  std::mutex mutex_;
  std::vector<char> taken_;
};

// Consecutive pieces parsed by one parser.
struct PieceRun {
  size_t first = 0;
  size_t last = 0;
  std::unique_ptr<WorksheetParser> parser;
};

// `alone`: each piece is a run of its own, on a thread of its own (the first on the caller's). Otherwise
// `threads` threads, the caller's among them, share the pieces: the caller begins at the first and
// carries on into the next for as long as no other thread has taken it, and each other thread, once it
// runs, takes the middle of the longest stretch no one has taken and carries on likewise, then looks
// for another. So a thread that starts late, on a busy machine, leaves its share to the others, and
// only where two runs meet are results joined.
Result<ParsedWorksheet> parse_split(std::string_view text, const SharedStringTable& shared_strings,
                                    std::span<const std::optional<uint32_t>> xf_num_fmt_ids, std::string_view part_path,
                                    const ReadBudget* budget, std::span<const size_t> cuts, bool prescan, bool alone,
                                    size_t threads) {
  const auto whole = [&] { return parse_whole(text, shared_strings, xf_num_fmt_ids, part_path, budget, prescan); };
  if (cuts.empty()) return whole();
  for (size_t i = 0; i < cuts.size(); ++i) {
    if (cuts[i] == 0 || cuts[i] >= text.size() || (i > 0 && cuts[i] <= cuts[i - 1])) return whole();
    if (!opens_row(text.substr(cuts[i]))) return whole();
  }
  const std::vector<std::string_view> outer = open_elements_in_sheet_data(text.substr(0, cuts[0]));
  if (outer.empty()) return whole();

  XmlValidator start;
  if (prescan) {
    Result<XmlValidator> prescanned = xml_prescan_forbidden(part_path, text);
    if (!prescanned) return fail(std::move(prescanned.error()));
    start = std::move(*prescanned);
  } else {
    start = xml_validator_unscanned(part_path);
  }
  const uint64_t max_elements = worksheet_max_elements(budget);
  const uint64_t max_attributes = worksheet_max_attributes(budget);
  start.max_elements = max_elements;
  start.max_attributes = max_attributes;
  const bool references = start.has_resolvable;

  const size_t n = cuts.size() + 1;
  const auto piece_begin = [&](size_t i) { return i == 0 ? size_t{0} : cuts[i - 1]; };
  const auto piece_length = [&](size_t i) { return (i + 1 == n ? text.size() : cuts[i]) - piece_begin(i); };
  // The validator a run starts with: the whole parse's for the first piece, which only one run takes.
  // (The part name is read from a copy: the run of the first piece moves `start` away.)
  const std::string part_name = start.part_name;
  const auto validator_for = [&](size_t i) {
    if (i == 0) return std::move(start);
    XmlValidator later;
    later.part_name = part_name;
    later.max_elements = max_elements;
    later.max_attributes = max_attributes;
    later.has_resolvable = references;
    later.root_seen = true;
    later.depth = outer.size();
    later.open_elements.assign(outer.begin(), outer.end());
    return later;
  };
  // Read at every event by every run, so on a line of its own. A run that fails sets it, which ends
  // the others at their next event: the whole text is then parsed here again.
  struct alignas(64) StopFlag {
    std::atomic<bool> set{false};
  } stop_flag;
  std::atomic<bool>& stop = stop_flag.set;
  PieceClaims claims(n);
  std::mutex runs_mutex;
  std::vector<PieceRun> runs;
  runs.reserve(n);

  // Each run's end is told to the join below, and each thread is counted out when it has no more to
  // do, so that the join knows when to stop waiting.
  std::condition_variable run_ended;
  size_t threads_done = 0;

  // Runs from `piece` (already taken) on; then, unless `alone`, from whatever is left.
  const auto work = [&](size_t piece) noexcept {
    try {
      while (piece != std::string_view::npos) {
        PieceRun run{piece, piece, nullptr};
        run.parser = std::make_unique<WorksheetParser>(text.substr(piece_begin(piece), piece_length(piece)), shared_strings,
                                                       xf_num_fmt_ids, budget);
        XmlValidator validator = validator_for(piece);
        const size_t reserve_for = piece == 0 ? text.size() : piece_length(piece);
        bool ok = run.parser->begin_run(std::move(validator), references, reserve_for, piece == 0, &stop);
        while (ok && !alone && claims.claim(run.last + 1)) {
          ++run.last;
          ok = run.parser->carry_on(piece_length(run.last));
        }
        ok = ok && run.parser->end_run(run.first == 0, run.last + 1 == n, outer);
        if (!ok) {
          stop.store(true, std::memory_order_relaxed);
          return;
        }
        {
          const std::lock_guard<std::mutex> lock(runs_mutex);
          runs.push_back(std::move(run));
        }
        run_ended.notify_one();
        if (alone || stop.load(std::memory_order_relaxed)) return;
        piece = claims.claim_middle();
      }
    } catch (...) {
      stop.store(true, std::memory_order_relaxed);
    }
  };
  const auto work_then_say = [&](size_t piece) noexcept {
    work(piece);
    {
      const std::lock_guard<std::mutex> lock(runs_mutex);
      ++threads_done;
    }
    run_ended.notify_one();
  };
  std::unique_ptr<WorksheetParser> joined;  // the runs joined so far, from the first piece on
  size_t joined_to = 0;                     // the first piece not yet joined
  uint64_t elements = 0;
  uint64_t attributes = 0;
  {
    std::vector<std::thread> started;
    // Declared after the threads, so that it runs first: no thread outlives this block, whatever throws.
    struct JoinAll {
      std::vector<std::thread>& threads;
      ~JoinAll() {
        for (std::thread& thread : threads) thread.join();
      }
    } join_all{started};
    claims.claim(0);
    try {
      if (alone) {
        for (size_t i = 1; i < n; ++i) claims.claim(i);
        started.reserve(n - 1);
        for (size_t i = 1; i < n; ++i) started.emplace_back(work_then_say, i);
      } else {
        started.reserve(threads - 1);
        for (size_t i = 1; i < threads; ++i) {
          started.emplace_back([&] { work_then_say(claims.claim_middle()); });
        }
      }
    } catch (...) {
      // No thread to be had: the runs begun stop, and the text is parsed here.
      stop.store(true, std::memory_order_relaxed);
    }
    work(0);
    // The runs joined in order as they end, while later ones may still be parsed. The shape limits hold
    // for the whole text: a sum past one makes the parse on one thread find where.
    try {
      while (joined_to < n) {
        std::unique_ptr<WorksheetParser> next;
        {
          std::unique_lock<std::mutex> lock(runs_mutex);
          const auto ready = [&] {
            return std::find_if(runs.begin(), runs.end(), [&](const PieceRun& run) { return run.first == joined_to; });
          };
          run_ended.wait(lock, [&] {
            return stop.load(std::memory_order_relaxed) || ready() != runs.end() || threads_done == started.size();
          });
          if (stop.load(std::memory_order_relaxed)) break;
          const auto found = ready();
          if (found == runs.end()) break;
          next = std::move(found->parser);
          joined_to = found->last + 1;
        }
        elements += next->elements();
        attributes += next->attributes();
        if (joined) {
          joined->append_segment(std::move(*next));
        } else {
          joined = std::move(next);
        }
      }
    } catch (...) {
      // Memory ran out joining: the other runs stop, and the text is parsed here.
      stop.store(true, std::memory_order_relaxed);
    }
  }
  if (stop.load(std::memory_order_relaxed) || joined_to != n || elements > max_elements ||
      attributes > max_attributes) {
    joined.reset();
    runs.clear();
    return whole();
  }
  split_parses_joined.fetch_add(1, std::memory_order_relaxed);
  return joined->take_joined();
}

// Up to four threads, each given at least half a megabyte; the text cut into three pieces a thread,
// each at least a quarter of a megabyte, so that a thread that starts late leaves little to wait for.
constexpr size_t kWorksheetMostThreads = 4;
constexpr size_t kWorksheetThreadBytes = 512 * 1024;
constexpr size_t kWorksheetPiecesPerThread = 3;
constexpr size_t kWorksheetPieceBytes = 256 * 1024;

// The cores this process may run on (a container or `taskset` may allow fewer than the machine has).
size_t usable_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) return static_cast<size_t>(CPU_COUNT(&allowed));
  return std::thread::hardware_concurrency();
}

// How many of `cores` no thread but the caller's is running on just now, by the kernel's count of
// runnable threads (all of them when it cannot be read). A run parsed on a thread that has to share its
// core with others is preempted again and again, and the join waits for it: on a machine with no core
// to spare, a split parse is slower than one on a single thread.
size_t idle_cores(size_t cores) {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) return cores;
  size_t runnable = 0;
  const int read = std::fscanf(file, "%*f %*f %*f %zu/", &runnable);
  std::fclose(file);
  if (read != 1 || runnable == 0) return cores;
  const size_t others = runnable - 1;
  return others >= cores ? 0 : cores - others;
}

// Parses a validated text on one thread, or, when it is large and the machine has more than one core,
// split.
Result<ParsedWorksheet> parse_validated(std::string_view text, const SharedStringTable& shared_strings,
                                        std::span<const std::optional<uint32_t>> xf_num_fmt_ids, std::string_view part_path,
                                        const ReadBudget* budget, bool prescan) {
  if (text.size() >= kWorksheetSplitFrom) {
    static const size_t cores = usable_cores();
    const size_t threads =
        std::min({kWorksheetMostThreads, cores, idle_cores(cores), text.size() / kWorksheetThreadBytes});
    if (threads >= 2) {
      const size_t pieces = std::min(threads * kWorksheetPiecesPerThread, text.size() / kWorksheetPieceBytes);
      const std::vector<size_t> cuts = worksheet_row_cuts(text, pieces);
      if (!cuts.empty()) {
        return parse_split(text, shared_strings, xf_num_fmt_ids, part_path, budget, cuts, prescan, false, threads);
      }
    }
  }
  return parse_whole(text, shared_strings, xf_num_fmt_ids, part_path, budget, prescan);
}

}  // namespace

uint64_t worksheet_split_parses_joined() { return split_parses_joined.load(std::memory_order_relaxed); }

std::vector<size_t> worksheet_row_cuts(std::string_view text, size_t segments) {
  std::vector<size_t> cuts;
  const size_t open = text.find("<sheetData");
  const size_t close = text.rfind("</sheetData>");
  if (segments < 2 || open == std::string_view::npos || close == std::string_view::npos || close <= open) return cuts;
  // Rows without an r are skipped over, a few at most: a sheet written without them is parsed whole.
  constexpr int kRowsTried = 16;
  for (size_t k = 1; k < segments; ++k) {
    size_t at = open + (close - open) / segments * k;
    for (int tried = 0; tried < kRowsTried; ++tried) {
      at = text.find("<row", at);
      if (at >= close) return cuts;
      if (opens_row(text.substr(at)) && row_tag_has_r(text.substr(at))) break;
      ++at;
    }
    if (!opens_row(text.substr(at)) || !row_tag_has_r(text.substr(at))) continue;
    if (!cuts.empty() && at <= cuts.back()) continue;
    cuts.push_back(at);
  }
  return cuts;
}

Result<ParsedWorksheet> parse_worksheet_part_at_cuts(std::string_view text, const SharedStringTable& shared_strings,
                                                     std::span<const std::optional<uint32_t>> xf_num_fmt_ids,
                                                     std::string_view part_path, const ReadBudget* budget,
                                                     std::span<const size_t> cuts, bool prescan, bool shared) {
  return parse_split(text, shared_strings, xf_num_fmt_ids, part_path, budget, cuts, prescan, !shared, cuts.size() + 1);
}

Result<ParsedWorksheet> parse_worksheet_part(std::string_view text, const SharedStringTable& shared_strings,
                                             std::span<const std::optional<uint32_t>> xf_num_fmt_ids,
                                             std::optional<std::string_view> part_path, const ReadBudget* budget) {
  if (part_path) return parse_validated(text, shared_strings, xf_num_fmt_ids, *part_path, budget, true);
  return parse_whole(text, shared_strings, xf_num_fmt_ids, part_path, budget, true);
}

Result<ParsedWorksheet> parse_worksheet_part_unscanned(std::string_view text, const SharedStringTable& shared_strings,
                                                       std::span<const std::optional<uint32_t>> xf_num_fmt_ids,
                                                       std::string_view part_path, const ReadBudget* budget) {
  return parse_validated(text, shared_strings, xf_num_fmt_ids, part_path, budget, false);
}

struct WorksheetRowParser::State {
  explicit State(const SharedStringTable& shared_strings)
      : parser({}, shared_strings, {}, nullptr), strings(shared_strings) {
    parser.refuse_cells_off_grid();
  }
  WorksheetParser parser;
  const SharedStringTable& strings;
};

WorksheetRowParser::WorksheetRowParser(const SharedStringTable& shared_strings)
    : state_(std::make_unique<State>(shared_strings)) {}
WorksheetRowParser::~WorksheetRowParser() = default;

Result<ParsedWorksheet*> WorksheetRowParser::parse(std::string_view row_text) {
  return state_->parser.run_row(row_text);
}

Result<ParsedWorksheet*> WorksheetRowParser::parse_checked(std::string_view row_text, XmlValidator& validator) {
  return state_->parser.run_row_checked(row_text, validator);
}

bool WorksheetRowParser::parse_plain(std::string_view row_text, ParsedWorksheet*& row, bool& bad_index) {
  return state_->parser.run_plain_row(row_text, row, bad_index);
}

bool WorksheetRowParser::past_last_column() const { return state_->parser.past_last_column(); }

bool WorksheetRowParser::scan_plain_row(std::string_view text, size_t tag_length, uint32_t max_columns,
                                        std::vector<Value>& values, PlainRow& row) const {
  std::string_view r;
  // The tag runs through its first '>' only: a '>' in a value ends it early, and the row goes the general way.
  size_t tag_end = 4;  // past "<row"
  if (!read_plain_row_attributes(text.data(), tag_length, tag_end, r, row.has_r)) return false;
  if (text[tag_end] == '/' && tag_end + 2 != tag_length) return false;
  // The row's number as the parser takes it from its r; without r, the parser's own count starts at 1.
  uint32_t row_number = 1;
  if (row.has_r) row_number = parse_part_unsigned<uint32_t>(r).value_or(0);
  row.number = row.has_r ? row_number : 0;
  if (text[tag_length - 2] == '/') {
    row.length = tag_length;
    return true;
  }
  const SharedStringTable& strings = state_->strings;
  const size_t first = values.size();
  const auto give_up = [&] {
    values.resize(first);
    return false;
  };
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = tag_length;
  uint32_t cell_row = row_number;
  uint32_t row_col = 0;   // the previous cell's column, which a cell without r follows
  uint32_t last_col = 0;  // of the last cell with a value
  PlainCell cell;
  for (;;) {
    while (i < n && plain_cell_detail::is_tag_space(p[i])) ++i;
    if (n - i < 6) return give_up();  // the row runs on past the text
    if (p[i + 1] != 'c') {
      if (std::memcmp(p + i, "</row>", 6) != 0) return give_up();
      row.length = i + 6;
      return true;
    }
    uint32_t ref_row = 0;
    uint32_t ref_col = 0;
    const bool common = read_common_cell(text.substr(i), cell, ref_row, ref_col);
    if (!common && !read_plain_cell(text.substr(i), cell)) return give_up();
    i += cell.length;
    // Numbers (no t, or a t the parser reads as a number) and shared strings; anything else the
    // general road.
    const bool shared = cell.has_t() && cell.t.size() == 1 && cell.t[0] == 's';
    if (cell.has_t() && !shared) {
      const CellType type = cell_type_of(cell.t);
      if (type != CellType::Number && type != CellType::Inline) return give_up();
    }
    // The cell's place, as the parser finds it.
    uint32_t col = 0;
    bool referenced = false;
    if (cell.has_r()) {
      if (common || read_letters_digits(xml_chars::trim(cell.r), ref_row, ref_col)) {
        referenced = true;
        cell_row = ref_row;
        row_col = ref_col;
        // Any cell past the limit, even one without a value, is the general road's to judge.
        if (ref_col > max_columns) return give_up();
        // A cell off the grid is refused by the general road.
        if (ref_row == 0 || ref_row > kSheetLastRow || ref_col > kSheetLastColumn) return give_up();
        col = ref_col;
      }
    }
    if (!referenced) {
      if (row_col != std::numeric_limits<uint32_t>::max()) ++row_col;
      col = row_col;
      if (col > max_columns) return give_up();
      if (cell_row != 0 && (cell_row > kSheetLastRow || col > kSheetLastColumn)) return give_up();
    }
    const bool at_cell = cell_row != 0 && col != 0;
    if (cell.form != PlainCell::Form::Value) continue;
    row.styled = row.styled || cell.has_s();
    const std::string_view value_text = xml_chars::trim(cell.text);
    if (shared) {
      // A bad index fails the row: the general road reports it.
      const std::optional<uint64_t> index = parse_part_unsigned<uint64_t>(value_text);
      if (!index || *index >= strings.size()) return give_up();
      // Formatted runs are noted by the general road.
      if (strings.has_rich() && strings.rich(*index) != nullptr) return give_up();
      if (!at_cell) continue;
      if (col <= last_col || col > max_columns) return give_up();
      if (col != last_col + 1) values.resize(first + col - 1);
      values.push_back(strings.value(*index));
      last_col = col;
      continue;
    }
    if (!at_cell || cell.text.empty()) continue;
    // (A cell out of order gives the row up even when its text would give no value.)
    if (col <= last_col || col > max_columns) return give_up();
    if (col != last_col + 1) values.resize(first + col - 1);
    Value& number = values.emplace_back();
    if (!parse_part_plain_number(value_text, number)) {
      const std::optional<double> parsed = parse_part_float(value_text);
      if (!parsed) {
        values.resize(first + last_col);  // no value
        continue;
      }
      number = part_number_value(*parsed);
    }
    last_col = col;
  }
}

Result<void> check_sheet_limits(std::string_view sheet_name, size_t cell_count, size_t merged_count,
                                uint64_t max_cells) {
  if (cell_count > max_cells) {
    return fail(fmt::format("sheet has too many cells: {} {}", sheet_name,
                            limit_figures(fmt::format("{}", cell_count), max_cells, {"load_workbook", "max_cells_per_sheet"})));
  }
  if (merged_count > kMaxSheetMergedRanges) {
    return fail(fmt::format("sheet has too many merged ranges: {} ({}; maximum is {})", sheet_name, merged_count,
                            kMaxSheetMergedRanges));
  }
  return {};
}

// The defaults are sized for kMaxSheetCells (see worksheet_part.h): 4 elements and 8 attributes per
// cell cover them, so a larger cell limit raises both by that measure.
uint64_t worksheet_max_elements(const ReadBudget* budget) {
  if (budget == nullptr || budget->max_cells_per_sheet <= kMaxSheetCells) return kWorksheetMaxElements;
  return std::max<uint64_t>(kWorksheetMaxElements, std::min<uint64_t>(budget->max_cells_per_sheet, UINT64_MAX / 8) * 4);
}

uint64_t worksheet_max_attributes(const ReadBudget* budget) {
  if (budget == nullptr || budget->max_cells_per_sheet <= kMaxSheetCells) return kWorksheetMaxAttributes;
  return std::max<uint64_t>(kWorksheetMaxAttributes, std::min<uint64_t>(budget->max_cells_per_sheet, UINT64_MAX / 8) * 8);
}

std::vector<std::string> parse_table_part_ids(std::string_view worksheet_text) {
  std::vector<std::string> ids;
  const std::optional<std::string> container = xml_find_element(worksheet_text, "tableParts");
  if (!container) return ids;
  XmlPullReader reader(*container);
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind != XmlEventKind::Empty || xml_local_name(event->name) != "tablePart") continue;
    if (const XmlAttribute* id = xml_find_attribute(event->attributes, "id")) ids.push_back(id->value().str());
  }
  return ids;
}

}  // namespace vorpane
