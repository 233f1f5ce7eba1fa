// The worksheet parser behind parse_worksheet_part, the streaming reader's rows and the split parse of
// large sheets, shared by the files that hold its parts: rows and cells (worksheet_cells.cpp), formulas
// and shared-formula groups (worksheet_formulas.cpp), the other sheet records (worksheet_records.cpp)
// and the parse of one text in pieces on several threads (worksheet_split_parse.cpp).
#pragma once

#include "reader/plain_cell.h"
#include "reader/worksheet_part.h"
#include "reader/xml/xml_tokenizer.h"
#include "reader/xml/xml_validator.h"
#include "reader/part_numbers.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane::sheet_parse {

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

inline CellType cell_type_of(std::string_view t) {
  if (t == "s") return CellType::Shared;
  if (t == "str") return CellType::Str;
  if (t == "b") return CellType::Bool;
  if (t == "e") return CellType::Error;
  if (t == "inlineStr") return CellType::Inline;
  if (t == "d") return CellType::IsoDate;
  return CellType::Number;
}

// The first attribute whose local name is `name` ("x:r" answers for "r").
inline const XmlAttribute* attribute(std::span<const XmlAttribute> attributes, std::string_view name) {
  return xml_find_attribute(attributes, name);
}

template <class T>
std::optional<T> unsigned_attribute(std::span<const XmlAttribute> attributes, std::string_view name) {
  const XmlAttribute* found = attribute(attributes, name);
  if (found == nullptr) return std::nullopt;
  return parse_part_unsigned<T>(found->value().view());
}

inline std::optional<double> float_attribute(std::span<const XmlAttribute> attributes, std::string_view name) {
  const XmlAttribute* found = attribute(attributes, name);
  if (found == nullptr) return std::nullopt;
  return parse_part_float(found->value().view());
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

  // The whole document. `prescan` off: the caller runs the prescan of the raw text beside the parse.
  Result<ParsedWorksheet> run(std::optional<std::string_view> part_path, std::string_view text, bool prescan = true);

  // The streaming reader's rows, each into the storage of the previous one.
  Result<ParsedWorksheet*> run_row(std::string_view text);
  Result<ParsedWorksheet*> run_row_checked(std::string_view text, XmlValidator& validator);
  bool run_plain_row(std::string_view text, ParsedWorksheet*& out, bool& bad_index);

  // A run of pieces of a split parse, joined with the next runs' results.
  bool begin_run(XmlValidator&& validator, bool references, size_t reserve_for, bool first,
                 const std::atomic<bool>* stop);
  bool carry_on(size_t length);
  bool end_run(bool first, bool last, std::span<const std::string_view> outer);
  void append_segment(WorksheetParser&& next);
  // After run_segment: the elements and attributes the piece counted.
  [[nodiscard]] uint64_t elements() const { return elements_; }
  [[nodiscard]] uint64_t attributes() const { return attributes_; }
  Result<ParsedWorksheet> take_joined();

  void refuse_cells_off_grid() { refuse_off_grid_ = true; }
  // Whether the last row read left out a cell of a row of the grid placed past its last column.
  [[nodiscard]] bool past_last_column() const { return past_last_column_; }

 private:
  template <class T>
  static void append_all(std::vector<T>& to, std::vector<T>& from) {
    if (to.empty()) {
      to = std::move(from);
    } else {
      to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    }
  }

  // The event loop and its ends (worksheet_cells.cpp).
  Result<void> parse_events();
  Result<void> finish_document();
  Result<void> finish_entries();
  void restart(std::string_view text);
  Result<void> poll(uint32_t event_number);
  Result<void> handle(const XmlEvent& event);
  void note_before_first_cell(const XmlEvent& event);

  [[nodiscard]] bool at_cell() const { return row_ != 0 && col_ != 0; }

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

  // Rows and cells (worksheet_cells.cpp).
  Result<bool> take_plain_cell();
  [[nodiscard, gnu::always_inline]] inline bool take_cell(const PlainCell& cell);
  [[nodiscard]] bool on_cell_start(std::span<const XmlAttribute> attributes);
  [[nodiscard, gnu::always_inline]] inline bool on_cell_start_values(const std::string_view* r,
                                                                     const std::string_view* s,
                                                                     const std::string_view* t);
  void on_cell_end();
  void on_inline_string(const XmlEvent& event);
  Result<void> on_value_start(std::span<const XmlAttribute> attributes, bool self_closing);
  Result<void> on_value_end();
  Result<void> on_text(std::string_view raw, bool cdata);
  [[gnu::always_inline]] inline void on_resolved_text(std::string_view text);
  bool store_value(std::string_view raw);
  void store_empty_value();
  void on_row(const XmlEvent& event);
  void on_row_number(const std::string_view* r);
  bool take_plain_row_start();
  void close_hidden_rows();

  // Formulas, shared-formula groups, array formulas and data tables (worksheet_formulas.cpp).
  static std::optional<uint64_t> shared_group(const XmlEvent& event);
  std::optional<CellRect> array_block(const XmlEvent& event) const;
  void on_formula_start(const XmlEvent& event);
  void on_formula_empty(const XmlEvent& event);
  void on_formula_end();
  static std::optional<CellRect> ref_block(std::string_view text);
  bool note_data_table(const XmlEvent& event);
  Result<void> resolve_shared_formulas();

  // The other sheet records (worksheet_records.cpp).
  void on_col(const XmlEvent& event);
  void on_merge_cell(const XmlEvent& event);
  static uint8_t outline_level(std::span<const XmlAttribute> attributes);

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
  std::string inline_markup_;  // of the cell's inline string with runs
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

// The parse of a whole text on one thread, with the prescan of the raw text first or beside it
// (worksheet_part.cpp).
Result<ParsedWorksheet> parse_whole(std::string_view text, const SharedStringTable& shared_strings,
                                    std::span<const std::optional<uint32_t>> xf_num_fmt_ids,
                                    std::optional<std::string_view> part_path, const ReadBudget* budget, bool prescan);

// A validated text parsed on one thread, or, when it is large and the machine has cores to spare, in
// pieces on several (worksheet_split_parse.cpp).
Result<ParsedWorksheet> parse_validated(std::string_view text, const SharedStringTable& shared_strings,
                                        std::span<const std::optional<uint32_t>> xf_num_fmt_ids,
                                        std::string_view part_path, const ReadBudget* budget, bool prescan);

}  // namespace vorpane::sheet_parse
