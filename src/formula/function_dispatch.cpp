/*
 * Looks worksheet functions up by name, checks calls against them and runs the implementation that
 * a function family registered. A constant table of recognised names is sorted at compile time,
 * and a name's position in it, its slot, also indexes the registry that holds the family entries.
 * The registry is built on first use and gathers every mismatch between the tables as text instead
 * of stopping. A call passes from the name to its slot, group, entry and argument count, then to a
 * test for lost references, and only then to the implementation, whose result is checked once
 * more. A second sorted table says which parameters take one value and which take a whole range;
 * the lost-reference test reads it to tell an error value from a range that is gone.
 */
#include "formula/function_dispatch.h"

#include "types/unicode.h"

#include "types/work_meter.h"

#include "formula/function_parameters.h"
#include "formula/functions/families.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace vorpane {
namespace {

using G = FunctionGroup;

// Every recognised name, by the group that implements it.
constexpr RecognisedFunction kRecognisedInGroups[] = {
    // EvaluatorArm (15)
    {"IF", G::EvaluatorArm}, {"T", G::EvaluatorArm}, {"COUNTA", G::EvaluatorArm},
    {"ROUNDDOWN", G::EvaluatorArm}, {"PERCENTILE", G::EvaluatorArm}, {"PERCENTILE.INC", G::EvaluatorArm},
    {"PERCENTRANK", G::EvaluatorArm}, {"PERCENTRANK.INC", G::EvaluatorArm},
    {"NEGBINOM.DIST", G::EvaluatorArm}, {"NEGBINOMDIST", G::EvaluatorArm}, {"AVERAGEIFS", G::EvaluatorArm},
    {"NETWORKDAYS.INTL", G::EvaluatorArm}, {"FORECAST.ETS.CONFINT", G::EvaluatorArm},
    {"FORECAST.ETS.STAT", G::EvaluatorArm}, {"FORECAST.ETS.SEASONALITY", G::EvaluatorArm},
    // Unavailable (13)
    {"CALL", G::Unavailable}, {"CUBEKPIMEMBER", G::Unavailable}, {"CUBEMEMBER", G::Unavailable},
    {"CUBEMEMBERPROPERTY", G::Unavailable}, {"CUBERANKEDMEMBER", G::Unavailable}, {"CUBESET", G::Unavailable},
    {"CUBESETCOUNT", G::Unavailable}, {"CUBEVALUE", G::Unavailable}, {"IMAGE", G::Unavailable},
    {"REGISTER.ID", G::Unavailable}, {"RTD", G::Unavailable}, {"STOCKHISTORY", G::Unavailable},
    {"WEBSERVICE", G::Unavailable},
    // Logical (10)
    {"AND", G::Logical}, {"OR", G::Logical}, {"XOR", G::Logical}, {"NOT", G::Logical}, {"TRUE", G::Logical},
    {"FALSE", G::Logical}, {"IFERROR", G::Logical}, {"IFNA", G::Logical}, {"IFS", G::Logical},
    {"SWITCH", G::Logical},
    // Information (20)
    {"CELL", G::Information}, {"ERROR.TYPE", G::Information}, {"INFO", G::Information},
    {"ISBLANK", G::Information}, {"ISERR", G::Information}, {"ISERROR", G::Information},
    {"ISEVEN", G::Information}, {"ISFORMULA", G::Information}, {"ISLOGICAL", G::Information},
    {"ISNA", G::Information}, {"ISNONTEXT", G::Information}, {"ISNUMBER", G::Information},
    {"ISODD", G::Information}, {"ISREF", G::Information}, {"ISTEXT", G::Information}, {"N", G::Information},
    {"NA", G::Information}, {"SHEET", G::Information}, {"SHEETS", G::Information}, {"TYPE", G::Information},
    // LetLambda (9)
    {"LET", G::LetLambda}, {"LAMBDA", G::LetLambda}, {"MAP", G::LetLambda}, {"REDUCE", G::LetLambda},
    {"SCAN", G::LetLambda}, {"BYROW", G::LetLambda}, {"BYCOL", G::LetLambda}, {"MAKEARRAY", G::LetLambda},
    {"ISOMITTED", G::LetLambda},
    // Math (139)
    {"ABS", G::Math}, {"ACOS", G::Math}, {"ACOSH", G::Math}, {"ACOT", G::Math}, {"ACOTH", G::Math},
    {"ARABIC", G::Math}, {"ASIN", G::Math}, {"ASINH", G::Math}, {"ATAN", G::Math}, {"ATAN2", G::Math},
    {"ATANH", G::Math}, {"BASE", G::Math}, {"BESSELI", G::Math}, {"BESSELJ", G::Math}, {"BESSELK", G::Math},
    {"BESSELY", G::Math}, {"BIN2DEC", G::Math}, {"BIN2HEX", G::Math}, {"BIN2OCT", G::Math},
    {"BITAND", G::Math}, {"BITLSHIFT", G::Math}, {"BITOR", G::Math}, {"BITRSHIFT", G::Math},
    {"BITXOR", G::Math}, {"CEILING", G::Math}, {"CEILING.MATH", G::Math}, {"CEILING.PRECISE", G::Math},
    {"COMBIN", G::Math}, {"COMBINA", G::Math}, {"COMPLEX", G::Math}, {"CONVERT", G::Math}, {"COS", G::Math},
    {"COSH", G::Math}, {"COT", G::Math}, {"COTH", G::Math}, {"CSC", G::Math}, {"CSCH", G::Math},
    {"DEC2BIN", G::Math}, {"DEC2HEX", G::Math}, {"DEC2OCT", G::Math}, {"DECIMAL", G::Math},
    {"DEGREES", G::Math}, {"DELTA", G::Math}, {"ECMA.CEILING", G::Math}, {"ERF", G::Math},
    {"ERF.PRECISE", G::Math}, {"ERFC", G::Math}, {"ERFC.PRECISE", G::Math}, {"EVEN", G::Math},
    {"EXP", G::Math}, {"FACT", G::Math}, {"FACTDOUBLE", G::Math}, {"FLOOR", G::Math}, {"FLOOR.MATH", G::Math},
    {"FLOOR.PRECISE", G::Math}, {"GCD", G::Math}, {"GESTEP", G::Math}, {"HEX2BIN", G::Math},
    {"HEX2DEC", G::Math}, {"HEX2OCT", G::Math}, {"IMABS", G::Math}, {"IMACOS", G::Math}, {"IMACOSH", G::Math},
    {"IMACOT", G::Math}, {"IMAGINARY", G::Math}, {"IMARGUMENT", G::Math}, {"IMASIN", G::Math},
    {"IMASINH", G::Math}, {"IMATAN", G::Math}, {"IMATANH", G::Math}, {"IMCONJUGATE", G::Math},
    {"IMCOS", G::Math}, {"IMCOSH", G::Math}, {"IMCOT", G::Math}, {"IMCOTH", G::Math}, {"IMCSC", G::Math},
    {"IMCSCH", G::Math}, {"IMDIV", G::Math}, {"IMEXP", G::Math}, {"IMLN", G::Math}, {"IMLOG10", G::Math},
    {"IMLOG2", G::Math}, {"IMPOWER", G::Math}, {"IMPRODUCT", G::Math}, {"IMREAL", G::Math},
    {"IMSEC", G::Math}, {"IMSECH", G::Math}, {"IMSIN", G::Math}, {"IMSINH", G::Math}, {"IMSQRT", G::Math},
    {"IMSUB", G::Math}, {"IMSUM", G::Math}, {"IMTAN", G::Math}, {"IMTANH", G::Math}, {"INT", G::Math},
    {"ISO.CEILING", G::Math}, {"ISO.FLOOR", G::Math}, {"LCM", G::Math}, {"LN", G::Math}, {"LOG", G::Math},
    {"LOG10", G::Math}, {"MDETERM", G::Math}, {"MINVERSE", G::Math}, {"MMULT", G::Math}, {"MOD", G::Math},
    {"MROUND", G::Math}, {"MULTINOMIAL", G::Math}, {"MUNIT", G::Math}, {"OCT2BIN", G::Math},
    {"OCT2DEC", G::Math}, {"OCT2HEX", G::Math}, {"ODD", G::Math}, {"PI", G::Math}, {"POWER", G::Math},
    {"PRODUCT", G::Math}, {"QUOTIENT", G::Math}, {"RADIANS", G::Math}, {"RAND", G::Math},
    {"RANDBETWEEN", G::Math}, {"ROMAN", G::Math}, {"ROUND", G::Math}, {"ROUNDUP", G::Math}, {"SEC", G::Math},
    {"SECH", G::Math}, {"SERIESSUM", G::Math}, {"SIGN", G::Math}, {"SIN", G::Math}, {"SINH", G::Math},
    {"SQRT", G::Math}, {"SQRTPI", G::Math}, {"SUM", G::Math}, {"SUMPRODUCT", G::Math}, {"SUMSQ", G::Math},
    {"SUMX2MY2", G::Math}, {"SUMX2PY2", G::Math}, {"SUMXMY2", G::Math}, {"TAN", G::Math}, {"TANH", G::Math},
    {"TRUNC", G::Math},
    // Statistical (143)
    {"AGGREGATE", G::Statistical}, {"AVEDEV", G::Statistical}, {"AVERAGE", G::Statistical},
    {"AVERAGEA", G::Statistical}, {"AVERAGEIF", G::Statistical}, {"BETA.DIST", G::Statistical},
    {"BETA.INV", G::Statistical}, {"BETADIST", G::Statistical}, {"BETAINV", G::Statistical},
    {"BINOM.DIST", G::Statistical}, {"BINOM.DIST.RANGE", G::Statistical}, {"BINOM.INV", G::Statistical},
    {"BINOMDIST", G::Statistical}, {"CHIDIST", G::Statistical}, {"CHIINV", G::Statistical},
    {"CHISQ.DIST", G::Statistical}, {"CHISQ.DIST.RT", G::Statistical}, {"CHISQ.INV", G::Statistical},
    {"CHISQ.INV.RT", G::Statistical}, {"CHISQ.TEST", G::Statistical}, {"CHITEST", G::Statistical},
    {"CONFIDENCE", G::Statistical}, {"CONFIDENCE.NORM", G::Statistical}, {"CONFIDENCE.T", G::Statistical},
    {"CORREL", G::Statistical}, {"COUNT", G::Statistical}, {"COUNTBLANK", G::Statistical},
    {"COUNTIF", G::Statistical}, {"COUNTIFS", G::Statistical}, {"COVAR", G::Statistical},
    {"COVARIANCE.P", G::Statistical}, {"COVARIANCE.S", G::Statistical}, {"CRITBINOM", G::Statistical},
    {"DEVSQ", G::Statistical}, {"EXPON.DIST", G::Statistical}, {"EXPONDIST", G::Statistical},
    {"F.DIST", G::Statistical}, {"F.DIST.2T", G::Statistical}, {"F.DIST.RT", G::Statistical},
    {"F.INV", G::Statistical}, {"F.INV.RT", G::Statistical}, {"F.TEST", G::Statistical},
    {"FDIST", G::Statistical}, {"FINV", G::Statistical}, {"FISHER", G::Statistical},
    {"FISHERINV", G::Statistical}, {"FORECAST", G::Statistical}, {"FORECAST.ETS", G::Statistical},
    {"FORECAST.LINEAR", G::Statistical}, {"FREQUENCY", G::Statistical}, {"FTEST", G::Statistical},
    {"GAMMA", G::Statistical}, {"GAMMA.DIST", G::Statistical}, {"GAMMA.INV", G::Statistical},
    {"GAMMADIST", G::Statistical}, {"GAMMAINV", G::Statistical}, {"GAMMALN", G::Statistical},
    {"GAMMALN.PRECISE", G::Statistical}, {"GAUSS", G::Statistical}, {"GEOMEAN", G::Statistical},
    {"GROWTH", G::Statistical}, {"HARMEAN", G::Statistical}, {"HYPGEOM.DIST", G::Statistical},
    {"HYPGEOMDIST", G::Statistical}, {"INTERCEPT", G::Statistical}, {"KURT", G::Statistical},
    {"LARGE", G::Statistical}, {"LINEST", G::Statistical}, {"LOGEST", G::Statistical},
    {"LOGINV", G::Statistical}, {"LOGNORM.DIST", G::Statistical}, {"LOGNORM.INV", G::Statistical},
    {"LOGNORMDIST", G::Statistical}, {"MAX", G::Statistical}, {"MAXA", G::Statistical},
    {"MAXIFS", G::Statistical}, {"MEDIAN", G::Statistical}, {"MIN", G::Statistical}, {"MINA", G::Statistical},
    {"MINIFS", G::Statistical}, {"MODE", G::Statistical}, {"MODE.MULT", G::Statistical},
    {"MODE.SNGL", G::Statistical}, {"NORM.DIST", G::Statistical}, {"NORM.INV", G::Statistical},
    {"NORM.S.DIST", G::Statistical}, {"NORM.S.INV", G::Statistical}, {"NORMDIST", G::Statistical},
    {"NORMINV", G::Statistical}, {"NORMSDIST", G::Statistical}, {"NORMSINV", G::Statistical},
    {"PEARSON", G::Statistical}, {"PERCENTILE.EXC", G::Statistical}, {"PERCENTRANK.EXC", G::Statistical},
    {"PERMUT", G::Statistical}, {"PERMUTATIONA", G::Statistical}, {"PHI", G::Statistical},
    {"POISSON", G::Statistical}, {"POISSON.DIST", G::Statistical}, {"PROB", G::Statistical},
    {"QUARTILE", G::Statistical}, {"QUARTILE.EXC", G::Statistical}, {"QUARTILE.INC", G::Statistical},
    {"RANK", G::Statistical}, {"RANK.AVG", G::Statistical}, {"RANK.EQ", G::Statistical},
    {"RSQ", G::Statistical}, {"SKEW", G::Statistical}, {"SKEW.P", G::Statistical}, {"SLOPE", G::Statistical},
    {"SMALL", G::Statistical}, {"STANDARDIZE", G::Statistical}, {"STDEV", G::Statistical},
    {"STDEV.P", G::Statistical}, {"STDEV.S", G::Statistical}, {"STDEVA", G::Statistical},
    {"STDEVP", G::Statistical}, {"STDEVPA", G::Statistical}, {"STEYX", G::Statistical},
    {"SUBTOTAL", G::Statistical}, {"SUMIF", G::Statistical}, {"SUMIFS", G::Statistical},
    {"T.DIST", G::Statistical}, {"T.DIST.2T", G::Statistical}, {"T.DIST.RT", G::Statistical},
    {"T.INV", G::Statistical}, {"T.INV.2T", G::Statistical}, {"T.TEST", G::Statistical},
    {"TDIST", G::Statistical}, {"TINV", G::Statistical}, {"TREND", G::Statistical},
    {"TRIMMEAN", G::Statistical}, {"TTEST", G::Statistical}, {"VAR", G::Statistical},
    {"VAR.P", G::Statistical}, {"VAR.S", G::Statistical}, {"VARA", G::Statistical}, {"VARP", G::Statistical},
    {"VARPA", G::Statistical}, {"WEIBULL", G::Statistical}, {"WEIBULL.DIST", G::Statistical},
    {"Z.TEST", G::Statistical}, {"ZTEST", G::Statistical},
    // FinancialDate (80)
    {"ACCRINT", G::FinancialDate}, {"ACCRINTM", G::FinancialDate}, {"AMORDEGRC", G::FinancialDate},
    {"AMORLINC", G::FinancialDate}, {"COUPDAYBS", G::FinancialDate}, {"COUPDAYS", G::FinancialDate},
    {"COUPDAYSNC", G::FinancialDate}, {"COUPNCD", G::FinancialDate}, {"COUPNUM", G::FinancialDate},
    {"COUPPCD", G::FinancialDate}, {"CUMIPMT", G::FinancialDate}, {"CUMPRINC", G::FinancialDate},
    {"DATE", G::FinancialDate}, {"DATEDIF", G::FinancialDate}, {"DATEVALUE", G::FinancialDate},
    {"DAY", G::FinancialDate}, {"DAYS", G::FinancialDate}, {"DAYS360", G::FinancialDate},
    {"DB", G::FinancialDate}, {"DDB", G::FinancialDate}, {"DISC", G::FinancialDate},
    {"DOLLARDE", G::FinancialDate}, {"DOLLARFR", G::FinancialDate}, {"DURATION", G::FinancialDate},
    {"EDATE", G::FinancialDate}, {"EFFECT", G::FinancialDate}, {"EOMONTH", G::FinancialDate},
    {"EUROCONVERT", G::FinancialDate}, {"FV", G::FinancialDate}, {"FVSCHEDULE", G::FinancialDate},
    {"HOUR", G::FinancialDate}, {"INTRATE", G::FinancialDate}, {"IPMT", G::FinancialDate},
    {"IRR", G::FinancialDate}, {"ISOWEEKNUM", G::FinancialDate}, {"ISPMT", G::FinancialDate},
    {"MDURATION", G::FinancialDate}, {"MINUTE", G::FinancialDate}, {"MIRR", G::FinancialDate},
    {"MONTH", G::FinancialDate}, {"NETWORKDAYS", G::FinancialDate}, {"NOMINAL", G::FinancialDate},
    {"NOW", G::FinancialDate}, {"NPER", G::FinancialDate}, {"NPV", G::FinancialDate},
    {"ODDFPRICE", G::FinancialDate}, {"ODDFYIELD", G::FinancialDate}, {"ODDLPRICE", G::FinancialDate},
    {"ODDLYIELD", G::FinancialDate}, {"PDURATION", G::FinancialDate}, {"PMT", G::FinancialDate},
    {"PPMT", G::FinancialDate}, {"PRICE", G::FinancialDate}, {"PRICEDISC", G::FinancialDate},
    {"PRICEMAT", G::FinancialDate}, {"PV", G::FinancialDate}, {"RATE", G::FinancialDate},
    {"RECEIVED", G::FinancialDate}, {"RRI", G::FinancialDate}, {"SECOND", G::FinancialDate},
    {"SLN", G::FinancialDate}, {"SYD", G::FinancialDate}, {"TBILLEQ", G::FinancialDate},
    {"TBILLPRICE", G::FinancialDate}, {"TBILLYIELD", G::FinancialDate}, {"TIME", G::FinancialDate},
    {"TIMEVALUE", G::FinancialDate}, {"TODAY", G::FinancialDate}, {"VDB", G::FinancialDate},
    {"WEEKDAY", G::FinancialDate}, {"WEEKNUM", G::FinancialDate}, {"WORKDAY", G::FinancialDate},
    {"WORKDAY.INTL", G::FinancialDate}, {"XIRR", G::FinancialDate}, {"XNPV", G::FinancialDate},
    {"YEAR", G::FinancialDate}, {"YEARFRAC", G::FinancialDate}, {"YIELD", G::FinancialDate},
    {"YIELDDISC", G::FinancialDate}, {"YIELDMAT", G::FinancialDate},
    // Text (51)
    {"ARRAYTOTEXT", G::Text}, {"ASC", G::Text}, {"BAHTTEXT", G::Text}, {"CHAR", G::Text}, {"CLEAN", G::Text},
    {"CODE", G::Text}, {"CONCAT", G::Text}, {"CONCATENATE", G::Text}, {"DBCS", G::Text},
    {"DETECTLANGUAGE", G::Text}, {"DOLLAR", G::Text}, {"ENCODEURL", G::Text}, {"EXACT", G::Text},
    {"FILTERXML", G::Text}, {"FIND", G::Text}, {"FINDB", G::Text}, {"FIXED", G::Text}, {"JIS", G::Text},
    {"LEFT", G::Text}, {"LEFTB", G::Text}, {"LEN", G::Text}, {"LENB", G::Text}, {"LOWER", G::Text},
    {"MID", G::Text}, {"MIDB", G::Text}, {"NUMBERVALUE", G::Text}, {"PHONETIC", G::Text}, {"PROPER", G::Text},
    {"REGEXEXTRACT", G::Text}, {"REGEXREPLACE", G::Text}, {"REGEXTEST", G::Text}, {"REPLACE", G::Text},
    {"REPLACEB", G::Text}, {"REPT", G::Text}, {"RIGHT", G::Text}, {"RIGHTB", G::Text}, {"SEARCH", G::Text},
    {"SEARCHB", G::Text}, {"SUBSTITUTE", G::Text}, {"TEXT", G::Text}, {"TEXTAFTER", G::Text},
    {"TEXTBEFORE", G::Text}, {"TEXTJOIN", G::Text}, {"TEXTSPLIT", G::Text}, {"TRANSLATE", G::Text},
    {"TRIM", G::Text}, {"UNICHAR", G::Text}, {"UNICODE", G::Text}, {"UPPER", G::Text}, {"VALUE", G::Text},
    {"VALUETOTEXT", G::Text},
    // Lookup (54)
    {"ADDRESS", G::Lookup}, {"AREAS", G::Lookup}, {"CHOOSE", G::Lookup}, {"CHOOSECOLS", G::Lookup},
    {"CHOOSEROWS", G::Lookup}, {"COLUMN", G::Lookup}, {"COLUMNS", G::Lookup}, {"DAVERAGE", G::Lookup},
    {"DCOUNT", G::Lookup}, {"DCOUNTA", G::Lookup}, {"DGET", G::Lookup}, {"DMAX", G::Lookup},
    {"DMIN", G::Lookup}, {"DPRODUCT", G::Lookup}, {"DROP", G::Lookup}, {"DSTDEV", G::Lookup},
    {"DSTDEVP", G::Lookup}, {"DSUM", G::Lookup}, {"DVAR", G::Lookup}, {"DVARP", G::Lookup},
    {"EXPAND", G::Lookup}, {"FILTER", G::Lookup}, {"FORMULATEXT", G::Lookup}, {"GETPIVOTDATA", G::Lookup},
    {"GROUPBY", G::Lookup}, {"HLOOKUP", G::Lookup}, {"HSTACK", G::Lookup}, {"HYPERLINK", G::Lookup},
    {"INDEX", G::Lookup}, {"INDIRECT", G::Lookup}, {"LOOKUP", G::Lookup}, {"MATCH", G::Lookup},
    {"OFFSET", G::Lookup}, {"PERCENTOF", G::Lookup}, {"PIVOTBY", G::Lookup}, {"RANDARRAY", G::Lookup},
    {"ROW", G::Lookup}, {"ROWS", G::Lookup}, {"SEQUENCE", G::Lookup}, {"SINGLE", G::Lookup},
    {"SORT", G::Lookup}, {"SORTBY", G::Lookup}, {"TAKE", G::Lookup}, {"TOCOL", G::Lookup},
    {"TOROW", G::Lookup}, {"TRANSPOSE", G::Lookup}, {"TRIMRANGE", G::Lookup}, {"UNIQUE", G::Lookup},
    {"VLOOKUP", G::Lookup}, {"VSTACK", G::Lookup}, {"WRAPCOLS", G::Lookup}, {"WRAPROWS", G::Lookup},
    {"XLOOKUP", G::Lookup}, {"XMATCH", G::Lookup},
};

// Shorter names come first and only names of equal length are compared by bytes, so PI sorts
// before ABS although A comes before P. The sort, the duplicate check and the binary search must
// all use this one order; a search by another order would miss names that are present.
constexpr bool name_less(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The same names ordered by length, then bytes, for an exact, allocation-free binary search.
constexpr auto kRecognised = [] {
  // The size is taken from the grouped list, so a name added there needs no change here. The copy
  // is made because the grouped list is kept in reading order, which a binary search cannot use.
  std::array<RecognisedFunction, std::size(kRecognisedInGroups)> sorted{};
  std::copy(std::begin(kRecognisedInGroups), std::end(kRecognisedInGroups), sorted.begin());
  // Sorting inside a constant expression means the order is fixed when the program is built: no
  // start-up work, and the static assertions below can inspect the result.
  std::sort(sorted.begin(), sorted.end(),
            [](const RecognisedFunction& a, const RecognisedFunction& b) { return name_less(a.name, b.name); });
  return sorted;
}();

// Registry::entries is sized by kWorksheetFunctionCount but indexed by slots of kRecognised. If
// the two sizes differed, a slot could lie past the end of entries, so adding or removing a name
// means changing the constant too.
static_assert(kRecognised.size() == kWorksheetFunctionCount);
// These checks run at compile time on the sorted table, and one failing name stops the build. The
// message covers all three rules without saying which name broke them.
static_assert(
    [] {
      for (size_t i = 1; i < kRecognised.size(); ++i) {
        // After sorting, equal names stand next to each other, so comparing neighbours is enough.
        // A pair that is not strictly in order can only be the same name twice, even if the two
        // rows give different groups.
        if (!name_less(kRecognised[i - 1].name, kRecognised[i].name)) return false;  // a duplicate
      }
      for (const RecognisedFunction& f : kRecognised) {
        // find_slot turns away names longer than 24 bytes before it searches, so a longer name in
        // the table could never be found. Raise the limit in both places together.
        if (f.name.empty() || f.name.size() > 24) return false;
        for (char c : f.name) {
          // Lookup compares bytes exactly, so the table holds one spelling per name: upper-case
          // letters, digits and dots, as in T.DIST.2T. A lower-case name handed to find_slot is
          // not found.
          if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.')) return false;
        }
      }
      return true;
    }(),
    "recognised names must be distinct upper-case names of 1 to 24 bytes");

// The slot of a recognised name, or -1.
int find_slot(std::string_view name) {
  // No recognised name is empty or longer than 24 bytes, as the assertion above guarantees, so
  // such a name is answered without a search.
  if (name.empty() || name.size() > 24) return -1;
  // The comparison has to be the same name_less that sorted the table. Nothing is allocated,
  // because the name is only compared through its view.
  const auto* it = std::lower_bound(kRecognised.begin(), kRecognised.end(), name,
                                    [](const RecognisedFunction& f, std::string_view n) { return name_less(f.name, n); });
  // lower_bound gives the first name that is not less, which need not be the one asked for. SUN,
  // for example, lands on SYD, the next name of three letters, and is turned away here. The end
  // test must come first, since a name past the last one leaves nothing to read.
  if (it == kRecognised.end() || it->name != name) return -1;
  // The slot is valid both in kRecognised and in Registry::entries, which is how a name's group
  // and its entry are brought together.
  return static_cast<int>(it - kRecognised.begin());
}

// The family entries joined to the recognised names, slot by slot; set up once per process.
struct Registry {
  // Each pointer refers to an entry inside a family's table, so those tables must live as long as
  // the registry. A slot stays null for an unavailable name and for a name whose registration was
  // missing or rejected.
  std::array<const FunctionEntry*, kWorksheetFunctionCount> entries{};
  // Messages for a person to read, in the order they were found. Nothing here stops a call from
  // being made: a name with a problem is simply left without an entry, or keeps the first one it
  // was given.
  std::vector<std::string> problems;

  // Three passes: place the family entries in their slots, check the names of the parameter table,
  // then look for slots still empty. The last pass must follow the first, because it can only tell
  // that a name is missing once every family has been read. One mistake may give two messages: an
  // entry without an implementation is reported as such, and its name again as registered by no
  // family.
  Registry() {
    for (const FunctionTable& table : all_function_tables()) {
      for (const FunctionEntry& entry : table) {
        const int slot = find_slot(entry.name);
        // This test has to come before the others, since they index the tables with the slot and
        // -1 is no index.
        if (slot < 0) {
          problems.push_back(fmt::format("{} is registered but is no recognised worksheet function", entry.name));
        } else if (kRecognised[slot].group == G::Unavailable) {
          // Unavailable names are answered in call_worksheet_function before the registry is read,
          // so an implementation registered for one would never run. It is reported and its slot
          // left null.
          problems.push_back(fmt::format("{} is registered but is an unavailable worksheet function", entry.name));
        } else if (entries[slot] != nullptr) {
          // The first registration stays and the later one is dropped, so which of the two is used
          // depends on the order of all_function_tables.
          problems.push_back(fmt::format("{} is registered twice", entry.name));
        } else if (entry.impl == nullptr) {
          // Leaving the slot null keeps call_worksheet_function from calling through a null
          // implementation: it tests the entry, not the implementation inside it.
          problems.push_back(fmt::format("{} is registered without an implementation", entry.name));
        } else {
          // The address of the table's own element is kept, not a copy.
          entries[slot] = &entry;
        }
      }
    }
    // A misspelt name in the parameter table would match no call and leave the real function
    // without its row, which lost_reference_argument then treats as a function that reads its
    // arguments itself. Checking the names here brings such a slip to light.
    for (const ParameterKinds& kinds : listed_parameter_kinds()) {
      const int slot = find_slot(kinds.name);
      if (slot < 0 || kRecognised[slot].group == G::Unavailable) {
        problems.push_back(fmt::format("{} has parameter kinds but is no available worksheet function", kinds.name));
      }
    }
    // An unavailable name is expected to have no entry, so only the other groups are held to
    // having one.
    for (size_t slot = 0; slot < kRecognised.size(); ++slot) {
      if (kRecognised[slot].group != G::Unavailable && entries[slot] == nullptr) {
        problems.push_back(fmt::format("{} is recognised but no family registers it", kRecognised[slot].name));
      }
    }
  }
};

// A local static is built at the first call, and C++ lets one thread build it while others wait.
// The family tables are therefore read when a function is first looked up, not during the start-up
// of the program. The registry is constant afterwards, so later calls only read it.
const Registry& registry() {
  static const Registry instance;
  return instance;
}

}  // namespace

// Two kinds of bad outcome leave this function. Value::error is an ordinary result that a formula
// can carry on with, such as an unknown name or a lost reference; fail ends the evaluation with a
// message, as for a wrong argument count or a stopped walk. The order of the checks decides which
// one is given when several apply: RTD gives #N/A whatever its arguments are, because its group is
// tested before any count.
FormulaResult call_worksheet_function(std::string_view name, FormulaArgs args, const SheetCells& cells) {
  const int slot = find_slot(name);
  if (slot < 0) return Value::error(ErrorCode::Name);
  // This must come before the registry is read: unavailable names have a null entry there and
  // would otherwise be answered as unknown names.
  if (kRecognised[slot].group == G::Unavailable) return Value::error(ErrorCode::NA);
  const FunctionEntry* entry = registry().entries[slot];
  // Sound tables give every available name its entry; a name without one is as unknown as any.
  if (entry == nullptr) return Value::error(ErrorCode::Name);
  // The count is checked before any argument is looked at, so an implementation can rely on the
  // number of arguments its own entry allows.
  if (!entry->arity.accepts(args.size())) return fail(entry->arity.failure_message(entry->name));
  // Only an argument that is itself an error literal counts here; one buried in a larger
  // expression, as in SUM(1+#REF!), is left to evaluation. This cheap test of the kind keeps the
  // two table searches of lost_reference_argument away from ordinary calls.
  for (const FormulaExpr& arg : args) {
    if (arg.is(FormulaExprKind::Error)) [[unlikely]] {
      if (lost_reference_argument(name, args)) return Value::error(ErrorCode::Ref);
      // lost_reference_argument has already looked at the whole argument list, so a second error
      // argument needs no second call. In SUM(#N/A,#REF!) the first argument triggers the call and
      // the second makes it answer true.
      break;
    }
  }
  // The implementation receives the argument expressions, not their values, and so decides itself
  // what to evaluate and in which order. The selector comes from the entry that was found for this
  // name.
  FormulaResult result = entry->impl(args, cells, entry->selector);
  // A function whose walk over cells was stopped by the thread's work meter gives whatever it had
  // so far: the evaluation fails with the meter's message instead (again at every later call, so
  // a function that traps failures cannot keep it going).
  if (work_stopped()) [[unlikely]] return fail(work_stop_message());
  // No text longer than a cell holds leaves a function, whichever built it.
  if (result && result->is_str() && !within_cell_text_limit(result->as_str())) [[unlikely]] {
    // The over-long text becomes a #VALUE! error rather than being cut short. A failed result
    // never gets here, because the condition tests for success before it looks at the value.
    return Value::error(ErrorCode::Value);
  }
  return result;
}

namespace {

// The walk of check_formula_call_arities. `bound` holds the names the LETs and LAMBDAs around the
// node bind: a call of one of them (a LAMBDA bound to a function's name) is not that function.
Result<void> check_call_arities_within(const FormulaExpr& expr, std::vector<std::string_view>& bound) {
  // A node that is not a call has no count to check and binds no names, so its children are walked
  // with the same bound names. The first failure is handed straight up and ends the walk.
  if (!expr.is(FormulaExprKind::Call)) {
    for (const FormulaExpr& child : expr.children()) {
      if (auto r = check_call_arities_within(child, bound); !r) return r;
    }
    return {};
  }
  const FormulaArgs args = expr.args();
  const std::string_view name = expr.name();
  // Two calls are let through unchecked: a name written without parentheses, which has no argument
  // list to count, and a name bound by an enclosing LET or LAMBDA. The names this very call binds
  // are not in the list yet, so they do not affect its own check.
  if (!expr.without_parentheses() && std::find(bound.begin(), bound.end(), name) == bound.end()) {
    const FunctionEntry* entry = find_worksheet_function(name);
    // A null entry means an unknown or unavailable name, and either passes with any number of
    // arguments. Such a formula is accepted here and gives its error value when it is evaluated.
    if (entry != nullptr && !entry->arity.accepts(args.size())) return fail(entry->arity.failure_message(entry->name));
  }
  // The list is used as a stack: names are added while the arguments are walked and cut back to
  // this size afterwards, so they are not seen by neighbouring calls.
  const size_t outer = bound.size();
  const bool is_let = name == "LET";
  const bool is_lambda = name == "LAMBDA";
  for (size_t i = 0; i < args.size(); ++i) {
    const FormulaExpr& arg = args[i];
    // The last argument is the result of a LET or the body of a LAMBDA, never a name. In
    // LET(x,1,ABS()) it has index 2, which is even, and the call has no arguments; without this
    // test ABS would be taken for a name and its missing argument would go unnoticed.
    const bool last = i + 1 == args.size();
    // A LET name, before the values after it; the parameters of a LAMBDA, before its body.
    if (!last && arg.is(FormulaExprKind::Call) && arg.args().empty() && ((is_let && i % 2 == 0) || is_lambda)) {
      // Take LET(ABS,LAMBDA(a,b,a+b),ABS(1,2)). If the parser gives the first ABS as a call
      // without arguments, index 0 binds it, index 1 is walked as its value, and ABS(1,2) at index
      // 2 finds the name bound, so its two arguments are not held against the worksheet function.
      // The name is already bound while its own value is walked.
      bound.push_back(arg.name());
      continue;
    }
    // Arguments are walked from left to right, so a LET value sees only the names bound up to that
    // point. A failure returns without trimming the list, which does no harm because every caller
    // above returns at once too.
    if (auto r = check_call_arities_within(arg, bound); !r) return r;
  }
  // Takes off the names this call added and leaves those of the calls around it. A name bound
  // twice is simply in the list twice, and each scope removes its own.
  bound.resize(outer);
  return {};
}

}  // namespace

// Starts with no bound names and reports the first failure only, a call before the calls inside
// its arguments. The list holds views of names, so the expression must stay unchanged and alive
// during the walk. Nothing is evaluated.
Result<void> check_formula_call_arities(const FormulaExpr& expr) {
  std::vector<std::string_view> bound;
  return check_call_arities_within(expr, bound);
}

// The names come in the lookup order, by length and then by bytes, not alphabetically or by group;
// a caller that shows them as a list has to sort them. The span refers to constant data and stays
// valid for the whole run.
std::span<const RecognisedFunction> recognised_worksheet_functions() { return kRecognised; }

// Null stands for three cases: a name that is not recognised, one that is unavailable, and one
// that has no usable registration. A caller that has to tell them apart needs the group from
// recognised_worksheet_functions.
const FunctionEntry* find_worksheet_function(std::string_view name) {
  const int slot = find_slot(name);
  return slot < 0 ? nullptr : registry().entries[slot];
}

// Builds the registry if no lookup has done so yet, and returns a copy of its messages. An empty
// list means that the family entries, the parameter table and the recognised names agree.
std::vector<std::string> worksheet_function_table_problems() { return registry().problems; }

namespace {

// ---- What each parameter of a lifted function takes.

// Every parameter takes one value.
constexpr std::string_view kValues = "v";

// One letter per parameter, by position: v takes a single value, a takes its argument whole, as a
// range or list. VLOOKUP is "vavv": the value sought, the table, then two single values. The
// period of 2 belongs to functions whose arguments run on in pairs of a range and a criterion, as
// in SUMIFS with "aav". A function with no row, such as SUM, is treated by lost_reference_argument
// as reading all its arguments itself. Rows may stand in any order, since they are sorted below.
constexpr ParameterKinds kListed[] = {
    // Math and engineering.
    {"ABS", kValues}, {"ACOS", kValues}, {"ACOSH", kValues}, {"ACOT", kValues}, {"ACOTH", kValues},
    {"ARABIC", kValues}, {"ASIN", kValues}, {"ASINH", kValues}, {"ATAN", kValues}, {"ATAN2", kValues},
    {"ATANH", kValues}, {"BASE", kValues}, {"BESSELI", kValues}, {"BESSELJ", kValues}, {"BESSELK", kValues},
    {"BESSELY", kValues}, {"BIN2DEC", kValues}, {"BIN2HEX", kValues}, {"BIN2OCT", kValues}, {"BITAND", kValues},
    {"BITLSHIFT", kValues}, {"BITOR", kValues}, {"BITRSHIFT", kValues}, {"BITXOR", kValues}, {"CEILING", kValues},
    {"CEILING.MATH", kValues}, {"CEILING.PRECISE", kValues}, {"COMBIN", kValues}, {"COMBINA", kValues},
    {"COMPLEX", kValues}, {"CONVERT", kValues}, {"COS", kValues}, {"COSH", kValues}, {"COT", kValues},
    {"COTH", kValues}, {"CSC", kValues}, {"CSCH", kValues}, {"DEC2BIN", kValues}, {"DEC2HEX", kValues},
    {"DEC2OCT", kValues}, {"DECIMAL", kValues}, {"DEGREES", kValues}, {"DELTA", kValues},
    {"ECMA.CEILING", kValues}, {"ERF", kValues}, {"ERF.PRECISE", kValues}, {"ERFC", kValues},
    {"ERFC.PRECISE", kValues}, {"EVEN", kValues}, {"EXP", kValues}, {"FACT", kValues}, {"FACTDOUBLE", kValues},
    {"FLOOR", kValues}, {"FLOOR.MATH", kValues}, {"FLOOR.PRECISE", kValues}, {"GESTEP", kValues},
    {"HEX2BIN", kValues}, {"HEX2DEC", kValues}, {"HEX2OCT", kValues}, {"IMABS", kValues}, {"IMACOS", kValues},
    {"IMACOSH", kValues}, {"IMACOT", kValues}, {"IMAGINARY", kValues}, {"IMARGUMENT", kValues},
    {"IMASIN", kValues}, {"IMASINH", kValues}, {"IMATAN", kValues}, {"IMATANH", kValues},
    {"IMCONJUGATE", kValues}, {"IMCOS", kValues}, {"IMCOSH", kValues}, {"IMCOT", kValues}, {"IMCOTH", kValues},
    {"IMCSC", kValues}, {"IMCSCH", kValues}, {"IMDIV", kValues}, {"IMEXP", kValues}, {"IMLN", kValues},
    {"IMLOG10", kValues}, {"IMLOG2", kValues}, {"IMPOWER", kValues}, {"IMREAL", kValues}, {"IMSEC", kValues},
    {"IMSECH", kValues}, {"IMSIN", kValues}, {"IMSINH", kValues}, {"IMSQRT", kValues}, {"IMSUB", kValues},
    {"IMTAN", kValues}, {"IMTANH", kValues}, {"INT", kValues}, {"ISO.CEILING", kValues}, {"ISO.FLOOR", kValues},
    {"LN", kValues}, {"LOG", kValues}, {"LOG10", kValues}, {"MOD", kValues}, {"MROUND", kValues},
    {"OCT2BIN", kValues}, {"OCT2DEC", kValues}, {"OCT2HEX", kValues}, {"ODD", kValues}, {"POWER", kValues},
    {"QUOTIENT", kValues}, {"RADIANS", kValues}, {"ROMAN", kValues}, {"ROUND", kValues}, {"ROUNDDOWN", kValues},
    {"RANDBETWEEN", kValues}, {"ROUNDUP", kValues}, {"SEC", kValues}, {"SECH", kValues}, {"SERIESSUM", "vvva"}, {"SIGN", kValues},
    {"SIN", kValues}, {"SINH", kValues}, {"SQRT", kValues}, {"SQRTPI", kValues}, {"TAN", kValues},
    {"TANH", kValues}, {"TRUNC", kValues},
    // Statistics: distributions, and the one-value parameters beside a data list.
    {"AVERAGEIF", "ava"}, {"AVERAGEIFS", "aav", 2}, {"BETA.DIST", kValues}, {"BETA.INV", kValues},
    {"BETADIST", kValues}, {"BETAINV", kValues}, {"BINOM.DIST", kValues}, {"BINOM.DIST.RANGE", kValues},
    {"BINOM.INV", kValues}, {"BINOMDIST", kValues}, {"CHIDIST", kValues}, {"CHIINV", kValues},
    {"CHISQ.DIST", kValues}, {"CHISQ.DIST.RT", kValues}, {"CHISQ.INV", kValues}, {"CHISQ.INV.RT", kValues},
    {"CONFIDENCE", kValues}, {"CONFIDENCE.NORM", kValues}, {"CONFIDENCE.T", kValues}, {"COUNTIF", "av"},
    {"COUNTIFS", "av", 2}, {"CRITBINOM", kValues}, {"EXPON.DIST", kValues}, {"EXPONDIST", kValues},
    {"F.DIST", kValues}, {"F.DIST.RT", kValues}, {"F.INV", kValues}, {"F.INV.RT", kValues}, {"FDIST", kValues},
    {"FINV", kValues}, {"FISHER", kValues}, {"FISHERINV", kValues}, {"FORECAST", "vaa"},
    {"FORECAST.ETS", "vaavvv"}, {"FORECAST.ETS.CONFINT", "vaavvvv"}, {"FORECAST.ETS.SEASONALITY", "aavv"},
    {"FORECAST.ETS.STAT", "aavvvv"},
    {"FORECAST.LINEAR", "vaa"}, {"GAMMA", kValues}, {"GAMMA.DIST", kValues}, {"GAMMA.INV", kValues},
    {"GAMMADIST", kValues}, {"GAMMAINV", kValues}, {"GAMMALN", kValues}, {"GAMMALN.PRECISE", kValues},
    {"GAUSS", kValues}, {"HYPGEOM.DIST", kValues}, {"HYPGEOMDIST", kValues}, {"LARGE", "av"},
    {"LOGINV", kValues}, {"LOGNORM.DIST", kValues}, {"LOGNORM.INV", kValues}, {"LOGNORMDIST", kValues},
    {"MAXIFS", "aav", 2}, {"MINIFS", "aav", 2}, {"NEGBINOM.DIST", kValues}, {"NEGBINOMDIST", kValues},
    {"NORM.DIST", kValues}, {"NORM.INV", kValues}, {"NORM.S.DIST", kValues}, {"NORM.S.INV", kValues},
    {"NORMDIST", kValues}, {"NORMINV", kValues}, {"NORMSDIST", kValues}, {"NORMSINV", kValues},
    {"PERCENTILE", "av"}, {"PERCENTILE.EXC", "av"}, {"PERCENTILE.INC", "av"}, {"PERCENTRANK", "avv"},
    {"PERCENTRANK.EXC", "avv"}, {"PERCENTRANK.INC", "avv"}, {"PERMUT", kValues}, {"PERMUTATIONA", kValues},
    {"PHI", kValues}, {"POISSON", kValues}, {"POISSON.DIST", kValues}, {"QUARTILE", "av"},
    {"QUARTILE.EXC", "av"}, {"QUARTILE.INC", "av"}, {"RANK", "vav"}, {"RANK.AVG", "vav"}, {"RANK.EQ", "vav"},
    {"SMALL", "av"}, {"STANDARDIZE", kValues}, {"SUMIF", "ava"}, {"SUMIFS", "aav", 2}, {"T.DIST", kValues},
    {"T.DIST.2T", kValues}, {"T.DIST.RT", kValues}, {"T.INV", kValues}, {"T.INV.2T", kValues}, {"TDIST", kValues},
    {"TINV", kValues}, {"TRIMMEAN", "av"}, {"WEIBULL", kValues}, {"WEIBULL.DIST", kValues}, {"Z.TEST", "avv"},
    {"ZTEST", "avv"},
    // Dates and finance.
    {"ACCRINT", kValues}, {"ACCRINTM", kValues}, {"AMORDEGRC", kValues}, {"AMORLINC", kValues},
    {"COUPDAYBS", kValues}, {"COUPDAYS", kValues}, {"COUPDAYSNC", kValues}, {"COUPNCD", kValues},
    {"COUPNUM", kValues}, {"COUPPCD", kValues}, {"CUMIPMT", kValues}, {"CUMPRINC", kValues}, {"DATE", kValues},
    {"DATEDIF", kValues}, {"DATEVALUE", kValues}, {"DAY", kValues}, {"DAYS", kValues}, {"DAYS360", kValues},
    {"DB", kValues}, {"DDB", kValues}, {"DISC", kValues}, {"DOLLARDE", kValues}, {"DOLLARFR", kValues},
    {"DURATION", kValues}, {"EDATE", kValues}, {"EFFECT", kValues}, {"EOMONTH", kValues}, {"FV", kValues},
    {"FVSCHEDULE", "va"}, {"HOUR", kValues}, {"INTRATE", kValues}, {"IPMT", kValues}, {"IRR", "av"},
    {"ISOWEEKNUM", kValues}, {"ISPMT", kValues}, {"MDURATION", kValues}, {"MINUTE", kValues},
    {"MIRR", "avv"}, {"MONTH", kValues}, {"NETWORKDAYS", "vva"}, {"NETWORKDAYS.INTL", "vvva"},
    {"NOMINAL", kValues}, {"NPER", kValues}, {"NPV", "va"}, {"ODDFPRICE", kValues}, {"ODDFYIELD", kValues},
    {"ODDLPRICE", kValues}, {"ODDLYIELD", kValues}, {"PDURATION", kValues}, {"PMT", kValues}, {"PPMT", kValues},
    {"PRICE", kValues}, {"PRICEDISC", kValues}, {"PRICEMAT", kValues}, {"PV", kValues}, {"RATE", kValues},
    {"RECEIVED", kValues}, {"RRI", kValues}, {"SECOND", kValues}, {"SLN", kValues}, {"SYD", kValues},
    {"TBILLEQ", kValues}, {"TBILLPRICE", kValues}, {"TBILLYIELD", kValues}, {"TIME", kValues},
    {"TIMEVALUE", kValues}, {"VDB", kValues}, {"WEEKDAY", kValues}, {"WEEKNUM", kValues}, {"WORKDAY", "vva"},
    {"WORKDAY.INTL", "vvva"}, {"XIRR", "aav"}, {"XNPV", "vaa"}, {"YEAR", kValues}, {"YEARFRAC", kValues},
    {"YIELD", kValues}, {"YIELDDISC", kValues}, {"YIELDMAT", kValues},
    // Text.
    {"ASC", kValues}, {"BAHTTEXT", kValues}, {"CHAR", kValues}, {"CLEAN", kValues}, {"CODE", kValues},
    {"CONCATENATE", kValues}, {"T", kValues},
    {"DBCS", kValues}, {"DOLLAR", kValues}, {"ENCODEURL", kValues}, {"EXACT", kValues}, {"FIND", kValues},
    {"FINDB", kValues}, {"FIXED", kValues}, {"JIS", kValues}, {"LEFT", kValues}, {"LEFTB", kValues},
    {"LEN", kValues}, {"LENB", kValues}, {"LOWER", kValues}, {"MID", kValues}, {"MIDB", kValues},
    {"NUMBERVALUE", kValues}, {"PROPER", kValues}, {"REGEXEXTRACT", kValues}, {"REGEXREPLACE", kValues},
    {"REGEXTEST", kValues}, {"REPLACE", kValues}, {"REPLACEB", kValues}, {"REPT", kValues}, {"RIGHT", kValues},
    {"RIGHTB", kValues}, {"SEARCH", kValues}, {"SEARCHB", kValues}, {"SUBSTITUTE", kValues}, {"TEXT", kValues},
    {"TEXTAFTER", kValues}, {"TEXTBEFORE", kValues}, {"TRIM", kValues}, {"UNICHAR", kValues},
    {"UNICODE", kValues}, {"UPPER", kValues}, {"VALUE", kValues}, {"VALUETOTEXT", kValues},
    // Logical: the conditions and the values chosen among are taken element by element.
    {"IFERROR", kValues}, {"IFNA", kValues}, {"IFS", kValues}, {"NOT", kValues}, {"SWITCH", kValues},
    // Information.
    {"ERROR.TYPE", kValues}, {"ISBLANK", kValues}, {"ISERR", kValues}, {"ISERROR", kValues},
    {"ISEVEN", kValues}, {"ISLOGICAL", kValues}, {"ISNA", kValues}, {"ISNONTEXT", kValues},
    {"ISNUMBER", kValues}, {"ISODD", kValues}, {"ISTEXT", kValues}, {"N", kValues},
    // Lookups and references.
    {"ADDRESS", kValues}, {"CHOOSE", "va"}, {"EUROCONVERT", kValues}, {"HLOOKUP", "vavv"},
    {"HYPERLINK", kValues}, {"INDEX", "avvv"}, {"LOOKUP", "vaa"},
    {"MATCH", "vav"}, {"VLOOKUP", "vavv"}, {"XLOOKUP", "vaaavv"}, {"XMATCH", "vavv"},
};

// Sorted by plain byte order, unlike kRecognised: here ABS comes before T, there the shorter T
// comes first. Positions in the two tables have nothing to do with each other, so a slot must not
// be used as an index here.
constexpr auto kSortedKinds = [] {
  std::array<ParameterKinds, std::size(kListed)> sorted{};
  std::copy(std::begin(kListed), std::end(kListed), sorted.begin());
  std::sort(sorted.begin(), sorted.end(),
            [](const ParameterKinds& a, const ParameterKinds& b) { return a.name < b.name; });
  return sorted;
}();

static_assert(
    [] {
      for (size_t i = 1; i < kSortedKinds.size(); ++i) {
        // With two rows for one name, the search would find only one of them, and which one would
        // depend on the sort. The build stops instead.
        if (!(kSortedKinds[i - 1].name < kSortedKinds[i].name)) return false;  // a name listed twice
      }
      for (const ParameterKinds& p : kSortedKinds) {
        // A row needs at least one letter to answer for any parameter, and its period has to be
        // between 1 and the number of letters, so that the repeated part lies inside the row.
        if (p.kinds.empty() || p.period == 0 || p.period > p.kinds.size()) return false;
        for (char c : p.kinds) {
          // Any other letter would be a typing slip that the readers of the table have no meaning
          // for.
          if (c != 'v' && c != 'a') return false;
        }
      }
      return true;
    }(),
    "parameter kinds: distinct names, letters v or a, a period within the letters");

}  // namespace

// Gives the row for exactly this name, or null when the function has none; null is a normal answer
// that callers must handle. SUM, for example, lands on SUMIF, the next listed name, and the
// comparison of names turns it into null. The pointer refers to constant data and never goes
// stale.
const ParameterKinds* function_parameter_kinds(std::string_view name) {
  const auto* it = std::lower_bound(kSortedKinds.begin(), kSortedKinds.end(), name,
                                    [](const ParameterKinds& p, std::string_view n) { return p.name < n; });
  return it != kSortedKinds.end() && it->name == name ? &*it : nullptr;
}

// The rows come in byte order of their names. The registry goes through them to make sure each one
// belongs to an available function.
std::span<const ParameterKinds> listed_parameter_kinds() { return kSortedKinds; }

namespace {

// Sorted: functions that take every argument as a value to test, choose or bind, whatever the
// parameter table says of it (CHOOSE passes its choices whole): a #REF! there is one more error
// value, which IF(FALSE,#REF!,1) or CHOOSE(2,#REF!,5) never reach and ISREF answers FALSE for.
constexpr std::array<std::string_view, 7> kValueArgumentFunctions = {
    "CHOOSE", "IF", "ISOMITTED", "ISREF", "LAMBDA", "LET", "TYPE",
};

}  // namespace

// Answers whether a #REF! literal stands where the function expected cells. COUNTIF has "av", so
// COUNTIF(#REF!,1) is true at index 0, while COUNTIF(A1:A5,#REF!) is false because index 1 takes a
// value. Only the arguments themselves are looked at, not what is nested in them, and an empty
// list gives false.
bool lost_reference_argument(std::string_view name, FormulaArgs args) {
  // This exception has to come before the parameter table. CHOOSE is listed as "va", so
  // CHOOSE(2,#REF!,5) would be true at index 1, and IF has no row at all, which would make any
  // #REF! in it count as lost. The search needs the array above in byte order; a name added out of
  // place could be missed.
  if (std::binary_search(kValueArgumentFunctions.begin(), kValueArgumentFunctions.end(), name)) return false;
  const ParameterKinds* kinds = function_parameter_kinds(name);
  for (size_t i = 0; i < args.size(); ++i) {
    // Other error literals, such as #N/A, are ordinary values to every function here and never
    // count as a lost reference.
    if (!args[i].is(FormulaExprKind::Error) || args[i].error_code() != ErrorCode::Ref) continue;
    // A parameter that takes one value meets the error as a value (IFERROR, ISERROR, COUNTIF's
    // criteria); one that takes a range, and every argument of a function that reads its
    // arguments itself (SUM, COUNT, SUMPRODUCT, the D functions), has lost its cells.
    if (kinds == nullptr || !kinds->takes_one_value(i)) return true;
  }
  // Reached when no argument is a #REF! literal, or when each one stands at a parameter that takes
  // a single value. The call then goes on to the implementation, which meets the error as a value.
  return false;
}

}  // namespace vorpane
