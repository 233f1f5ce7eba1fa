// Where a running VBA program keeps its variables.
//
// Procedure-level maps (locals, local objects, their declared types, object arrays) are one set
// for the whole run, shared by every active call: a call shadows only its parameter names. They
// are indexed by Symbol, so a local is one vector index away. Module-level maps are keyed by
// ScopedKey (module, name); a lookup tries the running module's key before the key without a
// module.
#pragma once

#include "types/array_meter.h"
#include "types/object_ref.h"
#include "types/value.h"
#include "vm/engine/scalar_type.h"
#include "vm/engine/symbols.h"

#include "types/flat_map.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {

// A module-level key: the lower-cased module name (kNoSymbol for a module without a name) and the
// variable name.
struct ScopedKey {
  Symbol module = kNoSymbol;
  Symbol name = kNoSymbol;
  friend bool operator==(const ScopedKey&, const ScopedKey&) = default;
  template <class H>
  friend H AbslHashValue(H h, const ScopedKey& k) {
    return H::combine(std::move(h), k.module, k.name);
  }
};

// What a call set aside of its caller's variable under one of its own names. The value and its
// declaration, which nearly every name has, are kept inline; the rest (an object, its declared type,
// an object array, a record type, As New) only when the caller had any, in the run's
// shadowed_extras at `extras`.
struct SetAsideLocal {
  static constexpr uint32_t kNoExtras = UINT32_MAX;
  Symbol name = kNoSymbol;
  uint32_t extras = kNoExtras;
  DeclaredType declared;
  bool bound = false;
  uint8_t integer_kind = 0;  // of `declared`, as the slot held it
  Value value;
};
// Name -> Value for the procedure level, with the scalar type each name was declared with.
// Absent and bound-to-Empty differ. A declaration stays with the name whatever the name holds:
// storing, taking and erasing the value leave it; `declare` sets it.
class LocalValues {
 public:
  [[nodiscard]] const Value* find(Symbol s) const noexcept {
    return s < count_ && slots_[s].bound ? &slots_[s].value : nullptr;
  }
  [[nodiscard]] Value* find(Symbol s) noexcept { return s < count_ && slots_[s].bound ? &slots_[s].value : nullptr; }
  // The bound value and, in `declared`, the name's declaration.
  [[nodiscard]] Value* find(Symbol s, DeclaredType& declared) noexcept {
    if (s >= count_ || !slots_[s].bound) return nullptr;
    declared = slots_[s].declared;
    return &slots_[s].value;
  }
  [[nodiscard]] [[gnu::always_inline]] const Value* find(Symbol s, DeclaredType& declared) const noexcept {
    if (s >= count_ || !slots_[s].bound) return nullptr;
    declared = slots_[s].declared;
    return &slots_[s].value;
  }
  // The bound value and, in `integer_kind`, the integer type the name was declared with (Byte 1,
  // Integer 2, Long 3, LongLong 4, as ScalarType numbers them; 0 for any other declaration): what
  // integer arithmetic on the name needs, in one byte.
  [[nodiscard]] [[gnu::always_inline]] const Value* find_with_integer_kind(Symbol s, uint8_t& integer_kind) const noexcept {
    if (s >= count_ || !slots_[s].bound) return nullptr;
    integer_kind = slots_[s].integer_kind;
    return &slots_[s].value;
  }
  [[nodiscard]] DeclaredType declared(Symbol s) const noexcept {
    return s < count_ ? slots_[s].declared : DeclaredType{};
  }
  void declare(Symbol s, DeclaredType declared) {
    if (s >= count_) grow(s);
    slots_[s].declared = declared;
    const auto t = static_cast<uint8_t>(declared.scalar);
    const bool integer = !declared.elements && t >= static_cast<uint8_t>(ScalarType::Byte) &&
                         t <= static_cast<uint8_t>(ScalarType::LongLong);
    slots_[s].integer_kind = integer ? t : uint8_t{0};
  }
  // Every name loses its declaration (the values stay).
  void forget_declarations() noexcept {
    for (Slot& slot : slots_) {
      slot.declared = DeclaredType{};
      slot.integer_kind = 0;
    }
  }
  // Inserts or replaces.
  void set(Symbol s, Value v) {
    if (s >= count_) grow(s);
    slots_[s].value = std::move(v);
    slots_[s].bound = true;
  }
  // Binds `s` to the Integer `v` when its declaration keeps it as it is; false, with nothing
  // stored, when the store must convert it.
  [[gnu::always_inline]] bool set_integer_if_kept(Symbol s, int64_t v) {
    if (s >= count_) grow(s);
    Slot& slot = slots_[s];
    if (!slot.declared.elements && !keeps_integer(slot.declared.scalar, v)) return false;
    // A declared integer variable's number is of its type (a Byte, an Integer); any other is Plain.
    slot.value.set_integer(v, slot.declared.elements ? uint8_t{0} : static_cast<uint8_t>(slot.declared.scalar));
    slot.bound = true;
    return true;
  }
  // Takes the name out for a call that makes it its own, into the record of the call's set-aside
  // names: whether it was bound, its value, its declaration and the integer kind worked out from
  // it; the name is left unbound and undeclared. put_back_slot gives it all back as it was.
  [[gnu::always_inline]] void set_aside(Symbol s, SetAsideLocal& out) {
    if (s >= count_) return;  // the record starts unbound and undeclared
    Slot& slot = slots_[s];
    out.declared = slot.declared;
    out.integer_kind = slot.integer_kind;
    slot.declared = DeclaredType{};
    slot.integer_kind = 0;
    if (!slot.bound) return;
    slot.bound = false;
    out.bound = true;
    out.value = std::move(slot.value);
  }
  [[gnu::always_inline]] void put_back_slot(SetAsideLocal& in) {
    if (in.name >= count_) {
      if (!in.bound && in.declared == DeclaredType{}) return;
      grow(in.name);
    }
    Slot& slot = slots_[in.name];
    if (in.bound) {
      slot.value = std::move(in.value);
    } else if (slot.bound) {
      slot.value = Value();
    }
    slot.bound = in.bound;
    slot.declared = in.declared;
    slot.integer_kind = in.integer_kind;
  }
  // Removes the binding and gives what it held.
  std::optional<Value> take(Symbol s) {
    if (find(s) == nullptr) return std::nullopt;
    slots_[s].bound = false;
    return std::move(slots_[s].value);
  }
  void erase(Symbol s) { (void)take(s); }
  void clear() {
    slots_.clear();
    count_ = 0;
  }
  // (symbol, value) for every binding, in symbol order.
  template <class F>
  void for_each(F&& f) const {
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].bound) f(static_cast<Symbol>(i), slots_[i].value);
    }
  }

 private:
  // 32 bytes, so that finding a slot by index and checking it against the count are shifts.
  struct alignas(32) Slot {
    Value value;
    bool bound = false;
    DeclaredType declared;
    uint8_t integer_kind = 0;  // of `declared`, as find_with_integer_kind gives it
  };
  static_assert(sizeof(Slot) == 32);
  void grow(Symbol s) {
    slots_.resize(static_cast<size_t>(s) + 1);
    count_ = static_cast<uint32_t>(slots_.size());
  }
  std::vector<Slot> slots_;
  uint32_t count_ = 0;  // slots_.size(), read without a division on every lookup
};

