/*
 * Checks each class against the interfaces it names and stops at the first mismatch, returned as a
 * failure message. The entry point walks the classes and resolves each interface name to a class
 * module; the interface's Subs, Functions and Properties are then matched in turn against the
 * class's own tables. It only reads the program's tables, and an empty result means that every
 * member found a match.
 */
#include "vm/procedures/implements_check.h"

#include "vm/procedures/class_instances.h"
#include "vm/procedures/class_messages.h"
#include "vm/vm_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// The member of the class that implements `member` of the interface: under "interface_member"
// first, then under the plain name.
template <class Find>
const ProcEntry* implementation(const VmState& state, std::string_view interface_name, std::string_view member,
                                Find find) {
  // For interface IShape and member Area this looks up IShape_Area, then Area. The symbol table is
  // only searched, so a name it does not hold gives kNoSymbol and adds nothing.
  const Symbol implementing = state.program.symbols.find(fmt::format("{}_{}", interface_name, member));
  if (implementing != kNoSymbol) {
    // The prefixed symbol may exist without naming a member of this class and kind, so a miss here
    // still falls through to the plain name.
    if (const ProcEntry* p = find(implementing)) return p;
  }
  const Symbol plain = state.program.symbols.find(member);
  return plain == kNoSymbol ? nullptr : find(plain);
}

bool same_parameter_types(const ProcEntry& a, const ProcEntry& b) {
  return a.proc->param_types == b.proc->param_types;
}

// An entry with no function gives nullopt, as does one whose return type is unset, so two such
// members compare equal.
std::optional<std::string> returns(const ProcEntry& p) {
  return p.function != nullptr ? p.function->return_type : std::nullopt;
}

const ProcEntry* lookup(const FlatMap<Symbol, ProcHandle>& map, Symbol name) {
  auto it = map.find(name);
  return it == map.end() ? nullptr : it->second.get();
}

// Members of a map in name order, so that the first failure does not depend on hashing.
template <class Map>
std::vector<const ProcEntry*> sorted_members(const Map& map) {
  std::vector<const ProcEntry*> members;
  // The pointers are borrowed from the map's entries and hold only while the map keeps them.
  for (const auto& [key, entry] : map) members.push_back(entry.get());
  std::sort(members.begin(), members.end(), [](const ProcEntry* a, const ProcEntry* b) {
    // Only a Property's Get, Let and Set share a name; they keep their source order.
    return a->proc->name != b->proc->name ? a->proc->name < b->proc->name : a->proc < b->proc;
  });
  return members;
}

Result<void> check_interface(const VmState& state, const ClassModule& cls, const ClassModule& iface) {
  const std::string_view c = cls.name;
  const std::string_view i = iface.name;
  for (const ProcEntry* sub : sorted_members(iface.subs)) {
    const std::string& m = sub->proc->name;
    // Only the class's Subs are searched: a Function of the same name does not implement a Sub,
    // and the member is reported as missing.
    const ProcEntry* impl = implementation(state, i, m, [&](Symbol s) { return lookup(cls.subs, s); });
    if (impl == nullptr) return fail(msg_implements_missing("Sub", c, i, m));
    if (!same_parameter_types(*sub, *impl)) return fail(msg_implements_argument_types(c, i, m));
  }
  for (const ProcEntry* function : sorted_members(iface.functions)) {
    const std::string& m = function->proc->name;
    const ProcEntry* impl = implementation(state, i, m, [&](Symbol s) { return lookup(cls.functions, s); });
    if (impl == nullptr) return fail(msg_implements_missing("Function", c, i, m));
    if (!same_parameter_types(*function, *impl) || returns(*function) != returns(*impl)) {
      return fail(msg_implements_signature(c, i, m));
    }
  }
  for (const ProcEntry* property : sorted_members(iface.properties)) {
    const std::string& m = property->proc->name;
    // The cast is unchecked: it relies on each entry of a properties table having a
    // PropertyProcedure as its function.
    const PropertyKind kind = static_cast<const PropertyProcedure*>(property->function)->kind;
    const ProcEntry* impl = implementation(state, i, m, [&](Symbol s) -> const ProcEntry* {
      // The kind is part of the key, so a Get in the interface is not met by a Let or Set of the
      // same name.
      auto it = cls.properties.find(PropertyKey{s, kind});
      return it == cls.properties.end() ? nullptr : it->second.get();
    });
    if (impl == nullptr) return fail(msg_implements_missing("Property", c, i, m));
    if (!same_parameter_types(*property, *impl) || returns(*property) != returns(*impl)) {
      return fail(msg_implements_signature(c, i, m));
    }
  }
  return {};
}

}  // namespace

Result<void> check_class_implements(VmState& state) {
  // Classes in name order: the first failure reported does not depend on hashing.
  std::vector<const ClassModule*> classes;
  for (const auto& [name, cls] : state.program.classes) classes.push_back(cls.get());
  std::sort(classes.begin(), classes.end(), [](const ClassModule* a, const ClassModule* b) { return a->name < b->name; });
  for (const ClassModule* cls : classes) {
    for (const std::string& interface_name : cls->interfaces) {
      // The interface is itself looked up among the classes, and an unknown name fails before any
      // member is compared.
      const ClassModule* iface = find_class(state, interface_name);
      if (iface == nullptr) return fail(msg_implements_unknown(cls->name, interface_name));
      if (auto checked = check_interface(state, *cls, *iface); !checked) return checked;
    }
  }
  return {};
}

}  // namespace vorpane
