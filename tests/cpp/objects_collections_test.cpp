// Collection and Dictionary elements: keys (ASCII folding, typed keys), positions, values against
// objects, the element budget, and the hash index kept in step with the element lists.
#include "vba_test_util.h"

#include "vm/engine/collection_keys.h"
#include "vm/objects/collection_items.h"
#include "vm/objects/collection_tables.h"

#include <limits>
#include <random>

namespace vorpane {
namespace {

// A Collection of identity 1 holding: "a" -> 10, (no key) -> 20, "B" -> a Dictionary, "Ä" -> 40.
VmState with_collection() {
  // Each insert position equals the current element count, so the four calls append.
  // collection_insert counts from 0 while VBA indexes count from 1: the Dictionary inserted at 2
  // is the element that index 3 reads.
  VmState state = new_vm_state();
  CollectionRecord& c = state.run.objects.collections[1];
  collection_insert(c, 0, {"a", Value::integer(10)});
  collection_insert(c, 1, {std::nullopt, Value::integer(20)});
  collection_insert(c, 2, {"B", ObjectRef(DictionaryRef{7})});
  collection_insert(c, 3, {"\xc3\x84", Value::integer(40)});
  return state;
}

// collection_key_index turns a VBA index into a position counted from 0. A text is looked up among
// the keys, and a number is taken as a place counted from 1.
TEST(ObjectsCollections, ElementsByKeyAndPosition) {
  VmState state = with_collection();
  struct Case {
    Value index;
    std::optional<size_t> position;  // none: a missing key, or a position beyond the elements
  };
  // The 1.9 row shows that a fraction is dropped: the index becomes 1, so position 0, where
  // rounding would give 2 and position 1. Index 5 is one past the four elements, and 0 lies before
  // the first.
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
      // The message depends on the kind of index, not on the collection: a text that matches no
      // key is an invalid call, while a failed number, or Empty, is a bad subscript.
      EXPECT_EQ(position.error(), c.index.is_str() ? "Invalid procedure call or argument" : "Subscript out of range")
          << value_debug_text(c.index);
    }
  }
  // An identity without a record fails as an unset object variable, even for an index that would
  // be valid elsewhere.
  EXPECT_EQ(collection_key_index(state, 99, Value::integer(1)).error(), "Object variable or With block variable not set");
}

TEST(ObjectsCollections, ValuesAndObjectsAreKeptApart) {
  VmState state = with_collection();
  // Index 3 is the Dictionary. require_object_for_set hands back plain values and refuses objects;
  // require_object on the next line does the reverse and refuses the value 10.
  EXPECT_EQ(require_object_for_set(state, 1, Value::integer(3)).error(), "Object required Set assignment");
  EXPECT_EQ(require_object(state, 1, Value::integer(1)).error(), "Object required");
  auto object = require_object(state, 1, Value::str("b"));
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(*object, ObjectRef(DictionaryRef{7}));
  // Position 0 puts the new element in front, so "a" moves from position 0 to 1. The lookup of "A"
  // below finds 10 only if the stored key positions moved too.
  collection_insert(state.run.objects.collections[1], 0, {std::nullopt, ObjectRef(NothingRef{})});
  // An element added as Nothing reads back as Nothing; using a member of it fails where it is used.
  auto nothing = require_object(state, 1, Value::integer(1));
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_EQ(*nothing, ObjectRef(NothingRef{}));
  // The insert in front moved every key's position on by one.
  auto value = require_object_for_set(state, 1, Value::str("A"));
  ASSERT_TRUE(value) << value.error();
  EXPECT_TRUE(value_eq(*value, Value::integer(10)));
}