// ScopedKey -> T with a per-name presence mark, so that the common case (a name that no module-level
// map holds) is answered without hashing. Marks are never cleared; they only say "may hold".
template <class T>
class ScopedMap {
 public:
  [[nodiscard]] bool may_hold(Symbol name) const noexcept { return name < present_.size() && present_[name]; }
  [[nodiscard]] const T* find(ScopedKey k) const {
    if (!may_hold(k.name)) return nullptr;
    auto it = map_.find(k);
    return it == map_.end() ? nullptr : &it->second;
  }
  [[nodiscard]] T* find(ScopedKey k) {
    if (!may_hold(k.name)) return nullptr;
    auto it = map_.find(k);
    return it == map_.end() ? nullptr : &it->second;
  }
  [[nodiscard]] bool contains(ScopedKey k) const { return find(k) != nullptr; }
  T& set(ScopedKey k, T v) {
    if (k.name >= present_.size()) present_.resize(static_cast<size_t>(k.name) + 1, false);
    present_[k.name] = true;
    return map_.insert_or_assign(k, std::move(v)).first->second;
  }
  void erase(ScopedKey k) { map_.erase(k); }
  void clear() { map_.clear(); }
  [[nodiscard]] size_t size() const { return map_.size(); }
  [[nodiscard]] auto begin() const { return map_.begin(); }
  [[nodiscard]] auto end() const { return map_.end(); }
  // f(key, T&) for every entry, to change values in place.
  template <class F>
  void for_each_mut(F&& f) {
    for (auto& [k, v] : map_) f(k, v);
  }

