// Declared types: coercion at typed boundaries, default Records of user-defined Types, and the
// nested element store of dotted field paths.
#include "vba_test_util.h"

#include "vm/engine/declared_types.h"
#include "vm/engine/element_store.h"

#include <cmath>
#include <limits>
#include <variant>

namespace vorpane {
namespace {

// An expected outcome: a value, or the failure text.
using Outcome = std::variant<Value, std::string>;

struct CoerceCase {
  Value input;
  const char* type;
  Outcome expected;
};

// Rounding comes before the range check: 32767.5 goes to the even 32768, one past the largest
// Integer, and so overflows. Currency keeps four decimals and also rounds halves to even, so
// 0.00005 gives 0.0 and 0.00025 gives 0.0002. Serial 45292 is 2024-01-01, so "1/2/2024 12:00" is
// read month first, as 45293 plus half a day.
TEST(VbaDeclaredTypes, CoercionTable) {
  const double inf = std::numeric_limits<double>::infinity();
  const CoerceCase cases[] = {
      // Integer types round half to even, then check the range: past it is an overflow, a value
      // that is no number a type mismatch.
      {Value::number(2.5), "integer", Value::integer(2)},
      {Value::number(3.5), "integer", Value::integer(4)},
      {Value::number(-2.5), "integer", Value::integer(-2)},
      {Value::str("255"), "byte", Value::integer(255)},
      {Value::integer(256), "byte", std::string("Overflow")},
      {Value::integer(-1), "byte", std::string("Overflow")},
      {Value::number(32767.5), "integer", std::string("Overflow")},
      {Value::integer(-2147483648LL), "long", Value::integer(-2147483648LL)},
      {Value::integer(2147483648LL), "long", std::string("Overflow")},
      {Value::str("abc"), "long", std::string("Type mismatch")},
      {Value::str("5x"), "long", std::string("Type mismatch")},
      {Value::str(" 5 "), "long", Value::integer(5)},
      {Value::boolean(true), "long", Value::integer(-1)},
      {Value::empty(), "long", Value::integer(0)},
      {Value::null(), "long", std::string("Invalid use of Null")},
      {Value::str("nan"), "long", std::string("Type mismatch")},
      {Value::number(inf), "long", std::string("Overflow")},
      {Value::number(-inf), "longlong", std::string("Overflow")},
      {Value::number(1e300), "longlong", std::string("Overflow")},
      {Value::number(-9223372036854775808.0), "longlong", Value::integer(std::numeric_limits<int64_t>::min())},
      // Floating types.
      {Value::integer(1), "single", Value::number(1.0)},
      {Value::str("2.5"), "double", Value::number(2.5)},
      {Value::number(1.23456), "currency", Value::number(1.2346)},
      {Value::number(0.00005), "currency", Value::number(0.0)},
      {Value::number(0.00025), "currency", Value::number(0.0002)},
      {Value::str("x"), "decimal", std::string("Type mismatch")},
      {Value::number(1e39), "single", std::string("Overflow")},
      // Dates: a whole day is a Date; a time of day, which a Date cannot carry, stays the serial.
      {Value::integer(45000), "date", Value::date(45000)},
      {Value::number(45000.0), "date", Value::date(45000)},
      {Value::date(7), "date", Value::date(7)},
      {Value::number(45000.5), "date", Value::number(45000.5)},
      {Value::str("2024-01-01"), "date", Value::date(45292)},
      {Value::str(" 1/2/2024 12:00 "), "date", Value::number(45293.5)},
      {Value::str("45000"), "date", Value::date(45000)},
      {Value::str("abc"), "date", std::string("Type mismatch")},
      {Value::empty(), "date", Value::date(0)},
      {Value::boolean(true), "date", Value::date(-1)},
      {Value::number(inf), "date", std::string("Overflow")},
      {Value::null(), "date", std::string("Invalid use of Null")},
      // Boolean and String.
      {Value::integer(5), "boolean", Value::boolean(true)},
      {Value::integer(0), "boolean", Value::boolean(false)},
      {Value::boolean(false), "boolean", Value::boolean(false)},
      {Value::str("yes"), "boolean", std::string("Type mismatch")},
      {Value::str("True"), "boolean", Value::boolean(true)},
      {Value::str(" fALSE "), "boolean", Value::boolean(false)},
      {Value::str("0"), "boolean", Value::boolean(false)},
      {Value::number(1.5), "string", Value::str("1.5")},
      {Value::boolean(true), "string", Value::str("True")},
      {Value::empty(), "string", Value::str("")},
      {Value::null(), "string", std::string("Invalid use of Null")},
      // Names that convert nothing, and the ASCII case of the name.
      {Value::null(), "variant", Value::null()},
      {Value::str("x"), "object", Value::str("x")},
      {Value::str("x"), "range", Value::str("x")},
      {Value::number(7.6), "LONG", Value::integer(8)},
      {Value::number(7.6), "", Value::number(7.6)},
  };
  VmState state = new_vm_state();
  for (const CoerceCase& c : cases) {
    SCOPED_TRACE(value_debug_text(c.input) + " as " + c.type);
    auto got = coerce_to_declared_type(state, c.input, std::string_view(c.type));
    if (const auto* message = std::get_if<std::string>(&c.expected)) {
      // A success has to end the test here, because error() on the next line makes sense only for
      // a failed result. The same holds in reverse below, where *got needs a value.
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *message);
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_TRUE(value_eq(*got, std::get<Value>(c.expected))) << value_debug_text(*got);
    }
  }
  // nullopt means no declared type at all; like the empty name in the table, it converts nothing.
  auto untyped = coerce_to_declared_type(state, Value::str("s"), std::nullopt);
  ASSERT_TRUE(untyped);
  EXPECT_TRUE(value_eq(*untyped, Value::str("s")));
}

Record record_of(std::initializer_list<std::pair<const char*, Value>> fields) {
  Record r;
  for (const auto& [name, value] : fields) r.insert_or_assign(name, value);
  return r;
}

// With no module given, p is the bare "point" with a floating x. With m1 given, "m1.point" wins
// over the bare entry and p has integer x and y. The two types have different fields, so the
// result shows which one was chosen.
TEST(VbaDeclaredTypes, DefaultRecordsNestTypesByModuleThenBareName) {
  UserTypeTable types;
  types["point"] = {{"x", "double"}};
  types["m1.point"] = {{"x", "long"}, {"y", "long"}};
  // n appears twice, as long and as byte, yet a Record has one entry per name: eight fields make
  // seven entries. Both types default to integer 0. An object type such as collection gives Empty.
  const std::vector<TypeField> fields = {{"n", "long"},   {"s", "string"}, {"d", "date"}, {"p", "point"},
                                         {"b", "boolean"}, {"c", "currency"}, {"o", "collection"}, {"n", "byte"}};
  const Record bare = udt_default_record(fields, types, std::nullopt);
  const Record expected = record_of({{"n", Value::integer(0)},
                                     {"s", Value::str("")},
                                     {"d", Value::date(0)},
                                     {"p", Value::record(record_of({{"x", Value::number(0.0)}}))},
                                     {"b", Value::boolean(false)},
                                     {"c", Value::number(0.0)},
                                     {"o", Value::empty()}});
  EXPECT_TRUE(record_eq(bare, expected)) << value_display(Value::record(bare));
  const Record qualified = udt_default_record(fields, types, std::string_view("m1"));
  EXPECT_TRUE(value_eq(qualified.at("p"),
                       Value::record(record_of({{"x", Value::integer(0)}, {"y", Value::integer(0)}}))));
}

// The number of fields a Record holds through every level.
uint64_t expanded_fields(const Value& v) {
  if (!v.is_record()) return 0;
  uint64_t n = 0;
  // A field counts once for itself plus what it holds, so {b: {a: Empty}} gives 2. A nested Record
  // is walked at every place it appears, so shared storage would not lower the count.
  for (const auto& [name, field] : v.as_record()) n += 1 + expanded_fields(field);
  return n;
}

TEST(VbaDeclaredTypes, SelfReferenceAndRunawayNestingEndInEmpty) {
  UserTypeTable types;
  types["node"] = {{"value", "long"}, {"next", "node"}};
  types["a"] = {{"b", "b"}};
  types["b"] = {{"a", "a"}};
  // Only the fields are passed, not the name of the type they belong to, and still next comes out
  // Empty on the first level: the type one starts from counts as already open.
  const Record node = udt_default_record(types["node"], types, std::nullopt);
  EXPECT_TRUE(record_eq(node, record_of({{"value", Value::integer(0)}, {"next", Value::empty()}})));
  // Here the cycle runs through two types: b is expanded inside a, and the a inside b meets the
  // starting type again and ends in Empty.
  const Record a = udt_default_record(types["a"], types, std::nullopt);
  EXPECT_TRUE(record_eq(a, record_of({{"b", Value::record(record_of({{"a", Value::empty()}}))}})));

  // Each level holds two of the level below: 2^40 fields if nothing stopped it.
  types["t0"] = {{"x", "long"}};
  // The full count of a type is 2 plus twice that of the type below: 1 for t0, 4 for t1, 10 for
  // t2. None of these types leads back to itself, so the stop for repeated types does not help;
  // only a limit on the total does.
  for (int i = 1; i <= 40; ++i) {
    const std::string below = "t" + std::to_string(i - 1);
    types["t" + std::to_string(i)] = {{"l", below}, {"r", below}};
  }
  const Value top = Value::record(udt_default_record(types["t40"], types, std::nullopt));
  const uint64_t n = expanded_fields(top);
  EXPECT_LE(n, kMaxDefaultRecordFields);
  // The lower bound shows that the Record is still filled to a good part of the limit, rather than
  // left nearly empty once the types turn out to be too large.
  EXPECT_GT(n, kMaxDefaultRecordFields / 4);
}

// The walk makes what is missing: an absent field, a scalar or Empty on the way becomes a Record,
// and the other fields stay. In the fifth case a holds 3 and the path goes on to b, so the 3 gives
// way to {b: 5}. An empty path names no field, so the 5 replaces the whole target.
TEST(VbaElementStore, StoresAlongPaths) {
  struct Case {
    Value target;
    std::vector<std::string> path;
    Value expected;
  };
  const Value five = Value::integer(5);
  const Case cases[] = {
      {Value::record(record_of({{"x", Value::integer(1)}, {"y", Value::integer(2)}})), {"x"},
       Value::record(record_of({{"x", five}, {"y", Value::integer(2)}}))},
      {Value::record(record_of({{"c", Value::integer(1)}})), {"a", "b"},
       Value::record(record_of({{"c", Value::integer(1)}, {"a", Value::record(record_of({{"b", five}}))}}))},
      {Value::integer(7), {"a"}, Value::record(record_of({{"a", five}}))},
      {Value::empty(), {"a", "b"}, Value::record(record_of({{"a", Value::record(record_of({{"b", five}}))}}))},
      {Value::record(record_of({{"a", Value::integer(3)}})), {"a", "b"},
       Value::record(record_of({{"a", Value::record(record_of({{"b", five}}))}}))},
      {Value::record(record_of({{"a", Value::integer(3)}})), {}, five},
      // Names compare exactly.
      {Value::record(record_of({{"A", Value::integer(3)}})), {"a"},
       Value::record(record_of({{"A", Value::integer(3)}, {"a", five}}))},
  };
  for (const Case& c : cases) {
    // The store works in place and the cases are const, so the target is copied first.
    Value target = c.target;
    store_nested_element(target, std::span<const std::string>(c.path), five);
    EXPECT_TRUE(value_eq(target, c.expected)) << value_display(target);
  }
}

// The path is two levels deep, so neither the outer Record nor the nested one may still be shared
// with the copy when the store writes. Detaching only the outer one would change x to 2 in both.
TEST(VbaElementStore, ACopyTakenBeforeTheStoreKeepsItsValue) {
  Value target = Value::record(record_of({{"p", Value::record(record_of({{"x", Value::integer(1)}}))}}));
  const Value copy = target;
  const std::string_view path[] = {"p", "x"};
  store_nested_element(target, path, Value::integer(2));
  EXPECT_EQ(value_display(copy), "{p: {x: 1}}");
  EXPECT_EQ(value_display(target), "{p: {x: 2}}");
}

}  // namespace
}  // namespace vorpane
