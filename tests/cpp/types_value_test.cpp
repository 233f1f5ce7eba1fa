/*
 * Checks the `Value` variant type and the helpers around it: error literals, VBA arrays with their
 * own bounds, display and debug text, type names, structural equality, and copy-on-write storage.
 * Most tests walk a table of cases, each pairing an input with its expected result, so a new rule
 * usually means a new row. The later tests share one value between several holders, write through
 * one of them and then read the others, which is why the order of their statements matters. Text
 * is tried on both sides of the 14-byte inline limit, since inline and heap text are stored
 * differently.
 */
#include "types/coercion.h"
#include "types/error_code.h"
#include "types/value.h"
#include "types/vba_array.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// The extreme bounds let the array tests reach spans whose length no longer fits in a signed
// 64-bit integer.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Forty bytes are well past the 14 that fit inline, so a value made here holds its text on the
// heap and exercises sharing and release.
Value long_str(char c) { return Value::str(std::string(40, c)); }

// --- error codes ----------------------------------------------------------------------------

TEST(ErrorCode, TextsNamesAndLiteralsRoundTrip) {
  // Both tables are indexed by the numeric value of `ErrorCode`, so their order must follow the
  // enum: index 1 is "#N/A" in one and "NA" in the other.
  const char* texts[] = {"#DIV/0!", "#N/A", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#NULL!", "#SPILL!", "#CALC!"};
  const char* names[] = {"DivZero", "NA", "Value", "Ref", "Name", "Num", "Null", "Spill", "Calc"};
  // A new error code stops the build here until it has a text. `names` is read with the same index
  // and has to grow along with it.
  static_assert(std::size(texts) == kErrorCodeCount);
  for (int i = 0; i < kErrorCodeCount; ++i) {
    const auto code = static_cast<ErrorCode>(i);
    EXPECT_EQ(error_code_text(code), texts[i]);
    EXPECT_EQ(error_code_name(code), names[i]);
    EXPECT_EQ(parse_error_literal(texts[i]), code);
  }
  // Literals match exactly: a different letter case, a space on either side, a missing "!" or a
  // missing "#" each make the parse return nothing.
  for (const char* other : {"#n/a", " #N/A", "#N/A ", "#spill!", "#GETTING_DATA", "", "#NULL", "N/A"}) {
    EXPECT_FALSE(parse_error_literal(other).has_value()) << other;
  }
}

// --- VBA arrays -----------------------------------------------------------------------------

TEST(VbaArray, BoundLengthWrapsAndCountsHugeSpansAsEmpty) {
  // The length is upper - lower + 1, so -2..2 gives 5 and 5..4 gives 0. The longest span that
  // counts is 2^63 - 1 elements; one element more is treated as empty.
  struct Case {
    ArrayBound b;
    uint64_t len;
  } cases[] = {
      {{1, 3}, 3},  {{0, 0}, 1},         {{5, 4}, 0},         {{-2, 2}, 5},
      {{kMax, kMin}, 0},  // upper below lower, although the wrapped difference is 1
      {{0, kMax - 1}, uint64_t(kMax)},   // difference 2^63 - 2: still counted
      {{0, kMax}, 0},                    // difference 2^63 - 1
      {{kMin, kMax}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(array_bound_len(c.b), c.len) << c.b.lower << ".." << c.b.upper;
}

TEST(VbaArray, NewFillsEmptyAndEnforcesTheElementLimit) {
  // Three rows times two columns give six elements. Each starts as Empty, and the bounds are kept
  // as they were passed in.
  auto a = vba_array_new({{1, 3}, {0, 1}});
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->elements.size(), 6u);
  for (const Value& v : a->elements) EXPECT_TRUE(v.is_empty());
  EXPECT_EQ(a->bounds, (std::vector<ArrayBound>{{1, 3}, {0, 1}}));

  // An upper bound one below the lower is a valid zero-length dimension, so creation succeeds with
  // no elements.
  auto empty = vba_array_new({{5, 4}});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->elements.empty());

  // The limit is 10,000,000 elements in total, whatever the shape: 10,000 x 1,000 just fits, while
  // 10,001 x 1,000 = 10,001,000 is refused.
  struct Case {
    std::vector<ArrayBound> bounds;
    const char* error;  // nullptr: succeeds
  } cases[] = {
      {{}, "array must have at least one dimension"},
      {{{1, 10'000'000}}, nullptr},
      {{{0, 9'999}, {1, 1'000}}, nullptr},
      {{{1, 10'000'001}}, "Out of memory"},
      {{{0, 10'000}, {1, 1'000}}, "Out of memory"},
      // The running product is checked after each step, before a later zero length.
      {{{1, 20'000'000}, {5, 4}}, "Out of memory"},
      {{{5, 4}, {1, 20'000'000}}, nullptr},
      // Products that overflow 64 bits.
      {{{0, kMax - 1}, {0, kMax - 1}}, "Out of memory"},
      {{{0, 1}, {0, kMax - 1}}, "Out of memory"},  // 2 * (2^63 - 1)
  };
  for (const auto& c : cases) {
    auto r = vba_array_new(c.bounds);
    if (c.error == nullptr) {
      // The streamed `r.error()` is evaluated only when the expectation fails, that is, when there
      // is an error to read.
      EXPECT_TRUE(r.has_value()) << r.error();
    } else {
      // A fatal assertion is needed here, because the next line reads the error, which exists only
      // when the call failed.
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(VbaArray, FlatIndexIsRowMajorAndChecksEverySubscript) {
  // The last subscript varies fastest. The second dimension has length 2, so {2, 1} maps to (2 -
  // 1) * 2 + (1 - 0) = 3, and {3, 1} to 5, the last of the six elements.
  const std::vector<ArrayBound> bounds = {{1, 3}, {0, 1}};
  EXPECT_EQ(flat_index_for_subscripts(bounds, std::vector<int64_t>{2, 1}), 3u);
  EXPECT_EQ(flat_index_for_subscripts(bounds, std::vector<int64_t>{1, 0}), 0u);
  EXPECT_EQ(flat_index_for_subscripts(bounds, std::vector<int64_t>{3, 1}), 5u);
  // With no dimensions and no subscripts there is nothing to check or add up, so the index is 0
  // and not an error.
  EXPECT_EQ(flat_index_for_subscripts({}, std::vector<int64_t>{}), 0u);
  // The first four pairs each leave one dimension's range, below or above it; the last two have
  // too few and too many subscripts. All six give the same error text.
  for (const auto& subs : std::vector<std::vector<int64_t>>{{0, 0}, {4, 0}, {1, 2}, {1, -1}, {1}, {1, 0, 0}}) {
    auto r = flat_index_for_subscripts(bounds, subs);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Subscript out of range");
  }
  // A span too long to count has no elements, so even subscripts inside its bounds are refused
  // rather than reaching past the (empty) element list.
  auto huge = vba_array_new({{0, kMax}});
  ASSERT_TRUE(huge.has_value());
  EXPECT_TRUE(huge->elements.empty());
  EXPECT_FALSE(vba_array_element(*huge, std::vector<int64_t>{5}).has_value());
  // Even 4 and 5, the bounds themselves, are refused as subscripts, because 5..4 contains no
  // position.
  auto none = vba_array_new({{5, 4}});
  for (int64_t s : {4, 5, 0}) EXPECT_FALSE(vba_array_element(*none, std::vector<int64_t>{s}).has_value());
}

TEST(VbaArray, ElementAccessAndBounds) {
  auto a = *vba_array_new({{1, 3}, {0, 1}});
  **vba_array_element_mut(a, std::vector<int64_t>{2, 1}) = Value::integer(7);
  // Subscripts {2, 1} are flat slot (2 - 1) * 2 + 1 = 3, so the write through the mutable accessor
  // must have reached the array's own storage and not a copy.
  EXPECT_EQ(a.elements[3].as_integer(), 7);
  EXPECT_EQ((*vba_array_element(a, std::vector<int64_t>{2, 1}))->as_integer(), 7);
  EXPECT_EQ(vba_array_flat_index(a, std::vector<int64_t>{3, 0}), 4u);

  // Dimensions are numbered from 1, as in VBA's LBound and UBound.
  EXPECT_EQ(vba_array_lbound(a, 1), 1);
  EXPECT_EQ(vba_array_ubound(a, 1), 3);
  EXPECT_EQ(vba_array_lbound(a, 2), 0);
  EXPECT_EQ(vba_array_ubound(a, 2), 1);
  // Dimension 0 matters because an unsigned 0 - 1 wraps to the largest value, so the range check
  // can't rely on a plain subtraction.
  for (uint64_t dim : {uint64_t{0}, uint64_t{3}, std::numeric_limits<uint64_t>::max()}) {
    EXPECT_EQ(vba_array_lbound(a, dim).error(), "Subscript out of range");
    EXPECT_EQ(vba_array_ubound(a, dim).error(), "Subscript out of range");
  }
  // An array whose element list disagrees with its bounds never reads past the list.
  VbaArray broken{{{0, 9}}, {}};
  // Subscript 3 lies within 0..9, so the bounds alone would accept it; the refusal has to come
  // from the length of the element list.
  EXPECT_FALSE(vba_array_element(broken, std::vector<int64_t>{3}).has_value());
}

TEST(VbaArray, FromVec) {
  auto a = vba_array_from_vec({Value::integer(1), Value::str("x")});
  EXPECT_EQ(a.bounds, (std::vector<ArrayBound>{{0, 1}}));
  EXPECT_EQ(a.elements.size(), 2u);
  // An empty vector gets the bounds 0..-1, whose length is -1 - 0 + 1 = 0, so bounds and element
  // list agree here too.
  auto e = vba_array_from_vec({});
  EXPECT_EQ(e.bounds, (std::vector<ArrayBound>{{0, -1}}));
  EXPECT_TRUE(e.elements.empty());
}

// --- display and debug text -------------------------------------------------------------------

Record make_record(std::vector<std::pair<std::string, Value>> entries) {
  // `entries` is taken by value, so its values can be moved into the record. The keys come through
  // structured bindings and are copied.
  Record r;
  for (auto& [k, v] : entries) r.emplace(k, std::move(v));
  return r;
}

TEST(ValueDisplay, EveryVariant) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Display text shows content without its type: Float 3.0 reads "3", and a 2 x 2 VBA array is a
  // flat list of four. Date serial 60 reads 1900-02-29, a day the real calendar lacks but Excel's
  // serial numbering counts.
  struct Case {
    Value v;
    std::string text;
  } cases[] = {
      {Value::integer(-42), "-42"},
      {Value::integer(kMin), "-9223372036854775808"},
      {Value::number(2.5), "2.5"},
      {Value::number(3.0), "3"},
      // A Float shows at most fifteen significant digits, scientific from 1E+15 and below 1E-4.
      {Value::number(0.1 + 0.2), "0.3"},
      {Value::number(1e20), "1E+20"},
      {Value::number(1e-7), "1E-07"},
      {Value::number(-0.0), "0"},
      {Value::number(nan), "NaN"},
      {Value::number(inf), "inf"},
      {Value::number(-inf), "-inf"},
      {Value::str("a \"b\""), "a \"b\""},
      {Value::boolean(true), "True"},
      {Value::boolean(false), "False"},
      {Value::date(45658), "2025-01-01"},
      {Value::error(ErrorCode::NA), "#N/A"},
      {Value::empty(), ""},
      {Value::null(), "Null"},
      {Value::array({Value::str("a"), Value::integer(1)}), "[a, 1]"},
      {Value::array({}), "[]"},
      {Value::array({Value::array({Value::empty(), Value::null()}), Value::boolean(false)}), "[[, Null], False]"},
      {Value::vba_array(*vba_array_new({{1, 2}, {1, 2}})), "[, , , ]"},
      {Value::vba_array(vba_array_from_vec({Value::number(0.5), Value::date(60)})), "[0.5, 1900-02-29]"},
      {Value::record(make_record({{"b", Value::integer(1)}, {"a", Value::integer(2)}})), "{a: 2, b: 1}"},
      {Value::record({}), "{}"},
      // Sorted by the whole rendered entry: "a b: 1" < "a: 2" because ' ' < ':'.
      {Value::record(make_record({{"a", Value::integer(2)}, {"a b", Value::integer(1)}})), "{a b: 1, a: 2}"},
      {Value::record(make_record({{"r", Value::record(make_record({{"y", Value::null()}, {"x", Value::str("s")}}))}})),
       "{r: {x: s, y: Null}}"},
      // A key that extends another key's "key: " head: the values decide the order.
      {Value::record(make_record({{"a", Value::str("z")}, {"a: b", Value::integer(1)}})), "{a: b: 1, a: z}"},
      {Value::record(make_record({{"a", Value::str("a")}, {"a: b", Value::integer(1)}})), "{a: a, a: b: 1}"},
  };
  // A failure prints the debug text, because display text can't tell values such as Integer 3 and
  // Float 3.0 apart.
  for (const auto& c : cases) EXPECT_EQ(value_display(c.v), c.text) << value_debug_text(c.v);
}

TEST(ValueDisplay, RecordOrderIsIndependentOfInsertionOrder) {
  // The two records have equal content but are filled in opposite order, so text that followed
  // insertion order would differ between them.
  Record forward;
  Record backward;
  for (int i = 0; i < 50; ++i) forward.emplace("k" + std::to_string(i), Value::integer(i));
  for (int i = 49; i >= 0; --i) backward.emplace("k" + std::to_string(i), Value::integer(i));
  const std::string text = value_display(Value::record(forward));
  EXPECT_EQ(text, value_display(Value::record(backward)));
  // The whole entry is the sort key: "k10: 10" sorts before "k1: 1" because '0' < ':'.
  EXPECT_EQ(text.substr(0, 19), "{k0: 0, k10: 10, k1");
}

TEST(ValueDebugText, VariantNameAndPayload) {
  VbaArray arr = vba_array_from_vec({Value::integer(1), Value::empty()});
  // Debug text keeps what display text drops: the variant name, the ".0" of a whole Float, and
  // quotes and escapes in strings and record keys. Record entries are sorted here as well, so "a"
  // precedes "b" although "b" was added first.
  struct Case {
    Value v;
    std::string text;
  } cases[] = {
      {Value::integer(1), "Integer(1)"},
      {Value::number(2.5), "Float(2.5)"},
      {Value::number(3.0), "Float(3.0)"},
      {Value::number(1e16), "Float(1e16)"},
      {Value::number(-1.5e-5), "Float(-1.5e-5)"},
      {Value::str("a\"b\\c\n"), "Str(\"a\\\"b\\\\c\\n\")"},
      {Value::boolean(true), "Boolean(true)"},
      {Value::date(45000), "Date(45000)"},
      {Value::error(ErrorCode::NA), "Error(NA)"},
      {Value::error(ErrorCode::DivZero), "Error(DivZero)"},
      {Value::empty(), "Empty"},
      {Value::null(), "Null"},
      {Value::array({Value::integer(1), Value::str("x")}), "Array([Integer(1), Str(\"x\")])"},
      {Value::vba_array(arr),
       "VbaArray(VbaArray { bounds: [ArrayBound { lower: 0, upper: 1 }], elements: [Integer(1), Empty] })"},
      {Value::record(make_record({{"b", Value::null()}, {"a", Value::integer(2)}})),
       "Record({\"a\": Integer(2), \"b\": Null})"},
      {Value::record(make_record({{"k", Value::record(make_record({{"k0", Value::empty()}}))}, {"k\"", Value::null()}})),
       "Record({\"k\": Record({\"k0\": Empty}), \"k\\\"\": Null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_debug_text(c.v), c.text);
}

TEST(ValueTypeNames, TablesIndexedByTag) {
  // Both tables follow the numeric order of `ValueTag`. Array and VbaArray share the VBA name
  // "Variant()" and differ only in their tag names.
  const char* vba[] = {"Long", "Double", "String", "Boolean", "Date", "Error",
                       "Empty", "Null", "Variant()", "Variant()", "Object"};
  const char* tags[] = {"Integer", "Float", "Str", "Boolean", "Date", "Error",
                        "Empty", "Null", "Array", "VbaArray", "Record"};
  for (int i = 0; i <= 10; ++i) {
    EXPECT_EQ(vba_type_name(static_cast<ValueTag>(i)), vba[i]);
    EXPECT_EQ(value_tag_name(static_cast<ValueTag>(i)), tags[i]);
  }
}

// --- structural equality ----------------------------------------------------------------------

TEST(ValueEq, Structural) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Equality never converts: Integer 1 differs from Float 1.0 and from Date 1. Floats follow IEEE
  // rules, so NaN is unequal to itself and 0.0 equals -0.0. VBA arrays must also agree in bounds,
  // so 0..1 and 1..2 differ although both hold two Empty elements.
  struct Case {
    Value a;
    Value b;
    bool eq;
  } cases[] = {
      {Value::integer(1), Value::number(1.0), false},
      {Value::integer(1), Value::date(1), false},
      {Value::integer(5), Value::integer(5), true},
      {Value::date(5), Value::date(5), true},
      {Value::number(nan), Value::number(nan), false},
      {Value::number(0.0), Value::number(-0.0), true},
      {Value::str("A"), Value::str("a"), false},
      {long_str('x'), long_str('x'), true},
      {Value::str("short"), long_str('s'), false},
      {Value::boolean(true), Value::boolean(true), true},
      {Value::error(ErrorCode::NA), Value::error(ErrorCode::NA), true},
      {Value::error(ErrorCode::NA), Value::error(ErrorCode::Ref), false},
      {Value::empty(), Value::empty(), true},
      {Value::null(), Value::null(), true},
      {Value::empty(), Value::null(), false},
      {Value::array({Value::integer(1)}), Value::array({Value::integer(1)}), true},
      {Value::array({Value::integer(1)}), Value::array({Value::integer(1), Value::empty()}), false},
      {Value::array({}), Value::vba_array(vba_array_from_vec({})), false},
      {Value::vba_array(*vba_array_new({{0, 1}})), Value::vba_array(*vba_array_new({{0, 1}})), true},
      {Value::vba_array(*vba_array_new({{0, 1}})), Value::vba_array(*vba_array_new({{1, 2}})), false},
      {Value::vba_array(*vba_array_new({{0, 1}, {0, 0}})), Value::vba_array(*vba_array_new({{0, 1}})), false},
      {Value::record(make_record({{"a", Value::integer(1)}})), Value::record(make_record({{"a", Value::integer(1)}})),
       true},
      {Value::record(make_record({{"a", Value::integer(1)}})), Value::record(make_record({{"A", Value::integer(1)}})),
       false},
      {Value::record(make_record({{"a", Value::integer(1)}})),
       Value::record(make_record({{"a", Value::integer(1)}, {"b", Value::empty()}})), false},
  };
  // Each pair is compared both ways round, since the result must not depend on which operand comes
  // first.
  for (const auto& c : cases) {
    EXPECT_EQ(value_eq(c.a, c.b), c.eq) << value_debug_text(c.a) << " vs " << value_debug_text(c.b);
    EXPECT_EQ(value_eq(c.b, c.a), c.eq) << value_debug_text(c.b) << " vs " << value_debug_text(c.a);
  }
}

// --- representation and copy semantics ---------------------------------------------------------

TEST(ValueRepr, TagsAndInlineAndHeapText) {
  EXPECT_EQ(sizeof(Value), 16u);
  EXPECT_EQ(static_cast<int>(Value::record({}).tag()), 10);
  // A default-constructed value is Empty, and Empty has tag 6, not 0.
  EXPECT_EQ(static_cast<int>(Value().tag()), 6);
  // The NUL added below makes each text one byte longer than `n`: 13 gives 14 bytes, the longest
  // inline text, and 14 gives 15 bytes, the shortest on the heap.
  for (size_t n : {0u, 1u, 13u, 14u, 15u, 100u}) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('a' + i % 26));
    text += std::string(1, '\0');  // embedded NUL bytes survive
    EXPECT_EQ(Value::str(text).as_str(), text);
  }
}

TEST(ValueCopyOnWrite, CopiesNeverSeeLaterWrites) {
  Value original = Value::array({Value::integer(1), long_str('a')});
  Value copy = original;
  // `copy` still shares its payload with `original` here, so `array_mut()` has to give it a
  // payload of its own before the write lands.
  copy.array_mut()[0] = Value::integer(99);
  EXPECT_EQ(original.as_array()[0].as_integer(), 1);
  // The same check in the other direction: growing `original` must not lengthen `copy`.
  original.array_mut().push_back(Value::null());
  EXPECT_EQ(copy.as_array().size(), 2u);
  EXPECT_EQ(copy.as_array()[0].as_integer(), 99);

  // Nested: a write to an inner array of the copy leaves the original's inner array alone.
  Value outer = Value::array({Value::array({Value::integer(1)})});
  Value outer_copy = outer;
  // Both levels have to separate. Once the outer array is copied, its element still shares the
  // inner array with `outer`, so the second `array_mut()` must detach again.
  outer_copy.array_mut()[0].array_mut()[0] = Value::integer(2);
  EXPECT_EQ(outer.as_array()[0].as_array()[0].as_integer(), 1);
  EXPECT_EQ(outer_copy.as_array()[0].as_array()[0].as_integer(), 2);

  Value rec = Value::record(make_record({{"f", Value::integer(1)}}));
  Value rec_copy = rec;
  rec_copy.record_mut()["f"] = Value::integer(2);
  rec_copy.record_mut()["g"] = Value::empty();
  EXPECT_EQ(value_display(rec), "{f: 1}");
  EXPECT_EQ(value_display(rec_copy), "{f: 2, g: }");

  Value va = Value::vba_array(*vba_array_new({{1, 2}}));
  Value va_copy = va;
  va.vba_array_mut().elements[1] = Value::str("x");
  EXPECT_TRUE(va_copy.as_vba_array().elements[1].is_empty());

  // Taking the payload out of a shared value leaves the other holder intact.
  Value shared = Value::array({Value::integer(5)});
  Value holder = shared;
  // `holder` still uses the same payload, so the elements can't simply be moved out of it. Either
  // way `shared` ends up Empty.
  std::vector<Value> taken = shared.take_array();
  EXPECT_TRUE(shared.is_empty());
  EXPECT_EQ(taken.size(), 1u);
  EXPECT_EQ(holder.as_array().size(), 1u);
}

TEST(ValueCopyOnWrite, AssigningAPartOfItselfIsSafe) {
  // The heap text makes a wrong order visible: if the assignment released the array before
  // securing the element, the element's text would be gone.
  Value v = Value::array({long_str('q'), Value::integer(1)});
  v = v.as_array()[0];  // the source lives inside the payload being released
  EXPECT_EQ(v.as_str(), std::string(40, 'q'));

  Value w = Value::array({Value::array({long_str('z')})});
  // Here the source is moved from, not copied, yet it still lives in the payload that `w` gives up
  // by this assignment.
  w = std::move(w.array_mut()[0]);
  ASSERT_TRUE(w.is_array());
  EXPECT_EQ(w.as_array()[0].as_str(), std::string(40, 'z'));

  Value self = long_str('s');
  Value& alias = self;
  // Self-assignment through a reference: releasing the old text first would free the very text
  // being assigned.
  self = alias;
  EXPECT_EQ(self.as_str(), std::string(40, 's'));
}

TEST(ValueAppend, JoinsAcrossInlineAndHeapTextsAndFromItself) {
  const std::string heap(30, 'h');
  struct Case {
    std::string start;
    std::string more;
  };
  const Case cases[] = {
      {"", ""},          {"abc", ""},        {"", "abc"},      {"abcdefg", "hijklmn"},  // fills the 14 inline bytes
      {"abcdefg", "hijklmno"},  // one past: moves to the heap
      {heap, "x"},       {heap, heap},       {"a", std::string(1, '\0') + "b"},
  };
  for (const Case& c : cases) {
    Value v = Value::str(c.start);
    v.append_str(c.more);
    EXPECT_EQ(v.as_str(), c.start + c.more) << c.start << " + " << c.more;
  }
  // The appended bytes may be the text's own, inline, on the heap with room, or needing to grow.
  for (const std::string& start : {std::string("abc"), std::string("abcdefgh"), heap}) {
    Value v = Value::str(start);
    // The argument refers to the bytes being extended, so they must survive a change of storage.
    // "abc" doubles to 6 bytes and stays inline, while "abcdefgh" doubles to 16 and moves to the
    // heap during the append.
    v.append_str(v.as_str());
    EXPECT_EQ(v.as_str(), start + start);
    v.append_str("!");  // now with room
    // Appends a slice from the middle. The doubled text is at least 6 bytes long, so bytes 1 to 5
    // never include the "!", and the expected slice can be taken from `start + start`.
    v.append_str(v.as_str().substr(1, 5));
    EXPECT_EQ(v.as_str(), start + start + "!" + (start + start).substr(1, 5));
  }
}

TEST(ValueAppend, ASharedTextIsCopiedAndTheOtherHolderKeepsIt) {
  for (const std::string& start : {std::string("short"), std::string(40, 's')}) {
    Value v = Value::str(start);
    v.append_str("x");  // a heap text now has room past its end
    const Value other = v;
    Value element = Value::array({v});
    // `other` and `element` hold the same text as `v`, so this append must copy before writing,
    // even if there is room behind the text. The next append then extends the copy that `v` owns.
    v.append_str("yz");
    v.append_str("more");
    EXPECT_EQ(v.as_str(), start + "xyzmore");
    EXPECT_EQ(other.as_str(), start + "x");
    EXPECT_EQ(element.as_array()[0].as_str(), start + "x");
    // And the other way round: the copy grows, the first holder keeps its text.
    Value copy = other;
    copy.append_str("!");
    EXPECT_EQ(other.as_str(), start + "x");
    EXPECT_EQ(copy.as_str(), start + "x!");
  }
}

TEST(ValueAppend, ASoleHolderGrowsInPlaceMostOfTheTime) {
  // One byte at a time: the bytes move only when the room runs out, and the room doubles.
  Value v = Value::str("");
  // Starting from null makes the first append count as a move, which the limit below allows for.
  const char* last = nullptr;
  int moves = 0;
  for (int i = 0; i < 100'000; ++i) {
    v.append_str(std::string_view("0123456789").substr(static_cast<size_t>(i % 10), 1));
    if (v.as_str().data() != last) ++moves;
    last = v.as_str().data();
  }
  // Doubling from 14 bytes passes 100,000 after 13 steps (14 * 2^13 = 114,688), so 20 leaves some
  // slack, whereas growth by a fixed small amount would exceed it by far.
  EXPECT_LE(moves, 20);
  ASSERT_EQ(v.as_str().size(), 100'000u);
  // The length is a multiple of ten, so the last ten appends supply exactly one run of the digits.
  EXPECT_EQ(v.as_str().substr(99'990), "0123456789");
}

TEST(ValueCopyOnWrite, MovedFromValueIsEmpty) {
  Value a = long_str('m');
  Value b = std::move(a);
  EXPECT_TRUE(a.is_empty());  // NOLINT(bugprone-use-after-move): the moved-from state is specified
  EXPECT_EQ(b.as_str(), std::string(40, 'm'));
}

// A macro can wrap a value in an array a million times; walking, comparing and freeing such a
// value must not use the thread's stack per level.
TEST(ValueDeepNesting, WalksAndFreesWithoutRecursion) {
  // Deep enough that a walk using a stack frame per level would be likely to overflow the thread's
  // stack.
  constexpr int kDepth = 300'000;
  Value deep = Value::integer(1);
  Value twin = Value::integer(1);
  for (int i = 0; i < kDepth; ++i) {
    deep = Value::array({deep});
    // `twin` alternates plain arrays with VBA arrays holding a one-field record, so the walks must
    // pass through all three container kinds. The last step has an odd index, which leaves a VBA
    // array outermost.
    if (i % 2 == 0) {
      twin = Value::array({twin});
    } else {
      Record r;
      r.emplace("f", twin);
      twin = Value::vba_array(vba_array_from_vec({Value::record(std::move(r))}));
    }
  }
  const std::string text = value_display(deep);
  // One "[" and one "]" per level plus the single digit. The last opening bracket is therefore at
  // index `kDepth - 1`, directly before the "1".
  EXPECT_EQ(text.size(), 2u * kDepth + 1);
  EXPECT_EQ(text.substr(kDepth - 1, 3), "[1]");
  EXPECT_EQ(formula_value_to_text(deep), "1");
  // Each level adds "Array([" and "])", 9 characters, around the 10 of "Integer(1)".
  EXPECT_EQ(value_debug_text(deep).size(), 9u * kDepth + 10);
  Value copy = deep;
  // Only the outermost array is detached. Its sole element is replaced, so `copy` becomes the
  // shallow array [2] and no longer holds any of the deep chain.
  copy.array_mut()[0] = Value::integer(2);
  EXPECT_TRUE(value_eq(deep, deep));
  EXPECT_FALSE(value_eq(deep, copy));
  EXPECT_FALSE(value_eq(deep, twin));
  EXPECT_TRUE(value_eq(twin, Value(twin)));
  EXPECT_EQ(value_display(twin).substr(0, 12), "[{f: [[{f: [");
  // No other value holds the chain now, so this assignment frees all 300,000 levels at once, and
  // the next one does the same for `twin`.
  deep = Value::empty();
  twin = Value::empty();
  EXPECT_TRUE(copy.is_array());
}

}  // namespace
}  // namespace vorpane
