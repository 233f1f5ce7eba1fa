#include "formula/formula_rewrite.h"

#include "formula/formula_parser.h"
#include "formula/formula_sheet_rename.h"
#include "formula/sheet_name_quote.h"
#include "types/address.h"
#include "types/unicode.h"
#include "types/unicode_case.h"
#include "types/work_meter.h"
#include "workbook/grid_limits.h"

#include <fmt/format.h>

#include <algorithm>

namespace vorpane {
namespace {

constexpr std::string_view kRefError = "#REF!";

bool block_contains(const CellRect& block, uint32_t row, uint32_t col) {
  return row >= block.first_row && row <= block.last_row && col >= block.first_col && col <= block.last_col;
}

uint64_t grid_last_line(EditAxis axis) { return axis == EditAxis::Rows ? kMaxSheetRows : kMaxSheetCols; }

// A line an insertion pushed past the grid's last line, when it stood on the grid before: the
// reference to it is lost (Excel writes #REF!), where a line already past the grid is no cell at all.
bool pushed_past_grid(uint64_t old_line, uint64_t new_line, EditAxis axis) {
  return new_line > grid_last_line(axis) && old_line <= grid_last_line(axis);
}

// An interval after the interval rule, its old ends given: nothing when its first line was pushed
// past the grid, its last line cut at the grid's edge when only that one was.
std::optional<std::pair<uint64_t, uint64_t>> clip_interval_to_grid(uint64_t old_first, uint64_t old_last,
                                                                   std::pair<uint64_t, uint64_t> moved,
                                                                   EditAxis axis) {
  if (pushed_past_grid(old_first, moved.first, axis)) return std::nullopt;
  if (pushed_past_grid(old_last, moved.second, axis)) moved.second = grid_last_line(axis);
  return moved;
}

}  // namespace

std::optional<uint64_t> shift_point(uint64_t p, const AxisShift& shift) {
  if (shift.count == 0 || p < shift.start) return p;
  if (shift.kind == AxisShiftKind::Insert) return p + shift.count;
  if (p < uint64_t{shift.start} + shift.count) return std::nullopt;
  return p - shift.count;
}

std::optional<std::pair<uint64_t, uint64_t>> shift_interval(uint64_t first, uint64_t last, const AxisShift& shift) {
  if (shift.count == 0) return std::pair{first, last};
  const uint64_t start = shift.start;
  const uint64_t count = shift.count;
  if (shift.kind == AxisShiftKind::Insert) {
    return std::pair{first >= start ? first + count : first, last >= start ? last + count : last};
  }
  const uint64_t after = start + count;  // first line behind the band
  const uint64_t new_first = first < start ? first : (first < after ? start : first - count);
  // A last line inside the band moves to the line before it; start is at least 1 for every edit
  // the callers make, and a band from line 0 removes everything up to its end.
  if (last >= start && last < after && start == 0) return std::nullopt;
  const uint64_t new_last = last < start ? last : (last < after ? start - 1 : last - count);
  if (new_last < new_first) return std::nullopt;
  return std::pair{new_first, new_last};
}

std::string apply_formula_splices(std::string_view body, std::vector<FormulaSplice> splices) {
  std::stable_sort(splices.begin(), splices.end(),
                   [](const FormulaSplice& a, const FormulaSplice& b) { return a.start < b.start; });
  std::string out;
  out.reserve(body.size() + 8 * splices.size());
  size_t byte = 0;
  uint32_t ch = 0;
  // Copies characters up to `position` (character index) and leaves the cursor there.
  auto advance_to = [&](uint32_t position, bool copy) {
    const size_t from = byte;
    while (ch < position && byte < body.size()) {
      utf8_next(body, byte);
      ++ch;
    }
    if (copy) out.append(body.substr(from, byte - from));
  };
  for (const FormulaSplice& s : splices) {
    advance_to(s.start, true);
    out += s.replacement;
    advance_to(s.end, false);
  }
  out.append(body.substr(std::min(byte, body.size())));
  return out;
}

std::string format_a1_reference(uint64_t col, uint64_t row, bool col_absolute, bool row_absolute) {
  std::string out;
  if (col_absolute) out += '$';
  // Bijective base 26; column 0 gives no letters.
  std::string letters;
  for (uint64_t c = col; c > 0; c = (c - 1) / 26) letters += static_cast<char>('A' + (c - 1) % 26);
  out.append(letters.rbegin(), letters.rend());
  if (row_absolute) out += '$';
  fmt::format_to(std::back_inserter(out), "{}", row);
  return out;
}

namespace {

// A parsed reference's corners as the edits so far left them.
struct MovedReference {
  uint64_t col1, row1, col2, row2;
  bool deleted = false;
  bool first_changed = false;
  bool second_changed = false;

