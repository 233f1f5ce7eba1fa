// Collection and Dictionary elements: keys (ASCII folding, typed keys), positions, values against
// objects, the element budget, and the hash index kept in step with the element lists.
#include "vba_test_util.h"

#include "vm/engine/collection_keys.h"
#include "vm/objects/collection_items.h"
#include "vm/objects/collection_tables.h"

#include <limits>

namespace vorpane {
namespace {

// A Collection of identity 1 holding: "a" -> 10, (no key) -> 20, "B" -> a Dictionary, "Ä" -> 40.
VmState with_collection() {
  VmState state = new_vm_state();
  CollectionRecord& c = state.run.objects.collections[1];
  collection_insert(c, 0, {"a", Value::integer(10)});
  collection_insert(c, 1, {std::nullopt, Value::integer(20)});
  collection_insert(c, 2, {"B", ObjectRef(DictionaryRef{7})});
  collection_insert(c, 3, {"\xc3\x84", Value::integer(40)});
  return state;
}

TEST(ObjectsCollections, ElementsByKeyAndPosition) {
  VmState state = with_collection();
  struct Case {
    Value index;
    std::optional<size_t> position;  // none: a missing key, or a position beyond the elements
  };
  const Case cases[] = {
      {Value::str("A"), 0},     {Value::str("b"), 2},           {Value::integer(2), 1},
      {Value::number(1.9), 0},  {Value::integer(0), std::nullopt}, {Value::integer(5), std::nullopt},
      {Value::empty(), std::nullopt}, {Value::str("1"), std::nullopt},  // a text is always a key
      {Value::str("\xc3\xa4"), std::nullopt},  // only ASCII letters fold
      {Value::str("\xc3\x84"), 3},
  };
  for (const Case& c : cases) {
    auto position = collection_key_index(state, 1, c.index);
    if (c.position) {
      ASSERT_TRUE(position) << position.error();
      EXPECT_EQ(*position, *c.position);
    } else {
      ASSERT_FALSE(position);
      EXPECT_EQ(position.error(), c.index.is_str() ? "Invalid procedure call or argument" : "Subscript out of range")
          << value_debug_text(c.index);
    }
  }
  EXPECT_EQ(collection_key_index(state, 99, Value::integer(1)).error(), "Object variable or With block variable not set");
}

TEST(ObjectsCollections, ValuesAndObjectsAreKeptApart) {
  VmState state = with_collection();
  EXPECT_EQ(require_object_for_set(state, 1, Value::integer(3)).error(), "Object required Set assignment");
  EXPECT_EQ(require_object(state, 1, Value::integer(1)).error(), "Object required");
  auto object = require_object(state, 1, Value::str("b"));
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(*object, ObjectRef(DictionaryRef{7}));
  collection_insert(state.run.objects.collections[1], 0, {std::nullopt, ObjectRef(NothingRef{})});
  EXPECT_EQ(require_object(state, 1, Value::integer(1)).error(), "Object variable or With block variable not set");
  // The insert in front moved every key's position on by one.
  auto value = require_object_for_set(state, 1, Value::str("A"));
  ASSERT_TRUE(value) << value.error();
  EXPECT_TRUE(value_eq(*value, Value::integer(10)));
}

TEST(ObjectsCollections, IndexFollowsRemovals) {
  CollectionRecord c;
  collection_insert(c, 0, {"x", Value::integer(1)});
  collection_insert(c, 1, {"y", Value::integer(2)});
  collection_insert(c, 2, {"x", Value::integer(3)});  // a later duplicate is never the one found
  collection_erase(c, 0);
  EXPECT_EQ(collection_find_key(c, "Y"), std::optional<size_t>(0));
  EXPECT_EQ(collection_find_key(c, "X"), std::optional<size_t>(1));

  DictionaryRecord d;
  dictionary_append(d, {"s:a", Value::integer(1)});
  dictionary_append(d, {"s:b", Value::integer(2)});
  dictionary_append(d, {"s:c", Value::integer(3)});
  dictionary_erase(d, 1);
  EXPECT_EQ(dictionary_find(d, "s:c"), std::optional<size_t>(1));
  EXPECT_EQ(dictionary_find(d, "s:b"), std::nullopt);
  dictionary_clear(d);
  EXPECT_EQ(dictionary_find(d, "s:a"), std::nullopt);
}

TEST(ObjectsCollections, DictionaryItemsUnderTheCompareMode) {
  VmState state = new_vm_state();
  DictionaryRecord& d = state.run.objects.dictionaries[1];
  d.compare_mode = 1;
  ASSERT_TRUE(dictionary_assign_item(state, 1, Value::str("Key"), Value::integer(5)));
  auto item = dictionary_item(state, 1, Value::str("KEY"));
  ASSERT_TRUE(item) << item.error();
  EXPECT_TRUE(value_eq(*item, Value::integer(5)));
  // A missing key is added with an Empty item, the key kept as it was given.
  auto added = dictionary_item(state, 1, Value::integer(5));
  ASSERT_TRUE(added) << added.error();
  EXPECT_TRUE(added->is_empty());
  ASSERT_EQ(state.run.objects.dictionaries.at(1).entries.size(), 2u);
  EXPECT_TRUE(value_eq(state.run.objects.dictionaries.at(1).entries[1].key_value, Value::integer(5)));
  EXPECT_TRUE(value_eq(state.run.objects.dictionaries.at(1).entries[0].key_value, Value::str("Key")));
  state.run.objects.dictionaries.at(1).entries[0].item = ObjectRef(CollectionRef{2});
  EXPECT_EQ(dictionary_item(state, 1, Value::str("key")).error(), "Object required Set assignment");
}

TEST(ObjectsCollections, ElementBudget) {
  EXPECT_TRUE(check_collection_budget(std::nullopt, 1'000'000'000));
  EXPECT_TRUE(check_collection_budget(3, 2));
  EXPECT_EQ(check_collection_budget(3, 3).error(), "BUDGET: VBA Collection element limit exceeded (4; maximum is 3)");
}

TEST(ObjectsCollections, AddOperandIsAValueOrAnObject) {
  VmState state = new_vm_state();
  auto run = testing::run_vba(state, testing::main_sub("Set d = New Scripting.Dictionary\nSet c = New Collection"));
  ASSERT_TRUE(run) << run.error();
  auto code = testing::parse_expr(state, "d");
  auto item = collection_item(state, *code.code, code.id);
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(std::get<ObjectRef>(*item), ObjectRef(DictionaryRef{1}));
  auto sum = testing::parse_expr(state, "1 + 2");
  item = collection_item(state, *sum.code, sum.id);
  ASSERT_TRUE(item) << item.error();
  EXPECT_TRUE(value_eq(std::get<Value>(*item), Value::integer(3)));
  auto two = testing::parse_expr(state, "c(1, 2)");
  EXPECT_EQ(collection_item(state, *two.code, two.id).error(), "Collection 'c' Item requires exactly one index or key");
}

}  // namespace
}  // namespace vorpane

namespace vorpane {
namespace {

TEST(ObjectsCollections, IdentitiesArePerKindAndNeverWrap) {
  VmState state = new_vm_state();
  ASSERT_TRUE(testing::run_vba(state, testing::main_sub("Set a = New Collection\nSet b = New Collection\n"
                                                        "Set d = New Scripting.Dictionary")));
  const auto& objects = state.run.vars.local_objects;
  EXPECT_EQ(objects.at(testing::sym(state, "b")), ObjectRef(CollectionRef{2}));
  EXPECT_EQ(objects.at(testing::sym(state, "d")), ObjectRef(DictionaryRef{1}));
  const uint64_t last = std::numeric_limits<uint64_t>::max();
  state.run.next_collection_id = last;
  EXPECT_EQ(testing::run_vba(state, testing::main_sub("Set c = New Collection")).error(),
            "Collection identity space exhausted");
  state.run.next_dictionary_id = last;
  EXPECT_EQ(testing::run_vba(state, testing::main_sub("Set c = New Scripting.Dictionary")).error(),
            "Dictionary identity space exhausted");
  EXPECT_EQ(state.run.next_collection_id, last);  // the counter stays where it was
}

}  // namespace
}  // namespace vorpane
