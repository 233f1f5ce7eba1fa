// The object-member expressions: Is Nothing, the default member read obj(i), method calls
// obj.M(args), With members .m, member reads obj.m, member chains a.b.c and fields of record-array
// elements a(i).f, on class instances, Ranges, Worksheets, the Workbook, Collections, Dictionaries
// and records. Unknown members of Ranges, Collections, Dictionaries and Nothing read as Empty.
#pragma once

#include "parser/expr.h"
#include "types/object_ref.h"
#include "types/result.h"
#include "types/value.h"

#include <span>

namespace vorpane {

struct VmState;
class ModuleCode;

// `n` is an IsNothing, MemberRead, MethodCall, WithMember, PropertyRead, MemberChain or
// IndexedField node of `code`'s module.
Result<Value> eval_member_expr(VmState& state, const ModuleCode& code, const ExprNode& n);

// The item `args` picks of an object, its default member: a Range's cell, a class's default
// Property Get "item", a Dictionary's item, a Collection's element. Nothing fails "Object variable
// or With block variable not set", another object 438.
Result<Value> object_item_value(VmState& state, const ModuleCode& code, const ObjectRef& object,
                                std::span<const ExprId> args);

// The object a dotted path of members reaches from `object`: class members giving objects, and the
// object members of Ranges, Worksheets and the Workbook (EntireRow, UsedRange, ...). Nothing on
// the way fails "Object variable or With block variable not set", a member giving no object 438.
Result<ObjectRef> walk_object_members(VmState& state, const ModuleCode& code, ObjectRef object,
                                      std::span<const TextRef> members);

}  // namespace vorpane