  explicit MovedReference(const FormulaReference& ref)
      : col1(ref.col1), row1(ref.row1), col2(ref.col2), row2(ref.row2) {}
};

// One edit of the reference's sheet: a cell by the point rule, a range by the interval rule (its
// corners keep their roles: a range written larger-first stays so). A reference across lines the
// edit leaves in place (when it moves the cells of some lines of the other axis only) stays; one
// into a deleted band, or pushed past the grid, is deleted.
void move_parsed_reference(MovedReference& m, bool is_cell, EditAxis axis, const AxisShift& shift) {
  const bool rows = axis == EditAxis::Rows;
  const uint64_t cross1 = rows ? m.col1 : m.row1;
  const uint64_t cross2 = is_cell ? cross1 : (rows ? m.col2 : m.row2);
  if (!shift.moves_span(cross1, cross2)) return;
  uint64_t& c1 = rows ? m.row1 : m.col1;
  if (is_cell) {
    const std::optional<uint64_t> moved = shift_point(c1, shift);
    if (!moved || pushed_past_grid(c1, *moved, axis)) {
      m.deleted = true;
    } else if (*moved != c1) {
      c1 = *moved;
      m.first_changed = true;
    }
    return;
  }
  uint64_t& c2 = rows ? m.row2 : m.col2;
  auto moved = shift_interval(std::min(c1, c2), std::max(c1, c2), shift);
  if (moved) moved = clip_interval_to_grid(std::min(c1, c2), std::max(c1, c2), *moved, axis);
  if (!moved) {
    m.deleted = true;
    return;
  }
  const uint64_t n1 = c1 <= c2 ? moved->first : moved->second;
  const uint64_t n2 = c1 <= c2 ? moved->second : moved->first;
  m.first_changed = m.first_changed || n1 != c1;
  m.second_changed = m.second_changed || n2 != c2;
  c1 = n1;
  c2 = n2;
}

// The text edits that write a moved reference: "#REF!" over the whole of a deleted one, else each
// corner that moved.
void splice_moved_reference(const FormulaReference& ref, const MovedReference& m, std::vector<FormulaSplice>& splices) {
  if (m.deleted) {
    splices.push_back({ref.start, ref.end, std::string(kRefError)});
    return;
  }
  if (ref.is_cell()) {
    if (m.first_changed) {
      splices.push_back({ref.start, ref.end, format_a1_reference(m.col1, m.row1, ref.col1_absolute, ref.row1_absolute)});
    }
    return;
  }
  if (m.first_changed) {
    splices.push_back(
        {ref.first_start, ref.first_end, format_a1_reference(m.col1, m.row1, ref.col1_absolute, ref.row1_absolute)});
  }
  if (m.second_changed) {
    splices.push_back(
        {ref.second_start, ref.second_end, format_a1_reference(m.col2, m.row2, ref.col2_absolute, ref.row2_absolute)});
  }
}

}  // namespace

Result<std::optional<std::string>> rewrite_formula_rows_cols(std::string_view text, std::string_view own_key,
                                                             std::string_view edited_key, EditAxis axis,
                                                             const AxisShift& shift) {
  if (shift.count == 0) return std::optional<std::string>();
  Result<ParsedFormula> parsed = formula_parse(text);
  if (!parsed) return fail(std::move(parsed.error()));

  const bool own_is_edited = own_key == edited_key;
  std::vector<FormulaSplice> splices;
  for (const FormulaReference& ref : parsed->references) {
    const bool points_to_edited =
        ref.sheet ? unicode_to_lower(ref.sheet->name) == edited_key : own_is_edited;
    if (!points_to_edited) continue;
    MovedReference m(ref);
    move_parsed_reference(m, ref.is_cell(), axis, shift);
    splice_moved_reference(ref, m, splices);
  }
  if (splices.empty()) return std::optional<std::string>();
  return std::optional<std::string>(apply_formula_splices(formula_body(text), std::move(splices)));
}

namespace {

// One area of a reference list: the sheet it names (lower-cased; empty when unqualified), and its
// two corners on each axis (0 where the area spans the whole axis).
struct ListArea {
  std::string_view qualifier;  // with its '!', as written
  std::string sheet_key;
  uint32_t row1 = 0, row2 = 0, col1 = 0, col2 = 0;
  bool row1_abs = false, row2_abs = false, col1_abs = false, col2_abs = false;
  bool whole_rows = false;  // $2:$3: every column
  bool whole_cols = false;  // $A:$C: every row
  bool range = false;       // written with two corners, even when they are the same cell
};

// "$"? letters then "$"? digits, either part optional as `want` allows; advances `s`.
bool read_list_corner(std::string_view& s, bool want_col, bool want_row, uint32_t& col, bool& col_abs, uint32_t& row,
                      bool& row_abs) {
  const auto read_part = [&](bool letters, uint32_t& out, bool& absolute) {
    size_t i = 0;
    absolute = i < s.size() && s[i] == '$';
    if (absolute) ++i;
    uint64_t v = 0;
    const size_t first = i;
    while (i < s.size() && (letters ? ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))
                                    : (s[i] >= '0' && s[i] <= '9'))) {
      v = letters ? v * 26 + static_cast<uint64_t>((s[i] | 0x20) - 'a' + 1) : v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > UINT32_MAX) return false;
      ++i;
    }
    if (i == first || v == 0) return false;
    out = static_cast<uint32_t>(v);
    s.remove_prefix(i);
    return true;
  };
  if (want_col && !read_part(true, col, col_abs)) return false;
  if (want_row && !read_part(false, row, row_abs)) return false;
  return true;
}

