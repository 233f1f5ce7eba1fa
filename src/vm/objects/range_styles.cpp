/*
 * Reads and writes a range's cell formatting through one table that maps a lower-case member path
 * to a setter, a getter and the value an unstyled cell reports. A write lets the setter turn the
 * value into a StyleArgs edit, checks the areas, then applies the edit area by area; border paths
 * go to the borders code and Style to the named-style route. A read finds the first cell's style
 * record, asks the getter, and falls back to the unstyled value or refuses when the loaded file
 * may say otherwise. Both return nothing for a path outside the family, which a caller can tell
 * from a failure.
 */
#include "vm/objects/range_styles.h"

#include "parser/object_model_stmt_parser.h"
#include "types/address.h"
#include "vm/engine/vba_conversions.h"
#include "vm/objects/range_borders.h"
#include "vm/vm_state.h"
#include "workbook/cell_grid.h"
#include "workbook/cell_styles.h"
#include "workbook/grid_limits.h"
#include "workbook/line_styles.h"
#include "workbook/workbook_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vorpane {
namespace {

// Excel's constants as macros write them. kXlNone serves for ColorIndex, Underline and Pattern
// alike, so the member being written decides what it means.
constexpr int64_t kXlNone = -4142;
constexpr int64_t kXlAutomatic = -4105;
constexpr int64_t kXlSolid = 1;
constexpr int64_t kXlUnderlineSingle = 2;

// The workbook palette ColorIndex 1 to 56 names, as RGB.
constexpr std::array<uint32_t, 56> kPalette = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

// Pairs a VBA constant with its name in the file. Writes search by constant and reads by name, so
// both must be unique within a table.
struct AlignmentName {
  int64_t constant;
  std::string_view name;  // as the saved file names it
};
constexpr std::array<AlignmentName, 8> kHorizontal = {{
    {1, "general"}, {-4131, "left"}, {-4108, "center"}, {-4152, "right"}, {5, "fill"}, {-4130, "justify"},
    {7, "centerContinuous"}, {-4117, "distributed"},
}};
// Kept apart from kHorizontal because the two directions accept different sets, though center,
// justify and distributed have the same constants in both.
constexpr std::array<AlignmentName, 5> kVertical = {{
    {-4160, "top"}, {-4108, "center"}, {-4107, "bottom"}, {-4130, "justify"}, {-4117, "distributed"},
}};

// The wording Excel uses for a refused property, for example "Unable to set the Size property of
// the Font class".
std::string unable_to_set(std::string_view property, std::string_view object) {
  return fmt::format("Unable to set the {} property of the {} class", property, object);
}

// The RGB colour VBA writes as a Long (red in the low byte), as the records keep it.
std::string argb_of_vba_color(uint32_t bgr) {
  // The low byte is written first because VBA keeps red there: 255 (0x0000FF) becomes "FFFF0000",
  // opaque red. The leading FF is the alpha.
  return fmt::format("FF{:02X}{:02X}{:02X}", bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}
// Takes red in the high byte, as kPalette stores it, so no bytes are swapped here, unlike
// argb_of_vba_color.
std::string argb_of_rgb(uint32_t rgb) { return fmt::format("FF{:06X}", rgb); }
// Keeps the last six digits, which drops the alpha of an eight-digit text: "FFFF8000" gives
// 0xFF8000. A text of six digits or fewer is parsed whole.
uint32_t rgb_of_argb(std::string_view argb) {
  const std::string_view digits = argb.size() > 6 ? argb.substr(argb.size() - 6) : argb;
  return static_cast<uint32_t>(std::strtoul(std::string(digits).c_str(), nullptr, 16));
}
// Swaps the red and blue bytes and leaves green in place: 0xFF8000 becomes 0x0080FF, which VBA
// shows as 33023.
uint32_t vba_color_of_rgb(uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}
// The palette entry nearest to the colour, as Excel reports a colour outside the palette.
int64_t nearest_color_index(uint32_t rgb) {
  // Compares by the sum of squared differences of the three channels. 0xFE0000 lies at distance 1
  // from entry 3 (0xFF0000), so the result is 3.
  int64_t best = 1;
  int64_t best_distance = INT64_MAX;
  for (size_t i = 0; i < kPalette.size(); ++i) {
    const auto channel = [](uint32_t c, int shift) { return static_cast<int64_t>((c >> shift) & 0xFF); };
    int64_t distance = 0;
    for (const int shift : {0, 8, 16}) {
      const int64_t d = channel(rgb, shift) - channel(kPalette[i], shift);
      distance += d * d;
    }
    // The strict comparison keeps the lowest index on a tie, which matters because the palette
    // repeats colours: 0x000080 stands at 11 and at 25, and 11 is reported.
    if (distance < best_distance) {
      best_distance = distance;
      best = static_cast<int64_t>(i) + 1;
    }
  }
  return best;
}

// The common first step for numeric members: converts the value, then rounds it to the nearest
// whole number. A value that does not convert keeps the conversion's own error; property and
// object serve the message for a number out of range.
Result<int64_t> whole_number(const Value& value, std::string_view property, std::string_view object) {
  auto number = vba_value_to_number(value);
  if (!number) return fail(std::move(number.error()));
  // Must come before std::llround, whose result is unspecified for a NaN, an infinity or a number
  // too large for its type.
  if (!std::isfinite(*number) || std::fabs(*number) > 2147483647.0) return fail(unable_to_set(property, object));
  return static_cast<int64_t>(std::llround(*number));
}

Result<std::string> vba_color(const Value& value, std::string_view object) {
  auto color = whole_number(value, "Color", object);
  if (!color) return fail(std::move(color.error()));
  // whole_number lets negatives and larger numbers through, so the 24-bit range is checked here,
  // before the cast to unsigned.
  if (*color < 0 || *color > 0xFFFFFF) return fail(unable_to_set("Color", object));
  return argb_of_vba_color(static_cast<uint32_t>(*color));
}

Result<std::string> palette_color(const Value& value, std::string_view object) {
  auto index = whole_number(value, "ColorIndex", object);
  if (!index) return fail(std::move(index.error()));
  // Tested ahead of the range check: both constants are negative and would otherwise get the
  // general message instead of the one that names them.
  if (*index == kXlNone || *index == kXlAutomatic) {
    // The records hold a colour, never "none" or "automatic": refused rather than left unchanged.
    return fail(fmt::format("{}.ColorIndex = {} is not supported: give a colour", object,
                            *index == kXlNone ? "xlNone" : "xlAutomatic"));
  }
  if (*index < 1 || *index > static_cast<int64_t>(kPalette.size())) return fail(unable_to_set("ColorIndex", object));
  // ColorIndex counts from 1 and the array from 0: index 3 picks element 2, 0xFF0000, and gives
  // "FFFF0000".
  return argb_of_rgb(kPalette[static_cast<size_t>(*index - 1)]);
}

// Turns a written constant into the name the record keeps. The table passed decides what is
// accepted: -4160 is "top" for kVertical but is refused for kHorizontal.
Result<std::string> alignment_name(const Value& value, std::span<const AlignmentName> names, std::string_view property) {
  auto constant = whole_number(value, property, "Range");
  if (!constant) return fail(std::move(constant.error()));
  for (const AlignmentName& a : names) {
    if (a.constant == *constant) return std::string(a.name);
  }
  return fail(unable_to_set(property, "Range"));
}

// The constant of an alignment the style holds by name; nothing when it holds none.
std::optional<Value> alignment_constant(const std::optional<std::string>& name, std::span<const AlignmentName> names) {
  if (!name) return std::nullopt;
  for (const AlignmentName& a : names) {
    if (a.name == *name) return Value::integer(a.constant);
  }
  return std::nullopt;
}

// A member whose only value the records can hold is its default, as a recorded macro writes it
// (.TintAndShade = 0, .PatternColorIndex = xlAutomatic): that value changes nothing, any other one
// is refused.
Result<void> only_default(const Value& value, int64_t default_value, std::string_view object, std::string_view property) {
  // Returns without touching any StyleArgs, so the edit stays empty and range_style_write can
  // recognise a write that changes nothing.
  auto given = whole_number(value, property, object);
  if (!given) return fail(std::move(given.error()));
  if (*given != default_value) return fail(fmt::format("{}.{} is not supported but for {}", object, property, default_value));
  return {};
}

// These three create the group on first use and return a reference into args, valid as long as
// args keeps that group. A setter that is meant to change nothing must not call them, since a
// created group makes the edit differ from an empty StyleArgs.
FontStyle& font_of(StyleArgs& args) { return args.font ? *args.font : args.font.emplace(); }
AlignmentStyle& alignment_of(StyleArgs& args) { return args.alignment ? *args.alignment : args.alignment.emplace(); }
ProtectionStyle& protection_of(StyleArgs& args) { return args.protection ? *args.protection : args.protection.emplace(); }

// What a read finds for a member in a style record: its value when the record sets it.
using StyleField = std::optional<Value> (*)(const StyleOverride&);
// The style edit a written value makes, or why it cannot be made.
using StyleSetter = Result<void> (*)(StyleArgs&, const Value&);

// One row of the member table. set and get are plain function pointers, so the lambdas given for
// them cannot capture; what they need comes through their arguments. get returns nothing when the
// record leaves the member unset, and the read then considers unstyled and file_default.
struct StyleMember {
  std::string_view path;
  StyleSetter set;
  StyleField get;
  Value unstyled;           // what a cell without any style reports
  bool file_default;        // the unstyled value depends on the file's default style (font name, size)
};

// Flattens two levels of absence: a record without the group and a group without the field both
// come out as nothing, so a getter need not tell them apart.
template <class T, class F>
std::optional<Value> field_value(const std::optional<T>& group, F&& pick) {
  if (!group) return std::nullopt;
  return pick(*group);
}

// The field is assigned after the conversion has succeeded. On failure the caller's group may
// already exist in args, which does no harm because range_style_write drops args with the error.
Result<void> set_bool(std::optional<bool>& field, const Value& value) {
  auto flag = vba_value_to_boolean(value);
  if (!flag) return fail(std::move(flag.error()));
  field = *flag;
  return {};
}

// An explicit false is a value and differs from an unset field: false ends the read, while an
// unset field lets it go on to the defaults.
std::optional<Value> bool_value(const std::optional<bool>& field) {
  if (!field) return std::nullopt;
  return Value::boolean(*field);
}

// Orientation: the constants Excel names, and the degrees of the file's textRotation they stand for.
struct OrientationName {
  int64_t constant;
  uint32_t rotation;
};
constexpr std::array<OrientationName, 4> kOrientations = {{
    {-4128, 0}, {-4166, 255}, {-4171, 90}, {-4170, 180},  // horizontal, vertical (stacked), upward, downward
}};

// Accepts a named constant or degrees, and stores both as the file's rotation number, so the
// record does not keep which form was written.
Result<void> set_orientation(StyleArgs& a, const Value& v) {
  auto given = whole_number(v, "Orientation", "Range");
  if (!given) return fail(std::move(given.error()));
  // The constants are matched first because they lie far outside -90 to 90 and the degree check
  // below would refuse them.
  for (const OrientationName& o : kOrientations) {
    if (o.constant == *given) {
      alignment_of(a).text_rotation = o.rotation;
      return {};
    }
  }
  // Degrees from -90 to 90; the file holds those below 0 as 90 plus their size.
  if (*given < -90 || *given > 90) return fail(unable_to_set("Orientation", "Range"));
  // Worked values: 45 stays 45, -45 becomes 90 + 45 = 135 and -90 becomes 180.
  alignment_of(a).text_rotation = static_cast<uint32_t>(*given >= 0 ? *given : 90 - *given);
  return {};
}

// The reverse of set_orientation. Rotations that have a constant report the constant, so a cell
// written with 90 reads back as -4171 and one written with 0 as -4128.
std::optional<Value> orientation_value(const StyleOverride& s) {
  if (!s.alignment || !s.alignment->text_rotation) return std::nullopt;
  const uint32_t rotation = *s.alignment->text_rotation;
  for (const OrientationName& o : kOrientations) {
    if (o.rotation == rotation) return Value::integer(o.constant);
  }
  // Undoes the folding of negative degrees: 135 gives 90 - 135 = -45. The widening to a signed
  // type is needed because the unsigned subtraction would wrap around.
  return Value::integer(rotation <= 90 ? int64_t{rotation} : 90 - int64_t{rotation});
}

// The table behind reads and writes, built on the first call and constant afterwards. A new member
// needs an entry here and a larger array size, and its path must be in lower case because the
// lookup compares exactly. Border paths do not belong here: they are passed on before the lookup.
const std::array<StyleMember, 24>& style_members() {
  static const std::array<StyleMember, 24> kMembers = {{
      {"font.bold", [](StyleArgs& a, const Value& v) { return set_bool(font_of(a).bold, v); },
       [](const StyleOverride& s) { return field_value(s.font, [](const FontStyle& f) { return bool_value(f.bold); }); },
       Value::boolean(false), false},
      {"font.italic", [](StyleArgs& a, const Value& v) { return set_bool(font_of(a).italic, v); },
       [](const StyleOverride& s) { return field_value(s.font, [](const FontStyle& f) { return bool_value(f.italic); }); },
       Value::boolean(false), false},
      {"font.strikethrough", [](StyleArgs& a, const Value& v) { return set_bool(font_of(a).strike, v); },
       [](const StyleOverride& s) { return field_value(s.font, [](const FontStyle& f) { return bool_value(f.strike); }); },
       Value::boolean(false), false},
      {"font.underline",
       [](StyleArgs& a, const Value& v) -> Result<void> {
         // True and False as a macro writes them, or the single-underline and none constants; the
         // record holds no other kind of underline.
         if (v.is_boolean()) {
           // Booleans are taken before the numeric conversion, so True means a single underline
           // and is not compared with the constants below.
           font_of(a).underline = v.as_boolean();
           return {};
         }
         auto kind = whole_number(v, "Underline", "Font");
         if (!kind) return fail(std::move(kind.error()));
         if (*kind != kXlUnderlineSingle && *kind != kXlNone && *kind != 0) {
           return fail(fmt::format("Font.Underline = {} is not supported: only xlUnderlineStyleSingle or "
                                   "xlUnderlineStyleNone", *kind));
         }
         // xlNone and 0 both record an explicit "no underline", which reads back as xlNone.
         font_of(a).underline = *kind == kXlUnderlineSingle;
         return {};
       },
       [](const StyleOverride& s) {
         return field_value(s.font, [](const FontStyle& f) -> std::optional<Value> {
           if (!f.underline) return std::nullopt;
           return Value::integer(*f.underline ? kXlUnderlineSingle : kXlNone);
         });
       },
       Value::integer(kXlNone), false},
      {"font.size",
       [](StyleArgs& a, const Value& v) -> Result<void> {
         auto size = vba_value_to_number(v);
         if (!size) return fail(std::move(size.error()));
         // Written as a negated range so that a NaN, for which both comparisons are false, is
         // refused too. Sizes are not rounded: 10.5 is kept.
         if (!(*size >= 1 && *size <= 409)) return fail(unable_to_set("Size", "Font"));
         font_of(a).size = *size;
         return {};
       },
       [](const StyleOverride& s) {
         return field_value(s.font, [](const FontStyle& f) -> std::optional<Value> {
           if (!f.size) return std::nullopt;
           return Value::number(*f.size);
         });
       },
       Value::number(11), true},
      {"font.name",
       [](StyleArgs& a, const Value& v) -> Result<void> {
         std::string name = vba_value_to_text(v);
         if (name.empty()) return fail(unable_to_set("Name", "Font"));
         font_of(a).name = std::move(name);
         return {};
       },
       [](const StyleOverride& s) {
         return field_value(s.font, [](const FontStyle& f) -> std::optional<Value> {
           if (!f.name) return std::nullopt;
           return Value::str(*f.name);
         });
       },
       Value::str("Calibri"), true},
      {"font.color",
       [](StyleArgs& a, const Value& v) -> Result<void> {
         auto color = vba_color(v, "Font");
         if (!color) return fail(std::move(color.error()));
         font_of(a).color = std::move(*color);
         return {};
       },
       [](const StyleOverride& s) {
         return field_value(s.font, [](const FontStyle& f) -> std::optional<Value> {
           if (!f.color) return std::nullopt;
           // From the stored text back to VBA's byte order: "FFFF0000" becomes 0xFF0000 and then
           // 255.
           return Value::number(static_cast<double>(vba_color_of_rgb(rgb_of_argb(*f.color))));
         });
       },
       Value::number(0), true},
      {"font.colorindex",
       [](StyleArgs& a, const Value& v) -> Result<void> {
         auto color = palette_color(v, "Font");
         if (!color) return fail(std::move(color.error()));
         // Stored in the same field as Font.Color, so the later of the two writes wins and the
         // index itself is not kept. Writing 25 stores "FF000080", which reads back as 11, the
         // first palette entry of that colour.
         font_of(a).color = std::move(*color);
         return {};
       },
       [](const StyleOverride& s) {
         return field_value(s.font, [](const FontStyle& f) -> std::optional<Value> {
           if (!f.color) return std::nullopt;
           return Value::integer(nearest_color_index(rgb_of_argb(*f.color)));
         });
       },
       Value::integer(kXlAutomatic), true},
      {"font.tintandshade", [](StyleArgs&, const Value& v) { return only_default(v, 0, "Font", "TintAndShade"); },
       [](const StyleOverride&) -> std::optional<Value> { return Value::integer(0); }, Value::integer(0), false},
      {"interior.color",
       [](StyleArgs& a, const Value& v) -> Result<void> {
         auto color = vba_color(v, "Interior");
         if (!color) return fail(std::move(color.error()));
         a.fill_color = std::move(*color);
         return {};
       },
       [](const StyleOverride& s) -> std::optional<Value> {
         if (!s.fill_color) return std::nullopt;
         return Value::number(static_cast<double>(vba_color_of_rgb(rgb_of_argb(*s.fill_color))));
       },
       Value::number(16777215), false},
      {"interior.colorindex",
       [](StyleArgs& a, const Value& v) -> Result<void> {
         auto color = palette_color(v, "Interior");
         if (!color) return fail(std::move(color.error()));
         // Shares fill_color with Interior.Color, so either member reads back what the other
         // wrote.
         a.fill_color = std::move(*color);
         return {};
       },
       [](const StyleOverride& s) -> std::optional<Value> {
         if (!s.fill_color) return std::nullopt;
         return Value::integer(nearest_color_index(rgb_of_argb(*s.fill_color)));
       },
       Value::integer(kXlNone), false},
      {"interior.pattern",
       // The fill the records hold is a solid one: xlSolid is what a colour given makes.
       [](StyleArgs&, const Value& v) { return only_default(v, kXlSolid, "Interior", "Pattern"); },
       [](const StyleOverride& s) -> std::optional<Value> {
         // Pattern has no field of its own: a record with a fill colour reports solid, and one
         // without leaves the answer to the defaults.
         if (!s.fill_color) return std::nullopt;
         return Value::integer(kXlSolid);
       },
       Value::integer(kXlNone), false},
      {"interior.patterncolorindex",
       [](StyleArgs&, const Value& v) { return only_default(v, kXlAutomatic, "Interior", "PatternColorIndex"); },
       [](const StyleOverride&) -> std::optional<Value> { return Value::integer(kXlAutomatic); },
       Value::integer(kXlAutomatic), false},
      {"interior.tintandshade", [](StyleArgs&, const Value& v) { return only_default(v, 0, "Interior", "TintAndShade"); },
       [](const StyleOverride&) -> std::optional<Value> { return Value::integer(0); }, Value::integer(0), false},
      {"interior.patterntintandshade",
       [](StyleArgs&, const Value& v) { return only_default(v, 0, "Interior", "PatternTintAndShade"); },
       [](const StyleOverride&) -> std::optional<Value> { return Value::integer(0); }, Value::integer(0), false},
      {"horizontalalignment",
       [](StyleArgs& a, const Value& v) -> Result<void> {
         auto name = alignment_name(v, kHorizontal, "HorizontalAlignment");
         if (!name) return fail(std::move(name.error()));
         alignment_of(a).horizontal = std::move(*name);
         return {};
       },
       [](const StyleOverride& s) {
         return field_value(s.alignment,
                            [](const AlignmentStyle& al) { return alignment_constant(al.horizontal, kHorizontal); });
       },
       Value::integer(1), false},
      {"verticalalignment",
       [](StyleArgs& a, const Value& v) -> Result<void> {
         auto name = alignment_name(v, kVertical, "VerticalAlignment");
         if (!name) return fail(std::move(name.error()));
         alignment_of(a).vertical = std::move(*name);
         return {};
       },
       [](const StyleOverride& s) {
         return field_value(s.alignment,
                            [](const AlignmentStyle& al) { return alignment_constant(al.vertical, kVertical); });
       },
       Value::integer(-4107), false},
      {"wraptext", [](StyleArgs& a, const Value& v) { return set_bool(alignment_of(a).wrap_text, v); },
       [](const StyleOverride& s) {
         return field_value(s.alignment, [](const AlignmentStyle& al) { return bool_value(al.wrap_text); });
       },
       Value::boolean(false), false},
      {"shrinktofit", [](StyleArgs& a, const Value& v) { return set_bool(alignment_of(a).shrink_to_fit, v); },
       [](const StyleOverride& s) {
         return field_value(s.alignment, [](const AlignmentStyle& al) { return bool_value(al.shrink_to_fit); });
       },
       Value::boolean(false), false},
      {"orientation", set_orientation, orientation_value, Value::integer(-4128), false},
      // Written through apply_named_cell_style (range_style_write), which drops what it replaces.
      {"style",
       [](StyleArgs& a, const Value& v) -> Result<void> {
         // Carries the name to range_style_write, which hands it to apply_named_style. Whether the
         // workbook has such a style is checked there, since a setter does not see the workbook.
         a.named_style = vba_value_to_text(v);
         return {};
       },
       [](const StyleOverride& s) -> std::optional<Value> {
         if (!s.named_style) return std::nullopt;
         return Value::str(*s.named_style);
       },
       Value::str("Normal"), false},
      {"indentlevel",
       [](StyleArgs& a, const Value& v) -> Result<void> {
         auto level = whole_number(v, "IndentLevel", "Range");
         if (!level) return fail(std::move(level.error()));
         // The check also keeps negatives away from the cast to unsigned.
         if (*level < 0 || *level > 250) return fail(unable_to_set("IndentLevel", "Range"));
         alignment_of(a).indent = static_cast<uint32_t>(*level);
         return {};
       },
       [](const StyleOverride& s) {
         return field_value(s.alignment, [](const AlignmentStyle& al) -> std::optional<Value> {
           if (!al.indent) return std::nullopt;
           return Value::integer(*al.indent);
         });
       },
       Value::integer(0), false},
      {"locked", [](StyleArgs& a, const Value& v) { return set_bool(protection_of(a).locked, v); },
       [](const StyleOverride& s) {
         return field_value(s.protection, [](const ProtectionStyle& p) { return bool_value(p.locked); });
       },
       Value::boolean(true), false},
      {"formulahidden", [](StyleArgs& a, const Value& v) { return set_bool(protection_of(a).hidden, v); },
       [](const StyleOverride& s) {
         return field_value(s.protection, [](const ProtectionStyle& p) { return bool_value(p.hidden); });
       },
       Value::boolean(false), false},
  }};
  return kMembers;
}

// Exact, case-sensitive search. The pointer refers to the static table and stays valid; null means
// the path belongs to the family but the table has no such member.
const StyleMember* find_style_member(std::string_view path) {
  for (const StyleMember& m : style_members()) {
    if (m.path == path) return &m;
  }
  return nullptr;
}

std::string shown_path(std::string_view path) {
  // "font.bold" as the message names it: "Font.bold".
  const size_t dot = path.find('.');
  // Without a dot, find gives npos and substr takes the whole path, so "wraptext" is returned as
  // it stands. Font and Interior get their capital, the part after the dot does not change.
  const std::string_view first = path.substr(0, dot);
  std::string shown = first == "font" ? "Font" : first == "interior" ? "Interior" : std::string(first);
  if (dot != std::string_view::npos) shown.append(path.substr(dot));
  return shown;
}

// Range.Style = name: every cell, and whole lines as their records, take the workbook's cell style
// of that name alone. A name the workbook does not have is refused, as Excel refuses it.
Result<void> apply_named_style(VmState& state, const RangeRef& range, const std::string& name) {
  const auto& names = state.workbook.cell_style_names;
  // "Normal" is accepted even when the workbook has no list of names, which the null test allows
  // for. Other names must match exactly, including case.
  const bool known = name == "Normal" || (names != nullptr && std::find(names->begin(), names->end(), name) != names->end());
  if (!known) return fail(fmt::format("{} (the workbook has no cell style named \"{}\")", unable_to_set("Style", "Range"), name));
  // A separate pass over the areas, so that one lying outside the grid is refused before another
  // has been restyled.
  for (const CellRect& area : range.areas) {
    if (!rect_within_grid(area)) return fail(msg_range_exceeds_grid(area.last_row, area.last_col));
  }
  for (const CellRect& area : range.areas) {
    if (auto set = apply_named_cell_style(state.workbook, range.sheet, area, name); !set) return set;
  }
  return {};
}

}  // namespace

namespace {

// Looks up a sheet and then a key in a two-level map, returning a pointer to the stored value or
// null when either is absent. The pointer refers into the map, so it must not be kept across a
// change to it. The decltype is not evaluated, so an empty map is no problem.
template <class Map, class Key>
auto find_style_entry(const Map& per_sheet, std::string_view sheet, Key key) -> decltype(&per_sheet.begin()->second.begin()->second) {
  const auto it = per_sheet.find(sheet);
  if (it == per_sheet.end()) return nullptr;
  const auto entry = it->second.find(key);
  return entry == it->second.end() ? nullptr : &entry->second;
}

}  // namespace

// Decides whose style counts for a cell. A cell with an edit, a loaded style index or a copied
// style answers for itself; otherwise its row or column does. The returned record points into the
// workbook's own data, or is null.
CellStyleSource cell_style_source(const WorkbookState& wb, std::string_view sheet, uint32_t row, uint32_t col) {
  const uint64_t key = cell_grid::cell_key(row, col);
  CellStyleSource source;
  const StyleOverride* own = find_style_entry(wb.cell_style_overrides, sheet, key);
  const uint32_t* own_index = find_style_entry(wb.cell_style_indexes, sheet, key);
  const bool copied = find_style_entry(wb.style_copies, sheet, key) != nullptr;
  // An index of 0 also counts as the cell's own style. Such a cell does not take its row's or
  // column's style, yet loaded_base stays false because index 0 is the default style.
  if (own != nullptr || own_index != nullptr || copied) {
    source.record = own;
    source.loaded_base = copied || (own_index != nullptr && *own_index != 0);
  } else {
    // The row's style where the row carries one, else the column's.
    const LineStyle line = SheetLineStyles(wb, sheet).of_cell(row, col);
    source.record = line.edit;
    source.loaded_base = line.loaded != 0;
  }
  // A named style brings fields of its own, kept in the file's styles; Normal's are the defaults.
  if (source.record != nullptr && source.record->named_style && *source.record->named_style != "Normal") {
    // Makes range_style_read refuse a member the record leaves unset, rather than report a default
    // that the named style may override.
    source.loaded_base = true;
  }
  return source;
}

std::string msg_unable_to_set(std::string_view property, std::string_view object) {
  return unable_to_set(property, object);
}
Result<int64_t> style_whole_number(const Value& value, std::string_view property, std::string_view object) {
  return whole_number(value, property, object);
}
Result<std::string> style_vba_color(const Value& value, std::string_view object) { return vba_color(value, object); }
Result<std::string> style_palette_color(const Value& value, std::string_view object) {
  return palette_color(value, object);
}
// The record's colour as a double, the form Font.Color and Interior.Color also report: "FF0000FF"
// (blue) gives 16711680.
Value vba_color_of_argb(std::string_view argb) {
  return Value::number(static_cast<double>(vba_color_of_rgb(rgb_of_argb(argb))));
}
Value color_index_of_argb(std::string_view argb) { return Value::integer(nearest_color_index(rgb_of_argb(argb))); }

// Looks at the areas one by one and changes nothing, so callers must run it before their first
// write. The budget applies to each area by itself, not to their sum.
Result<void> check_styled_areas(const RangeRef& range) {
  for (const CellRect& area : range.areas) {
    if (!rect_within_grid(area)) return fail(msg_range_exceeds_grid(area.last_row, area.last_col));
    // Both ends are inclusive, hence the + 1: three rows by two columns give 3 * 2 = 6. Widening
    // to 64 bits first keeps the product of a large area from overflowing.
    const uint64_t cells = (uint64_t{area.last_row} - area.first_row + 1) * (uint64_t{area.last_col} - area.first_col + 1);
    // Whole rows and columns are exempt from the budget because they are recorded as line styles
    // and make no cells.
    if (whole_lines_of(area) == WholeLines::None && cells > kMaxFormattedCells) {
      return fail(msg_too_many_formatted_cells(area, cells));
    }
  }
  return {};
}

// Tests the part before the first dot, so "font.shadow" passes as a Font path and is refused later
// by name, not treated as an unknown member. Without a dot the whole path is tested.
bool is_range_style_path(std::string_view path) { return is_range_style_member(path.substr(0, path.find('.'))); }

// For example, members "cells", "font", "bold" with first = 1 give "font.bold". A first at or past
// the end gives an empty path.
std::string joined_member_path(std::span<const std::string_view> members, size_t first) {
  std::string path;
  for (size_t i = first; i < members.size(); ++i) {
    if (!path.empty()) path += '.';
    path += members[i];
  }
  return path;
}

// The order matters: family test, borders, table lookup, conversion of the value, area checks,
// changes. Failures up to the area checks leave the workbook untouched.
std::optional<Result<void>> range_style_write(VmState& state, const RangeRef& range, std::string_view path,
                                              const Value& value) {
  if (!is_range_style_path(path)) return std::nullopt;
  // Borders have no entry in the table, so they must leave here or the lookup would report them as
  // unsupported.
  if (is_borders_path(path)) return range_borders_write(state, range, path, value);
  const StyleMember* member = find_style_member(path);
  if (member == nullptr) return Result<void>(fail(fmt::format("Range.{} is not supported", shown_path(path))));
  StyleArgs args;
  if (auto made = member->set(args, value); !made) return made;
  // The dereference relies on the "style" setter, which fills named_style whenever it succeeds.
  // Named styles take their own route because they replace what the cells had instead of adding
  // one field to it.
  if (path == "style") return apply_named_style(state, range, *args.named_style);
  if (args == StyleArgs{}) return Result<void>{};  // a default that changes nothing
  // Every area is checked before any changes, so a refused range styles nothing.
  if (auto checked = check_styled_areas(range); !checked) return checked;
  for (const CellRect& area : range.areas) {
    if (auto set = set_cell_style_overrides(state.workbook, range.sheet, area, args); !set) return set;
  }
  return Result<void>{};
}

// Looks at one cell however large the range is: the top left one of the first area. Mixed
// formatting is therefore not detected.
std::optional<Result<Value>> range_style_read(const VmState& state, const RangeRef& range, std::string_view path) {
  if (!is_range_style_path(path)) return std::nullopt;
  if (is_borders_path(path)) return range_borders_read(state, range, path);
  const StyleMember* member = find_style_member(path);
  if (member == nullptr) return Result<Value>(fail(fmt::format("Range.{} is not supported", shown_path(path))));
  // Needs a range with at least one area; front() on an empty list is undefined.
  const CellRect& first = range.areas.front();
  const CellStyleSource source = cell_style_source(state.workbook, range.sheet, first.first_row, first.first_col);
  // A record may exist and still leave this member unset, as when a bold cell is asked for its
  // size. The read then goes on to the checks below.
  if (source.record != nullptr) {
    if (std::optional<Value> found = member->get(*source.record)) return Result<Value>(std::move(*found));
  }
  // Without a record that says, the cell shows its file's style: known only when that is the
  // default one and the member does not depend on the file's default font.
  if (source.loaded_base || (member->file_default && state.workbook.source_path)) {
    return Result<Value>(fail(fmt::format("Range.{} of a cell formatted in the loaded file is not supported",
                                          shown_path(path))));
  }
  return Result<Value>(member->unstyled);
}

}  // namespace vorpane
