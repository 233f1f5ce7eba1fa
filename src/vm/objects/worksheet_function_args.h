// How WorksheetFunction members read their arguments: the flattening of arrays into their elements
// and the number rules of the members' scalar arguments.
#pragma once

#include "types/result.h"
#include "vm/engine/vba_conversions.h"
#include "vm/objects/builtin_dispatch.h"

#include <vector>

namespace vorpane {

// Calls `f` for each flattened value: an Array or VbaArray argument gives its elements (one level
// deep, storage order), any other value itself.
template <class F>
void for_each_flattened(const BuiltinCall& call, F&& f, size_t first = 0) {
  for (size_t i = first; i < call.values.size(); ++i) {
    const Value& v = call.values[i];
    if (v.is_array()) {
      for (const Value& e : v.as_array()) f(e);
    } else if (v.is_vba_array()) {
      for (const Value& e : v.as_vba_array().elements) f(e);
    } else {
      f(v);
    }
  }
}

// The flattened values as numbers: a Boolean is 1 or 0, the others convert or are left out.
inline std::vector<double> flatten_argument_numbers(const BuiltinCall& call) {
  std::vector<double> out;
  for_each_flattened(call, [&](const Value& v) {
    if (v.is_boolean()) {
      out.push_back(v.as_boolean() ? 1.0 : 0.0);
      return;
    }
    if (v.is_array() || v.is_vba_array() || v.is_record()) return;
    if (auto n = vba_value_to_number(v)) out.push_back(*n);
  });
  return out;
}

// A scalar member argument: a Boolean is 1 or 0, any other value its number (or that failure).
inline Result<double> scalar_arg(const BuiltinCall& call, size_t i) {
  const Value& v = call.values[i];
  if (v.is_boolean()) return v.as_boolean() ? 1.0 : 0.0;
  return vba_value_to_number(v);
}

}  // namespace vorpane