std::optional<ListArea> read_list_area(std::string_view area) {
  ListArea out;
  // The qualifier ends at the last '!' outside quotes.
  size_t bang = std::string_view::npos;
  bool quoted = false;
  for (size_t i = 0; i < area.size(); ++i) {
    if (area[i] == '\'') quoted = !quoted;
    if (area[i] == '!' && !quoted) bang = i;
  }
  std::string_view ref = area;
  if (bang != std::string_view::npos) {
    out.qualifier = area.substr(0, bang + 1);
    std::string_view name = area.substr(0, bang);
    std::string unquoted;
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
      name = name.substr(1, name.size() - 2);
      for (size_t i = 0; i < name.size(); ++i) {
        unquoted += name[i];
        if (name[i] != '\'') continue;
        // A quote inside a quoted name is doubled; a lone one ends it, so this is no qualifier.
        if (i + 1 >= name.size() || name[i + 1] != '\'') return std::nullopt;
        ++i;
      }
    } else {
      // A bare qualifier is a name and nothing more ("Data!$B$2^2+Other" is a formula, not a sheet).
      for (size_t i = 0; i < name.size();) {
        const bool first = i == 0;
        if (!is_bare_qualifier_char(utf8_next(name, i), first)) return std::nullopt;
      }
      unquoted = std::string(name);
    }
    if (unquoted.empty()) return std::nullopt;
    out.sheet_key = unicode_to_lower(unquoted);
    ref = area.substr(bang + 1);
  }
  const size_t colon = ref.find(':');
  std::string_view first = colon == std::string_view::npos ? ref : ref.substr(0, colon);
  std::string_view second = colon == std::string_view::npos ? std::string_view() : ref.substr(colon + 1);
  const auto corner = [&](std::string_view text, bool col, bool row, uint32_t& c, bool& ca, uint32_t& r, bool& ra) {
    return read_list_corner(text, col, row, c, ca, r, ra) && text.empty();
  };
  if (colon != std::string_view::npos) {
    uint32_t dummy = 0;
    bool dummy_abs = false;
    if (corner(first, false, true, dummy, dummy_abs, out.row1, out.row1_abs) &&
        corner(second, false, true, dummy, dummy_abs, out.row2, out.row2_abs)) {
      out.whole_rows = true;
      return out;
    }
    if (corner(first, true, false, out.col1, out.col1_abs, dummy, dummy_abs) &&
        corner(second, true, false, out.col2, out.col2_abs, dummy, dummy_abs)) {
      out.whole_cols = true;
      return out;
    }
    if (corner(first, true, true, out.col1, out.col1_abs, out.row1, out.row1_abs) &&
        corner(second, true, true, out.col2, out.col2_abs, out.row2, out.row2_abs)) {
      out.range = true;
      return out;
    }
    return std::nullopt;
  }
  if (!corner(first, true, true, out.col1, out.col1_abs, out.row1, out.row1_abs)) return std::nullopt;
  out.col2 = out.col1;
  out.row2 = out.row1;
  out.col2_abs = out.col1_abs;
  out.row2_abs = out.row1_abs;
  return out;
}

// The areas of the text, split at ',' outside quotes; nothing when one is not an area.
std::optional<std::vector<ListArea>> read_reference_list(std::string_view text) {
  std::vector<ListArea> out;
  bool quoted = false;
  size_t from = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '\'') quoted = !quoted;
    if (i < text.size() && (text[i] != ',' || quoted)) continue;
    std::optional<ListArea> area = read_list_area(text.substr(from, i - from));
    if (!area) return std::nullopt;
    out.push_back(std::move(*area));
    from = i + 1;
  }
  return out;
}

