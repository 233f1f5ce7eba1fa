// The regenerated worksheet part: exact text for cells, rows, columns, merges and the carried
// source fragments, and cancellation between writes.
#include "reader/xml/xml_part_text.h"
#include "types/address.h"
#include "types/coercion.h"
#include "types/error_code.h"
#include "types/unicode.h"
#include "vm/vm_state.h"
#include "workbook/cell_grid.h"
#include "workbook/sheet_registry.h"
#include "writer/cell_order.h"
#include "writer/worksheet_writer.h"

#include "writer_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>

namespace vorpane {
namespace {

// Fills the workbook model by hand, runs the worksheet writer into memory and compares the XML it
// produced. The fixture's part() numbers the shared strings, writes through a CancellableOutput
// into a StringEntry and returns the bytes; rows() cuts the row data out of that text. Small
// sheets are checked against literal text, a large generated one against plain_rows, a slow second
// rendering of the same model. Model changes add up within a test, so a later part() call sees
// everything set before it.
constexpr char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n";

// The framework builds a new fixture for each test, so the model, the fragments and the
// replacement maps start afresh every time. Inside one test they persist between calls of part().
class WorksheetWriter : public ::testing::Test {
 protected:
  VmState state = new_vm_state();
  // Refers into state, so state has to be declared first: members are initialised in the order of
  // their declaration.
  WorkbookState& wb = state.workbook;
  SourceSheetFragments fragments;
  // Holds plain pointers to the style maps. A map assigned here has to outlive every later call of
  // part() or rows().
  WorksheetStyleMaps replacements;

