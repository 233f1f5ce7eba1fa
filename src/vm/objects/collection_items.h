// Items of Collections and Dictionaries: an element by key or position, as a value or an object,
// the item of a Dictionary under a key, the item operand of Add, and the element budget.
#pragma once

#include "parser/expr.h"
#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"
#include "vm/objects/collection_tables.h"

#include <cstdint>
#include <optional>

namespace vorpane {

struct VmState;
class ModuleCode;

// The 0-based position of the Collection's element an index designates: a text is a key (ASCII
// case folded), any other value a 1-based position truncated toward zero. No such element fails
// with "Invalid procedure call or argument"; a Collection no longer in the table with "Object
// variable or With block variable not set".
Result<size_t> collection_key_index(const VmState& state, uint64_t collection, const Value& index);

// A copy of the element's item.
Result<CollectionItem> collection_element(const VmState& state, uint64_t collection, const Value& index);

// The Collection's item at a 1-based index or under a key, as a value; an item that holds an
// object fails with "Object required Set assignment".
Result<Value> require_object_for_set(VmState& state, uint64_t collection, const Value& index);

// The Collection's item at a 1-based index or under a key, as an object: a value item fails with
// "Object required"; an item that is Nothing gives Nothing.
Result<ObjectRef> require_object(VmState& state, uint64_t collection, const Value& index);

// The Dictionary's item under the key, as a value ("Object required Set assignment" for an object
// item). A missing key is added with an Empty item (after the element budget check), and the
// result is Empty, as reading Scripting.Dictionary's default member does.
Result<Value> dictionary_item(VmState& state, uint64_t dictionary, const Value& key);

// d(key) = item: replaces the item of the entry whose typed key text equals the key's (under the
// Dictionary's compare mode), or appends a new entry after the collection budget check. A
// Dictionary that no longer exists fails "Object variable or With block variable not set".
Result<void> dictionary_assign_item(VmState& state, uint64_t dictionary, Value key, CollectionItem item);

// d.Key(old) = new: the entry under the old key takes the new one, keeping its item and its place.
// A missing old key fails as Remove's does ("Invalid procedure call or argument"), a new key that is
// another entry's with "This key is already associated with an element of this collection".
Result<void> dictionary_rename_key(VmState& state, uint64_t dictionary, const Value& old_key, Value new_key);

// d.CompareMode = v: 0 or 1 (after truncation, else "Invalid CompareMode"), refused with "Cannot
// change CompareMode after items have been added" once it would change a non-empty Dictionary.
// d.Foo = v for any other member fails with error 438 naming it.
Result<void> dictionary_member_write(VmState& state, uint64_t dictionary, std::string_view member, const Value& value);

// d.Keys: the keys as they were added (type and letter case kept), a 0-based array in entry order.
Value dictionary_keys_array(const DictionaryRecord& dictionary);
// d.Items: the items likewise; an item that holds an object fails with "Object required Set
// assignment".
Result<Value> dictionary_items_array(const DictionaryRecord& dictionary);

// The item operand of Collection.Add and Dictionary.Add: an element read x.Item(i) / .Item(i) or
// c(i) of a Collection gives that element; a bare name holding an object gives the object, and
// Nothing (the word, or an object variable not set) gives Nothing; anything else is evaluated as a
// value.
Result<CollectionItem> collection_item(VmState& state, const ModuleCode& code, ExprId operand);

// True for name(i) and name.Item(i) where the name holds a Collection or a Dictionary: an element
// read, which collection_item gives as the object or value it holds.
bool reads_collection_element(VmState& state, const ModuleCode& code, const ExprNode& n);

// Before an Add: with a limit set, a count at or above it fails with "BUDGET: VBA Collection
// element limit exceeded ({count + 1}; maximum is {limit}, raise it with set_budgets(max_array_elements=...))".
Result<void> check_collection_budget(std::optional<uint64_t> limit, uint64_t count);

// Before an element goes into the Collection (under `key`, or none) or an entry under the typed key
// into the Dictionary: fails with the run memory message when the bytes they would then take pass
// the run's bound, before anything is allocated; else charges the growth (an index that grows is
// rebuilt) to the work meter and fails with its stop once the deadline or a cancellation has come.
Result<void> check_collection_growth(const CollectionRecord& collection, std::optional<std::string_view> key);
Result<void> check_dictionary_growth(const DictionaryRecord& dictionary, std::string_view typed_key);

}  // namespace vorpane