// The area's address without its qualifier.
std::string write_list_address(const ListArea& a) {
  const auto line = [](uint32_t v, bool absolute, bool letters) {
    return std::string(absolute ? "$" : "") + (letters ? column_letters(v) : std::to_string(v));
  };
  if (a.whole_rows) return line(a.row1, a.row1_abs, false) + ":" + line(a.row2, a.row2_abs, false);
  if (a.whole_cols) return line(a.col1, a.col1_abs, true) + ":" + line(a.col2, a.col2_abs, true);
  std::string out = format_a1_reference(a.col1, a.row1, a.col1_abs, a.row1_abs);
  if (a.range || a.col1 != a.col2 || a.row1 != a.row2 || a.col1_abs != a.col2_abs || a.row1_abs != a.row2_abs) {
    out += ":" + format_a1_reference(a.col2, a.row2, a.col2_abs, a.row2_abs);
  }
  return out;
}

std::string write_list_area(const ListArea& a) { return std::string(a.qualifier) + write_list_address(a); }

enum class AreaShiftOutcome : uint8_t { Kept, Moved, Deleted };

// One area through the edit, when it lies on the edited sheet: whole rows stay through a column
// edit and whole columns through a row edit; otherwise its lines on the edited axis follow the
// interval rule, and an area the edit deletes wholly is Deleted.
AreaShiftOutcome shift_list_area(ListArea& a, bool on_edited_sheet, EditAxis axis, const AxisShift& shift) {
  const bool rows = axis == EditAxis::Rows;
  // Lines of the other axis the area spans: all of them for whole lines.
  const bool spans_all = rows ? a.whole_rows : a.whole_cols;
  const uint64_t cross1 = spans_all ? 1 : (rows ? a.col1 : a.row1);
  const uint64_t cross2 = spans_all ? UINT32_MAX : (rows ? a.col2 : a.row2);
  const bool unaffected = rows ? a.whole_cols : a.whole_rows;
  if (!on_edited_sheet || unaffected || !shift.moves_span(cross1, cross2)) return AreaShiftOutcome::Kept;
  uint32_t& first = rows ? a.row1 : a.col1;
  uint32_t& last = rows ? a.row2 : a.col2;
  auto moved = shift_interval(std::min(first, last), std::max(first, last), shift);
  if (moved) moved = clip_interval_to_grid(std::min(first, last), std::max(first, last), *moved, axis);
  if (!moved || moved->second > UINT32_MAX) return AreaShiftOutcome::Deleted;
  const bool forward = first <= last;
  const uint32_t new_first = static_cast<uint32_t>(forward ? moved->first : moved->second);
  const uint32_t new_last = static_cast<uint32_t>(forward ? moved->second : moved->first);
  const bool changed = new_first != first || new_last != last;
  first = new_first;
  last = new_last;
  return changed ? AreaShiftOutcome::Moved : AreaShiftOutcome::Kept;
}

// Whether every line the area names lies on the grid: a run of letters and digits past it is a
// name ("Sales2024"), not a cell.
bool list_area_on_grid(const ListArea& a) {
  const auto rows_ok = [](uint32_t r) { return r >= 1 && r <= kMaxSheetRows; };
  const auto cols_ok = [](uint32_t c) { return c >= 1 && c <= kMaxSheetCols; };
  if (a.whole_rows) return rows_ok(a.row1) && rows_ok(a.row2);
  if (a.whole_cols) return cols_ok(a.col1) && cols_ok(a.col2);
  return rows_ok(a.row1) && rows_ok(a.row2) && cols_ok(a.col1) && cols_ok(a.col2);
}

// The area an address found in unread text names, and where its address ends. "A1:INDEX(...)": the
// cell before the range operator is a reference of its own, and only it is rewritten.
std::optional<ListArea> unread_reference_area(const UnreadReference& ref, uint32_t& address_end) {
  std::optional<ListArea> area = read_list_area(ref.address);
  if (!area && ref.address.find(':') != std::string_view::npos) {
    const std::string_view cell = ref.address.substr(0, ref.address.find(':'));
    area = read_list_area(cell);
    address_end = ref.address_start + static_cast<uint32_t>(cell.size());
  }
  return area;
}

}  // namespace

bool formula_text_is_reference_list(std::string_view text) { return read_reference_list(text).has_value(); }

