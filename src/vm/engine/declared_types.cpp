#include "vm/engine/declared_types.h"

#include "parser/module.h"

#include "vm/engine/number_kinds.h"
#include "vm/engine/store_messages.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_number_rules.h"
#include "vm/vm_state.h"

#include "types/ascii.h"
#include "types/flat_map.h"
#include "types/serial_date.h"
#include "types/unicode.h"
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace vorpane {
namespace {

constexpr double kTwo63 = 9223372036854775808.0;  // 2^63, exact as a double

struct ScalarTypeRule;
using Conversion = Result<Value> (*)(Value value, const ScalarTypeRule& rule);

// One built-in scalar type: its name, the conversion into it and, for the integer types, the range
// (LongLong has none beyond the saturation to 64 bits).
struct ScalarTypeRule {
  std::string_view name;
  ScalarType type;
  Conversion convert;
  int64_t low = 0;
  int64_t high = 0;
};

// The number a store into a numeric type reads from the value: Null is "Invalid use of Null",
// anything else that is no number (a text that does not read as one, an array, an error value)
// "Type mismatch".
Result<double> stored_number(const Value& value) {
  auto number = vba_value_to_number(value);
  if (number) return *number;
  if (value.is_null()) return fail(kMsgInvalidUseOfNull);
  return fail(kMsgTypeMismatch);
}

Result<Value> to_integer_type(Value value, const ScalarTypeRule& rule) {
  auto number = stored_number(value);
  if (!number) return fail(std::move(number.error()));
  if (std::isnan(*number)) return fail(kMsgTypeMismatch);  // only a text ("nan") gives one
  // Past the 64 bits of the widest type (the infinities too) every integer type overflows.
  if (*number >= kTwo63 || *number < -kTwo63) return fail(kMsgOverflow);
  const int64_t rounded = vba_round_to_int(*number);
  if (rounded < rule.low || rounded > rule.high) return fail(kMsgOverflow);
  return Value::integer(rounded, number_kind_of(rule.type));
}

Result<Value> to_float(Value value, const ScalarTypeRule& rule) {
  auto number = stored_number(value);
  if (!number) return fail(std::move(number.error()));
  if (std::isinf(*number)) return fail(kMsgOverflow);  // a text such as "1e400"
  return Value::number(*number, number_kind_of(rule.type));
}

// A Single holds what a 32-bit float holds: 1 / 3 stored is 0.3333333432674408 as a Double reads it.
Result<Value> to_single(Value value, const ScalarTypeRule&) {
  auto number = stored_number(value);
  if (!number) return fail(std::move(number.error()));
  if (std::fabs(*number) > kSingleMax) return fail(kMsgOverflow);
  return Value::number(static_cast<double>(static_cast<float>(*number)), kKindSingle);
}

// Four decimal places, the scaled value rounded half to even, within Currency's range
// (+-922,337,203,685,477.5807).
Result<Value> to_currency(Value value, const ScalarTypeRule&) {
  constexpr double kCurrencyLimit = 922'337'203'685'477.5807;
  auto number = stored_number(value);
  if (!number) return fail(std::move(number.error()));
  if (!(std::fabs(*number) <= kCurrencyLimit)) return fail(std::isnan(*number) ? kMsgTypeMismatch : kMsgOverflow);
  return Value::number(std::nearbyint(*number * 10'000.0) / 10'000.0, kKindCurrency);
}

// "True" and "False" in any case with spaces around, and every number (0 is False); any other
// text is a type mismatch.
Result<Value> to_boolean(Value value, const ScalarTypeRule&) {
  if (value.is_boolean()) return value;
  if (value.is_str()) {
    const std::string_view text = trim_unicode_whitespace(value.as_str());
    if (ascii_iequals(text, "true")) return Value::boolean(true);
    if (ascii_iequals(text, "false")) return Value::boolean(false);
  }
  auto number = stored_number(value);
  if (!number) return fail(std::move(number.error()));
  return Value::boolean(*number != 0.0);  // NaN is not 0
}

Result<Value> to_string(Value value, const ScalarTypeRule&) {
  if (value.is_null()) return fail(kMsgInvalidUseOfNull);
  if (value.is_str()) return value;
  return Value::str(vba_value_to_text(value));
}

// A Date, a serial number (with its time of day), a date or time text as VBA reads it, or a text
// holding a number.
Result<Value> to_date(Value value, const ScalarTypeRule&) {
  switch (value.tag()) {
    case ValueTag::Integer:
      return Value::date(value.as_integer());
    case ValueTag::Date:
      return value;
    case ValueTag::Str:
      if (auto serial = parse_date_text(trim_unicode_whitespace(value.as_str()))) return date_of_serial(*serial);
      break;
    case ValueTag::Null:
      return fail(kMsgInvalidUseOfNull);
    default:
      break;
  }
  auto number = stored_number(value);
  if (!number) return fail(std::move(number.error()));
  if (!std::isfinite(*number) || std::fabs(*number) >= kTwo63) return fail(kMsgOverflow);
  return date_of_serial(*number);
}

constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// Indexed by ScalarType (None has no rule).
constexpr std::array<ScalarTypeRule, kScalarTypeCount> kScalarTypeRules{{
    {"", ScalarType::None, nullptr},
    {"byte", ScalarType::Byte, to_integer_type, kByteLow, kByteHigh},
    {"integer", ScalarType::Integer, to_integer_type, kIntegerLow, kIntegerHigh},
    {"long", ScalarType::Long, to_integer_type, kLongLow, kLongHigh},
    {"longlong", ScalarType::LongLong, to_integer_type, kInt64Min, kInt64Max},
    {"single", ScalarType::Single, to_single},
    {"double", ScalarType::Double, to_float},
    {"decimal", ScalarType::Decimal, to_float},
    {"currency", ScalarType::Currency, to_currency},
    {"date", ScalarType::Date, to_date},
    {"string", ScalarType::String, to_string},
    {"boolean", ScalarType::Boolean, to_boolean},
}};

// Builds default Records, sharing the Record of each Type among the fields that hold it (a Value
// copy shares its block until written), so building is linear in the number of Type definitions.
class DefaultRecordBuilder {
 public:
  DefaultRecordBuilder(const UserTypeTable& types, std::optional<std::string_view> module)
      : types_(types), module_(module) {}

  // The Record and the number of fields it expands to.
  // A Type is known by the address of its field list, so a list taken from the table is recognised
  // when a field names it again.
  std::pair<Record, uint64_t> build(std::span<const TypeField> fields) {
    path_.push_back(fields.data());
    Record record;
    uint64_t size = 0;
    for (const TypeField& field : fields) {
      Value v = scalar_default(field.type_name);
      ++size;
      if (v.is_empty()) {
        if (const std::vector<TypeField>* nested = find_type(field.type_name)) {
          if (auto built = nested_record(nested); built && size + built->second <= kMaxDefaultRecordFields) {
            v = built->first;
            size += built->second;
          }
        }
      }
      if (!field.bounds.empty()) v = fixed_array_of(field, std::move(v), size);
      record.insert_or_assign(field.name, std::move(v));
    }
    path_.pop_back();
    return {std::move(record), size};
  }

 private:
  // A fixed array field: each element starts as `element`, the field type's default. Bounds that
  // hold no element, or more than a default record may expand to, leave the field that default.
  static Value fixed_array_of(const TypeField& field, Value element, uint64_t& size) {
    VbaArray array;
    uint64_t count = 1;
    for (const auto& [lower, upper] : field.bounds) {
      if (upper < lower) return element;
      const auto length = static_cast<uint64_t>(upper - lower) + 1;
      if (length > kMaxDefaultRecordFields || count * length > kMaxDefaultRecordFields) return element;
      count *= length;
      array.bounds.push_back(ArrayBound{lower, upper});
    }
    if (size + count > kMaxDefaultRecordFields) return element;
    size += count;
    array.elements.assign(static_cast<size_t>(count), element);
    return Value::vba_array(std::move(array));
  }

  static Value scalar_default(std::string_view type) { return scalar_type_default(scalar_type_of(type)); }

  const std::vector<TypeField>* find_type(std::string_view type) const {
    if (module_) {
      if (auto it = types_.find(fmt::format("{}.{}", *module_, type)); it != types_.end()) return &it->second;
    }
    auto it = types_.find(type);
    return it == types_.end() ? nullptr : &it->second;
  }

  // None while the Type is being built further up (it would contain itself).
  std::optional<std::pair<Value, uint64_t>> nested_record(const std::vector<TypeField>* nested) {
    if (std::find(path_.begin(), path_.end(), nested->data()) != path_.end()) return std::nullopt;
    if (auto it = memo_.find(nested); it != memo_.end()) return it->second;
    auto [record, size] = build(*nested);
    auto entry = std::make_pair(Value::record(std::move(record)), size);
    memo_.emplace(nested, entry);
    return entry;
  }

  const UserTypeTable& types_;
  std::optional<std::string_view> module_;
  std::vector<const TypeField*> path_;
  FlatMap<const std::vector<TypeField>*, std::pair<Value, uint64_t>> memo_;
};

std::optional<std::string_view> running_module_name(const VmState& state) {
  const Symbol module = state.run.vars.current_module;
  if (module == kNoSymbol) return std::nullopt;
  return symbol_name(state, module);
}

}  // namespace

Value date_of_serial(double serial) {
  if (serial == std::trunc(serial) && std::fabs(serial) < kTwo63) return Value::date(static_cast<int64_t>(serial));
  return Value::number(serial);
}

Value scalar_type_default(ScalarType type) {
  switch (type) {
    case ScalarType::Byte:
    case ScalarType::Integer:
    case ScalarType::Long:
    case ScalarType::LongLong:
      return Value::integer(0, number_kind_of(type));
    case ScalarType::Single:
    case ScalarType::Double:
    case ScalarType::Decimal:
    case ScalarType::Currency:
      return Value::number(0.0, number_kind_of(type));
    case ScalarType::Date:
      return Value::date(0);
    case ScalarType::String:
      return Value::str("");
    case ScalarType::Boolean:
      return Value::boolean(false);
    case ScalarType::None:
      break;
  }
  return Value::empty();
}

Result<Value> coerce_to_declared_type(VmState&, Value value, std::optional<std::string_view> type_name) {
  return coerce_to_boundary_type(std::move(value), boundary_type_of(type_name));
}

BoundaryType boundary_type_of(std::optional<std::string_view> type_name) {
  if (!type_name || type_name->empty()) return {};
  if (type_name->ends_with(kArrayParameterSuffix)) return BoundaryType{ScalarType::None, true};
  return BoundaryType{scalar_type_of(ascii_lower(*type_name)), false};
}

Result<Value> coerce_to_boundary_type(Value value, BoundaryType type) {
  // An array parameter takes an array as it is (its elements keep their own type), nothing else.
  if (type.array) {
    if (value.is_vba_array() || value.is_array()) return value;
    return fail(kMsgTypeMismatch);
  }
  return coerce_to_scalar_type(std::move(value), type.scalar);
}

ScalarType scalar_type_of(std::string_view lower_type_name) {
  for (const ScalarTypeRule& rule : kScalarTypeRules) {
    if (rule.convert != nullptr && rule.name == lower_type_name) return rule.type;
  }
  return ScalarType::None;
}

Result<Value> coerce_to_scalar_type(Value value, ScalarType type) {
  const ScalarTypeRule& rule = kScalarTypeRules[static_cast<size_t>(type)];
  if (rule.convert == nullptr) return value;
  return rule.convert(std::move(value), rule);
}

Record udt_default_record(std::span<const TypeField> fields, const UserTypeTable& types,
                          std::optional<std::string_view> module_name) {
  DefaultRecordBuilder builder(types, module_name);
  return builder.build(fields).first;
}

const std::vector<TypeField>* lookup_user_type(const VmState& state, std::string_view type_name) {
  const UserTypeTable& types = state.program.types;
  if (type_name.find('.') == std::string_view::npos) {
    if (auto module = running_module_name(state)) {
      if (auto it = types.find(fmt::format("{}.{}", *module, type_name)); it != types.end()) return &it->second;
    }
  }
  auto it = types.find(type_name);
  return it == types.end() ? nullptr : &it->second;
}

ScalarType field_scalar_type(const VmState& state, std::string_view type_name, std::span<const std::string_view> path) {
  std::string_view type = type_name;
  for (std::string_view step : path) {
    const std::vector<TypeField>* fields = lookup_user_type(state, type);
    if (fields == nullptr) return ScalarType::None;
    // When two fields share a name the later one holds (as in the default Record).
    auto field = std::find_if(fields->rbegin(), fields->rend(), [&](const TypeField& f) { return f.name == step; });
    if (field == fields->rend()) return ScalarType::None;
    type = field->type_name;
  }
  return scalar_type_of(type);
}

Value user_type_default(const VmState& state, std::span<const TypeField> fields) {
  return Value::record(udt_default_record(fields, state.program.types, running_module_name(state)));
}

}  // namespace vorpane
