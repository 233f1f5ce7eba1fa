#include "vm/engine/builtin_constants.h"

#include "vm/objects/builtin_dispatch.h"

#include <array>

namespace vorpane {
namespace {

using K = BuiltinName::Kind;
using namespace std::string_view_literals;

constexpr std::array<BuiltinName, 59> kNames = {{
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
    {"xlascending", K::Integer, 1},
    {"xldescending", K::Integer, 2},
    {"xlguess", K::Integer, 0},
    {"xlyes", K::Integer, 1},
    {"xlno", K::Integer, 2},
}};

constexpr size_t kMinKey = 3;
constexpr size_t kMaxKey = 30;

}  // namespace

const BuiltinName* find_builtin_name(std::string_view key) {
  if (key.size() < kMinKey || key.size() > kMaxKey) return nullptr;
  for (const BuiltinName& entry : kNames) {
    if (entry.key.size() == key.size() && entry.key == key) return &entry;
  }
  return nullptr;
}

std::optional<Value> builtin_name_value(VmState& state, std::string_view key) {
  const BuiltinName* entry = find_builtin_name(key);
  if (entry == nullptr) return std::nullopt;
  switch (entry->kind) {
    case K::Integer:
      return Value::integer(entry->number);
    case K::Text:
      return Value::str(entry->text);
    case K::Boolean:
      return Value::boolean(entry->number != 0);
    case K::Null:
      return Value::null();
    case K::Empty:
      return Value::empty();
    case K::Clock:
      break;
  }
  auto value = vba_call_builtin_without_args(state, entry->key);
  // The clock builtins cannot fail; should that ever change, the name still has no other value.
  return value ? std::move(*value) : Value::empty();
}

}  // namespace vorpane
