/*
 * Builds the texts of the errors raised around class modules: failed lookups, Private members,
 * fields, Functions, Properties and Implements checks. Each message function formats its arguments
 * into a new string and keeps no state; raising the error is left to the caller, as
 * class_members.cpp does with fail. Names are inserted exactly as passed, so their case is the
 * caller's. Messages that depend on the kind of property take the word from property_kind_text.
 */
#include "vm/procedures/class_messages.h"

#include <fmt/format.h>

namespace vorpane {

// The views point at string literals, so they stay valid for the whole run. The switch has no
// default, which lets compilers warn when a new kind is not handled; the return after it covers a
// value outside the three kinds.
std::string_view property_kind_text(PropertyKind kind) {
  switch (kind) {
    case PropertyKind::Get:
      return "Get";
    case PropertyKind::Let:
      return "Let";
    case PropertyKind::Set:
      return "Set";
  }
  return "Get";
}

std::string msg_class_not_registered(std::string_view class_name) {
  return fmt::format("Class '{}' is not registered", class_name);
}
std::string msg_interface_not_registered(std::string_view interface_name) {
  return fmt::format("Interface '{}' is not registered", interface_name);
}
// A member the class does not have: error 438, as VBA raises it for a call through an object.
std::string msg_class_method_not_found(std::string_view name) { return msg_class_member_not_found(name); }
// Shares its text with the method and member variants, so a change of wording in
// msg_class_member_not_found reaches all three.
std::string msg_class_function_not_found(std::string_view name) { return msg_class_member_not_found(name); }
// The kind stands inside the quotes: Let and "total" give "Property 'Let total' not found". In
// msg_property_matching it stands before them.
std::string msg_property_not_found(PropertyKind kind, std::string_view name) {
  return fmt::format("Property '{} {}' not found", property_kind_text(kind), name);
}
// Says that the interface itself lacks the member, while the "impl" messages below name a member
// of the interface that was not found as a class member.
std::string msg_interface_has_no_sub(std::string_view interface_name, std::string_view name) {
  return fmt::format("Interface '{}' has no Sub '{}'", interface_name, name);
}
std::string msg_interface_has_no_function(std::string_view interface_name, std::string_view name) {
  return fmt::format("Interface '{}' has no Function '{}'", interface_name, name);
}
std::string msg_interface_has_no_property(std::string_view interface_name, std::string_view name) {
  return fmt::format("Interface '{}' has no Property '{}'", interface_name, name);
}
// Interface and member are joined with a dot inside one pair of quotes: "ishape" and "draw" give
// "Class method 'ishape.draw' not found".
std::string msg_class_method_impl_not_found(std::string_view interface_name, std::string_view name) {
  return fmt::format("Class method '{}.{}' not found", interface_name, name);
}
std::string msg_class_function_impl_not_found(std::string_view interface_name, std::string_view name) {
  return fmt::format("Class function '{}.{}' not found", interface_name, name);
}
std::string msg_class_property_impl_not_found(std::string_view interface_name, std::string_view name) {
  return fmt::format("Class property '{}.{}' not found", interface_name, name);
}
std::string msg_member_private(std::string_view name) { return fmt::format("Class member '{}' is Private", name); }

// Also used by read_class_member when a declared field yields no scalar value, so the text does
// not prove that the name is undeclared.
std::string msg_class_member_not_found(std::string_view name) {
  return fmt::format("'{}': Object doesn't support this property or method", name);
}
std::string msg_object_field_requires_set(std::string_view name) {
  return fmt::format("Object field '{}' requires Set", name);
}
// Counterpart of msg_object_field_requires_set: that one is for an object field assigned without
// Set, this one for a scalar field assigned with it.
std::string msg_scalar_field_set(std::string_view name) {
  return fmt::format("Scalar field '{}' cannot be assigned with Set", name);
}
std::string msg_object_field_requires_type(std::string_view name, std::string_view type_name) {
  return fmt::format("Object field '{}' requires '{}'", name, type_name);
}
std::string msg_member_not_object_valued(std::string_view name) {
  return fmt::format("Class member '{}' is not object-valued", name);
}

std::string msg_object_function_requires_set(std::string_view name) {
  return fmt::format("Object Function '{}' requires Set", name);
}
// Puts the function's name in front of a text made elsewhere: "area" and "type mismatch" give
// "Function 'area': type mismatch". The inner message is inserted unchanged, so it should read
// well after a colon.
std::string msg_function_matching(std::string_view name, std::string_view message) {
  return fmt::format("Function '{}': {}", name, message);
}
std::string msg_function_not_object(std::string_view name) {
  return fmt::format("Function '{}' does not return an object", name);
}
// Differs from msg_function_not_object only in the opening words, which tell a class's Function
// from a plain one.
std::string msg_class_function_not_object(std::string_view name) {
  return fmt::format("Class function '{}' does not return an object", name);
}
std::string msg_class_function_must_return(std::string_view name, std::string_view type_name) {
  return fmt::format("Class function '{}' must return '{}'", name, type_name);
}

std::string msg_object_property_get_requires_set(std::string_view name) {
  return fmt::format("Object Property Get '{}' requires Set", name);
}
// class_member_object returns this before the Get is called, so it reports the declared return
// type, not a value that came back.
std::string msg_property_get_not_object(std::string_view name) {
  return fmt::format("Property Get '{}' does not return an object", name);
}
std::string msg_property_must_return(std::string_view name, std::string_view type_name) {
  return fmt::format("Property Get '{}' must return '{}'", name, type_name);
}
std::string msg_property_matching(PropertyKind kind, std::string_view name, std::string_view message) {
  return fmt::format("Property {} '{}': {}", property_kind_text(kind), name, message);
}
// Names both the property and the parameter: Get, "item" and "index" give "Property Get 'item':
// missing argument 'index'".
std::string msg_property_missing_argument(PropertyKind kind, std::string_view name, std::string_view parameter) {
  return fmt::format("Property {} '{}': missing argument '{}'", property_kind_text(kind), name, parameter);
}
std::string msg_property_no_value_parameter(PropertyKind kind, std::string_view name) {
  return fmt::format("Property {} '{}' has no value parameter", property_kind_text(kind), name);
}
std::string msg_object_property_requires_set(std::string_view name) {
  return fmt::format("Object property '{}' requires Property Set", name);
}
std::string msg_property_set_requires_type(std::string_view name, std::string_view type_name) {
  return fmt::format("Property Set '{}' requires '{}'", name, type_name);
}
std::string msg_property_set_requires_object(std::string_view name) {
  return fmt::format("Property Set '{}' requires an object parameter", name);
}
// The position is printed as passed, with nothing added, so the caller decides whether counting
// starts at 0 or 1.
std::string msg_byref_object_set_argument(uint64_t position, std::string_view name) {
  return fmt::format("ByRef argument {} of '{}' must be an object variable", position, name);
}

std::string msg_implements_unknown(std::string_view class_name, std::string_view interface_name) {
  return fmt::format("Class '{}' Implements unknown interface '{}'", class_name, interface_name);
}
// The word in `what` goes in without quotes, before the dotted name: "Sub", "circle", "ishape" and
// "draw" give "Class 'circle' does not implement Sub 'ishape.draw'". All four parameters have the
// same type, so swapped arguments still compile and only garble the text.
std::string msg_implements_missing(std::string_view what, std::string_view class_name,
                                   std::string_view interface_name, std::string_view member) {
  return fmt::format("Class '{}' does not implement {} '{}.{}'", class_name, what, interface_name, member);
}
std::string msg_implements_argument_types(std::string_view class_name, std::string_view interface_name,
                                          std::string_view member) {
  return fmt::format("Class '{}' implementation of '{}.{}' has incompatible argument types", class_name,
                     interface_name, member);
}
// Takes class, interface and member in the same order as msg_implements_argument_types, but speaks
// of the signature as a whole, where that one blames the argument types alone.
std::string msg_implements_signature(std::string_view class_name, std::string_view interface_name,
                                     std::string_view member) {
  return fmt::format("Class '{}' implementation of '{}.{}' has an incompatible signature", class_name,
                     interface_name, member);
}

}  // namespace vorpane