Result<std::optional<std::string>> rewrite_reference_list_rows_cols(std::string_view text, std::string_view own_key,
                                                                    std::string_view edited_key, EditAxis axis,
                                                                    const AxisShift& shift) {
  std::optional<std::vector<ListArea>> areas = read_reference_list(text);
  if (!areas) return fail(fmt::format("not a list of references: {}", text));
  if (shift.count == 0) return std::optional<std::string>();
  bool changed = false;
  std::string out;
  for (ListArea& a : *areas) {
    if (&a != &areas->front()) out += ',';
    const bool on_edited_sheet = a.sheet_key.empty() ? own_key == edited_key : a.sheet_key == edited_key;
    const AreaShiftOutcome outcome = shift_list_area(a, on_edited_sheet, axis, shift);
    changed = changed || outcome != AreaShiftOutcome::Kept;
    out += outcome == AreaShiftOutcome::Deleted ? std::string(a.qualifier) + std::string(kRefError) : write_list_area(a);
  }
  if (!changed) return std::optional<std::string>();
  return std::optional<std::string>(std::move(out));
}

std::optional<std::string> rewrite_unread_formula_rows_cols(std::string_view text, std::string_view own_key,
                                                            std::string_view edited_key, EditAxis axis,
                                                            const AxisShift& shift) {
  if (shift.count == 0) return std::nullopt;
  const std::string_view body = formula_body(text);
  std::vector<FormulaSplice> splices;
  for (const UnreadReference& ref : find_unread_references(body)) {
    const bool on_edited_sheet = ref.sheet ? unicode_to_lower(*ref.sheet) == edited_key : own_key == edited_key;
    if (!on_edited_sheet) continue;
    uint32_t address_end = ref.end;
    std::optional<ListArea> area = unread_reference_area(ref, address_end);
    if (!area || !list_area_on_grid(*area)) continue;
    const AreaShiftOutcome outcome = shift_list_area(*area, true, axis, shift);
    if (outcome == AreaShiftOutcome::Kept) continue;
    splices.push_back({ref.address_start, address_end,
                       outcome == AreaShiftOutcome::Deleted ? std::string(kRefError) : write_list_address(*area)});
  }
  if (splices.empty()) return std::nullopt;
  return apply_formula_splices(body, std::move(splices));
}

std::optional<std::string> rewrite_stored_formula_rows_cols(std::string_view text, std::string_view own_key,
                                                            std::string_view edited_key, EditAxis axis,
                                                            const AxisShift& shift) {
  Result<std::optional<std::string>> out = rewrite_formula_rows_cols(text, own_key, edited_key, axis, shift);
  if (out) return std::move(*out);
  out = rewrite_reference_list_rows_cols(text, own_key, edited_key, axis, shift);
  if (out) return std::move(*out);
  return rewrite_unread_formula_rows_cols(text, own_key, edited_key, axis, shift);
}

namespace {

// Reading a text for its references tokenizes each byte, parses it, and may scan it twice more:
// far dearer than the byte copy a unit of work stands for; so is moving one reference through an
// edit.
constexpr uint64_t kReplayUnitsPerByte = 64;
constexpr uint64_t kReplayUnitsPerMove = 16;

// The edits of the sheet with this key (`sheets` sorted by key); none when it has none.
std::span<const AxisEdit> edits_of_sheet(std::span<const SheetAxisEdits> sheets, std::string_view key) {
  const auto it = std::lower_bound(sheets.begin(), sheets.end(), key,
                                   [](const SheetAxisEdits& s, std::string_view k) { return s.sheet_key < k; });
  if (it == sheets.end() || it->sheet_key != key) return {};
  return it->edits;
}

// One list area through its sheet's edits in order; Deleted as soon as one deletes it.
AreaShiftOutcome shift_list_area_through(ListArea& a, std::span<const AxisEdit> edits) {
  AreaShiftOutcome outcome = AreaShiftOutcome::Kept;
  for (const AxisEdit& e : edits) {
    const AreaShiftOutcome step = shift_list_area(a, true, e.axis, e.shift);
    if (step == AreaShiftOutcome::Deleted) return step;
    if (step == AreaShiftOutcome::Moved) outcome = step;
  }
  return outcome;
}

}  // namespace

