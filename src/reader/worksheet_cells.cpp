// The worksheet parser's rows and cells: the event loop, cell places, values, inline strings and the
// row records that place them.
#include "reader/worksheet_parser.h"

#include "reader/ooxml_escapes.h"
#include "reader/run_markup.h"
#include "reader/xml/xml_chars.h"
#include "reader/xml/xml_scan.h"
#include "types/ascii.h"
#include "types/error_code.h"
#include "types/serial_date.h"

namespace vorpane::sheet_parse {
namespace {

// The deadline is read from the clock on every this many events; the cancellation flag on every
// event. A deadline is thus noticed within a few microseconds of passing, without a clock read per
// event of a million-event sheet.
constexpr uint32_t kDeadlineStride = 32;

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

}  // namespace

// `prescan` off: the caller runs the prescan of the raw text beside the parse.
Result<ParsedWorksheet> WorksheetParser::run(std::optional<std::string_view> part_path, std::string_view text, bool prescan) {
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
Result<ParsedWorksheet*> WorksheetParser::run_row(std::string_view text) {
  restart(text);
  if (auto parsed = parse_events(); !parsed) return fail(std::move(parsed.error()));
  if (auto finished = finish_document(); !finished) return fail(std::move(finished.error()));
  return &sheet_;
}

// The same, with the row's events checked by `validator` as a whole read checks them where the row
// stands, and a cell placed off the grid refused as a whole read refuses it.
Result<ParsedWorksheet*> WorksheetParser::run_row_checked(std::string_view text, XmlValidator& validator) {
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
bool WorksheetParser::run_plain_row(std::string_view text, ParsedWorksheet*& out, bool& bad_index) {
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

Result<void> WorksheetParser::parse_events() {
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

Result<void> WorksheetParser::finish_document() {
  if (validator_) {
    if (auto checked = xml_check_document_end(std::move(*validator_), reader_.failed); !checked) {
      return fail(std::move(checked.error()));
    }
  }
  return finish_entries();
}

Result<void> WorksheetParser::finish_entries() {
  close_hidden_rows();
  sheet_.cells.finish();
  sheet_.cell_styles.finish();
  sheet_.cell_number_formats.finish();
  sheet_.formulas.finish();
  return resolve_shared_formulas();
}

// Back to the state of a new parser over `text`, keeping the storage that grows with the cells.
void WorksheetParser::restart(std::string_view text) {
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

Result<void> WorksheetParser::poll(uint32_t event_number) {
  if (budget_->cancellation && budget_->cancellation->is_cancelled()) return fail(kMsgReadCanceled);
  if (budget_->deadline && event_number % kDeadlineStride == 0 && ReadBudget::Clock::now() >= *budget_->deadline) {
    return fail(kMsgReadTimedOut);
  }
  return {};
}

// Most cells are written in the plain form of read_plain_cell: taken in one step, with the handlers
// their events would reach, in the same order. False when the text is of another shape or validation
// wants to see the events one by one; nothing is consumed then. (Used only without a budget to poll,
// which counts events.)
Result<bool> WorksheetParser::take_plain_cell() {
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
bool WorksheetParser::take_cell(const PlainCell& cell) {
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

Result<void> WorksheetParser::handle(const XmlEvent& event) {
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
          // Only a cell's own v is its value: one after the cell's end tag belongs to no cell (it
          // would otherwise land in the cell before it on one road and nowhere on the other).
          if (!in_cell_ && !in_v_) return {};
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
      if (opening && name == "mergeCell") on_merge_cell(event);
      return {};
    default:
      return {};
  }
}

// The handlers take the parts of an event they use, in registers: an event built in memory and read
// back at once stalls on the store.
//
// A cell without a usable r (several writers leave it out) takes the column after the previous cell
// of its row. When the place, written or so found, lies outside the sheet: false with validation (a
// load refuses the part); without, the cell is dropped, since a parse without a part path never
// fails.
bool WorksheetParser::on_cell_start(std::span<const XmlAttribute> attributes) {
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
bool WorksheetParser::on_cell_start_values(const std::string_view* r, const std::string_view* s,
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

void WorksheetParser::on_cell_end() {
  in_cell_ = false;
  if (type_ == CellType::Inline && inline_seen_ && at_cell()) {
    if (inline_rich_ && !inline_markup_.empty()) {
      sheet_.rich_texts.emplace_back(parsed_cell_key(row_, col_),
                                     std::make_shared<const RichText>(RichText{inline_text_, std::move(inline_markup_)}));
    }
    sheet_.cells.put(row_, col_, Value::str(inline_text_));
    inline_text_.clear();
  }
  inline_rich_ = false;
  inline_markup_.clear();
  inline_begin_ = nullptr;
  type_ = CellType::Number;
}

// The start or end of a cell's inline string: where its markup lies, kept when it has runs.
void WorksheetParser::on_inline_string(const XmlEvent& event) {
  if (event.kind == XmlEventKind::Start) {
    inline_begin_ = reader_.remaining.data();
    return;
  }
  // The end tag's name is a view into the text: its "</" lies just before it. Markup written with
  // prefixes goes into a part whose elements have none without them.
  if (inline_begin_ != nullptr && inline_rich_) {
    const char* end = event.name.data() - 2;
    if (end >= inline_begin_) {
      std::optional<std::string> carried = run_markup_without_prefix(
          std::string_view(inline_begin_, static_cast<size_t>(end - inline_begin_)), event.name);
      if (carried) inline_markup_ = std::move(*carried);
    }
  }
  inline_begin_ = nullptr;
}

Result<void> WorksheetParser::on_value_start(std::span<const XmlAttribute> attributes, bool self_closing) {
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

Result<void> WorksheetParser::on_value_end() {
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
Result<void> WorksheetParser::on_text(std::string_view raw, bool cdata) {
  const bool wanted = in_f_ || in_t_ || check_index_ || (in_v_ && at_cell());
  if (!wanted) return {};
  const XmlUnescaped text = cdata ? xml_normalize_line_ends(raw) : resolved(raw);
  on_resolved_text(text.view());
  return {};
}

void WorksheetParser::on_resolved_text(std::string_view text) {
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
bool WorksheetParser::store_value(std::string_view raw) {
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
void WorksheetParser::store_empty_value() {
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
void WorksheetParser::on_row(const XmlEvent& event) {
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
void WorksheetParser::on_row_number(const std::string_view* r) {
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
bool WorksheetParser::take_plain_row_start() {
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

void WorksheetParser::close_hidden_rows() {
  if (!hidden_open_) return;
  sheet_.hidden_rows.push_back(hidden_);
  hidden_open_ = false;
}

}  // namespace vorpane::sheet_parse
