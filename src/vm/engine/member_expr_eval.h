// The object-member expressions: Is Nothing, the default member read obj(i), method calls
// obj.M(args), With members .m, member reads obj.m, member chains a.b.c and fields of record-array
// elements a(i).f, on class instances, Ranges, Worksheets, the Workbook, Collections, Dictionaries
// and records. Unknown members of Ranges, Collections, Dictionaries and Nothing read as Empty.
#pragma once

#include "parser/expr.h"
#include "types/result.h"
#include "types/value.h"

namespace vorpane {

struct VmState;
class ModuleCode;

// `n` is an IsNothing, MemberRead, MethodCall, WithMember, PropertyRead, MemberChain or
// IndexedField node of `code`'s module.
Result<Value> eval_member_expr(VmState& state, const ModuleCode& code, const ExprNode& n);

}  // namespace vorpane
