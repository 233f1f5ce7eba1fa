#include "vm/engine/declared_types.h"

#include "vm/engine/store_messages.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_number_rules.h"
#include "vm/vm_state.h"

#include "types/ascii.h"
#include "types/flat_map.h"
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

Result<Value> to_integer_type(Value value, const ScalarTypeRule& rule) {
  auto number = vba_value_to_number(value);
  if (!number) return fail(std::move(number.error()));
  const int64_t rounded = vba_round_to_int(*number);
  if (rounded < rule.low || rounded > rule.high) return fail(msg_outside_declared_range(rounded, rule.name));
  return Value::integer(rounded);
}

Result<Value> to_float(Value value, const ScalarTypeRule&) {
  auto number = vba_value_to_number(value);
  if (!number) return fail(std::move(number.error()));
  return Value::number(*number);
}

// Four decimal places, the scaled value rounded half to even.
Result<Value> to_currency(Value value, const ScalarTypeRule&) {
  auto number = vba_value_to_number(value);
  if (!number) return fail(std::move(number.error()));
  return Value::number(std::nearbyint(*number * 10'000.0) / 10'000.0);
}

Result<Value> to_boolean(Value value, const ScalarTypeRule&) {
  if (value.is_boolean()) return value;
  auto number = vba_value_to_number(value);
  if (!number) return fail(std::move(number.error()));
  return Value::boolean(*number != 0.0);  // NaN is not 0
}

Result<Value> to_string(Value value, const ScalarTypeRule&) {
  if (value.is_null()) return fail(kMsgInvalidUseOfNull);
  if (value.is_str()) return value;
  return Value::str(vba_value_to_text(value));
}

// Whole serial numbers only: a date text, a fraction or a Boolean is refused.
Result<Value> to_date(Value value, const ScalarTypeRule&) {
  switch (value.tag()) {
    case ValueTag::Integer:
      return Value::date(value.as_integer());
    case ValueTag::Date:
      return value;
    case ValueTag::Float: {
      const double x = value.as_float();
      if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) <= kTwo63) {
        if (x >= kTwo63) return Value::date(std::numeric_limits<int64_t>::max());
        return Value::date(static_cast<int64_t>(x));
      }
      break;
    }
    case ValueTag::Null:
      return fail(kMsgInvalidUseOfNull);
    default:
      break;
  }
  return fail(msg_cannot_convert_to_date(vba_value_to_text(value)));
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
    {"single", ScalarType::Single, to_float},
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
      record.insert_or_assign(field.name, std::move(v));
    }
    path_.pop_back();
    return {std::move(record), size};
  }

 private:
  static Value scalar_default(std::string_view type) {
    if (type == "long" || type == "byte" || type == "integer" || type == "longlong") return Value::integer(0);
    if (type == "single" || type == "double" || type == "decimal" || type == "currency") return Value::number(0.0);
    if (type == "string") return Value::str("");
    if (type == "boolean") return Value::boolean(false);
    return Value::empty();
  }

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

Result<Value> coerce_to_declared_type(VmState&, Value value, std::optional<std::string_view> type_name) {
  if (!type_name || type_name->empty()) return value;
  return coerce_to_scalar_type(std::move(value), scalar_type_of(ascii_lower(*type_name)));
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
