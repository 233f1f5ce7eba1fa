/*
 * Decides whether a type name is an object type, whether an object fits a declared type, and what
 * name an object's type goes by. Names are compared exactly with lower-case literals, then looked
 * up in the program's class table. Objects are told apart by the alternative their ObjectRef
 * holds; only a class instance needs the VM state, where its class is found by the instance's id.
 */
#include "vm/procedures/object_types.h"

#include "vm/procedures/class_instances.h"
#include "vm/procedures/class_module.h"
#include "vm/vm_state.h"

#include <algorithm>
#include <array>

namespace vorpane {
namespace {

constexpr std::array<std::string_view, 8> kObjectTypeNames = {
    "range", "object", "workbook", "worksheet", "collection", "dictionary", "scripting.dictionary", "worksheetfunction",
};

// Merges several lambdas into one callable, so that std::visit picks the overload for the
// alternative held. A visit that lacks a lambda for some alternative does not compile, which shows
// where a new object kind must be handled.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

bool is_builtin_object_type_name(std::string_view type_name) {
  return std::find(kObjectTypeNames.begin(), kObjectTypeNames.end(), type_name) != kObjectTypeNames.end();
}

bool is_object_type_name(const VmState& state, std::optional<std::string_view> type_name) {
  if (!type_name) return false;
  return is_builtin_object_type_name(*type_name) || state.program.classes.contains(*type_name);
}

bool object_matches_type(const VmState& state, const ObjectRef& object, std::string_view type_name) {
  if (std::holds_alternative<NothingRef>(object)) return true;
  // Settled before the visit, so a class instance fits "object" without its class being looked up.
  if (type_name == "object") return true;
  return std::visit(Overloaded{
                        [](const NothingRef&) { return true; },
                        [&](const RangeRef&) { return type_name == "range"; },
                        [&](const WorkbookRef&) { return type_name == "workbook"; },
                        [&](const WorksheetFunctionRef&) { return type_name == "worksheetfunction"; },
                        [&](const WorksheetRef&) { return type_name == "worksheet"; },
                        [&](const CollectionRef&) { return type_name == "collection"; },
                        [&](const DictionaryRef&) {
                          // Both spellings name the same kind of object, while object_type_name
                          // gives "Dictionary" for either.
                          return type_name == "dictionary" || type_name == "scripting.dictionary";
                        },
                        [&](const ClassInstanceRef& c) { return class_instance_matches_type(state, c.id, type_name); },
                    },
                    object);
}

std::string object_type_name(const VmState& state, const ObjectRef& object) {
  return std::visit(Overloaded{
                        [](const NothingRef&) -> std::string { return "Nothing"; },
                        [](const RangeRef&) -> std::string { return "Range"; },
                        [](const WorkbookRef&) -> std::string { return "Workbook"; },
                        [](const WorksheetFunctionRef&) -> std::string { return "WorksheetFunction"; },
                        [](const WorksheetRef&) -> std::string { return "Worksheet"; },
                        [](const CollectionRef&) -> std::string { return "Collection"; },
                        [](const DictionaryRef&) -> std::string { return "Dictionary"; },
                        [&](const ClassInstanceRef& c) -> std::string {
                          const ClassModule* cls = instance_class(state, c.id);
                          if (cls == nullptr) return "Nothing";  // an instance already released
                          const auto& written = cls->code->module().module_name;
                          return written ? *written : std::string("Class1");
                        },
                    },
                    object);
}

}  // namespace vorpane