Result<std::optional<std::string>> rewrite_stored_formula_through_edits(std::string_view text,
                                                                        std::string_view own_key,
                                                                        std::span<const SheetAxisEdits> sheets) {
  if (sheets.empty()) return std::optional<std::string>();
  if (work_must_stop(text.size() * kReplayUnitsPerByte)) return fail(work_stop_message());
  // As a formula the parser reads.
  if (Result<ParsedFormula> parsed = formula_parse(text)) {
    std::vector<FormulaSplice> splices;
    for (const FormulaReference& ref : parsed->references) {
      const std::span<const AxisEdit> edits =
          ref.sheet ? edits_of_sheet(sheets, unicode_to_lower(ref.sheet->name)) : edits_of_sheet(sheets, own_key);
      if (edits.empty()) continue;
      if (work_must_stop(edits.size() * kReplayUnitsPerMove)) return fail(work_stop_message());
      MovedReference m(ref);
      for (const AxisEdit& e : edits) {
        if (e.shift.count == 0) continue;
        move_parsed_reference(m, ref.is_cell(), e.axis, e.shift);
        if (m.deleted) break;
      }
      splice_moved_reference(ref, m, splices);
    }
    if (splices.empty()) return std::optional<std::string>();
    return std::optional<std::string>(apply_formula_splices(formula_body(text), std::move(splices)));
  }
  // As a list of areas.
  if (std::optional<std::vector<ListArea>> areas = read_reference_list(text)) {
    bool changed = false;
    std::string out;
    for (ListArea& a : *areas) {
      if (&a != &areas->front()) out += ',';
      const std::span<const AxisEdit> edits =
          edits_of_sheet(sheets, a.sheet_key.empty() ? own_key : std::string_view(a.sheet_key));
      if (work_must_stop(edits.size() * kReplayUnitsPerMove)) return fail(work_stop_message());
      const AreaShiftOutcome outcome = shift_list_area_through(a, edits);
      changed = changed || outcome != AreaShiftOutcome::Kept;
      out += outcome == AreaShiftOutcome::Deleted ? std::string(a.qualifier) + std::string(kRefError) : write_list_area(a);
    }
    if (!changed) return std::optional<std::string>();
    return std::optional<std::string>(std::move(out));
  }
  // As text the parser does not read: only the addresses of the references found in it change.
  const std::string_view body = formula_body(text);
  std::vector<FormulaSplice> splices;
  for (const UnreadReference& ref : find_unread_references(body)) {
    const std::span<const AxisEdit> edits =
        ref.sheet ? edits_of_sheet(sheets, unicode_to_lower(*ref.sheet)) : edits_of_sheet(sheets, own_key);
    if (edits.empty()) continue;
    if (work_must_stop(edits.size() * kReplayUnitsPerMove)) return fail(work_stop_message());
    uint32_t address_end = ref.end;
    std::optional<ListArea> area = unread_reference_area(ref, address_end);
    if (!area || !list_area_on_grid(*area)) continue;
    const AreaShiftOutcome outcome = shift_list_area_through(*area, edits);
    if (outcome == AreaShiftOutcome::Kept) continue;
    splices.push_back({ref.address_start, address_end,
                       outcome == AreaShiftOutcome::Deleted ? std::string(kRefError) : write_list_address(*area)});
  }
  if (splices.empty()) return std::optional<std::string>();
  return std::optional<std::string>(apply_formula_splices(body, std::move(splices)));
}

namespace {

// The move of one block: where a corner goes, and which references it loses.
struct BlockMove {
  std::string_view own_key;    // the sheet holding the formula
  std::string_view moved_key;  // the sheet whose block moves
  CellRect block;
  int64_t row_delta = 0;
  int64_t col_delta = 0;

