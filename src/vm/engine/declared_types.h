// What a declared type (As Long, As String, As Point) does to a value: the conversion at a typed
// boundary, with the range checks of each type, and the default Record of a user-defined Type.
#pragma once

#include "parser/module.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/engine/scalar_type.h"
#include "workbook/sheet_key.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vorpane {

struct VmState;

// Type name (the bare name, and "module.type" for a module with a name) -> its fields in
// declaration order.
using UserTypeTable = TextMap<std::vector<TypeField>>;

// Converts the value to the declared type (matched after ASCII lower-casing): the integer types
// round half to even and check their range, the floating types give a Float (Currency rounded to
// four places), Boolean ("True"/"False" texts, numbers), String and Date (serials, date texts)
// convert by the VBA rules; "object", "variant" and every other name pass the value through. An
// absent or empty type name gives the value unchanged. A value out of the type's range fails
// "Overflow", one that is no value of the type (a text that reads as no number or date, an array)
// "Type mismatch", Null "Invalid use of Null". The value is released on failure.
Result<Value> coerce_to_declared_type(VmState& state, Value value, std::optional<std::string_view> type_name);

// A declared parameter type as coerce_to_declared_type reads it, resolved from its name once (when
// the procedure is installed) so that a call converts by a table index, not by comparing texts.
struct BoundaryType {
  ScalarType scalar = ScalarType::None;  // None: the value passes through
  bool array = false;                    // written with "()": only an array passes, as it is
};
BoundaryType boundary_type_of(std::optional<std::string_view> type_name);
// coerce_to_declared_type for a resolved type.
Result<Value> coerce_to_boundary_type(Value value, BoundaryType type);

// The built-in scalar type of a lower-case declared type name; None for "variant", "object" and
// every other name.
ScalarType scalar_type_of(std::string_view lower_type_name);
// coerce_to_declared_type for a type already looked up; None passes the value through.
Result<Value> coerce_to_scalar_type(Value value, ScalarType type);

// The value a variable (or array element, or Function result) of the type starts with: 0 of the
// integer types, 0.0 of the others, the zero Date, "", False; Empty for None.
Value scalar_type_default(ScalarType type);

// A date serial as a value: a Date for a whole day, else (a time of day, which a Date cannot
// carry) the serial as a Float.
Value date_of_serial(double serial);

// The largest finite Single; a store of a larger number into a Single overflows.
inline constexpr double kSingleMax = 3.4028234663852886e38;

// True when the value already has the representation a store of the type would give it (an
// Integer of the type's kind within its range, a Float of the kind of Single, Double or Decimal, a
// Date, a text, a Boolean), so that the store keeps it as it is: the common case of a declared
// variable, answered with a tag test.
[[gnu::always_inline]] inline bool holds_scalar_type(const Value& value, ScalarType type) {
  const auto kind = static_cast<uint8_t>(type);  // the number kind of the numeric types
  switch (type) {
    case ScalarType::Long:
    case ScalarType::LongLong:
      // A Plain Integer is a Long already; a LongLong is kept too (its range is the Value's).
      return value.is_integer() && (value.number_kind() == kind || value.number_kind() == 0) &&
             keeps_integer(type, value.as_integer());
    case ScalarType::Integer:
    case ScalarType::Byte:
      return value.is_integer() && value.number_kind() == kind && keeps_integer(type, value.as_integer());
    case ScalarType::Single:
      return value.is_float() && value.number_kind() == kind && value.as_float() <= kSingleMax &&
             value.as_float() >= -kSingleMax;
    case ScalarType::Double:
      return value.is_float() && (value.number_kind() == kind || value.number_kind() == 0);
    case ScalarType::Decimal:
      return value.is_float() && value.number_kind() == kind;
    case ScalarType::Date:
      return value.is_date();
    case ScalarType::String:
      return value.is_str();
    case ScalarType::Boolean:
      return value.is_boolean();
    case ScalarType::None:
      return true;
    case ScalarType::Currency:
      return false;  // a Float may carry more than four decimal places
  }
  return false;
}

// The initial Record of a variable of a user-defined Type: per field Integer 0 (long, byte,
// integer, longlong), Float 0 (single, double, decimal, currency), "" (string), False (boolean), the
// nested Record of a Type of that name (looked up as "module.type" first when the module is known,
// then bare), Empty for anything else. Never fails. A Type that reaches itself through its fields
// gets Empty where it would recur, and nesting is cut off (Empty) where one Record would expand to
// more than kMaxDefaultRecordFields fields.
Record udt_default_record(std::span<const TypeField> fields, const UserTypeTable& types,
                          std::optional<std::string_view> module_name);

// The same Record, under the name the object model's callers know it by.
inline Record record_field_defaults(std::span<const TypeField> fields, std::optional<std::string_view> module_name,
                                   const UserTypeTable& types) {
  return udt_default_record(fields, types, module_name);
}

// The most fields, counted through every level of nesting, one default Record expands to.
inline constexpr uint64_t kMaxDefaultRecordFields = 65'536;

// The fields of a user-defined Type as the running module sees it: a name with a "." is the key
// itself; otherwise "module.type" of the running module first, then the bare name. Null when no
// Type has the name. The pointer is valid until the type table changes.
const std::vector<TypeField>* lookup_user_type(const VmState& state, std::string_view type_name);

// The built-in scalar type of the field that `path` names inside a record of the user-defined Type
// `type_name` (each further step inside the Type the previous field is declared with); None when a
// step names no field of a known Type or the field's type is not a built-in scalar.
ScalarType field_scalar_type(const VmState& state, std::string_view type_name, std::span<const std::string_view> path);

// udt_default_record with the VM's type table and the running module, as a Record value.
Value user_type_default(const VmState& state, std::span<const TypeField> fields);

}  // namespace vorpane
