// The failure texts of classes, instances and their member calls.
#pragma once

#include "parser/module.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpane {

// Held as an array, not a function like the rest, because the text has no name to fill in. As an
// inline constant it has one definition shared by every source that includes the header.
inline constexpr char kMsgClassIdentityExhausted[] = "Class instance identity space exhausted";

// "Get", "Let", "Set".
std::string_view property_kind_text(PropertyKind kind);

// --- Classes and resolution
std::string msg_class_not_registered(std::string_view class_name);
// The result owns its characters, so it stays valid after the views passed in are gone.
std::string msg_interface_not_registered(std::string_view interface_name);
std::string msg_class_method_not_found(std::string_view name);
std::string msg_class_function_not_found(std::string_view name);
// The kind is needed beside the name because ClassModule keys its properties by both: a class with
// only a Property Get of a name has no entry for that name with Let.
std::string msg_property_not_found(PropertyKind kind, std::string_view name);
// Both arguments are views, so swapping them still compiles and only garbles the text: the
// interface comes first, then the member.
std::string msg_interface_has_no_sub(std::string_view interface_name, std::string_view name);
std::string msg_interface_has_no_function(std::string_view interface_name, std::string_view name);
// No PropertyKind is taken here, so unlike msg_property_not_found the text cannot tell which of
// Get, Let and Set was sought.
std::string msg_interface_has_no_property(std::string_view interface_name, std::string_view name);
std::string msg_class_method_impl_not_found(std::string_view interface_name, std::string_view name);
std::string msg_class_function_impl_not_found(std::string_view interface_name, std::string_view name);
std::string msg_class_property_impl_not_found(std::string_view interface_name, std::string_view name);
std::string msg_member_private(std::string_view name);

// --- Fields
std::string msg_class_member_not_found(std::string_view name);
// This and msg_scalar_field_set follow the split in ClassInstance, which keeps fields of an object
// type in `objects` and the others in `values`.
std::string msg_object_field_requires_set(std::string_view name);
std::string msg_scalar_field_set(std::string_view name);
std::string msg_object_field_requires_type(std::string_view name, std::string_view type_name);
std::string msg_member_not_object_valued(std::string_view name);

// --- Class Functions and module Functions for an object
std::string msg_object_function_requires_set(std::string_view name);
std::string msg_function_matching(std::string_view name, std::string_view message);
std::string msg_function_not_object(std::string_view name);
std::string msg_class_function_not_object(std::string_view name);
std::string msg_class_function_must_return(std::string_view name, std::string_view type_name);

// --- Properties
std::string msg_object_property_get_requires_set(std::string_view name);
std::string msg_property_get_not_object(std::string_view name);
std::string msg_property_must_return(std::string_view name, std::string_view type_name);
// "Property Get '{}': {}" and the Let and Set forms.
std::string msg_property_matching(PropertyKind kind, std::string_view name, std::string_view message);
std::string msg_property_missing_argument(PropertyKind kind, std::string_view name, std::string_view parameter);
std::string msg_property_no_value_parameter(PropertyKind kind, std::string_view name);
std::string msg_object_property_requires_set(std::string_view name);
std::string msg_property_set_requires_type(std::string_view name, std::string_view type_name);
std::string msg_property_set_requires_object(std::string_view name);
// The position is a number and leads, where the neighbouring messages start with a name or a kind.
std::string msg_byref_object_set_argument(uint64_t position, std::string_view name);

// --- Implements
std::string msg_implements_unknown(std::string_view class_name, std::string_view interface_name);
// Four views in a row, which the compiler cannot tell apart: keep the order `what`, class,
// interface, member. The two messages below take the same last three without `what`.
std::string msg_implements_missing(std::string_view what, std::string_view class_name,
                                   std::string_view interface_name, std::string_view member);
std::string msg_implements_argument_types(std::string_view class_name, std::string_view interface_name,
                                          std::string_view member);
std::string msg_implements_signature(std::string_view class_name, std::string_view interface_name,
                                     std::string_view member);

}  // namespace vorpane