  [[nodiscard]] bool points_to_moved(const std::optional<std::string>& sheet_name) const {
    return sheet_name ? unicode_to_lower(*sheet_name) == moved_key : own_key == moved_key;
  }
  [[nodiscard]] bool in_block(uint32_t row, uint32_t col) const { return block_contains(block, row, col); }
  // The cells the block lands on: what a reference to them named is overwritten, so it is lost.
  [[nodiscard]] bool in_destination(uint32_t row, uint32_t col) const {
    const int64_t r = int64_t{row} - row_delta;
    const int64_t c = int64_t{col} - col_delta;
    return r >= block.first_row && r <= block.last_row && c >= block.first_col && c <= block.last_col;
  }
  [[nodiscard]] std::string corner(uint32_t col, uint32_t row, bool col_abs, bool row_abs) const {
    return format_a1_reference(static_cast<uint64_t>(int64_t{col} + col_delta),
                               static_cast<uint64_t>(int64_t{row} + row_delta), col_abs, row_abs);
  }
};

// What the move does to one reference of two corners (a cell has the same corner twice).
enum class MoveFate : uint8_t { Stays, Moves, Lost, Refused };
MoveFate move_fate(const BlockMove& move, uint32_t row1, uint32_t col1, uint32_t row2, uint32_t col2) {
  const bool first_in = move.in_block(row1, col1);
  const bool second_in = move.in_block(row2, col2);
  // Excel's outcome for a range cut by the block's edge is not known: the move is refused.
  if (first_in != second_in) return MoveFate::Refused;
  if (first_in) return MoveFate::Moves;
  if (move.in_destination(row1, col1) && move.in_destination(row2, col2)) return MoveFate::Lost;
  return MoveFate::Stays;
}

FormulaRewriteOutcome parsed_formula_move(std::string_view text, const ParsedFormula& parsed, const BlockMove& move) {
  std::vector<FormulaSplice> splices;
  for (const FormulaReference& ref : parsed.references) {
    if (!move.points_to_moved(ref.sheet ? std::optional<std::string>(ref.sheet->name) : std::nullopt)) continue;
    const uint32_t row2 = ref.is_cell() ? ref.row1 : ref.row2;
    const uint32_t col2 = ref.is_cell() ? ref.col1 : ref.col2;
    switch (move_fate(move, ref.row1, ref.col1, row2, col2)) {
      case MoveFate::Stays:
        break;
      case MoveFate::Refused:
        return FormulaRewriteOutcome{FormulaRefused{}};
      case MoveFate::Lost:
        splices.push_back({ref.start, ref.end, std::string(kRefError)});
        break;
      case MoveFate::Moves:
        if (ref.is_cell()) {
          splices.push_back({ref.start, ref.end, move.corner(ref.col1, ref.row1, ref.col1_absolute, ref.row1_absolute)});
        } else {
          splices.push_back({ref.first_start, ref.first_end,
                             move.corner(ref.col1, ref.row1, ref.col1_absolute, ref.row1_absolute)});
          splices.push_back({ref.second_start, ref.second_end,
                             move.corner(ref.col2, ref.row2, ref.col2_absolute, ref.row2_absolute)});
        }
        break;
    }
  }
  if (splices.empty()) return FormulaRewriteOutcome{FormulaUnchanged{}};
  return FormulaRewriteOutcome{FormulaRewritten{apply_formula_splices(formula_body(text), std::move(splices))}};
}

// One area of a list or of unread text through the move: its new address, "#REF!", or nothing when
// it stays. Whole rows and columns stay: a block moves no line.
std::optional<FormulaRewriteOutcome> move_list_area(ListArea& a, const BlockMove& move, std::string& address) {
  if (a.whole_rows || a.whole_cols || !list_area_on_grid(a)) return std::nullopt;
  switch (move_fate(move, a.row1, a.col1, a.row2, a.col2)) {
    case MoveFate::Stays:
      return std::nullopt;
    case MoveFate::Refused:
      return FormulaRewriteOutcome{FormulaRefused{}};
    case MoveFate::Lost:
      address = std::string(kRefError);
      return FormulaRewriteOutcome{FormulaRewritten{}};
    case MoveFate::Moves:
      a.row1 = static_cast<uint32_t>(int64_t{a.row1} + move.row_delta);
      a.row2 = static_cast<uint32_t>(int64_t{a.row2} + move.row_delta);
      a.col1 = static_cast<uint32_t>(int64_t{a.col1} + move.col_delta);
      a.col2 = static_cast<uint32_t>(int64_t{a.col2} + move.col_delta);
      address = write_list_address(a);
      return FormulaRewriteOutcome{FormulaRewritten{}};
  }
  return std::nullopt;
}

std::optional<FormulaRewriteOutcome> reference_list_move(std::string_view text, const BlockMove& move) {
  std::optional<std::vector<ListArea>> areas = read_reference_list(text);
  if (!areas) return std::nullopt;
  bool changed = false;
  std::string out;
  for (ListArea& a : *areas) {
    if (&a != &areas->front()) out += ',';
    std::string address;
    const bool on_moved = a.sheet_key.empty() ? move.own_key == move.moved_key : a.sheet_key == move.moved_key;
    std::optional<FormulaRewriteOutcome> fate = on_moved ? move_list_area(a, move, address) : std::nullopt;
    if (fate && std::holds_alternative<FormulaRefused>(*fate)) return fate;
    out += a.qualifier;
    out += fate ? address : write_list_address(a);
    changed = changed || fate.has_value();
  }
  if (!changed) return FormulaRewriteOutcome{FormulaUnchanged{}};
  return FormulaRewriteOutcome{FormulaRewritten{std::move(out)}};
}

FormulaRewriteOutcome unread_formula_move(std::string_view text, const BlockMove& move) {
  const std::string_view body = formula_body(text);
  std::vector<FormulaSplice> splices;
  for (const UnreadReference& ref : find_unread_references(body)) {
    if (!move.points_to_moved(ref.sheet)) continue;
    uint32_t address_end = ref.end;
    std::optional<ListArea> area = unread_reference_area(ref, address_end);
    if (!area) continue;
    std::string address;
    const std::optional<FormulaRewriteOutcome> fate = move_list_area(*area, move, address);
    if (!fate) continue;
    if (std::holds_alternative<FormulaRefused>(*fate)) return *fate;
    splices.push_back({ref.address_start, address_end, std::move(address)});
  }
  if (splices.empty()) return FormulaRewriteOutcome{FormulaUnchanged{}};
  return FormulaRewriteOutcome{FormulaRewritten{apply_formula_splices(body, std::move(splices))}};
}

}  // namespace

