// Engineering function CONVERT and its fixed unit table: 206 names over 13 categories, each row a
// unit with its synonyms. There is no general handling of metric prefixes: a prefixed name works
// only where the table lists it.
#include "formula/functions/engineering_convert.h"

#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/math_args.h"
#include "types/coercion.h"

#include <cmath>
#include <string>

namespace vorpane {

namespace {

constexpr std::string_view kNames0[] = {"ang", "angstrom", "angstroms"};
constexpr std::string_view kNames1[] = {"um", "micron", "microns"};
constexpr std::string_view kNames2[] = {"pica", "picas"};
constexpr std::string_view kNames3[] = {"mm", "millimeter", "millimeters"};
constexpr std::string_view kNames4[] = {"cm", "centimeter", "centimeters"};
constexpr std::string_view kNames5[] = {"in", "inch", "inches"};
constexpr std::string_view kNames6[] = {"ft", "feet", "foot"};
constexpr std::string_view kNames7[] = {"yd", "yard", "yards"};
constexpr std::string_view kNames8[] = {"m", "meter", "meters"};
constexpr std::string_view kNames9[] = {"km", "kilometer", "kilometers"};
constexpr std::string_view kNames10[] = {"mi", "mile", "miles"};
constexpr std::string_view kNames11[] = {"nmi", "nauticalmile", "nauticalmiles"};
constexpr std::string_view kNames12[] = {"u", "amu"};
constexpr std::string_view kNames13[] = {"mg", "milligram", "milligrams"};
constexpr std::string_view kNames14[] = {"g", "gram", "grams"};
constexpr std::string_view kNames15[] = {"oz", "ozm", "ounce", "ounces"};
constexpr std::string_view kNames16[] = {"lb", "lbm", "pound", "pounds"};
constexpr std::string_view kNames17[] = {"kg", "kilogram", "kilograms"};
constexpr std::string_view kNames18[] = {"st", "stone"};
constexpr std::string_view kNames19[] = {"sg", "slug", "slugs"};
constexpr std::string_view kNames20[] = {"ton", "tonne", "tonnes"};
constexpr std::string_view kNames21[] = {"s", "sec", "second", "seconds"};
constexpr std::string_view kNames22[] = {"min", "minute", "minutes"};
constexpr std::string_view kNames23[] = {"h", "hr", "hour", "hours"};
constexpr std::string_view kNames24[] = {"d", "day", "days"};
constexpr std::string_view kNames25[] = {"week", "weeks"};
constexpr std::string_view kNames26[] = {"cm2", "squarecentimeter", "squarecentimeters"};
constexpr std::string_view kNames27[] = {"in2", "squareinch", "squareinches"};
constexpr std::string_view kNames28[] = {"ft2", "squarefeet", "squarefoot"};
constexpr std::string_view kNames29[] = {"m2", "squaremeter", "squaremeters"};
constexpr std::string_view kNames30[] = {"acre", "acres"};
constexpr std::string_view kNames31[] = {"ha", "hectare", "hectares"};
constexpr std::string_view kNames32[] = {"km2", "squarekilometer", "squarekilometers"};
constexpr std::string_view kNames33[] = {"ml", "cm3", "milliliter", "millilitre", "milliliters", "millilitres", "cubiccentimeter", "cubiccentimeters"};
constexpr std::string_view kNames34[] = {"tsp", "teaspoon", "teaspoons"};
constexpr std::string_view kNames35[] = {"tbs", "tbsp", "tablespoon", "tablespoons"};
constexpr std::string_view kNames36[] = {"in3", "cubicinch", "cubicinches"};
constexpr std::string_view kNames37[] = {"cup", "cups"};
constexpr std::string_view kNames38[] = {"pt", "pint", "pints"};
constexpr std::string_view kNames39[] = {"qt", "quart", "quarts"};
constexpr std::string_view kNames40[] = {"l", "liter", "litre", "liters", "litres"};
constexpr std::string_view kNames41[] = {"gal", "gallon", "gallons"};
constexpr std::string_view kNames42[] = {"ft3", "cubicfeet", "cubicfoot"};
constexpr std::string_view kNames43[] = {"yd3", "cubicyard", "cubicyards"};
constexpr std::string_view kNames44[] = {"m3", "cubicmeter", "cubicmeters"};
constexpr std::string_view kNames45[] = {"pa", "pascal", "pascals"};
constexpr std::string_view kNames46[] = {"torr"};
constexpr std::string_view kNames47[] = {"mmhg"};
constexpr std::string_view kNames48[] = {"kpa"};
constexpr std::string_view kNames49[] = {"psi"};
constexpr std::string_view kNames50[] = {"bar"};
constexpr std::string_view kNames51[] = {"atm", "atmosphere", "atmospheres"};
constexpr std::string_view kNames52[] = {"ev", "electronvolt", "electronvolts"};
constexpr std::string_view kNames53[] = {"j", "joule", "joules"};
constexpr std::string_view kNames54[] = {"cal", "calorie", "calories"};
constexpr std::string_view kNames55[] = {"kj"};
constexpr std::string_view kNames56[] = {"btu"};
constexpr std::string_view kNames57[] = {"wh"};
constexpr std::string_view kNames58[] = {"kcal"};
constexpr std::string_view kNames59[] = {"kwh"};
constexpr std::string_view kNames60[] = {"w", "watt", "watts"};
constexpr std::string_view kNames61[] = {"hp", "horsepower"};
constexpr std::string_view kNames62[] = {"kw"};
constexpr std::string_view kNames63[] = {"mw"};
constexpr std::string_view kNames64[] = {"hz", "hertz"};
constexpr std::string_view kNames65[] = {"khz"};
constexpr std::string_view kNames66[] = {"mhz"};
constexpr std::string_view kNames67[] = {"ghz"};
constexpr std::string_view kNames68[] = {"bit", "bits"};
constexpr std::string_view kNames69[] = {"byte", "bytes"};
constexpr std::string_view kNames70[] = {"kbit"};
constexpr std::string_view kNames71[] = {"kbyte"};
constexpr std::string_view kNames72[] = {"kph", "km/h"};
constexpr std::string_view kNames73[] = {"mph"};
constexpr std::string_view kNames74[] = {"knot", "knots"};
constexpr std::string_view kNames75[] = {"m/s", "mps"};
constexpr std::string_view kNames76[] = {"f", "fahrenheit"};
constexpr std::string_view kNames77[] = {"c", "celsius"};
constexpr std::string_view kNames78[] = {"k", "kelvin"};
constexpr std::string_view kNames79[] = {"dyn", "dyne", "dynes"};
constexpr std::string_view kNames80[] = {"n", "newton", "force_n", "newtons"};
constexpr std::string_view kNames81[] = {"lbf", "poundforce"};

constexpr ConvertUnitRow kUnitRows[] = {
    {{"length", 1e-10, 0}, kNames0},
    {{"length", 1e-06, 0}, kNames1},
    {{"length", 0.0003528, 0}, kNames2},
    {{"length", 0.001, 0}, kNames3},
    {{"length", 0.01, 0}, kNames4},
    {{"length", 0.0254, 0}, kNames5},
    {{"length", 0.3048, 0}, kNames6},
    {{"length", 0.9144, 0}, kNames7},
    {{"length", 1, 0}, kNames8},
    {{"length", 1000, 0}, kNames9},
    {{"length", 1609.344, 0}, kNames10},
    {{"length", 1852, 0}, kNames11},
    {{"mass", 1.6605390666e-27, 0}, kNames12},
    {{"mass", 1e-06, 0}, kNames13},
    {{"mass", 0.001, 0}, kNames14},
    {{"mass", 0.028349523125, 0}, kNames15},
    {{"mass", 0.45359237, 0}, kNames16},
    {{"mass", 1, 0}, kNames17},
    {{"mass", 6.35029318, 0}, kNames18},
    {{"mass", 14.59390294, 0}, kNames19},
    {{"mass", 1000, 0}, kNames20},
    {{"time", 1, 0}, kNames21},
    {{"time", 60, 0}, kNames22},
    {{"time", 3600, 0}, kNames23},
    {{"time", 86400, 0}, kNames24},
    {{"time", 604800, 0}, kNames25},
    {{"area", 0.0001, 0}, kNames26},
    {{"area", 0.00064516, 0}, kNames27},
    {{"area", 0.09290304, 0}, kNames28},
    {{"area", 1, 0}, kNames29},
    {{"area", 4046.8564224, 0}, kNames30},
    {{"area", 10000, 0}, kNames31},
    {{"area", 1000000, 0}, kNames32},
    {{"volume", 1e-06, 0}, kNames33},
    {{"volume", 4.92892159375e-06, 0}, kNames34},
    {{"volume", 1.478676478125e-05, 0}, kNames35},
    {{"volume", 1.6387064e-05, 0}, kNames36},
    {{"volume", 0.0002365882365, 0}, kNames37},
    {{"volume", 0.000473176473, 0}, kNames38},
    {{"volume", 0.000946352946, 0}, kNames39},
    {{"volume", 0.001, 0}, kNames40},
    {{"volume", 0.003785411784, 0}, kNames41},
    {{"volume", 0.028316846592, 0}, kNames42},
    {{"volume", 0.764554857984, 0}, kNames43},
    {{"volume", 1, 0}, kNames44},
    {{"pressure", 1, 0}, kNames45},
    {{"pressure", 133.322368421, 0}, kNames46},
    {{"pressure", 133.322387415, 0}, kNames47},
    {{"pressure", 1000, 0}, kNames48},
    {{"pressure", 6894.757293168, 0}, kNames49},
    {{"pressure", 100000, 0}, kNames50},
    {{"pressure", 101325, 0}, kNames51},
    {{"energy", 1.602176634e-19, 0}, kNames52},
    {{"energy", 1, 0}, kNames53},
    {{"energy", 4.184, 0}, kNames54},
    {{"energy", 1000, 0}, kNames55},
    {{"energy", 1055.05585262, 0}, kNames56},
    {{"energy", 3600, 0}, kNames57},
    {{"energy", 4184, 0}, kNames58},
    {{"energy", 3600000, 0}, kNames59},
    {{"power", 1, 0}, kNames60},
    {{"power", 745.699871582, 0}, kNames61},
    {{"power", 1000, 0}, kNames62},
    {{"power", 1000000, 0}, kNames63},
    {{"frequency", 1, 0}, kNames64},
    {{"frequency", 1000, 0}, kNames65},
    {{"frequency", 1000000, 0}, kNames66},
    {{"frequency", 1000000000, 0}, kNames67},
    {{"information", 1, 0}, kNames68},
    {{"information", 8, 0}, kNames69},
    {{"information", 1000, 0}, kNames70},
    {{"information", 8000, 0}, kNames71},
    {{"speed", 0.2777777777777778, 0}, kNames72},
    {{"speed", 0.44704, 0}, kNames73},
    {{"speed", 0.514444444444, 0}, kNames74},
    {{"speed", 1, 0}, kNames75},
    {{"temperature", 0.5555555555555556, -32}, kNames76},
    {{"temperature", 1, 0}, kNames77},
    {{"temperature", 1, -273.15}, kNames78},
    {{"force", 1e-05, 0}, kNames79},
    {{"force", 1, 0}, kNames80},
    {{"force", 4.4482216152605, 0}, kNames81},
};

}  // namespace

std::span<const ConvertUnitRow> convert_unit_rows() { return kUnitRows; }

std::optional<ConvertUnit> convert_unit_lookup(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  for (char c : text) {
    if (c == '^') continue;
    key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  for (const ConvertUnitRow& row : kUnitRows) {
    for (std::string_view name : row.names) {
      if (name == key) return row.unit;
    }
  }
  return std::nullopt;
}

namespace {

Result<std::string> eval_text_arg(const FormulaExpr& arg, const SheetCells& cells) {
  auto v = eval_formula_expr(arg, cells);
  if (!v) return fail(std::move(v.error()));
  return formula_value_to_text(*v);
}

FormulaResult fn_convert(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto number = eval_number_arg(args[0], cells);
  if (!number) return fail(std::move(number.error()));
  auto from_text = eval_text_arg(args[1], cells);
  if (!from_text) return fail(std::move(from_text.error()));
  auto to_text = eval_text_arg(args[2], cells);
  if (!to_text) return fail(std::move(to_text.error()));
  const std::optional<ConvertUnit> from = convert_unit_lookup(*from_text);
  const std::optional<ConvertUnit> to = convert_unit_lookup(*to_text);
  if (!from || !to) return Value::error(ErrorCode::NA);
  if (!std::isfinite(*number) || from->category != to->category) return Value::error(ErrorCode::Num);
  const double v = (from->factor * (*number + from->offset)) / to->factor - to->offset;
  if (!std::isfinite(v)) return Value::error(ErrorCode::Num);
  return formula_number_value(v);
}

constexpr FunctionEntry kConvertFunctions[] = {
    {"CONVERT", Arity::exactly(3), fn_convert},
};

}  // namespace

FunctionTable convert_functions() { return kConvertFunctions; }

}  // namespace vorpane