  SheetCells& cells() { return wb.sheets.at("sheet1"); }
  // Stores a cell even when the value is empty and no formula is given, which is how tests get a
  // cell that exists but has nothing to show. The formula is stored as passed, leading "="
  // included.
  void set(uint32_t row, uint32_t col, Value v, std::optional<std::string> formula = std::nullopt) {
    cells().set(row, col, Cell{std::move(formula), std::move(v)});
  }
  // Builds the string index anew on each call, so texts set since the last call have numbers. The
  // sheet is asked for as "Sheet1" although the model's maps use the key "sheet1", so the writer's
  // name lookup is exercised too. Without an argument the handle is null and nothing cancels the
  // write.
  Result<std::string> part(CancellationHandle cancel = nullptr) {
    SharedStringIndex strings = build_shared_string_index(wb);
    StringEntry entry;
    CancellableOutput out(entry, std::move(cancel));
    if (auto ok = write_worksheet_part(wb, "Sheet1", strings, fragments, replacements, out); !ok) {
      return fail(ok.error());
    }
    // The flush has to come before taken is read, or bytes still held by the output could be
    // absent from the returned text.
    if (auto ok = out.flush(); !ok) return fail(ok.error());
    return entry.taken;
  }
  // The text between <sheetData> and </sheetData>.
  std::string rows() {
    // A failed part makes value() throw, which fails the test. The 12 is the length of the start
    // tag with its line break, so a sheet without rows gives an empty string.
    const std::string text = part().value();
    const size_t from = text.find("<sheetData>\n") + 12;
    return text.substr(from, text.find("</sheetData>") - from);
  }
};

TEST_F(WorksheetWriter, WorkedExampleByteForByte) {
  set(1, 1, Value::str("hello"));
  set(1, 2, Value::number(2.5));
  set(1, 3, Value::error(ErrorCode::Value), "=A1");
  // No stylesheet is passed to the writer, so the index 3 appears in the cell as it stands.
  wb.cell_style_indexes["sheet1"][cell_grid::cell_key(1, 2)] = 3;
  wb.row_heights["sheet1"][1] = 20;
  wb.column_widths["sheet1"].push_back({2, 2, 12});
  // "hello" is the only text in the sheet and so has the shared string number 0. The error cell
  // keeps its formula, without the "=", next to the cached error text.
  EXPECT_EQ(part().value(), std::string(kHead) +
                                "<cols>\n<col min=\"2\" max=\"2\" customWidth=\"1\" width=\"12\"/>\n</cols>\n"
                                "<sheetData>\n<row r=\"1\" customHeight=\"1\" ht=\"20\">\n"
                                "<c r=\"A1\" t=\"s\"><v>0</v></c>\n<c r=\"B1\" s=\"3\"><v>2.5</v></c>\n"
                                "<c r=\"C1\" t=\"e\"><f>A1</f><v>#VALUE!</v></c>\n</row>\n</sheetData>\n"
                                "</worksheet>\n");
}

TEST_F(WorksheetWriter, CellKindsAndFormulaText) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<Value> spill = {Value::integer(7), Value::integer(8)};
  // The first element, "x", is what the cell shows, so the string index has to number texts inside
  // such an array as well; otherwise the expected 0 would not be found.
  VbaArray vba{{{0, 1}}, {Value::str("x"), Value::integer(1)}};
  // One value and formula placed in A1, with the exact element expected for them; an empty text
  // means that no element is written. Numbers are spelled without an exponent: 1e21 becomes a 1
  // with 21 zeros, 1.5e-7 becomes 0.00000015. Formulas lose outer spaces and then every leading
  // "=", and newer functions gain a prefix, as SEQUENCE and SORT show.
  struct Case {
    Value value;
    std::optional<std::string> formula;
    std::string written;
  } cases[] = {
      {Value::integer(-12), {}, "<c r=\"A1\"><v>-12</v></c>\n"},
      {Value::number(1e21), {}, "<c r=\"A1\"><v>1000000000000000000000</v></c>\n"},
      {Value::number(1.5e-7), {}, "<c r=\"A1\"><v>0.00000015</v></c>\n"},
      {Value::date(45000), {}, "<c r=\"A1\"><v>45000</v></c>\n"},
      {Value::boolean(true), {}, "<c r=\"A1\" t=\"b\"><v>1</v></c>\n"},
      {Value::error(ErrorCode::Null), {}, "<c r=\"A1\" t=\"e\"><v>#NULL!</v></c>\n"},
      {Value::empty(), "=1", "<c r=\"A1\"><f>1</f></c>\n"},
      {Value::empty(), {}, ""},
      {Value::integer(3), "  ==SUM(A1:A2) ", "<c r=\"A1\"><f>SUM(A1:A2)</f><v>3</v></c>\n"},
      {Value::boolean(false), "=A2<B2&C2", "<c r=\"A1\" t=\"b\"><f>A2&lt;B2&amp;C2</f><v>0</v></c>\n"},
      // A cell cannot hold NaN or an infinity: the error #NUM! takes its place, the formula kept.
      {Value::number(inf), "=SUM(X1:X2)", "<c r=\"A1\" t=\"e\"><f>SUM(X1:X2)</f><v>#NUM!</v></c>\n"},
      {Value::number(-inf), {}, "<c r=\"A1\" t=\"e\"><v>#NUM!</v></c>\n"},
      {Value::number(std::nan("")), {}, "<c r=\"A1\" t=\"e\"><v>#NUM!</v></c>\n"},
      // A formula holding an array until the spilling recalculation keeps its formula and shows the
      // first element; kinds without a cell form show no value.
      {Value::array(spill), "=SEQUENCE(2)", "<c r=\"A1\"><f>_xlfn.SEQUENCE(2)</f><v>7</v></c>\n"},
      {Value::array({}), "=SORT(B1:B0)", "<c r=\"A1\"><f>_xlfn._xlws.SORT(B1:B0)</f></c>\n"},
      {Value::array({Value::null()}), "=F()", "<c r=\"A1\"><f>F()</f></c>\n"},
      {Value::null(), "=G()", "<c r=\"A1\"><f>G()</f></c>\n"},
      {Value::record({}), "=H()", "<c r=\"A1\"><f>H()</f></c>\n"},
      {Value::vba_array(vba), {}, "<c r=\"A1\" t=\"s\"><v>0</v></c>\n"},
      {Value::array(spill), {}, "<c r=\"A1\"><v>7</v></c>\n"},
      {Value::null(), {}, ""},
  };
  for (const Case& c : cases) {
    cells().clear();
    set(1, 1, c.value, c.formula);
    // A stored cell makes its row appear even when it writes no element.
    EXPECT_EQ(rows(), "<row r=\"1\">\n" + c.written + "</row>\n") << c.written;
  }
}

TEST_F(WorksheetWriter, RowsFromCellsStylesHiddenIntervalsHeightsAndRowStyles) {
  // Nothing is stored yet, so no row may appear at all.
  EXPECT_EQ(rows(), "");
  set(2, 28, Value::integer(1));
  set(2, 3, Value::empty());  // stored, empty, styled: keeps its style
  set(2, 4, Value::empty());  // stored, empty, unstyled: nothing
  auto& styles = wb.cell_style_indexes["sheet1"];
  styles[cell_grid::cell_key(2, 3)] = 4;
  styles[cell_grid::cell_key(2, 1)] = 5;   // style only
  styles[cell_grid::cell_key(2, 28)] = 6;  // s before t
  // Rows 4 and 5 hold no cells and exist only because they are hidden, one element for each row of
  // the interval. Row 9 is named by three sources and must still come out as a single element.
  wb.hidden_intervals["sheet1"].rows = {{4, 5}, {9, 9}};
  wb.row_heights["sheet1"][9] = 15.75;
  wb.row_style_indexes["sheet1"][9] = 2;
  // Cells follow the column number, not the letters: AB is column 28 and comes after C. D2 is
  // stored, yet leaves no trace.
  EXPECT_EQ(rows(),
            "<row r=\"2\">\n<c r=\"A2\" s=\"5\"/>\n<c r=\"C2\" s=\"4\"/>\n<c r=\"AB2\" s=\"6\"><v>1</v></c>\n</row>\n"
            "<row r=\"4\" hidden=\"1\">\n</row>\n<row r=\"5\" hidden=\"1\">\n</row>\n"
            "<row r=\"9\" customHeight=\"1\" ht=\"15.75\" s=\"2\" customFormat=\"1\" hidden=\"1\">\n</row>\n");
  // The style passes' maps take the place of the model's.
  CellKeyed<uint32_t> cell_map{{cell_grid::cell_key(2, 28), 11}};
  FlatMap<uint32_t, uint32_t> row_map{{5, 12}};
  // A replacement map takes over completely and is not merged with the model's. A2 and C2 are
  // missing from cell_map, so both elements disappear; row 9 loses its style 2 and row 5 gains 12.
  replacements.cell_styles = &cell_map;
  replacements.row_styles = &row_map;
  EXPECT_EQ(rows(),
            "<row r=\"2\">\n<c r=\"AB2\" s=\"11\"><v>1</v></c>\n</row>\n"
            "<row r=\"4\" hidden=\"1\">\n</row>\n<row r=\"5\" s=\"12\" customFormat=\"1\" hidden=\"1\">\n</row>\n"
            "<row r=\"9\" customHeight=\"1\" ht=\"15.75\" hidden=\"1\">\n</row>\n");
}

// The rows of a sheet as the plain description has them: one list of rows and one ordered map of
// cells, every attribute looked up per row and per cell. The fast row writer must agree with it
// byte for byte.
std::string plain_rows(const WorkbookState& wb, const SharedStringIndex& strings) {
  const SheetCells& cells = wb.sheets.at("sheet1");
  // at() throws for a missing key, so a test calling this function must first create the "sheet1"
  // entry in each of these maps, even if it stays empty.
  const auto& styles = wb.cell_style_indexes.at("sheet1");
  const auto& hidden = wb.hidden_intervals.at("sheet1").rows;
  const auto& heights = wb.row_heights.at("sheet1");
  const auto& row_styles = wb.row_style_indexes.at("sheet1");
  // A null value marks a cell known only from the style map; it is written as an element without
  // children.
  struct Entry {
    const Value* value = nullptr;
    std::optional<std::string> formula;
  };
  std::set<uint32_t> rows;
  // Ordered by key. The loop over a row's cells relies on keys sorting by row first and column
  // second, so that one row's cells lie next to each other in column order.
  std::map<uint64_t, Entry> entries;
  cells.for_each([&](uint32_t row, uint32_t col, const Value& v, const std::string_view* f) {
    // Such a cell is skipped before its row is recorded, so it does not make a row appear either.
    if (row == 0 || col == 0) return;
    entries[cell_grid::cell_key(row, col)] = {&v, f ? std::optional<std::string>(*f) : std::nullopt};
    rows.insert(row);
  });
  for (const auto& [key, style] : styles) {
    const uint32_t row = cell_grid::cell_key_row(key);
    const uint32_t col = cell_grid::cell_key_col(key);
    if (row == 0 || col == 0) continue;
    // Does nothing when the cell is already stored, so a style never displaces a value or formula.
    entries.try_emplace(key);
    rows.insert(row);
  }
  for (const AxisInterval& i : hidden) {
    // The counter is wider than the row number: with a last row of 4294967295 a 32-bit counter
    // would wrap to 0 and the loop would not end.
    for (uint64_t r = i.first; r <= i.last; ++r) rows.insert(static_cast<uint32_t>(r));
  }
  for (const auto& [row, h] : heights) rows.insert(row);
  for (const auto& [row, s] : row_styles) rows.insert(row);
  std::string out;
  for (const uint32_t row : rows) {
    out += fmt::format("<row r=\"{}\"", row);
    if (heights.contains(row)) out += fmt::format(" customHeight=\"1\" ht=\"{}\"", float_text(heights.at(row)));
    if (row_styles.contains(row)) out += fmt::format(" s=\"{}\" customFormat=\"1\"", row_styles.at(row));
    // Asks whether any interval holds the row, so overlapping intervals still give the attribute
    // once.
    if (std::any_of(hidden.begin(), hidden.end(), [&](const AxisInterval& i) { return i.first <= row && row <= i.last; })) {
      out += " hidden=\"1\"";
    }
    out += ">\n";
    // Starts at the row's first possible column and stops at the first key of another row. For a
    // row without cells the loop ends at once.
    for (auto it = entries.lower_bound(cell_grid::cell_key(row, 1));
         it != entries.end() && cell_grid::cell_key_row(it->first) == row; ++it) {
      const uint32_t col = cell_grid::cell_key_col(it->first);
      const std::string ref = cell_a1_text(row, col);
      // A cell without a style of its own in a styled row carries the row's style.
      const auto style = styles.find(it->first);
      const auto row_style = row_styles.find(row);
      // The cell's own style is written even when it is 0, whereas a row style of 0 adds nothing
      // to the cell.
      const std::string s = style != styles.end() ? fmt::format(" s=\"{}\"", style->second)
                            : row_style != row_styles.end() && row_style->second != 0
                                ? fmt::format(" s=\"{}\"", row_style->second)
                                : "";
      const Entry& e = it->second;
      if (e.value == nullptr) {
        out += fmt::format("<c r=\"{}\"{}/>\n", ref, s);
        continue;
      }
      const Value* v = written_cell_value(*e.value);
      if (v == nullptr && !e.formula) continue;
      std::string type;
      std::string text;
      // Without a value both type and text stay empty, and only the formula goes into the element.
      if (v == nullptr) {
      } else if (v->is_integer()) {
        text = std::to_string(v->as_integer());
      } else if (v->is_date()) {
        text = std::to_string(v->as_date());
      } else if (v->is_float()) {
        // XML number text has no form for NaN or the infinities here, so they turn into an error
        // cell, matching the literal cases above.
        if (std::isfinite(v->as_float())) {
          text = float_text(v->as_float());
        } else {
          type = " t=\"e\"";
          text = "#NUM!";
        }
      } else if (v->is_str()) {
        type = " t=\"s\"";
        // Throws if the text has no number, so strings must have been built from this same
        // workbook state.
        text = std::to_string(strings.find(v->as_str()).value());
      } else if (v->is_boolean()) {
        type = " t=\"b\"";
        text = v->as_boolean() ? "1" : "0";
      } else {
        type = " t=\"e\"";
        text = error_code_text(v->as_error());
      }
      out += fmt::format("<c r=\"{}\"{}{}>", ref, s, type);
      if (e.formula) {
        // Spaces go first, since they would hide the "=" behind them: " ==B2" is trimmed to "==B2"
        // and then stripped to "B2". No function prefixes are added here, so the formulas fed to
        // this function must not need any.
        std::string_view f = trim_unicode_whitespace(*e.formula);
        while (f.starts_with('=')) f.remove_prefix(1);
        out += "<f>" + xml_text(f, XmlTextKind::Element) + "</f>";
      }
      if (v != nullptr) out += "<v>" + text + "</v>";
      out += "</c>\n";
    }
    out += "</row>\n";
  }
  return out;
}

TEST_F(WorksheetWriter, VariedSheetAgreesWithThePlainRowOrder) {
  // Full blocks and sparse ones, block and band edges, far rows and columns (past the grid too:
  // the writer itself does not refuse them), row 0 and column 0 (never written), every value kind
  // with and without formulas, style-only cells, and rows that only hidden intervals, heights or
  // row styles make appear.
  std::mt19937_64 rng(20261212);
  // Gives 0 to n - 1, and n must not be 0. All draws come from one generator with a fixed seed, so
  // adding or moving a single draw changes everything generated after it.
  const auto pick = [&](uint64_t n) { return static_cast<uint32_t>(rng() % n); };
  // Values at the limits of a double: both zeros, the smallest and largest magnitudes, and whole
  // numbers around 2^53. 9007199254740993 cannot be represented and is stored as 9007199254740992.
  const double floats[] = {0.1, -2.5, 1e21, 1.5e-7, -0.0, 0.0, 123456.789, 9007199254740992.0, 9007199254740993.0,
                           -9007199254740991.0, 4.9e-324, 1.7976931348623157e308, 1e16, 0.30000000000000004,
                           std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()};
  const auto value = [&](uint32_t k) {
    switch (k % 8) {
      // The shift of 0 to 59 bits varies the length of the number and keeps its sign: from the
      // full 64 bits down to values between -16 and 15.
      case 0: return Value::integer(static_cast<int64_t>(rng()) >> pick(60));
      case 1: return Value::number(floats[pick(std::size(floats))]);
      // At most 44 bits divided by a power of two up to 2048, so the quotient is exact and has up
      // to 11 binary places.
      case 2: return Value::number(static_cast<double>(static_cast<int64_t>(rng() >> 20)) / (1 << pick(12)));
      case 3: return Value::str(fmt::format("text {}", pick(50)));
      case 4: return Value::boolean(pick(2) == 1);
      // Counts on the codes 0 to 6 all being defined; the range has to follow if the enumeration
      // changes.
      case 5: return Value::error(static_cast<ErrorCode>(pick(7)));
      case 6: return Value::date(pick(80000));
      default: return Value::empty();
    }
  };
  // About a third of the cells get a formula. One of the two has spaces, a doubled "=" and
  // characters that need escaping; neither calls a function, because plain_rows adds no prefixes.
  const auto formula = [&]() -> std::optional<std::string> {
    switch (pick(6)) {
      case 0: return "=A1+1";
      case 1: return " ==B2<C3&\"x\" ";
      default: return std::nullopt;
    }
  };
  for (uint32_t r = 1; r <= 70; ++r) {
    for (uint32_t c = 1; c <= 40; ++c) {
      // Leaves out about one cell in ten, so even the dense area has gaps.
      if (pick(10) != 0) set(r, c, value(pick(8)), formula());
    }
  }
  for (int k = 0; k < 600; ++k) {
    // Mixes near and far rows with fixed ones at the edges of 32 and 64, and 1048577 is one past
    // the last row of the grid.
    const uint32_t rows[] = {pick(3000) + 1, pick(1'048'576) + 1, 31, 32, 33, 64, 65, 1'048'577};
    // 702 and 703 are ZZ and AAA, where the column letters grow from two to three; 16385 is one
    // past the last grid column.
    const uint32_t cols[] = {pick(200) + 1, pick(16'384) + 1, 32, 33, 16'385, 702, 703};
    set(rows[pick(std::size(rows))], cols[pick(std::size(cols))], value(pick(8)), formula());
  }
  // A row longer than the row buffer's first size, grown in the middle of a cell.
  set(33, 2, Value::integer(5), "=" + std::string(9000, 'x') + "<&");
  set(0, 5, Value::integer(1));
  set(7, 0, Value::integer(1));
  set(0, 0, Value::integer(1));
  set(std::numeric_limits<uint32_t>::max(), std::numeric_limits<uint32_t>::max() - 1, Value::integer(2));
  auto& styles = wb.cell_style_indexes["sheet1"];
  // Draws may fall on row 0 or column 0, which must be ignored, on stored cells, or on free
  // places, where they create style-only cells.
  for (int k = 0; k < 400; ++k) styles[cell_grid::cell_key(pick(3100), pick(60))] = pick(30);
  // Deliberately unsorted and overlapping: rows 42 to 44 lie in two intervals and must still
  // appear once, in ascending order.
  wb.hidden_intervals["sheet1"].rows = {{40, 44}, {2990, 3010}, {42, 50}, {100, 100}, {2000, 2000}};
  auto& heights = wb.row_heights["sheet1"];
  auto& row_styles = wb.row_style_indexes["sheet1"];
  // Heights are quarters from 0 to 99.75, which a double holds exactly.
  for (int k = 0; k < 60; ++k) heights[pick(4000)] = pick(400) / 4.0;
  for (int k = 0; k < 60; ++k) row_styles[pick(4000)] = pick(20);
  // A fatal assertion leaves only this lambda, not the test, so the second call runs even after
  // the first has failed.
  const auto agree = [&] {
    const SharedStringIndex strings = build_shared_string_index(wb);
    const std::string expected = plain_rows(wb, strings);
    // Guards against agreement on next to nothing, should the generated sheet ever come out small.
    ASSERT_GT(expected.size(), 100'000u);
    const std::string written = rows();
    ASSERT_EQ(written.size(), expected.size());
    // Compares in pieces of 4096 bytes so that a mismatch prints a short stretch and its position
    // instead of the whole sheet. The equal sizes checked before keep substr within both texts.
    for (size_t at = 0; at < written.size(); at += 4096) {
      ASSERT_EQ(written.substr(at, 4096), expected.substr(at, 4096)) << "from byte " << at;
    }
  };
  agree();
  // Without the cells of row and column 0 the texts' indexes come from the numbering's own walk.
  for (const auto& [row, col] : {std::pair{0u, 5u}, {7u, 0u}, {0u, 0u}}) cells().erase(row, col);
  agree();
}

// Overlapping <col> records make a file the programs that open it refuse: the ranges are cut
// apart, each piece with the attributes of every range holding it (the first of a source's ranges
// in list order winning).
TEST_F(WorksheetWriter, OverlappingColumnRangesAreCutApartAndMergesFollowTheAutofilter) {
  wb.hidden_intervals["sheet1"].cols = {{2, 4}};
  // Column 3 lies in both ranges and takes 8.5 from the first one listed. The range 2 to 4 thus
  // falls into three pieces, with width 10 left on columns 2 and 4, and all three stay hidden.
  wb.column_widths["sheet1"] = {{3, 3, 8.5}, {2, 4, 10}};
  wb.column_style_indexes["sheet1"] = {{3, 3, 7}};
  // The numbers are first row, first column, last row, last column: {5, 5, 5, 6} is E5:F5.
  wb.merged_ranges["sheet1"] = {{1, 1, 2, 2}, {5, 5, 5, 6}};
  fragments.auto_filter = "<autoFilter ref=\"A1:B3\"/>";
  const std::string text = part().value();
  EXPECT_NE(text.find("<cols>\n<col min=\"2\" max=\"2\" customWidth=\"1\" width=\"10\" hidden=\"1\"/>\n"
                      "<col min=\"3\" max=\"3\" customWidth=\"1\" width=\"8.5\" style=\"7\" hidden=\"1\"/>\n"
                      "<col min=\"4\" max=\"4\" customWidth=\"1\" width=\"10\" hidden=\"1\"/>\n</cols>\n"
                      "<sheetData>\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("</sheetData>\n<autoFilter ref=\"A1:B3\"/>\n<mergeCells count=\"2\">\n"
                      "<mergeCell ref=\"A1:B2\"/>\n<mergeCell ref=\"E5:F5\"/>\n</mergeCells>\n</worksheet>\n"),
            std::string::npos)
      << text;
}

TEST_F(WorksheetWriter, CarriedFragmentsInSchemaOrder) {
  // Replaces the default namespace declaration entirely; the text goes into the root tag
  // unchanged.
  fragments.root_attributes = "xmlns=\"m\" xmlns:r=\"r\"";
  fragments.ext_lst = "<extLst/>";
  fragments.table_parts = "<tableParts/>";
  fragments.legacy_drawing = "<legacyDrawing/>";
  fragments.drawing = "<drawing/>";
  fragments.ignored_errors = "<ignoredErrors/>";
  fragments.col_breaks = "<colBreaks/>";
  fragments.row_breaks = "<rowBreaks/>";
  fragments.header_footer = "<headerFooter/>";
  fragments.page_setup = "<pageSetup/>";
  fragments.page_margins = "<pageMargins/>";
  fragments.print_options = "<printOptions/>";
  // Links are kept one by one and the writer puts a single <hyperlinks> element around them.
  // Conditional formats are also a list but get no wrapper, while the data validations arrive as
  // one complete element.
  fragments.hyperlinks = {"<hyperlink ref=\"A1\"/>", "<hyperlink ref=\"A2\"/>"};
  fragments.data_validations = "<dataValidations count=\"0\"/>";
  fragments.conditional_formats = {"<conditionalFormatting/>", "<conditionalFormatting sqref=\"B1\"/>"};
  fragments.phonetic_pr = "<phoneticPr/>";
  fragments.auto_filter = "<autoFilter/>";
  fragments.protected_ranges = "<protectedRanges/>";
  fragments.sheet_protection = "<sheetProtection/>";
  fragments.sheet_format_pr = "<sheetFormatPr/>";
  fragments.sheet_views = "<sheetViews/>";
  fragments.sheet_pr = "<sheetPr/>";
  // The sheet has no cells, yet <sheetData> must be there because the schema requires it; <cols>
  // is left out when there are no column ranges.
  EXPECT_EQ(part().value(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<worksheet xmlns=\"m\" xmlns:r=\"r\">\n<sheetPr/>\n<sheetViews/>\n<sheetFormatPr/>\n"
            "<sheetData>\n</sheetData>\n<sheetProtection/>\n<protectedRanges/>\n<autoFilter/>\n<phoneticPr/>\n"
            "<conditionalFormatting/>\n<conditionalFormatting sqref=\"B1\"/>\n<dataValidations count=\"0\"/>\n"
            "<hyperlinks>\n<hyperlink ref=\"A1\"/>\n<hyperlink ref=\"A2\"/>\n</hyperlinks>\n"
            "<printOptions/>\n<pageMargins/>\n<pageSetup/>\n<headerFooter/>\n<rowBreaks/>\n<colBreaks/>\n"
            "<ignoredErrors/>\n<drawing/>\n<legacyDrawing/>\n<tableParts/>\n<extLst/>\n</worksheet>\n");
}

TEST_F(WorksheetWriter, EditedFilterAndValidationsAreRegeneratedOthersKept) {
  fragments.auto_filter = "<autoFilter ref=\"A1:C9\"><filterColumn colId=\"0\"/></autoFilter>";
  fragments.data_validations = "<dataValidations count=\"1\"><dataValidation sqref=\"A1\"/></dataValidations>";
  // The mark decides the source of the element. Once a sheet is marked, its fragment is no longer
  // used, even if the model has nothing to put in its place.
  wb.autofilter_changed_sheets.insert("sheet1");
  wb.validation_edited_sheets.insert("sheet1");
  std::string text = part().value();
  // No autofilter and no rule left: both source elements are dropped.
  EXPECT_EQ(text.find("autoFilter"), std::string::npos);
  EXPECT_EQ(text.find("dataValidation"), std::string::npos);
  // The range runs from row 1, column 1 to row 9, column 2, so A1:B9. With an empty criteria list
  // the source's filterColumn must not come back.
  wb.autofilters["sheet1"] = AutoFilter{{1, 1, 9, 2}, {}};
  // The rule's xml is what reaches the part, and the count attribute comes from the number of
  // rules in the model.
  wb.sheet_validations["sheet1"].push_back(DataValidationRule{.sqref = {{1, 1, 1, 1}}, .xml = "<dataValidation sqref=\"A1\"/>"});
  text = part().value();
  EXPECT_NE(text.find("</sheetData>\n<autoFilter ref=\"A1:B9\"/>\n<dataValidations count=\"1\">"
                      "<dataValidation sqref=\"A1\"/></dataValidations>\n</worksheet>"),
            std::string::npos)
      << text;
}

TEST_F(WorksheetWriter, CancellationStopsThePartAtTheNextWrite) {
  for (uint32_t row = 1; row <= 20000; ++row) set(row, 1, Value::integer(row));
  auto flag = std::make_shared<CancellationFlag>();
  // Cancelled before the part begins, so the result does not depend on timing: the error has to
  // come back in place of any text.
  flag->cancel();
  EXPECT_EQ(part(flag).error(), "CANCELED: workbook save was canceled");
}

TEST_F(WorksheetWriter, TextWithoutSharedStringEndsThePart) {
  set(3, 2, Value::str("not numbered"));
  // part() would build a complete index, so this test calls the writer directly with one that
  // lacks the text. The writer must stop and name the cell, row 3 and column 2 being B3, instead
  // of writing a wrong number.
  const SharedStringIndex empty;
  StringEntry entry;
  CancellableOutput out(entry, nullptr);
  EXPECT_EQ(write_worksheet_part(wb, "sheet1", empty, fragments, replacements, out).error(),
            "internal error: the text of cell B3 has no shared string");
}

}  // namespace
}  // namespace vorpane
