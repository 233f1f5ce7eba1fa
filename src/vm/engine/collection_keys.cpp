#include "vm/engine/collection_keys.h"

#include "types/coercion.h"
#include "types/unicode_case.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"

#include <cmath>

namespace vorpane {

Result<std::string> value_to_collection_key(const Value& value) {
  std::string text = value.is_str() ? std::string(value.as_str()) : vba_value_to_text(value);
  if (text.empty()) return fail(vm_error_invalid_procedure_call());
  return text;
}

Result<std::string> dictionary_key_of_value(const Value& value, uint8_t compare_mode) {
  std::string key;
  switch (value.tag()) {
    case ValueTag::Empty:
    case ValueTag::Null:
      return fail(vm_error_invalid_procedure_call());
    case ValueTag::Integer:
      key = "i:" + std::to_string(value.as_integer());
      break;
    case ValueTag::Float: {
      // A whole Double is the same key as the Long of its value, so a number read from a cell
      // finds the entry a literal added, and the other way round.
      const double x = value.as_float();
      if (std::trunc(x) == x && std::fabs(x) < 9.0e18) {
        key = "i:" + std::to_string(static_cast<int64_t>(x));
      } else {
        key = "f:" + float_text(x);
      }
      break;
    }
    case ValueTag::Str:
      key = "s:";
      key += compare_mode == 1 ? unicode_to_lower(value.as_str()) : std::string(value.as_str());
      break;
    case ValueTag::Boolean:
      key = value.as_boolean() ? "b:true" : "b:false";
      break;
    default:
      key = "v:" + vba_value_to_text(value);
      break;
  }
  if (key.size() == 2) return fail(vm_error_invalid_procedure_call());  // nothing after the colon
  return key;
}

std::string_view dictionary_key_display(std::string_view typed_key) {
  const size_t colon = typed_key.find(':');
  return colon == std::string_view::npos ? typed_key : typed_key.substr(colon + 1);
}

}  // namespace vorpane