// Random inserts (front, back, between) and removals (by position and by key) against a plain
// list: positions, keys and order must agree after every step, through holes, packing and growth
// at the front.
TEST(ObjectsCollections, IndexFollowsInsertsAndRemovals) {
  // The fixed seed makes each run take the same steps, so a step number in a failure message can
  // be reproduced.
  std::mt19937 rng(7);
  CollectionRecord c;
  std::vector<std::pair<std::string, int64_t>> model;  // key ("" for none), item
  int64_t next = 0;
  for (int step = 0; step < 6000; ++step) {
    const unsigned op = rng() % 10;
    // Draws 0 to 4 insert: 1 at the front, 2 at a random place, the others at the end. Draws 5 to
    // 9 remove, but an empty model has nothing to remove, so it takes an insert instead.
    if (op < 5 || model.empty()) {
      size_t at = model.size();
      if (op == 1) at = 0;
      if (op == 2) at = rng() % (model.size() + 1);
      const int64_t n = next++;
      // Every third number gets no key. The others are unique because n is never reused, and
      // multiples of 7 among them are long: 7 gives "K7" and twenty x, while 21 has no key at all.
      const std::string key = n % 3 == 0 ? "" : "K" + std::to_string(n) + (n % 7 == 0 ? std::string(20, 'x') : "");
      collection_insert(c, at, {key.empty() ? std::nullopt : std::optional<std::string>(key), Value::integer(n)});
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), {key, n});
    } else {
      // Draws 5 and 6 take the front element, which opens holes at the start of the list; 7 to 9
      // take a random one.
      const size_t at = op < 7 ? 0 : rng() % model.size();
      if (op == 9 && !model[at].first.empty()) {
        std::string lower = model[at].first;
        // Changing only the K is enough for a key in the other case, since the rest is digits and
        // small x. A draw of 9 that lands on an element without a key falls through to removal by
        // position.
        lower[0] = 'k';
        ASSERT_TRUE(collection_erase_key(c, lower));
      } else {
        collection_erase(c, at);
      }
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    }
    ASSERT_EQ(c.size(), model.size());
    // Sizes are compared at each step, but the full comparison walks the whole list, so it runs at
    // every 97th step and at the last ten, 5990 to 5999.
    if (step % 97 != 0 && step < 5990) continue;
    size_t position = 0;
    uint64_t keys = 0;
    // for_each and at(i) are separate ways to read the elements, so both are held against the
    // model. An ASSERT in this lambda returns from the lambda only, not from the test.
    c.for_each([&](const CollectionElement& e) {
      ASSERT_EQ(std::get<Value>(e.item).as_integer(), model[position].second) << "step " << step;
      ++position;
    });
    for (size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(std::get<Value>(c.at(i).item).as_integer(), model[i].second) << "step " << step;
      if (model[i].first.empty()) continue;
      ++keys;
      ASSERT_EQ(collection_find_key(c, model[i].first), std::optional<size_t>(i)) << "step " << step;
    }
    // Elements without a key must not be counted here.
    EXPECT_EQ(c.key_count(), keys);
  }
  EXPECT_FALSE(collection_erase_key(c, "no such key"));

  DictionaryRecord d;
  dictionary_append(d, {"s:a", Value::integer(1)});
  dictionary_append(d, {"s:b", Value::integer(2)});
  dictionary_append(d, {"s:c", Value::integer(3)});
  // The position comes from dictionary_find and goes straight to the erase. After it, "s:c" must
  // still lead to its own entry although its neighbour is gone.
  dictionary_erase(d, *dictionary_find(d, "s:b"));
  EXPECT_EQ(d.entry(*dictionary_find(d, "s:c")).key, "s:c");
  EXPECT_EQ(dictionary_find(d, "s:b"), std::nullopt);
  std::string order;
  d.for_each([&](const DictionaryEntry& e) { order += e.key; });
  // The walk must skip the erased entry: "s:a" and "s:c" joined, with nothing between them.
  EXPECT_EQ(order, "s:as:c");
  EXPECT_EQ(d.size(), 2u);
  // Clearing has to empty the key index together with the entries, or "s:a" would still be found.
  dictionary_clear(d);
  EXPECT_EQ(dictionary_find(d, "s:a"), std::nullopt);
}

