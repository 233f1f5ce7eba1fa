// Engineering function CONVERT and its unit table: Excel's units in their groups (mass, distance,
// time, pressure, force, energy, power, magnetism, temperature, volume, area, information, speed),
// each row a unit with its synonyms, names matched exactly as written. The metric units take the
// decimal prefixes (bits and bytes the binary ones too), an area's prefix squared and a volume's
// cubed.
#include "formula/functions/engineering_convert.h"

#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"
#include "types/coercion.h"

#include <cmath>
#include <string>

namespace vorpane {

namespace {

// Converts a number between two units by way of a base unit for each category, the one whose
// factor is 1 and offset 0. fn_convert evaluates its three arguments, resolves both unit texts
// through convert_unit_lookup and applies one formula to the two results. The lookup first tries
// the text as a whole name in kUnitRows, and only then as a prefix from kPrefixes in front of such
// a name. Both tables are constants made of views and spans, so the lookup changes no state and
// calls may come in any order.
constexpr std::string_view kNames0[] = {"g"};
// kNamesN belongs to row N of kUnitRows, counted from 0. The lists are named arrays because a row
// holds only a span, which does not own its texts: they need storage that lasts as long as the
// table. A new unit needs an array here as well as its row.
constexpr std::string_view kNames1[] = {"sg"};
constexpr std::string_view kNames2[] = {"lbm"};
constexpr std::string_view kNames3[] = {"u"};
constexpr std::string_view kNames4[] = {"ozm"};
constexpr std::string_view kNames5[] = {"grain"};
constexpr std::string_view kNames6[] = {"cwt", "shweight"};
constexpr std::string_view kNames7[] = {"uk_cwt", "lcwt", "hweight"};
constexpr std::string_view kNames8[] = {"stone"};
constexpr std::string_view kNames9[] = {"ton"};
constexpr std::string_view kNames10[] = {"uk_ton", "LTON", "brton"};
constexpr std::string_view kNames11[] = {"m"};
constexpr std::string_view kNames12[] = {"mi"};
constexpr std::string_view kNames13[] = {"Nmi"};
constexpr std::string_view kNames14[] = {"in"};
constexpr std::string_view kNames15[] = {"ft"};
constexpr std::string_view kNames16[] = {"yd"};
constexpr std::string_view kNames17[] = {"ang"};
constexpr std::string_view kNames18[] = {"ell"};
constexpr std::string_view kNames19[] = {"ly"};
constexpr std::string_view kNames20[] = {"parsec", "pc"};
// Case alone separates this row from the next: "Pica" is 0.0254 / 72 m while "pica" is 0.0254 / 6
// m, twelve times as long. Folding case in the lookup would merge them.
constexpr std::string_view kNames21[] = {"Picapt", "Pica"};
constexpr std::string_view kNames22[] = {"pica"};
constexpr std::string_view kNames23[] = {"survey_mi"};
constexpr std::string_view kNames24[] = {"yr"};
constexpr std::string_view kNames25[] = {"day", "d"};
constexpr std::string_view kNames26[] = {"hr"};
constexpr std::string_view kNames27[] = {"mn", "min"};
constexpr std::string_view kNames28[] = {"sec", "s"};
constexpr std::string_view kNames29[] = {"Pa", "p"};
constexpr std::string_view kNames30[] = {"atm", "at"};
constexpr std::string_view kNames31[] = {"mmHg"};
constexpr std::string_view kNames32[] = {"psi"};
constexpr std::string_view kNames33[] = {"Torr"};
constexpr std::string_view kNames34[] = {"N"};
constexpr std::string_view kNames35[] = {"dyn", "dy"};
constexpr std::string_view kNames36[] = {"lbf"};
constexpr std::string_view kNames37[] = {"pond"};
constexpr std::string_view kNames38[] = {"J"};
constexpr std::string_view kNames39[] = {"e"};
constexpr std::string_view kNames40[] = {"c"};
constexpr std::string_view kNames41[] = {"cal"};
constexpr std::string_view kNames42[] = {"eV", "ev"};
constexpr std::string_view kNames43[] = {"HPh", "hh"};
constexpr std::string_view kNames44[] = {"Wh", "wh"};
constexpr std::string_view kNames45[] = {"flb"};
constexpr std::string_view kNames46[] = {"BTU", "btu"};
constexpr std::string_view kNames47[] = {"HP", "h"};
constexpr std::string_view kNames48[] = {"PS"};
constexpr std::string_view kNames49[] = {"W", "w"};
constexpr std::string_view kNames50[] = {"T"};
constexpr std::string_view kNames51[] = {"ga"};
constexpr std::string_view kNames52[] = {"C", "cel"};
constexpr std::string_view kNames53[] = {"F", "fah"};
constexpr std::string_view kNames54[] = {"K", "kel"};
constexpr std::string_view kNames55[] = {"Rank"};
constexpr std::string_view kNames56[] = {"Reau"};
constexpr std::string_view kNames57[] = {"tsp"};
constexpr std::string_view kNames58[] = {"tspm"};
constexpr std::string_view kNames59[] = {"tbs"};
constexpr std::string_view kNames60[] = {"oz"};
constexpr std::string_view kNames61[] = {"cup"};
constexpr std::string_view kNames62[] = {"pt", "us_pt"};
constexpr std::string_view kNames63[] = {"uk_pt"};
constexpr std::string_view kNames64[] = {"qt"};
constexpr std::string_view kNames65[] = {"uk_qt"};
constexpr std::string_view kNames66[] = {"gal"};
constexpr std::string_view kNames67[] = {"uk_gal"};
// Although a volume, this unit keeps the default power of 1, so a prefix counts once: "ml", "mL"
// and "mlt" are all 1e-3 * 1e-3 = 1e-6 m3. Only names that are themselves cubes, such as "m3",
// carry power 3.
constexpr std::string_view kNames68[] = {"l", "L", "lt"};
constexpr std::string_view kNames69[] = {"ang3", "ang^3"};
constexpr std::string_view kNames70[] = {"barrel"};
constexpr std::string_view kNames71[] = {"bushel"};
constexpr std::string_view kNames72[] = {"ft3", "ft^3"};
constexpr std::string_view kNames73[] = {"in3", "in^3"};
constexpr std::string_view kNames74[] = {"ly3", "ly^3"};
constexpr std::string_view kNames75[] = {"m3", "m^3"};
// No table row exists for each multiple: "kbyte" becomes 8 * 1000 = 8000 bits and "kibyte" 8 *
// 1024 = 8192, both from this row's factor of 8.
constexpr std::string_view kNames76[] = {"mi3", "mi^3"};
constexpr std::string_view kNames77[] = {"yd3", "yd^3"};
constexpr std::string_view kNames78[] = {"Nmi3", "Nmi^3"};
constexpr std::string_view kNames79[] = {"Picapt3", "Picapt^3", "Pica3", "Pica^3"};
constexpr std::string_view kNames80[] = {"GRT", "regton"};
constexpr std::string_view kNames81[] = {"MTON"};
constexpr std::string_view kNames82[] = {"uk_acre"};
constexpr std::string_view kNames83[] = {"us_acre"};
constexpr std::string_view kNames84[] = {"ang2", "ang^2"};
constexpr std::string_view kNames85[] = {"ar"};
constexpr std::string_view kNames86[] = {"ft2", "ft^2"};
constexpr std::string_view kNames87[] = {"ha"};
constexpr std::string_view kNames88[] = {"in2", "in^2"};
constexpr std::string_view kNames89[] = {"ly2", "ly^2"};
constexpr std::string_view kNames90[] = {"m2", "m^2"};
constexpr std::string_view kNames91[] = {"Morgen"};
constexpr std::string_view kNames92[] = {"mi2", "mi^2"};
constexpr std::string_view kNames93[] = {"Nmi2", "Nmi^2"};
constexpr std::string_view kNames94[] = {"Picapt2", "Pica2", "Pica^2", "Picapt^2"};
constexpr std::string_view kNames95[] = {"yd2", "yd^2"};
constexpr std::string_view kNames96[] = {"bit"};
constexpr std::string_view kNames97[] = {"byte"};
constexpr std::string_view kNames98[] = {"admkn"};
constexpr std::string_view kNames99[] = {"kn"};
// The prefix applies to the front of the whole name, so "km/h" is read as "k" before "m/h" and
// gets 1000 / 3600, about 0.2778 m/s.
constexpr std::string_view kNames100[] = {"m/h", "m/hr"};
constexpr std::string_view kNames101[] = {"m/s", "m/sec"};
constexpr std::string_view kNames102[] = {"mph"};

// Each row gives category, factor and offset, then the names, the prefixes allowed and the power a
// prefix is raised to. Factors within a category must all refer to the same base (kilogram for
// mass, as "g" is 1e-3), since conversions divide one by another. A row that leaves out the last
// two members takes no prefix. Quotients such as 5.0 / 9 need a floating operand, or integer
// division would cut them to 0.
constexpr ConvertUnitRow kUnitRows[] = {
    {{"mass", 1e-3, 0}, kNames0, UnitPrefixes::Decimal},
    {{"mass", 14.593902937206364, 0}, kNames1},
    {{"mass", 0.45359237, 0}, kNames2},
    {{"mass", 1.66053906660e-27, 0}, kNames3, UnitPrefixes::Decimal},
    {{"mass", 0.028349523125, 0}, kNames4},
    {{"mass", 6.479891e-5, 0}, kNames5},
    {{"mass", 45.359237, 0}, kNames6},
    {{"mass", 50.80234544, 0}, kNames7},
    {{"mass", 6.35029318, 0}, kNames8},
    {{"mass", 907.18474, 0}, kNames9},
    {{"mass", 1016.0469088, 0}, kNames10},
    {{"distance", 1, 0}, kNames11, UnitPrefixes::Decimal},
    {{"distance", 1609.344, 0}, kNames12},
    {{"distance", 1852, 0}, kNames13},
    {{"distance", 0.0254, 0}, kNames14},
    {{"distance", 0.3048, 0}, kNames15},
    {{"distance", 0.9144, 0}, kNames16},
    {{"distance", 1e-10, 0}, kNames17, UnitPrefixes::Decimal},
    {{"distance", 1.143, 0}, kNames18},
    {{"distance", 9460730472580800.0, 0}, kNames19, UnitPrefixes::Decimal},
    {{"distance", 3.0856775814913673e16, 0}, kNames20, UnitPrefixes::Decimal},
    {{"distance", (0.0254 / 72), 0}, kNames21},
    {{"distance", (0.0254 / 6), 0}, kNames22},
    {{"distance", (5280 * 1200.0 / 3937), 0}, kNames23},
    {{"time", 31557600, 0}, kNames24},
    {{"time", 86400, 0}, kNames25},
    {{"time", 3600, 0}, kNames26},
    {{"time", 60, 0}, kNames27},
    {{"time", 1, 0}, kNames28, UnitPrefixes::Decimal},
    {{"pressure", 1, 0}, kNames29, UnitPrefixes::Decimal},
    {{"pressure", 101325, 0}, kNames30, UnitPrefixes::Decimal},
    {{"pressure", (101325.0 / 760), 0}, kNames31, UnitPrefixes::Decimal},
    {{"pressure", 6894.757293168361, 0}, kNames32},
    {{"pressure", (101325.0 / 760), 0}, kNames33},
    {{"force", 1, 0}, kNames34, UnitPrefixes::Decimal},
    {{"force", 1e-5, 0}, kNames35, UnitPrefixes::Decimal},
    {{"force", 4.4482216152605, 0}, kNames36},
    {{"force", 9.80665e-3, 0}, kNames37, UnitPrefixes::Decimal},
    {{"energy", 1, 0}, kNames38, UnitPrefixes::Decimal},
    {{"energy", 1e-7, 0}, kNames39, UnitPrefixes::Decimal},
    {{"energy", 4.184, 0}, kNames40, UnitPrefixes::Decimal},
    {{"energy", 4.1868, 0}, kNames41, UnitPrefixes::Decimal},
    {{"energy", 1.602176634e-19, 0}, kNames42, UnitPrefixes::Decimal},
    {{"energy", (745.69987158227022 * 3600), 0}, kNames43},
    {{"energy", 3600, 0}, kNames44, UnitPrefixes::Decimal},
    {{"energy", (0.3048 * 9.80665 * 0.45359237), 0}, kNames45},
    {{"energy", 1055.05585262, 0}, kNames46},
    {{"power", 745.69987158227022, 0}, kNames47},
    {{"power", 735.49875, 0}, kNames48},
    {{"power", 1, 0}, kNames49, UnitPrefixes::Decimal},
    {{"magnetism", 1, 0}, kNames50, UnitPrefixes::Decimal},
    {{"magnetism", 1e-4, 0}, kNames51, UnitPrefixes::Decimal},
    {{"temperature", 1, 0}, kNames52},
    {{"temperature", (5.0 / 9), -32}, kNames53},
    {{"temperature", 1, -273.15}, kNames54, UnitPrefixes::Decimal},
    {{"temperature", (5.0 / 9), -491.67}, kNames55},
    {{"temperature", 1.25, 0}, kNames56},
    {{"volume", 4.92892159375e-6, 0}, kNames57},
    {{"volume", 5e-6, 0}, kNames58},
    {{"volume", 1.478676478125e-5, 0}, kNames59},
    {{"volume", 2.95735295625e-5, 0}, kNames60},
    {{"volume", 2.365882365e-4, 0}, kNames61},
    {{"volume", 4.73176473e-4, 0}, kNames62},
    {{"volume", 5.6826125e-4, 0}, kNames63},
    {{"volume", 9.46352946e-4, 0}, kNames64},
    {{"volume", 1.1365225e-3, 0}, kNames65},
    {{"volume", 3.785411784e-3, 0}, kNames66},
    {{"volume", 4.54609e-3, 0}, kNames67},
    {{"volume", 1e-3, 0}, kNames68, UnitPrefixes::Decimal},
    {{"volume", 1e-30, 0}, kNames69, UnitPrefixes::Decimal, 3},
    {{"volume", 0.158987294928, 0}, kNames70},
    {{"volume", 0.03523907016688, 0}, kNames71},
    {{"volume", 0.028316846592, 0}, kNames72},
    {{"volume", 1.6387064e-5, 0}, kNames73},
    {{"volume", (9460730472580800.0 * 9460730472580800.0 * 9460730472580800.0), 0}, kNames74, UnitPrefixes::Decimal, 3},
    {{"volume", 1, 0}, kNames75, UnitPrefixes::Decimal, 3},
    {{"volume", (1609.344 * 1609.344 * 1609.344), 0}, kNames76},
    {{"volume", 0.764554857984, 0}, kNames77},
    {{"volume", (1852.0 * 1852 * 1852), 0}, kNames78},
    {{"volume", ((0.0254 / 72) * (0.0254 / 72) * (0.0254 / 72)), 0}, kNames79},
    {{"volume", 2.8316846592, 0}, kNames80},
    {{"volume", 1.13267386368, 0}, kNames81},
    {{"area", 4046.8564224, 0}, kNames82},
    {{"area", (43560 * (1200.0 / 3937) * (1200.0 / 3937)), 0}, kNames83},
    {{"area", 1e-20, 0}, kNames84, UnitPrefixes::Decimal, 2},
    {{"area", 100, 0}, kNames85, UnitPrefixes::Decimal},
    {{"area", 0.09290304, 0}, kNames86},
    {{"area", 10000, 0}, kNames87},
    {{"area", 0.00064516, 0}, kNames88},
    {{"area", (9460730472580800.0 * 9460730472580800.0), 0}, kNames89, UnitPrefixes::Decimal, 2},
    {{"area", 1, 0}, kNames90, UnitPrefixes::Decimal, 2},
    {{"area", 2500, 0}, kNames91},
    {{"area", (1609.344 * 1609.344), 0}, kNames92},
    {{"area", (1852.0 * 1852), 0}, kNames93},
    {{"area", ((0.0254 / 72) * (0.0254 / 72)), 0}, kNames94},
    {{"area", 0.83612736, 0}, kNames95},
    {{"information", 1, 0}, kNames96, UnitPrefixes::DecimalAndBinary},
    {{"information", 8, 0}, kNames97, UnitPrefixes::DecimalAndBinary},
    {{"speed", (6080 * 0.3048 / 3600), 0}, kNames98},
    {{"speed", (1852.0 / 3600), 0}, kNames99},
    {{"speed", (1.0 / 3600), 0}, kNames100, UnitPrefixes::Decimal},
    {{"speed", 1, 0}, kNames101, UnitPrefixes::Decimal},
    {{"speed", 0.44704, 0}, kNames102},
};

// One prefix as tried by convert_unit_lookup, which walks kPrefixes in order and takes the first
// entry that leaves an acceptable unit name.
struct UnitPrefix {
  std::string_view text;
  // The multiplier for a unit of power 1; the lookup raises it to the row's power for squares and
  // cubes.
  double factor;
  // True restricts the prefix to rows marked DecimalAndBinary; a decimal prefix is accepted by
  // every row that takes prefixes at all.
  bool binary;
};

// The binary prefixes come first: "Mibyte" is a mebibyte, never an M before "ibyte".
constexpr UnitPrefix kPrefixes[] = {
    {"Yi", 1208925819614629174706176.0, true}, {"Zi", 1180591620717411303424.0, true},
    {"Ei", 1152921504606846976.0, true}, {"Pi", 1125899906842624.0, true}, {"Ti", 1099511627776.0, true},
    {"Gi", 1073741824.0, true}, {"Mi", 1048576.0, true}, {"ki", 1024.0, true},
    {"Y", 1e24, false}, {"Z", 1e21, false}, {"E", 1e18, false}, {"P", 1e15, false}, {"T", 1e12, false},
    {"G", 1e9, false}, {"M", 1e6, false}, {"k", 1e3, false}, {"h", 1e2, false}, {"da", 1e1, false},
    {"e", 1e1, false}, {"d", 1e-1, false}, {"c", 1e-2, false}, {"m", 1e-3, false}, {"u", 1e-6, false},
    {"n", 1e-9, false}, {"p", 1e-12, false}, {"f", 1e-15, false}, {"a", 1e-18, false}, {"z", 1e-21, false},
    {"y", 1e-24, false},
};

// Scans the rows in order and returns the first that lists the name, so a name repeated in a later
// row would never be reached. The pointer refers to the constant table and stays valid after the
// call; null means no row has the name, which includes an empty text.
const ConvertUnitRow* find_unit_row(std::string_view name) {
  for (const ConvertUnitRow& row : kUnitRows) {
    for (std::string_view n : row.names) {
      // Equality compares length and bytes, so a stray space or a different case is a miss.
      if (n == name) return &row;
    }
  }
  return nullptr;
}

}  // namespace

// The span views the constant table itself, so callers may keep it, and indexes follow the order
// of the rows above.
std::span<const ConvertUnitRow> convert_unit_rows() { return kUnitRows; }

// The result's category is a view of the table's own literal, not of `text`, so it may outlive the
// caller's string. Only one prefix is ever removed: "kkm" leaves "km", which is no row's name, and
// finds nothing.
std::optional<ConvertUnit> convert_unit_lookup(std::string_view text) {
  // The whole text goes first so that a unit's own name is not split: "Pa" is the pressure unit
  // and "ha" the area unit, whatever their first letters would mean as prefixes.
  if (const ConvertUnitRow* row = find_unit_row(text)) return row->unit;
  for (const UnitPrefix& prefix : kPrefixes) {
    if (!text.starts_with(prefix.text)) continue;
    const ConvertUnitRow* row = find_unit_row(text.substr(prefix.text.size()));
    // A failed reading moves on to the next prefix instead of ending the search, because prefixes
    // can share their start. "dar" first matches "da" and leaves "r", no unit; it then matches "d"
    // and leaves "ar", giving 100 * 0.1 = 10 m2.
    if (row == nullptr || row->prefixes == UnitPrefixes::None) continue;
    // "kim" stops here: "ki" leaves "m", a known unit, but one with decimal prefixes only. The
    // later "k" leaves "im", which is no name, so the text is refused.
    if (prefix.binary && row->prefixes != UnitPrefixes::DecimalAndBinary) continue;
    // The prefix scales the length, not the finished square or cube: "km2" gets 1000^2 = 1e6 and
    // "km3" 1000^3 = 1e9.
    const double scale = std::pow(prefix.factor, row->power);
    // The offset is added to the number before scaling, so it must be expressed in the prefixed
    // unit. For "kK" the factor is 1000 and the offset -0.27315: 1 kK gives 1000 * (1 - 0.27315) =
    // 726.85 degrees Celsius. Left undivided, the offset would count a thousandfold.
    return ConvertUnit{row->unit.category, row->unit.factor * scale, row->unit.offset / scale};
  }
  return std::nullopt;
}

namespace {

// Evaluates an argument and renders its value as text, passing an evaluation failure on unchanged.
Result<std::string> eval_text_arg(const FormulaExpr& arg, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  return formula_value_to_text(*v);
}

// Two kinds of bad outcome leave here: a failure carrying the message of an argument that could
// not be evaluated, and an ordinary result whose value is #N/A or #NUM!. Arguments are evaluated
// left to right and the first failure wins. The indexes need no size check because the table entry
// fixes the count at three.
FormulaResult fn_convert(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto number = eval_number_arg(args[0], cells);
  if (!number) return fail(std::move(number.error()));
  auto from_text = eval_text_arg(args[1], cells);
  if (!from_text) return fail(std::move(from_text.error()));
  auto to_text = eval_text_arg(args[2], cells);
  if (!to_text) return fail(std::move(to_text.error()));
  const std::optional<ConvertUnit> from = convert_unit_lookup(*from_text);
  const std::optional<ConvertUnit> to = convert_unit_lookup(*to_text);
  // Units of different kinds do not convert: #N/A, as for a unit that does not exist.
  if (!from || !to || from->category != to->category) return Value::error(ErrorCode::NA);
  // Tested after the units, so a number that is not finite combined with an unknown unit yields
  // #N/A rather than #NUM!.
  if (!std::isfinite(*number)) return Value::error(ErrorCode::Num);
  // Into the base with the source's offset and factor, then out with the target's in reverse
  // order. 212 "F" to "K": (5/9) * (212 - 32) = 100, divided by 1, minus -273.15, gives 373.15.
  // Outside temperature both offsets are 0 and this is a plain ratio.
  const double v = (from->factor * (*number + from->offset)) / to->factor - to->offset;
  // A finite number can still overflow on the way: 1e308 "km" to "m" exceeds the range of a
  // double.
  if (!std::isfinite(v)) return Value::error(ErrorCode::Num);
  return formula_number_value(v);
}

// The exact arity of three is what lets fn_convert index args[0] to args[2] directly.
constexpr FunctionEntry kConvertFunctions[] = {
    {"CONVERT", Arity::exactly(3), fn_convert},
};

}  // namespace

FunctionTable convert_functions() { return kConvertFunctions; }

}  // namespace vorpane