 private:
  FlatMap<ScopedKey, T> map_;
  std::vector<bool> present_;
};

// An array of object references (Dim a(3) As Collection), kept apart from Value arrays.
struct ObjectArray {
  std::vector<ArrayBound> bounds;  // none: no elements
  std::string element_type;        // declared element type, lower case
  std::vector<ObjectRef> elements;  // row-major, last subscript fastest
  ArrayCharge charge;                // the elements' bytes, counted against the run's memory bound
};

// What a call hides of the caller's declarations under one parameter name while it runs: a
// parameter is undeclared, whatever the caller declared under that name.
struct HiddenDeclaration {
  Symbol name = kNoSymbol;
  DeclaredType declared;
  std::optional<std::string> record_type;
};
// What a call took out of the procedure-level maps under one parameter or local name.
struct ShadowedBinding {
  Symbol name = kNoSymbol;
  std::optional<std::string> type;
  std::optional<ObjectRef> object;
  std::optional<Value> value;
  std::optional<HiddenDeclaration> declaration;
  std::optional<ObjectArray> object_array;  // local names only
  bool as_new = false;
};

// Where one call's set-aside names begin in the run's two stacks.
struct SetAsideGroup {
  size_t locals = 0;
  size_t extras = 0;
};

struct VbaVariables {
  LocalValues locals;
  FlatMap<Symbol, ObjectRef> local_objects;
  FlatMap<Symbol, std::string> local_object_types;  // declared object type names
  // Object variables declared As New (the type is their declared type): one that holds Nothing
  // gets a new object when it is next used. Asked only of a variable found holding Nothing.
  FlatSet<Symbol> local_as_new;
  FlatMap<Symbol, ObjectArray> object_arrays;

  // The user-defined Type names of record variables and of the elements of record arrays
  // (Dim p As Point, Dim a(3) As Point), by which a field store finds the field's declared type.
  FlatMap<Symbol, std::string> local_record_types;

  ScopedMap<Value> module_values;
  ScopedMap<DeclaredType> module_declared_types;  // module-level variables of a built-in scalar type
  ScopedMap<std::string> module_record_types;
  ScopedMap<ObjectRef> module_objects;
  ScopedMap<std::string> module_object_types;
  FlatSet<ScopedKey> module_as_new;  // as local_as_new, for module-level variables
  ScopedMap<Value> module_constants;  // read-only to VBA code; refilled at every run start

  // The lower-cased name of the module whose code is running; kNoSymbol for none.
  Symbol current_module = kNoSymbol;

  // Saved Static values: (procedure name, variable name) -> value.
  FlatMap<std::pair<std::string, std::string>, Value> static_values;
  // Saved Static object bindings (Static s As Collection, a Static Variant that was Set), under the
  // same keys: the object and the declared object type it comes back with.
  struct StaticObject {
    ObjectRef object;
    std::string type;  // empty: declared without an object type
  };
  FlatMap<std::pair<std::string, std::string>, StaticObject> static_objects;
};

}  // namespace vorpane
