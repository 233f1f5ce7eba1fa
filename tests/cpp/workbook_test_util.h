// Helpers shared by the workbook tests: building rows of values and reading cells back as text.
#pragma once

#include "types/value.h"
#include "vm/vm_state.h"

#include <string>
#include <vector>

namespace vorpane::testing {

// A compact text of a scalar value: "7", "2.5", "s:abc", "empty", "true"/"false".
inline std::string show(const Value& v) {
  switch (v.tag()) {
    case ValueTag::Integer:
      return std::to_string(v.as_integer());
    case ValueTag::Float: {
      // std::to_string writes six decimals, so 2.5 arrives as "2.500000" and is cut to "2.5". 3.0
      // is cut to "3." and then to "3", the same text as the integer 3, so the result does not
      // tell the two types apart.
      std::string s = std::to_string(v.as_float());
      s.erase(s.find_last_not_of('0') + 1);
      if (!s.empty() && s.back() == '.') s.pop_back();
      return s;
    }
    case ValueTag::Str:
      return "s:" + std::string(v.as_str());
    case ValueTag::Boolean:
      return v.as_boolean() ? "true" : "false";
    case ValueTag::Empty:
      return "empty";
    case ValueTag::Array:
      return "array[" + std::to_string(v.as_array().size()) + "]";
    case ValueTag::Error:
      return std::string(error_code_text(v.as_error()));
    default:
      return "other";
  }
}

inline std::vector<std::string> show_row(const std::vector<Value>& row) {
  std::vector<std::string> out;
  for (const Value& v : row) out.push_back(show(v));
  return out;
}

inline std::vector<Value> ints(std::initializer_list<int64_t> xs) {
  std::vector<Value> out;
  for (int64_t x : xs) out.push_back(Value::integer(x));
  return out;
}

// Tells apart a missing sheet, a cell that is not stored ("absent") and a stored cell holding
// Empty ("empty"). The sheet is looked up by its exact key with find(), so reading never adds one.
inline std::string cell_text(const VmState& state, const std::string& sheet, uint32_t row, uint32_t col) {
  auto it = state.workbook.sheets.find(sheet);
  if (it == state.workbook.sheets.end()) return "no sheet";
  if (!it->second.contains(row, col)) return "absent";
  return show(it->second.value_at(row, col));
}

}  // namespace vorpane::testing