Result<FormulaRewriteOutcome> rewrite_formula_move_range(std::string_view text, std::string_view own_key,
                                                         std::string_view moved_key, const CellRect& block,
                                                         int64_t row_delta, int64_t col_delta) {
  if (row_delta == 0 && col_delta == 0) return FormulaRewriteOutcome{FormulaUnchanged{}};
  Result<ParsedFormula> parsed = formula_parse(text);
  if (!parsed) return fail(std::move(parsed.error()));
  return parsed_formula_move(text, *parsed, BlockMove{own_key, moved_key, block, row_delta, col_delta});
}

FormulaRewriteOutcome rewrite_stored_formula_move_range(std::string_view text, std::string_view own_key,
                                                        std::string_view moved_key, const CellRect& block,
                                                        int64_t row_delta, int64_t col_delta) {
  if (row_delta == 0 && col_delta == 0) return FormulaUnchanged{};
  const BlockMove move{own_key, moved_key, block, row_delta, col_delta};
  if (Result<ParsedFormula> parsed = formula_parse(text)) return parsed_formula_move(text, *parsed, move);
  if (std::optional<FormulaRewriteOutcome> out = reference_list_move(text, move)) return std::move(*out);
  return unread_formula_move(text, move);
}

Result<std::optional<std::string>> rewrite_formula_offset(std::string_view text, int64_t row_delta, int64_t col_delta,
                                                          uint32_t last_row, uint32_t last_col) {
  if (row_delta == 0 && col_delta == 0) return std::optional<std::string>();
  Result<ParsedFormula> parsed = formula_parse(text);
  if (!parsed) return fail(std::move(parsed.error()));
  // A corner's new place, or nothing when it leaves the grid.
  struct Corner {
    int64_t col;
    int64_t row;
  };
  auto moved = [&](uint32_t col, uint32_t row, bool col_abs, bool row_abs) -> std::optional<Corner> {
    const Corner c{col_abs ? int64_t{col} : int64_t{col} + col_delta, row_abs ? int64_t{row} : int64_t{row} + row_delta};
    if (c.col < 1 || c.col > last_col || c.row < 1 || c.row > last_row) return std::nullopt;
    return c;
  };
  std::vector<FormulaSplice> splices;
  for (const FormulaReference& ref : parsed->references) {
    const auto first = moved(ref.col1, ref.row1, ref.col1_absolute, ref.row1_absolute);
    if (ref.is_cell()) {
      if (!first) {
        splices.push_back({ref.start, ref.end, std::string(kRefError)});
      } else if (first->col != ref.col1 || first->row != ref.row1) {
        splices.push_back({ref.start, ref.end, format_a1_reference(static_cast<uint64_t>(first->col),
                                                                   static_cast<uint64_t>(first->row),
                                                                   ref.col1_absolute, ref.row1_absolute)});
      }
      continue;
    }
    const auto second = moved(ref.col2, ref.row2, ref.col2_absolute, ref.row2_absolute);
    if (!first || !second) {
      splices.push_back({ref.start, ref.end, std::string(kRefError)});
      continue;
    }
    if (first->col != ref.col1 || first->row != ref.row1) {
      splices.push_back({ref.first_start, ref.first_end,
                         format_a1_reference(static_cast<uint64_t>(first->col), static_cast<uint64_t>(first->row),
                                             ref.col1_absolute, ref.row1_absolute)});
    }
    if (second->col != ref.col2 || second->row != ref.row2) {
      splices.push_back({ref.second_start, ref.second_end,
                         format_a1_reference(static_cast<uint64_t>(second->col), static_cast<uint64_t>(second->row),
                                             ref.col2_absolute, ref.row2_absolute)});
    }
  }
  if (splices.empty()) return std::optional<std::string>();
  return std::optional<std::string>(apply_formula_splices(formula_body(text), std::move(splices)));
}

}  // namespace vorpane
