/*
 * Resolves the predeclared VBA and Excel names from one constant table. A lookup first rejects
 * keys by length, then scans the rows in order and hands back a pointer to the matching one.
 * Evaluation goes through that same lookup and switches on the row's kind: fixed values are built
 * from the row itself, while the clock names are passed on to the builtin dispatcher, the only
 * path that uses the VM state. The table is constant and nothing is cached between reads, so
 * lookups can come in any order.
 */
#include "vm/engine/builtin_constants.h"

#include "vm/objects/builtin_dispatch.h"

#include <array>

namespace vorpane {
namespace {

using K = BuiltinName::Kind;
using namespace std::string_view_literals;

// Keys must be written in lower case, because the lookup compares them exactly. The declared size
// has to follow the row count: one row too many does not compile, while one too few leaves a
// zeroed row with an empty key, which the length check keeps from ever matching. Names that share
// a number, such as xlup and xlshiftup (both -4162), each need their own row. The shift directions
// must stay equal to the constants cell_delete_stmts.cpp compares with, or its Shift argument
// would refuse them. Colours hold red in the lowest byte, so vbyellow is 255 + 65280 = 65535. The
// sv suffix on vbnullchar keeps its length at one; a plain literal would end at the zero
// character.
constexpr std::array<BuiltinName, 222> kNames = {{
    // Special names.
    {"now", K::Clock},
    {"date", K::Clock},
    {"time", K::Clock},
    {"timer", K::Clock},
    {"null", K::Null},
    {"empty", K::Empty},
    {"nothing", K::Empty},  // Nothing as a value is Empty; Set statements handle the object
    // Texts and Booleans.
    {"vbcr", K::Text, 0, "\r"},
    {"vblf", K::Text, 0, "\n"},
    {"vbcrlf", K::Text, 0, "\r\n"},
    {"vbtab", K::Text, 0, "\t"},
    {"vbnewline", K::Text, 0, "\r\n"},
    {"vbformfeed", K::Text, 0, "\f"},
    {"vbverticaltab", K::Text, 0, "\v"},
    {"vbback", K::Text, 0, "\b"},
    {"vbnullchar", K::Text, 0, "\0"sv},
    {"vbnullstring", K::Text, 0, ""},
    {"vbtrue", K::Boolean, 1},
    {"vbfalse", K::Boolean, 0},
    // Integers.
    {"vbok", K::Integer, 1},
    {"vbcancel", K::Integer, 2},
    {"vbyes", K::Integer, 6},
    {"vbno", K::Integer, 7},
    {"vbusecompareoption", K::Integer, -1},
    {"vbbinarycompare", K::Integer, 0},
    {"vbtextcompare", K::Integer, 1},
    {"vbdatabasecompare", K::Integer, 2},
    {"xlup", K::Integer, -4162},
    {"xldown", K::Integer, -4121},
    {"xltoleft", K::Integer, -4159},
    {"xltoright", K::Integer, -4161},
    {"xlshiftup", K::Integer, -4162},
    {"xlshifttoleft", K::Integer, -4159},
    {"xlnumbers", K::Integer, 1},
    {"xltextvalues", K::Integer, 2},
    {"xllogical", K::Integer, 4},
    {"xlerrors", K::Integer, 16},
    {"xlcelltypeconstants", K::Integer, 2},
    {"xlcelltypeblanks", K::Integer, 4},
    {"xlcelltypelastcell", K::Integer, 11},
    {"xlcelltypevisible", K::Integer, 12},
    {"xlcelltypeformulas", K::Integer, -4123},
    {"xlcelltypecomments", K::Integer, -4144},
    {"xlcelltypeallformatconditions", K::Integer, -4172},
    {"xlcelltypesameformatconditions", K::Integer, -4173},
    {"xlcelltypeallvalidation", K::Integer, -4174},
    {"xlcelltypesamevalidation", K::Integer, -4175},
    {"xlsheetvisible", K::Integer, -1},
    {"xlsheethidden", K::Integer, 0},
    {"xlsheetveryhidden", K::Integer, 2},
    {"xlworksheet", K::Integer, -4167},
    {"xlcalculationautomatic", K::Integer, -4105},
    {"xlcalculationmanual", K::Integer, -4135},
    {"xlcalculationsemiautomatic", K::Integer, 2},
    {"xlwait", K::Integer, 2},
    {"xlibeam", K::Integer, 3},
    {"xlnorthwestarrow", K::Integer, 4},
    {"xldefault", K::Integer, 1},
    {"vbobjecterror", K::Integer, -2147221504},
    {"vbokonly", K::Integer, 0},
    {"vbokcancel", K::Integer, 1},
    {"vbabortretryignore", K::Integer, 2},
    {"vbyesnocancel", K::Integer, 3},
    {"vbyesno", K::Integer, 4},
    {"vbretrycancel", K::Integer, 5},
    {"vbcritical", K::Integer, 16},
    {"vbquestion", K::Integer, 32},
    {"vbexclamation", K::Integer, 48},
    {"vbinformation", K::Integer, 64},
    {"vbdefaultbutton1", K::Integer, 0},
    {"vbdefaultbutton2", K::Integer, 256},
    {"vbdefaultbutton3", K::Integer, 512},
    {"vbdefaultbutton4", K::Integer, 768},
    {"vbapplicationmodal", K::Integer, 0},
    {"vbsystemmodal", K::Integer, 4096},
    {"vbmsgboxhelpbutton", K::Integer, 16384},
    {"vbmsgboxsetforeground", K::Integer, 65536},
    {"vbmsgboxright", K::Integer, 524288},
    {"vbmsgboxrtlreading", K::Integer, 1048576},
    {"vbabort", K::Integer, 3},
    {"vbretry", K::Integer, 4},
    {"vbignore", K::Integer, 5},
    {"vbblack", K::Integer, 0},
    {"vbred", K::Integer, 255},
    {"vbgreen", K::Integer, 65280},
    {"vbyellow", K::Integer, 65535},
    {"vbblue", K::Integer, 16711680},
    {"vbmagenta", K::Integer, 16711935},
    {"vbcyan", K::Integer, 16776960},
    {"vbwhite", K::Integer, 16777215},
    {"vbempty", K::Integer, 0},
    {"vbnull", K::Integer, 1},
    {"vbinteger", K::Integer, 2},
    {"vblong", K::Integer, 3},
    {"vbsingle", K::Integer, 4},
    {"vbdouble", K::Integer, 5},
    {"vbcurrency", K::Integer, 6},
    {"vbdate", K::Integer, 7},
    {"vbstring", K::Integer, 8},
    {"vbobject", K::Integer, 9},
    {"vberror", K::Integer, 10},
    {"vbboolean", K::Integer, 11},
    {"vbvariant", K::Integer, 12},
    {"vbdataobject", K::Integer, 13},
    {"vbdecimal", K::Integer, 14},
    {"vbbyte", K::Integer, 17},
    {"vblonglong", K::Integer, 20},
    {"vbuserdefinedtype", K::Integer, 36},
    {"vbarray", K::Integer, 8192},
    {"vbusesystemdayofweek", K::Integer, 0},
    {"vbsunday", K::Integer, 1},
    {"vbmonday", K::Integer, 2},
    {"vbtuesday", K::Integer, 3},
    {"vbwednesday", K::Integer, 4},
    {"vbthursday", K::Integer, 5},
    {"vbfriday", K::Integer, 6},
    {"vbsaturday", K::Integer, 7},
    {"vbusesystem", K::Integer, 0},
    {"vbfirstjan1", K::Integer, 1},
    {"vbfirstfourdays", K::Integer, 2},
    {"vbfirstfullweek", K::Integer, 3},
    {"vbuppercase", K::Integer, 1},
    {"vblowercase", K::Integer, 2},
    {"vbpropercase", K::Integer, 3},
    {"vbgeneraldate", K::Integer, 0},
    {"vblongdate", K::Integer, 1},
    {"vbshortdate", K::Integer, 2},
    {"vblongtime", K::Integer, 3},
    {"vbshorttime", K::Integer, 4},
    {"xlvalues", K::Integer, -4163},
    {"xlformulas", K::Integer, -4123},
    {"xlcomments", K::Integer, -4144},
    {"xlwhole", K::Integer, 1},
    {"xlpart", K::Integer, 2},
    {"xlbyrows", K::Integer, 1},
    {"xlbycolumns", K::Integer, 2},
    {"xlnext", K::Integer, 1},
    {"xlprevious", K::Integer, 2},
    {"xlcenter", K::Integer, -4108},
    {"xlleft", K::Integer, -4131},
    {"xlright", K::Integer, -4152},
    {"xltop", K::Integer, -4160},
    {"xlbottom", K::Integer, -4107},
    {"xlgeneral", K::Integer, 1},
    {"xljustify", K::Integer, -4130},
    {"xldistributed", K::Integer, -4117},
    {"xlcenteracrossselection", K::Integer, 7},
    {"xlyes", K::Integer, 1},
    {"xlno", K::Integer, 2},
    {"xlguess", K::Integer, 0},
    {"xlascending", K::Integer, 1},
    {"xldescending", K::Integer, 2},
    {"xltoptobottom", K::Integer, 1},
    {"xllefttoright", K::Integer, 2},
    {"xlsortnormal", K::Integer, 0},
    {"xlsorttextasnumbers", K::Integer, 1},
    {"xlsortonvalues", K::Integer, 0},
    {"xlpinyin", K::Integer, 1},
    {"xlstroke", K::Integer, 2},
    {"xlpasteall", K::Integer, -4104},
    {"xlpastevalues", K::Integer, -4163},
    {"xlpasteformulas", K::Integer, -4123},
    {"xlpasteformats", K::Integer, -4122},
    {"xlpastecomments", K::Integer, -4144},
    {"xlpastevalidation", K::Integer, 6},
    {"xlpasteallexceptborders", K::Integer, 7},
    {"xlpastecolumnwidths", K::Integer, 8},
    {"xlpasteformulasandnumberformats", K::Integer, 11},
    {"xlpastevaluesandnumberformats", K::Integer, 12},
    {"xlpasteallusingsourcetheme", K::Integer, 13},
    {"xlpastespecialoperationnone", K::Integer, -4142},
    {"xlpastespecialoperationadd", K::Integer, 2},
    {"xlpastespecialoperationsubtract", K::Integer, 3},
    {"xlpastespecialoperationmultiply", K::Integer, 4},
    {"xlpastespecialoperationdivide", K::Integer, 5},
    {"xlshiftdown", K::Integer, -4121},
    {"xlshifttoright", K::Integer, -4161},
    {"xlformatfromleftorabove", K::Integer, 0},
    {"xlformatfromrightorbelow", K::Integer, 1},
    {"xlnone", K::Integer, -4142},
    {"xlautomatic", K::Integer, -4105},
    {"xlcontinuous", K::Integer, 1},
    {"xldash", K::Integer, -4115},
    {"xldot", K::Integer, -4118},
    {"xldouble", K::Integer, -4119},
    {"xlhairline", K::Integer, 1},
    {"xlthin", K::Integer, 2},
    {"xlmedium", K::Integer, -4138},
    {"xlthick", K::Integer, 4},
    {"xledgeleft", K::Integer, 7},
    {"xledgetop", K::Integer, 8},
    {"xledgebottom", K::Integer, 9},
    {"xledgeright", K::Integer, 10},
    {"xlinsidevertical", K::Integer, 11},
    {"xlinsidehorizontal", K::Integer, 12},
    {"xldiagonaldown", K::Integer, 5},
    {"xldiagonalup", K::Integer, 6},
    {"xlsolid", K::Integer, 1},
    {"xland", K::Integer, 1},
    {"xlor", K::Integer, 2},
    {"xltop10items", K::Integer, 3},
    {"xlbottom10items", K::Integer, 4},
    {"xlfiltervalues", K::Integer, 7},
    {"xlcellvalue", K::Integer, 1},
    {"xlexpression", K::Integer, 2},
    {"xlbetween", K::Integer, 1},
    {"xlnotbetween", K::Integer, 2},
    {"xlequal", K::Integer, 3},
    {"xlnotequal", K::Integer, 4},
    {"xlgreater", K::Integer, 5},
    {"xlless", K::Integer, 6},
    {"xlgreaterequal", K::Integer, 7},
    {"xllessequal", K::Integer, 8},
    {"xlcsv", K::Integer, 6},
    {"xlworkbooknormal", K::Integer, -4143},
    {"xlopenxmlworkbook", K::Integer, 51},
    {"xlopenxmlworkbookmacroenabled", K::Integer, 52},
    {"xlmaximized", K::Integer, -4137},
    {"xlminimized", K::Integer, -4140},
    {"xlnormal", K::Integer, -4143},
    {"xla1", K::Integer, 1},
    {"xlr1c1", K::Integer, -4150},
}};

// Set by the shortest key, "now". A shorter name added to the table would never be found until
// this is lowered.
constexpr size_t kMinKey = 3;
// Has to be at least the length of the longest key. The longest now have 31 characters, for
// example xlpasteformulasandnumberformats, so a 32-character key still goes through the scan and
// finds nothing. Raise it before adding a longer name, which would otherwise be unreachable.
constexpr size_t kMaxKey = 32;

}  // namespace

// A linear scan in table order, so if a key were listed twice the first row would win. The caller
// lowers the case beforehand: "vbCrLf" as typed matches nothing, "vbcrlf" does. The pointer refers
// to a row of the constant table, so it stays valid for the whole run and must not be freed.
const BuiltinName* find_builtin_name(std::string_view key) {
  // Spares the scan for names that cannot be in the table, such as a loop variable "i". An empty
  // key leaves here too, so it cannot match a row.
  if (key.size() < kMinKey || key.size() > kMaxKey) return nullptr;
  for (const BuiltinName& entry : kNames) {
    // Comparing lengths first dismisses a row without looking at its characters; the text is
    // compared only when both have the same length.
    if (entry.key.size() == key.size() && entry.key == key) return &entry;
  }
  return nullptr;
}

// Keeps two outcomes apart that are easily confused: an empty optional means the name is unknown
// here, while the names null and empty give an optional that holds a Null or Empty value. Callers
// must therefore test the optional, not the value in it.
std::optional<Value> builtin_name_value(VmState& state, std::string_view key) {
  const BuiltinName* entry = find_builtin_name(key);
  if (entry == nullptr) return std::nullopt;
  // There is no default case, and whatever does not return inside the switch goes on to the
  // builtin call below. A new kind needs its own returning case, or its key would be dispatched as
  // if it were a builtin function.
  switch (entry->kind) {
    case K::Integer:
      return Value::integer(entry->number);
    // The text is a view with its own length, so control characters, the zero character included,
    // are passed on as they stand in the table.
    case K::Text:
      return Value::str(entry->text);
    case K::Boolean:
      return Value::boolean(entry->number != 0);
    case K::Null:
      return Value::null();
    case K::Empty:
      return Value::empty();
    // No value can be stored in the row because it changes with time; leaving the switch leads to
    // the call.
    case K::Clock:
      break;
  }
  // The row's key doubles as the builtin's name, so a clock row works only if its key is spelled
  // exactly as the dispatcher knows that builtin.
  auto value = vba_call_builtin_without_args(state, entry->key);
  // The clock builtins cannot fail; should that ever change, the name still has no other value.
  return value ? std::move(*value) : Value::empty();
}

}  // namespace vorpane
