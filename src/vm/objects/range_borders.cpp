/*
 * Reads and writes cell borders for macro paths such as "borders.9.linestyle". A write parses the
 * path into an index and a member, lets the member turn the value into a BorderChange, splits each
 * area into sides, and derives the new side of each cell or whole line from its present one. The
 * edits gather in a plan that is applied after planning has succeeded for every area. A read uses
 * the same path parser and member table but looks at one cell per edge of the first area.
 * BorderAround bypasses the path and hands a finished side to the same planning step.
 */
#include "vm/objects/range_borders.h"

#include "types/address.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/vba_messages.h"
#include "vm/objects/method_arguments.h"
#include "vm/objects/range_styles.h"
#include "vm/vm_state.h"
#include "workbook/cell_styles.h"
#include "workbook/grid_limits.h"
#include "workbook/line_styles.h"
#include "workbook/workbook_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace vorpane {
namespace {

constexpr int64_t kBorderNone = -4142;  // xlNone, xlLineStyleNone
constexpr int64_t kBorderAutomatic = -4105;
constexpr int64_t kContinuous = 1, kDash = -4115, kDot = -4118, kDashDot = 4, kDashDotDot = 5, kSlantDashDot = 13,
                  kDouble = -4119;
// Weights and line styles share some numbers: 1 is both kHairline and kContinuous, 4 is both
// kThick and kDashDot. A bare number therefore has to travel with the property it belongs to.
constexpr int64_t kHairline = 1, kThin = 2, kMedium = -4138, kThick = 4;

constexpr int64_t kDiagonalDown = 5, kDiagonalUp = 6, kEdgeLeft = 7, kEdgeTop = 8, kEdgeBottom = 9, kEdgeRight = 10,
                  kInsideVertical = 11, kInsideHorizontal = 12;

// The saved style each line style takes at each weight (hairline, thin, medium, thick): the file
// has no thick dashes nor thin slanted ones, and a dotted or double line has one weight only.
constexpr std::array<int64_t, 4> kWeights = {kHairline, kThin, kMedium, kThick};
struct LineStyleStyles {
  // The entries of by_weight follow the order of kWeights, so kDash at kMedium is entry 2,
  // "mediumDashed". Changing one order without the other would silently select wrong styles.
  int64_t line_style;
  std::array<std::string_view, 4> by_weight;
};
constexpr std::array<LineStyleStyles, 7> kLineStyleStyles = {{
    {kContinuous, {"hair", "thin", "medium", "thick"}},
    {kDash, {"dashed", "dashed", "mediumDashed", "mediumDashed"}},
    {kDot, {"dotted", "dotted", "dotted", "dotted"}},
    {kDashDot, {"dashDot", "dashDot", "mediumDashDot", "mediumDashDot"}},
    {kDashDotDot, {"dashDotDot", "dashDotDot", "mediumDashDotDot", "mediumDashDotDot"}},
    {kSlantDashDot, {"slantDashDot", "slantDashDot", "slantDashDot", "slantDashDot"}},
    {kDouble, {"double", "double", "double", "double"}},
}};

// What a saved style reads back as.
struct SavedStyle {
  std::string_view name;
  int64_t line_style;
  int64_t weight;
};
// The way back is not exact, since several weights can share one saved style: kDot written at
// kThick is saved as "dotted" and reads back as kThin. Each name used in kLineStyleStyles needs an
// entry here, or a side drawn with it would count as having no line.
constexpr std::array<SavedStyle, 13> kSavedStyles = {{
    {"hair", kContinuous, kHairline},     {"thin", kContinuous, kThin},
    {"medium", kContinuous, kMedium},     {"thick", kContinuous, kThick},
    {"dashed", kDash, kThin},             {"mediumDashed", kDash, kMedium},
    {"dotted", kDot, kThin},              {"dashDot", kDashDot, kThin},
    {"mediumDashDot", kDashDot, kMedium}, {"dashDotDot", kDashDotDot, kThin},
    {"mediumDashDotDot", kDashDotDot, kMedium}, {"slantDashDot", kSlantDashDot, kMedium},
    {"double", kDouble, kThick},
}};

// The result points into the constant table and needs no owner. Null covers a side without a style
// as well as any name the table does not list.
const SavedStyle* saved_style(const BorderSide& side) {
  if (!side.style) return nullptr;
  for (const SavedStyle& s : kSavedStyles) {
    if (s.name == *side.style) return &s;
  }
  return nullptr;  // "none", or no line
}
bool has_line(const BorderSide& side) { return saved_style(side) != nullptr; }

// Gives nothing for a weight or line style outside the tables, and kBorderNone is outside them.
// Callers that dereference the result must have checked the number against the listed values and
// dealt with kBorderNone first.
std::optional<std::string_view> style_for(int64_t line_style, int64_t weight) {
  const auto w = std::find(kWeights.begin(), kWeights.end(), weight);
  if (w == kWeights.end()) return std::nullopt;
  for (const LineStyleStyles& l : kLineStyleStyles) {
    if (l.line_style == line_style) return l.by_weight[static_cast<size_t>(w - kWeights.begin())];
  }
  return std::nullopt;
}

enum class Side : uint8_t { Left, Right, Top, Bottom, Diagonal };
// Indexed by the numeric value of Side, so the order has to match the enum.
constexpr std::array<std::optional<BorderSide> BorderStyle::*, 5> kSideFields = {
    &BorderStyle::left, &BorderStyle::right, &BorderStyle::top, &BorderStyle::bottom, &BorderStyle::diagonal};

// One side of the cells of a rectangle; a diagonal drawn down or up.
struct SidePart {
  CellRect rect;
  Side side;
  int64_t diagonal = 0;  // kDiagonalDown or kDiagonalUp for Side::Diagonal
};

// Everything but kDiagonalDown counts as the upward diagonal, so the argument has to be one of the
// two constants to mean anything.
std::optional<bool> BorderStyle::*diagonal_flag(int64_t diagonal) {
  return diagonal == kDiagonalDown ? &BorderStyle::diagonal_down : &BorderStyle::diagonal_up;
}

// The sides an index names on one area. Edges take the outer cells' matching side; the inside
// lines both sides of every inner boundary, as Excel saves a grid; on whole columns the lines
// between rows are the columns' own top and bottom (and on whole rows those between columns), so
// that no cell is made.
std::vector<SidePart> parts_of(const CellRect& a, std::optional<int64_t> index) {
  const WholeLines whole = whole_lines_of(a);
  const auto column_span = [&](uint32_t first, uint32_t last) { return CellRect{a.first_row, first, a.last_row, last}; };
  const auto row_span = [&](uint32_t first, uint32_t last) { return CellRect{first, a.first_col, last, a.last_col}; };
  // Without an index each cell gets its four own sides, so the inner lines of a block change
  // together with its outline. The diagonals are left alone.
  if (!index) return {{a, Side::Left}, {a, Side::Right}, {a, Side::Top}, {a, Side::Bottom}};
  switch (*index) {
    case kEdgeLeft: return {{column_span(a.first_col, a.first_col), Side::Left}};
    case kEdgeRight: return {{column_span(a.last_col, a.last_col), Side::Right}};
    case kEdgeTop: return {{row_span(a.first_row, a.first_row), Side::Top}};
    case kEdgeBottom: return {{row_span(a.last_row, a.last_row), Side::Bottom}};
    case kInsideVertical:
      if (whole == WholeLines::Rows) return {{a, Side::Left}, {a, Side::Right}};
      // A single column has no inner boundary. Going on would form a rectangle whose last column
      // lies before its first, and the loops in plan_part, which stop on equality, would run past
      // it.
      if (a.first_col == a.last_col) return {};
      // For A1:C1 this gives the right side of A1:B1 and the left side of B1:C1, so both cells at
      // a boundary agree on the line.
      return {{column_span(a.first_col, a.last_col - 1), Side::Right}, {column_span(a.first_col + 1, a.last_col), Side::Left}};
    case kInsideHorizontal:
      if (whole == WholeLines::Columns) return {{a, Side::Top}, {a, Side::Bottom}};
      if (a.first_row == a.last_row) return {};
      return {{row_span(a.first_row, a.last_row - 1), Side::Bottom}, {row_span(a.first_row + 1, a.last_row), Side::Top}};
    // Any index not listed above ends up here as a diagonal; borders_item_path keeps the indexes
    // it writes within 5 to 12, which leaves 5 and 6 for this case.
    default: return {{a, Side::Diagonal, *index}};
  }
}

// A side as it is before a write, or unknown when a style of the loaded file decides it.
struct SideNow {
  BorderSide side;
  // When false, `side` is empty, but that says nothing about whether a line is drawn.
  bool known = true;
};

// Looks for the side in the edit record first. Where the record is silent, the side is known to be
// empty only if no style of the loaded file lies beneath it.
SideNow side_in(const StyleOverride* record, bool loaded_base, Side side, int64_t diagonal) {
  const BorderStyle* border = record != nullptr && record->border ? &*record->border : nullptr;
  const std::optional<BorderSide>* field = border != nullptr ? &(border->*kSideFields[static_cast<size_t>(side)]) : nullptr;
  if (side == Side::Diagonal) {
    const std::optional<bool>* drawn = border != nullptr ? &(border->*diagonal_flag(diagonal)) : nullptr;
    if (drawn != nullptr && drawn->has_value()) {
      // A flag of false settles that this direction has no line, even if the shared diagonal field
      // holds the line of the other direction.
      if (!**drawn) return {};
      if (*field) return {**field};
    }
    return SideNow{{}, !loaded_base};
  }
  if (field != nullptr && *field) return {**field};
  return SideNow{{}, !loaded_base};
}

// What a write does to a side.
enum class ChangeKind : uint8_t { LineStyle, Weight, Color, AutomaticColor, Whole, Nothing };
struct BorderChange {
  // The kind decides which of the other fields count: `number` for LineStyle and Weight, `color`
  // for Color, `whole` for Whole. The remaining kinds use none of them.
  ChangeKind kind = ChangeKind::Nothing;
  int64_t number = 0;
  std::optional<std::string> color;
  BorderSide whole;
};

// Computes the side after the change and edits nothing. A saved style name combines line style and
// weight, so setting one of them means reading the other back from the present name and looking up
// the new pair.
Result<BorderSide> changed_side(const SideNow& now, const BorderChange& change, std::string_view shown) {
  BorderSide side = now.side;
  // LineStyle and Whole get through because they can produce a complete side without the old one;
  // the other kinds need to know the line that is there.
  if (!now.known && change.kind != ChangeKind::LineStyle && change.kind != ChangeKind::Whole) {
    // The file's line would be redrawn thin or lose its colour: refused rather than guessed.
    return fail(fmt::format("Border.{} of a cell whose border comes from the loaded file is not supported: "
                            "set LineStyle first", shown));
  }
  const SavedStyle* saved = saved_style(side);
  switch (change.kind) {
    case ChangeKind::LineStyle: {
      // The empty side drops the colour along with the line.
      if (change.number == kBorderNone) return BorderSide{};
      // The present weight is kept: "mediumDashed" set to kContinuous becomes "medium". A side
      // without a line, or an unknown one, is drawn thin. The dereference holds because
      // listed_constant has limited the number and kBorderNone has returned above.
      side.style = std::string(*style_for(change.number, saved != nullptr ? saved->weight : kThin));
      if (!now.known) side.color.reset();
      return side;
    }
    case ChangeKind::Weight:
      // A side without a line gets a continuous one: kMedium alone gives "medium". A double line
      // stays "double" at every weight.
      side.style = std::string(*style_for(saved != nullptr ? saved->line_style : kContinuous, change.number));
      return side;
    case ChangeKind::Color:
      // A colour given to a side without a line draws it, thin and continuous.
      if (saved == nullptr) side.style = "thin";
      side.color = change.color;
      return side;
    case ChangeKind::AutomaticColor:
      // Unlike a given colour, the automatic one draws no line on a side that has none.
      side.color.reset();
      return side;
    case ChangeKind::Whole:
      return change.whole;
    case ChangeKind::Nothing:
      break;
  }
  return side;
}

// The style edit that gives one cell's (or line's) side its new value.
StyleArgs side_args(const SidePart& part, const StyleOverride* record, const BorderSide& side) {
  StyleArgs args;
  BorderStyle& border = args.border.emplace();
  // The other sides stay unset in the edit, so it names just the one being written.
  if (part.side != Side::Diagonal) {
    border.*kSideFields[static_cast<size_t>(part.side)] = side;
    return args;
  }
  const bool drawn = has_line(side);
  border.*diagonal_flag(part.diagonal) = drawn;
  // The file holds one diagonal line for both directions: the other direction keeps it.
  const int64_t other = part.diagonal == kDiagonalDown ? kDiagonalUp : kDiagonalDown;
  const bool other_drawn = record != nullptr && record->border && ((*record->border).*diagonal_flag(other)).value_or(false);
  // Taking away the downward line while the upward one is drawn changes the flag alone, because
  // clearing the shared field would erase the upward line too. Drawing a direction always writes
  // the field, so a line already drawn the other way takes on the new look.
  if (drawn || !other_drawn) border.diagonal = side;
  return args;
}

// Edits worked out for every cell or line before any change, so a refused write changes nothing.
struct PlannedEdit {
  CellRect rect;
  StyleArgs args;
};

// Appends the edit, joined to the last one when it continues it (the next column of a row run,
// or the same run one row down) with the same arguments.
void plan_edit(std::vector<PlannedEdit>& plan, size_t part_start, const CellRect& rect, StyleArgs args) {
  // Joining is limited to edits of the same part. With equal arguments, the cells of A1:A3 fold
  // into one edit; A1:C2 gives two, A1:C1 and A2:C2, because A2 arrives as a single cell and does
  // not match the width of A1:C1.
  if (plan.size() > part_start) {
    PlannedEdit& last = plan.back();
    if (last.args == args) {
      if (last.rect.first_row == rect.first_row && last.rect.last_row == rect.last_row && last.rect.last_col + 1 == rect.first_col) {
        last.rect.last_col = rect.last_col;
        return;
      }
      if (last.rect.first_col == rect.first_col && last.rect.last_col == rect.last_col && last.rect.last_row + 1 == rect.first_row) {
        last.rect.last_row = rect.last_row;
        return;
      }
    }
  }
  plan.push_back({rect, std::move(args)});
}

Result<void> plan_part(const WorkbookState& wb, std::string_view sheet, const SidePart& part, const BorderChange& change,
                       std::string_view shown, std::vector<PlannedEdit>& plan) {
  // Adds the edits for one part to the plan, reading the records as they stand before the write.
  // The rectangle must not be inverted: the loops test for the last line or cell by equality after
  // handling it.
  const CellRect& r = part.rect;
  const size_t start = plan.size();
  const WholeLines whole = whole_lines_of(r);
  if (whole != WholeLines::None) {
    // Whole lines: each line's own record, cost following the lines and not their length.
    const SheetLineStyles lines(wb, sheet);
    const bool columns = whole == WholeLines::Columns;
    const uint32_t first = columns ? r.first_col : r.first_row;
    const uint32_t last = columns ? r.last_col : r.last_row;
    for (uint32_t at = first;; ++at) {
      const LineStyle line = columns ? lines.column(at) : lines.row(at);
      // A line style that comes from the loaded file makes a side without an edit record unknown,
      // as a loaded base does for a single cell below.
      const SideNow now = side_in(line.edit, line.loaded != 0, part.side, part.diagonal);
      auto side = changed_side(now, change, shown);
      if (!side) return fail(std::move(side.error()));
      const CellRect one = columns ? CellRect{r.first_row, at, r.last_row, at} : CellRect{at, r.first_col, at, r.last_col};
      plan_edit(plan, start, one, side_args(part, line.edit, *side));
      if (at == last) break;
    }
    return {};
  }
  for (uint32_t row = r.first_row;; ++row) {
    for (uint32_t col = r.first_col;; ++col) {
      // Each cell is looked up on its own because neighbours can have different styles, so the
      // cost grows with the area of the part.
      const CellStyleSource source = cell_style_source(wb, sheet, row, col);
      const SideNow now = side_in(source.record, source.loaded_base, part.side, part.diagonal);
      auto side = changed_side(now, change, shown);
      if (!side) return fail(std::move(side.error()));
      plan_edit(plan, start, CellRect{row, col, row, col}, side_args(part, source.record, *side));
      if (col == r.last_col) break;
    }
    if (row == r.last_row) break;
  }
  return {};
}

Result<void> apply_change(VmState& state, const RangeRef& range, std::optional<int64_t> index,
                          std::span<const std::optional<int64_t>> indexes, const BorderChange& change,
                          std::string_view shown) {
  // A write that changes nothing, such as TintAndShade = 0, ends here, before the areas are
  // checked.
  if (change.kind == ChangeKind::Nothing) return {};
  if (auto checked = check_styled_areas(range); !checked) return checked;
  std::vector<PlannedEdit> plan;
  for (const CellRect& area : range.areas) {
    const auto plan_index = [&](std::optional<int64_t> i) -> Result<void> {
      for (const SidePart& part : parts_of(area, i)) {
        if (auto planned = plan_part(state.workbook, range.sheet, part, change, shown, plan); !planned) return planned;
      }
      return {};
    };
    // A list in `indexes` takes precedence and `index` is then ignored. With an empty list,
    // `index` alone decides, and no value there means the four sides of each cell.
    if (indexes.empty()) {
      if (auto planned = plan_index(index); !planned) return planned;
    }
    for (const std::optional<int64_t>& i : indexes) {
      if (auto planned = plan_index(i); !planned) return planned;
    }
  }
  // Edits run in the order they were planned, so where areas overlap the later area's edit is
  // applied last.
  for (const PlannedEdit& edit : plan) {
    if (auto set = set_cell_style_overrides(state.workbook, range.sheet, edit.rect, edit.args); !set) return set;
  }
  return {};
}

// The members of a Border (and of Borders, on all four edges at once).
using ChangeParser = Result<BorderChange> (*)(const Value&);
using SideReader = Value (*)(const BorderSide&);
struct BorderMember {
  // `name` is the lower-case spelling matched against the path; `shown` is the spelling used in
  // error messages.
  std::string_view name;
  std::string_view shown;
  ChangeParser parse;
  SideReader read;
};

// Checks that the value is a whole number and one of the allowed constants. The dereferences of
// style_for elsewhere depend on this check.
Result<int64_t> listed_constant(const Value& value, std::string_view property, std::span<const int64_t> allowed) {
  auto given = style_whole_number(value, property, "Border");
  if (!given) return fail(std::move(given.error()));
  if (std::find(allowed.begin(), allowed.end(), *given) == allowed.end()) {
    return fail(msg_unable_to_set(property, "Border"));
  }
  return *given;
}

// Holds kBorderNone besides the seven styles of kLineStyleStyles: macros may assign it, but it has
// no saved style, so code that accepts this list has to branch on it before calling style_for.
constexpr std::array<int64_t, 8> kLineStyleValues = {kContinuous, kDash,   kDot,       kDashDot,
                                                     kDashDotDot, kSlantDashDot, kDouble, kBorderNone};

// The table is a function-local static, so the member pointers kept in a BordersPath stay valid
// after parsing.
const std::array<BorderMember, 5>& border_members() {
  static const std::array<BorderMember, 5> kMembers = {{
      {"linestyle", "LineStyle",
       [](const Value& v) -> Result<BorderChange> {
         auto n = listed_constant(v, "LineStyle", kLineStyleValues);
         if (!n) return fail(std::move(n.error()));
         return BorderChange{ChangeKind::LineStyle, *n};
       },
       [](const BorderSide& s) {
         const SavedStyle* saved = saved_style(s);
         return Value::integer(saved != nullptr ? saved->line_style : kBorderNone);
       }},
      {"weight", "Weight",
       [](const Value& v) -> Result<BorderChange> {
         auto n = listed_constant(v, "Weight", kWeights);
         if (!n) return fail(std::move(n.error()));
         return BorderChange{ChangeKind::Weight, *n};
       },
       [](const BorderSide& s) {
         const SavedStyle* saved = saved_style(s);
         // A side without a line still reports a weight, kThin, while its LineStyle reads as
         // kBorderNone.
         return Value::integer(saved != nullptr ? saved->weight : kThin);
       }},
      {"color", "Color",
       [](const Value& v) -> Result<BorderChange> {
         auto color = style_vba_color(v, "Border");
         if (!color) return fail(std::move(color.error()));
         return BorderChange{ChangeKind::Color, 0, std::move(*color)};
       },
       [](const BorderSide& s) { return s.color ? vba_color_of_argb(*s.color) : Value::number(0); }},
      {"colorindex", "ColorIndex",
       [](const Value& v) -> Result<BorderChange> {
         // A recorded macro writes the automatic colour as xlAutomatic or as 0.
         auto n = style_whole_number(v, "ColorIndex", "Border");
         if (!n) return fail(std::move(n.error()));
         if (*n == kBorderAutomatic || *n == 0) return BorderChange{ChangeKind::AutomaticColor};
         auto color = style_palette_color(v, "Border");
         if (!color) return fail(std::move(color.error()));
         return BorderChange{ChangeKind::Color, 0, std::move(*color)};
       },
       [](const BorderSide& s) {
         // A stored colour is reported even on a side without a line. Only without a colour does
         // the answer depend on the line: automatic when there is one, none otherwise.
         if (s.color) return color_index_of_argb(*s.color);
         return Value::integer(has_line(s) ? kBorderAutomatic : kBorderNone);
       }},
      {"tintandshade", "TintAndShade",
       [](const Value& v) -> Result<BorderChange> {
         auto n = style_whole_number(v, "TintAndShade", "Border");
         if (!n) return fail(std::move(n.error()));
         if (*n != 0) return fail("Border.TintAndShade is not supported but for 0");
         // The default change has the kind Nothing, so assigning 0 is accepted and edits no cell.
         return BorderChange{};
       },
       [](const BorderSide&) { return Value::integer(0); }},
  }};
  return kMembers;
}

// A parsed path: the index of Borders(index) (none for the whole collection) and the member.
struct BordersPath {
  std::optional<int64_t> index;
  const BorderMember* member = nullptr;
};

Result<BordersPath> parse_borders_path(std::string_view path) {
  // Cuts the leading "borders" and its dot; the min keeps substr within range for a shorter path.
  // "borders.9.linestyle" leaves "9.linestyle", whose head "9" becomes the index, and then
  // "linestyle".
  std::string_view rest = path.substr(std::min(path.size(), std::string_view("borders").size()));
  if (rest.starts_with('.')) rest.remove_prefix(1);
  BordersPath parsed;
  const size_t dot = rest.find('.');
  const std::string_view head = rest.substr(0, dot);
  int64_t index = 0;
  // The head counts as an index only when the number takes up all of it. In "borders.linestyle"
  // nothing is consumed, so the whole text stays as the member name and the path means the
  // collection.
  if (!head.empty() && std::from_chars(head.data(), head.data() + head.size(), index).ptr == head.data() + head.size()) {
    parsed.index = index;
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  // Both "borders" and "borders.9" end here, because neither names a member to read or write.
  if (rest.empty()) return fail(msg_borders_object_not_held());
  for (const BorderMember& m : border_members()) {
    if (m.name == rest) {
      parsed.member = &m;
      return parsed;
    }
  }
  return fail(fmt::format("Range.Borders.{} is not supported", rest));
}

// The cell and side a read of Borders(index) reports: the first cell along the edge.
struct ReadAt {
  uint32_t row = 0, col = 0;
  Side side = Side::Left;
  bool none = false;  // an inside line of a single row or column: there is none
};

ReadAt read_at(const CellRect& a, int64_t index) {
  switch (index) {
    case kEdgeLeft: return {a.first_row, a.first_col, Side::Left};
    case kEdgeTop: return {a.first_row, a.first_col, Side::Top};
    case kEdgeBottom: return {a.last_row, a.first_col, Side::Bottom};
    case kEdgeRight: return {a.first_row, a.last_col, Side::Right};
    case kInsideVertical:
      // An inside line is read as the right side of the first cell, one of the two sides parts_of
      // writes at that boundary. `none` tells the caller to report an empty side instead of the
      // outer edge of a single column.
      return {a.first_row, a.first_col, Side::Right, a.first_col == a.last_col && whole_lines_of(a) != WholeLines::Rows};
    case kInsideHorizontal:
      return {a.first_row, a.first_col, Side::Bottom, a.first_row == a.last_row && whole_lines_of(a) != WholeLines::Columns};
    default: return {a.first_row, a.first_col, Side::Diagonal};
  }
}

Result<Value> read_side(const VmState& state, const RangeRef& range, uint32_t row, uint32_t col, Side side,
                        int64_t diagonal, const BorderMember& member) {
  // Looks at the given cell's own side; a line stored on the adjoining side of its neighbour is
  // not considered.
  const CellStyleSource source = cell_style_source(state.workbook, range.sheet, row, col);
  const SideNow now = side_in(source.record, source.loaded_base, side, diagonal);
  if (!now.known) {
    return fail(fmt::format("Range.Borders.{} of a cell formatted in the loaded file is not supported", member.shown));
  }
  return member.read(now.side);
}

// The members read back Integers or Floats only.
bool same_number(const Value& a, const Value& b) {
  // Integers and floats are compared as doubles, since a member may return either: Color without a
  // colour is made by Value::number, while other members return integers.
  const auto number = [](const Value& v) { return v.is_integer() ? static_cast<double>(v.as_integer()) : v.as_float(); };
  return number(a) == number(b);
}

}  // namespace

// Compares the whole first segment, so "borders" and "borders.9.linestyle" match but
// "bordersaround" does not.
bool is_borders_path(std::string_view path) { return path.substr(0, path.find('.')) == "borders"; }

Result<std::string> borders_item_path(int64_t index) {
  // The test relies on the eight border indexes being consecutive, from kDiagonalDown (5) to
  // kInsideHorizontal (12). Index 9 gives "borders.9", to which a member name still has to be
  // added.
  if (index < kDiagonalDown || index > kInsideHorizontal) {
    return fail(std::string("Unable to get the Item property of the Borders class"));
  }
  return fmt::format("borders.{}", index);
}

std::string msg_borders_object_not_held() {
  return "Range.Borders as an object of its own is not supported: write its members on the range, as in "
         "Range(\"A1\").Borders(xlEdgeBottom).LineStyle = xlContinuous";
}

Result<void> range_borders_write(VmState& state, const RangeRef& range, std::string_view path, const Value& value) {
  auto parsed = parse_borders_path(path);
  if (!parsed) return fail(std::move(parsed.error()));
  // The value is parsed once, before any cell is looked at, so a bad value fails the same way
  // whatever the range holds.
  auto change = parsed->member->parse(value);
  if (!change) return fail(std::move(change.error()));
  return apply_change(state, range, parsed->index, {}, *change, parsed->member->shown);
}

Result<Value> range_borders_read(const VmState& state, const RangeRef& range, std::string_view path) {
  auto parsed = parse_borders_path(path);
  if (!parsed) return fail(std::move(parsed.error()));
  const BorderMember& member = *parsed->member;
  // The range must have at least one area. Further areas do not influence the result.
  const CellRect& a = range.areas.front();
  if (parsed->index) {
    const ReadAt at = read_at(a, *parsed->index);
    // Reading the empty side gives the member's answer for no line, such as kBorderNone for
    // LineStyle, without looking up a cell.
    if (at.none) return member.read(BorderSide{});
    return read_side(state, range, at.row, at.col, at.side, *parsed->index, member);
  }
  // The collection: the value its four edges share, Null when they differ.
  std::optional<Value> shared;
  for (const int64_t edge : {kEdgeLeft, kEdgeTop, kEdgeBottom, kEdgeRight}) {
    const ReadAt at = read_at(a, edge);
    auto value = read_side(state, range, at.row, at.col, at.side, edge, member);
    if (!value) return value;
    // The first difference ends the read, so an edge after it is not looked up and cannot fail it.
    if (shared && !same_number(*shared, *value)) return Value::null();
    shared = std::move(*value);
  }
  // The loop runs over four fixed edges and leaves early on failure, so a value is present here.
  return std::move(*shared);
}

Result<void> range_border_around(VmState& state, const RangeRef& range, const BorderAroundArgs& args) {
  int64_t line_style = kContinuous;
  int64_t weight = kThin;
  if (args.line_style) {
    auto n = listed_constant(*args.line_style, "LineStyle", kLineStyleValues);
    if (!n) return fail(std::move(n.error()));
    line_style = *n;
  }
  if (args.weight) {
    auto n = listed_constant(*args.weight, "Weight", kWeights);
    if (!n) return fail(std::move(n.error()));
    weight = *n;
  }
  BorderChange change{ChangeKind::Whole};
  // With kBorderNone the style stays unset, which makes the whole side empty of a line and removes
  // the outline. The weight has been checked all the same, though it has no effect then.
  if (line_style != kBorderNone) change.whole.style = std::string(*style_for(line_style, weight));
  // Color takes precedence: when both are given, ColorIndex is not even checked. The automatic
  // colour leaves the field unset.
  if (args.color) {
    auto color = style_vba_color(*args.color, "Border");
    if (!color) return fail(std::move(color.error()));
    change.whole.color = std::move(*color);
  } else if (args.color_index) {
    auto n = style_whole_number(*args.color_index, "ColorIndex", "Border");
    if (!n) return fail(std::move(n.error()));
    if (*n != kBorderAutomatic && *n != 0) {
      auto color = style_palette_color(*args.color_index, "Border");
      if (!color) return fail(std::move(color.error()));
      change.whole.color = std::move(*color);
    }
  }
  // The list makes apply_change draw the four outer edges of each area separately, leaving the
  // lines inside alone. A Whole change needs no knowledge of the old side, so it also works on
  // cells styled by the loaded file.
  constexpr std::array<std::optional<int64_t>, 4> kOutline = {kEdgeLeft, kEdgeTop, kEdgeBottom, kEdgeRight};
  return apply_change(state, range, std::nullopt, kOutline, change, "BorderAround");
}

Result<void> range_border_around_call(VmState& state, const ModuleCode& code, const RangeRef& range,
                                      std::span<const ExprId> args) {
  // Excel's parameters in their positional order; ThemeColor is not held by the records.
  constexpr std::array<std::string_view, 5> kParameters = {"linestyle", "weight", "colorindex", "color", "themecolor"};
  std::array<ExprId, kParameters.size()> slots;
  if (auto bound = bind_method_arguments(code, args, kParameters, slots, "Range.BorderAround"); !bound) return bound;
  if (slots[4] != kNoExpr) return fail("Range.BorderAround ThemeColor:= is not supported");
  // Covers the first four parameters; the fifth has been refused above. Expressions are evaluated
  // in the order of kParameters, not in the order the macro wrote named arguments, and the first
  // failure ends the call before any border changes.
  std::array<std::optional<Value>, 4> values;
  for (size_t i = 0; i < values.size(); ++i) {
    if (slots[i] == kNoExpr) continue;
    auto value = vm_eval_expr(state, code, slots[i]);
    if (!value) return fail(std::move(value.error()));
    values[i] = std::move(*value);
  }
  // The values are passed by position, so the order of kParameters must match the fields of
  // BorderAroundArgs: line style, weight, colour index, colour.
  return range_border_around(state, range, BorderAroundArgs{values[0], values[1], values[2], values[3]});
}

}  // namespace vorpane