TEST(ObjectsCollections, DictionaryItemsUnderTheCompareMode) {
  VmState state = new_vm_state();
  DictionaryRecord& d = state.run.objects.dictionaries[1];
  // With mode 1 the keys match without regard to case, as the lookup of "KEY" below shows. It is
  // set while the dictionary is empty, so no key was stored under another mode.
  d.compare_mode = 1;
  ASSERT_TRUE(dictionary_assign_item(state, 1, Value::str("Key"), Value::integer(5)));
  auto item = dictionary_item(state, 1, Value::str("KEY"));
  ASSERT_TRUE(item) << item.error();
  EXPECT_TRUE(value_eq(*item, Value::integer(5)));
  // A missing key is added with an Empty item, the key kept as it was given.
  auto added = dictionary_item(state, 1, Value::integer(5));
  ASSERT_TRUE(added) << added.error();
  EXPECT_TRUE(added->is_empty());
  ASSERT_EQ(state.run.objects.dictionaries.at(1).size(), 2u);
  EXPECT_TRUE(value_eq(state.run.objects.dictionaries.at(1).entry(1).key_value, Value::integer(5)));
  EXPECT_TRUE(value_eq(state.run.objects.dictionaries.at(1).entry(0).key_value, Value::str("Key")));
  // An entry holding an object cannot be read as a plain value, so the lookup finds the key and
  // still fails.
  state.run.objects.dictionaries.at(1).entry(0).item = ObjectRef(CollectionRef{2});
  EXPECT_EQ(dictionary_item(state, 1, Value::str("key")).error(), "Object required Set assignment");
}

TEST(ObjectsCollections, ElementBudget) {
  // The second argument is the count before the addition. With a limit of 3, a count of 2 leaves
  // room for one more, while 3 fails and the message reports 4, the size it would have reached. No
  // limit accepts any count shown here.
  EXPECT_TRUE(check_collection_budget(std::nullopt, 1'000'000'000));
  EXPECT_TRUE(check_collection_budget(3, 2));
  EXPECT_EQ(check_collection_budget(3, 3).error(), "BUDGET: VBA Collection element limit exceeded (4; maximum is 3, raise it with set_budgets(max_array_elements=...))");
}

TEST(ObjectsCollections, AddOperandIsAValueOrAnObject) {
  VmState state = new_vm_state();
  auto run = testing::run_vba(state, testing::main_sub("Set d = New Scripting.Dictionary\nSet c = New Collection"));
  ASSERT_TRUE(run) << run.error();
  // The variables outlive the run in the state, so an expression parsed afterwards can still read
  // d. The item is either an ObjectRef or a Value, and the test picks the alternative it expects.
  auto code = testing::parse_expr(state, "d");
  auto item = collection_item(state, *code.code, code.id);
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(std::get<ObjectRef>(*item), ObjectRef(DictionaryRef{1}));
  auto sum = testing::parse_expr(state, "1 + 2");
  item = collection_item(state, *sum.code, sum.id);
  ASSERT_TRUE(item) << item.error();
  EXPECT_TRUE(value_eq(std::get<Value>(*item), Value::integer(3)));
  auto two = testing::parse_expr(state, "c(1, 2)");
  // The wrong argument count is reported with the name of the variable that holds the collection.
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
  // Each kind counts its own identities: b is the second Collection and gets 2, while d is the
  // first Dictionary and gets 1.
  EXPECT_EQ(objects.at(testing::sym(state, "b")), ObjectRef(CollectionRef{2}));
  EXPECT_EQ(objects.at(testing::sym(state, "d")), ObjectRef(DictionaryRef{1}));
  const uint64_t last = std::numeric_limits<uint64_t>::max();
  // The counter is set to its largest value by hand, since no test could create that many objects.
  // Adding one would wrap to 0 and later hand out identities already in use, so the creation must
  // fail instead.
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
