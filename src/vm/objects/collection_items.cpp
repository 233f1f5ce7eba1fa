/*
 * Reads and writes the Collections and Dictionaries that a running macro holds by id in
 * `state.run.objects`, reporting failures as VBA messages. Expression nodes enter through
 * `collection_item`, which evaluates the key or index and hands the id on to the element
 * functions; these look the record up by id and copy the item out. A Dictionary write, and a read
 * of a missing key, turns the key into typed text under the record's compare mode, finds its slot,
 * and when there is none checks the element budget, then the memory growth, and appends last. The
 * compare mode is therefore fixed while entries exist.
 */
#include "vm/objects/collection_items.h"
#include "parser/object_model_stmt_parser.h"

#include "types/vba_array.h"
#include "types/work_meter.h"
#include "vm/engine/collection_keys.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/run_memory.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_conversions.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_number_rules.h"
#include "vm/objects/object_expr_eval.h"
#include "vm/objects/object_messages.h"
#include "vm/objects/with_targets.h"
#include "vm/value_budgets.h"
#include "vm/vm_state.h"

#include <cmath>

namespace vorpane {

// A missing key and a position outside the Collection fail with different messages, so a macro can
// tell the two apart.
Result<size_t> collection_key_index(const VmState& state, uint64_t collection, const Value& index) {
  auto it = state.run.objects.collections.find(collection);
  if (it == state.run.objects.collections.end()) return fail(kMsgObjectNotSet);
  const CollectionRecord& record = it->second;
  if (index.is_str()) {
    auto position = collection_find_key(record, index.as_str());
    if (!position) return fail(kMsgInvalidProcedureCall);
    return *position;
  }
  auto number = vba_value_to_number(index);
  if (!number) return fail(std::move(number.error()));
  // Truncation comes before the range test: 2.9 becomes 2 and gives position 1, while 0.5 becomes
  // 0 and is refused.
  const int64_t i = vba_trunc_to_int(*number);
  // The lower bound is tested first, so the cast to unsigned sees positive numbers only. With
  // three elements, 1 to 3 pass and 0 or 4 fail.
  if (i < 1 || static_cast<uint64_t>(i) > record.size()) return fail(kMsgSubscriptOutOfRange);
  return static_cast<size_t>(i - 1);
}

// A text index takes one hash lookup in the record. Other values go through
// `collection_key_index`, which converts and range-checks them, so `at` below gets a position that
// exists.
Result<CollectionItem> collection_element(const VmState& state, uint64_t collection, const Value& index) {
  auto it = state.run.objects.collections.find(collection);
  if (it == state.run.objects.collections.end()) return fail(kMsgObjectNotSet);
  if (index.is_str()) {
    // Straight to the element: a key needs no position.
    const CollectionElement* element = it->second.find(index.as_str());
    if (element == nullptr) return fail(kMsgInvalidProcedureCall);
    return element->item;
  }
  auto position = collection_key_index(state, collection, index);
  if (!position) return fail(std::move(position.error()));
  return it->second.at(*position).item;
}

Result<Value> require_object_for_set(VmState& state, uint64_t collection, const Value& index) {
  auto item = collection_element(state, collection, index);
  if (!item) return fail(std::move(item.error()));
  // The value is moved out of the local copy that `collection_element` made; the Collection keeps
  // its own.
  if (auto* value = std::get_if<Value>(&*item)) return std::move(*value);
  return fail(kMsgObjectRequiredSet);
}

Result<ObjectRef> require_object(VmState& state, uint64_t collection, const Value& index) {
  auto item = collection_element(state, collection, index);
  if (!item) return fail(std::move(item.error()));
  auto* object = std::get_if<ObjectRef>(&*item);
  if (object == nullptr) return fail(kMsgObjectRequired);
  // An element added as Nothing is Nothing (Is Nothing, TypeName); using a member of it fails there.
  return std::move(*object);
}

// Takes the state as mutable because a read can append an entry. The item comes back as a copy, so
// it stays valid when the record later grows or is packed.
Result<Value> dictionary_item(VmState& state, uint64_t dictionary, const Value& key) {
  auto it = state.run.objects.dictionaries.find(dictionary);
  if (it == state.run.objects.dictionaries.end()) return fail(kMsgObjectNotSet);
  DictionaryRecord& record = it->second;
  auto typed = dictionary_key_of_value(key, record.compare_mode);
  if (!typed) return fail(kMsgInvalidProcedureCall);
  auto position = dictionary_find(record, *typed);
  if (!position) {
    // Reading a key the Dictionary lacks adds it with an Empty item, so d(k) = d(k) + 1 counts
    // from nothing.
    if (auto budget = check_collection_budget(state.budgets.max_array_elements, record.size()); !budget) {
      return fail(std::move(budget.error()));
    }
    // Both limits are checked before the append, so a refused read leaves the Dictionary without
    // the new key.
    if (auto room = check_dictionary_growth(record, *typed); !room) return fail(std::move(room.error()));
    // The typed text serves the lookup, while `key` is stored beside it as passed in; that second
    // copy is what `dictionary_keys_array` returns.
    dictionary_append(record, DictionaryEntry{std::move(*typed), Value::empty(), key});
    return Value::empty();
  }
  // `dictionary_find` gives a slot, not a rank among the live entries: erased entries leave empty
  // slots until they are packed away, so the number is only good for `entry`.
  const CollectionItem& item = record.entry(*position).item;
  if (const auto* value = std::get_if<Value>(&item)) return *value;
  return fail(kMsgObjectRequiredSet);
}

Result<void> dictionary_member_write(VmState& state, uint64_t dictionary, std::string_view member, const Value& value) {
  if (member != "comparemode") return fail(member_not_supported_message("Dictionary", member));
  auto number = vba_value_to_number(value);
  if (!number) return fail(std::move(number.error()));
  const double truncated = std::trunc(*number);
  // Written as a negated match so that NaN, which equals nothing, is refused too. 1.9 truncates to
  // 1 and passes, -0.5 truncates to negative zero and passes as 0, and 2 is refused.
  if (!(truncated == 0.0 || truncated == 1.0)) return fail(kMsgInvalidCompareMode);
  const auto mode = static_cast<uint8_t>(truncated);
  auto it = state.run.objects.dictionaries.find(dictionary);
  if (it == state.run.objects.dictionaries.end()) return fail(kMsgObjectNotSet);
  // The stored keys were typed under the present mode, so changing it would leave entries that
  // lookups could no longer match. Setting the mode it already has is accepted even when entries
  // exist.
  if (!it->second.empty() && it->second.compare_mode != mode) return fail(kMsgCompareModeLocked);
  it->second.compare_mode = mode;
  return {};
}

Result<void> dictionary_assign_item(VmState& state, uint64_t dictionary, Value key, CollectionItem item) {
  // Only values have a budget of their own to pass; an item that is an object reference skips this
  // check.
  if (const auto* value = std::get_if<Value>(&item)) {
    if (auto checked = check_value_budgets(state, *value); !checked) return checked;
  }
  auto it = state.run.objects.dictionaries.find(dictionary);
  if (it == state.run.objects.dictionaries.end()) return fail(kMsgObjectNotSet);
  DictionaryRecord& record = it->second;
  auto typed = dictionary_key_of_value(key, record.compare_mode);
  if (!typed) return fail(kMsgInvalidProcedureCall);
  // Replacing an item adds no entry and no key bytes, so the budget and growth checks are not
  // needed. The entry also keeps the key spelling it was first added with.
  if (auto position = dictionary_find(record, *typed)) {
    record.entry(*position).item = std::move(item);
    return {};
  }
  if (auto budget = check_collection_budget(state.budgets.max_array_elements, record.size()); !budget) {
    return budget;
  }
  if (auto room = check_dictionary_growth(record, *typed); !room) return room;
  // `typed` and `key` are given up only here, after the growth check has read the typed text and
  // nothing is left that can refuse the entry.
  dictionary_append(record, DictionaryEntry{std::move(*typed), std::move(item), std::move(key)});
  return {};
}

// Both keys are typed under the same compare mode before anything is changed, so a refused rename
// leaves the entry as it was. The element budget is not asked, since the count stays the same.
Result<void> dictionary_rename_key(VmState& state, uint64_t dictionary, const Value& old_key, Value new_key) {
  auto it = state.run.objects.dictionaries.find(dictionary);
  if (it == state.run.objects.dictionaries.end()) return fail(kMsgObjectNotSet);
  DictionaryRecord& record = it->second;
  auto old_typed = dictionary_key_of_value(old_key, record.compare_mode);
  if (!old_typed) return fail(std::move(old_typed.error()));
  auto new_typed = dictionary_key_of_value(new_key, record.compare_mode);
  if (!new_typed) return fail(std::move(new_typed.error()));
  const auto slot = dictionary_find(record, *old_typed);
  if (!slot) return fail(kMsgInvalidProcedureCall);
  // Finding the new key in the entry's own slot is no clash. Under text compare, renaming "abc" to
  // "ABC" gives the same typed key, and `dictionary_rekey` then replaces only the spelling that is
  // shown.
  if (const auto taken = dictionary_find(record, *new_typed); taken && *taken != *slot) return fail(kMsgDuplicateKey);
  // Measured as if an entry were appended, which is an upper bound for a rename: it covers a
  // rebuild of the index and the two copies of the new key.
  if (auto room = check_dictionary_growth(record, *new_typed); !room) return room;
  dictionary_rekey(record, *slot, std::move(*new_typed), std::move(new_key));
  return {};
}

Value dictionary_keys_array(const DictionaryRecord& dictionary) {
  std::vector<Value> keys;
  keys.reserve(dictionary.size());
  dictionary.for_each([&](const DictionaryEntry& entry) { keys.push_back(entry.key_value); });
  return Value::array(std::move(keys));
}

Result<Value> dictionary_items_array(const DictionaryRecord& dictionary) {
  std::vector<Value> items;
  items.reserve(dictionary.size());
  // The callback has no way to end the walk early, so this flag stops the copying once an object
  // is met and the failure is reported after the walk.
  bool objects = false;
  dictionary.for_each([&](const DictionaryEntry& entry) {
    const auto* value = std::get_if<Value>(&entry.item);
    if (value == nullptr) {
      objects = true;
    } else if (!objects) {
      items.push_back(*value);
    }
  });
  // An array holds values only: a Dictionary of objects is walked with For Each instead.
  if (objects) return fail(kMsgObjectRequiredSet);
  return Value::array(std::move(items));
}

namespace {

// d(key), d.Item(key): the item under the key, object or value. A missing key is added with an
// Empty item, as any read of the item does.
Result<CollectionItem> dictionary_element(VmState& state, const ModuleCode& code, uint64_t id, ExprId key_expr) {
  // The key is evaluated once, before the table is searched: evaluation gets the mutable state,
  // and no iterator may be held across it.
  auto key = vm_eval_expr(state, code, key_expr);
  if (!key) return fail(std::move(key.error()));
  // Objects are looked for first because `dictionary_item` refuses them. A value item, a missing
  // key, a key that cannot be typed and an unknown id all fall through to it, so adding the key
  // and choosing the message stay in one place.
  if (auto it = state.run.objects.dictionaries.find(id); it != state.run.objects.dictionaries.end()) {
    if (auto typed = dictionary_key_of_value(*key, it->second.compare_mode)) {
      if (auto at = dictionary_find(it->second, *typed)) {
        if (const auto* object = std::get_if<ObjectRef>(&it->second.entry(*at).item)) return CollectionItem(*object);
      }
    }
  }
  auto value = dictionary_item(state, id, *key);
  if (!value) return fail(std::move(value.error()));
  return CollectionItem(std::move(*value));
}

}  // namespace

bool reads_collection_element(VmState& state, const ModuleCode& code, const ExprNode& n) {
  TextRef holder;
  if (n.kind == ExprKind::Call) {
    holder = n.name();
  } else if (n.kind == ExprKind::MemberRead && n.object().present()) {
    holder = n.object();
  } else {
    return false;
  }
  // Only the holder's name is resolved; the index is not evaluated, so a caller can ask this first
  // and still have `collection_item` evaluate it once.
  const std::optional<ObjectRef> held = lookup_object_var(state, resolve_symbol(state.program.symbols, code, holder));
  return held && (std::holds_alternative<CollectionRef>(*held) || std::holds_alternative<DictionaryRef>(*held));
}

Result<CollectionItem> collection_item(VmState& state, const ModuleCode& code, ExprId operand) {
  const ExprNode& n = code.expr(operand);
  if (n.kind == ExprKind::MemberRead) {
    // Three outcomes: an error, an empty result when the holder is not a Dictionary, or the
    // Dictionary's id. Only the empty one goes on to try a Collection.
    auto dictionary = dictionary_target(state, code, n.object());
    if (!dictionary) return fail(std::move(dictionary.error()));
    if (*dictionary) return dictionary_element(state, code, **dictionary, n.index());
    auto id = collection_target(state, code, n.object());
    if (!id) return fail(std::move(id.error()));
    auto index = vm_eval_expr(state, code, n.index());
    if (!index) return fail(std::move(index.error()));
    return collection_element(state, *id, *index);
  }
  if (n.kind == ExprKind::Call) {
    const Symbol name = resolve_symbol(state.program.symbols, code, n.name());
    const std::optional<ObjectRef> held = lookup_object_var(state, name);
    if (held && std::holds_alternative<CollectionRef>(*held)) {
      // The id is kept rather than the record, since evaluating the index below may change the
      // tables; `collection_element` looks the record up afresh.
      const uint64_t id = std::get<CollectionRef>(*held).id;
      const std::span<const ExprId> args = code.expr_list(n.args());
      if (args.size() != 1) return fail(msg_collection_item_needs_one(code.text(n.name())));
      auto index = vm_eval_expr(state, code, args.front());
      if (!index) return fail(std::move(index.error()));
      return collection_element(state, id, *index);
    }
    // With other than one argument a Dictionary falls through to the general cases below, whereas
    // a Collection has already failed with its own message.
    if (held && std::holds_alternative<DictionaryRef>(*held) && code.expr_list(n.args()).size() == 1) {
      return dictionary_element(state, code, std::get<DictionaryRef>(*held).id, code.expr_list(n.args()).front());
    }
  } else if (n.kind == ExprKind::Name) {
    // An object variable holding Nothing, or Nothing itself, adds Nothing, as VBA does.
    if (code.text(n.name()) == "nothing") return CollectionItem(ObjectRef(NothingRef{}));
    // A name that holds no object is not an error here; it goes on to be evaluated as a value.
    if (auto held = lookup_object_var(state, resolve_symbol(state.program.symbols, code, n.name()))) {
      return CollectionItem(std::move(*held));
    }
  }
  // coll.Add Range("A1"), coll.Add r.Offset(1, 0): the object itself, not its value.
  if (n.kind == ExprKind::Call || n.kind == ExprKind::ObjectMember) {
    // An empty result means the expression does not denote an object and is evaluated as a value
    // below. An error inside a present result is final, so the expression is not tried a second
    // time.
    if (auto object = object_of_expression(state, code, operand)) {
      if (!*object) return fail(std::move(object->error()));
      return CollectionItem(std::move(**object));
    }
  }
  auto value = vm_eval_expr(state, code, operand);
  if (!value) return fail(std::move(value.error()));
  return CollectionItem(std::move(*value));
}

Result<void> check_collection_budget(std::optional<uint64_t> limit, uint64_t count) {
  // `count` is the size before the Add. With a limit of 3, a count of 2 passes, and a count of 3
  // fails with a message that names 4 elements.
  if (limit && count >= *limit) return fail(msg_collection_budget(count + 1, *limit));
  return {};
}

namespace {

// `now`: the values the elements are charged as, which every change of them keeps equal to
// run_memory_values (so the storage is not measured twice per Add); `after`: the bytes they take
// at most while the element goes in.
Result<void> check_storage_growth(uint64_t now, uint64_t after_bytes) {
  // Brings the bytes into the same unit as `now`, so that the two can be compared and subtracted.
  const uint64_t after = storage_values(after_bytes);
  if (auto room = check_installed_array_room(after, now); !room) return room;
  // `after > now` guards the unsigned subtraction and leaves the work meter alone when storage
  // does not grow. The meter is charged only once the memory bound has passed.
  if (after > now && work_must_stop((after - now) * sizeof(Value))) return fail(work_stop_message());
  return {};
}

}  // namespace

// `charge.count()` is what the last insert or erase settled on, so this has to run before
// `collection_insert`, which sets the charge to the new size.
Result<void> check_collection_growth(const CollectionRecord& collection, std::optional<std::string_view> key) {
  return check_storage_growth(collection.charge.count(), collection.storage_bytes_after_insert(key));
}

// Takes the typed key, not the key as written, because the typed text is what the entry and the
// index each store a copy of.
Result<void> check_dictionary_growth(const DictionaryRecord& dictionary, std::string_view typed_key) {
  return check_storage_growth(dictionary.charge.count(), dictionary.storage_bytes_after_append(typed_key));
}

}  // namespace vorpane
