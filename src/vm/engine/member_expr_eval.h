// The object-member expressions whose object is a class instance (and Is Nothing): the default
// member read obj(i), method calls obj.M(args), With members .m, and member reads obj.m / Me.m.
// The same forms on Ranges, Worksheets, the Workbook, Collections, Dictionaries and records are
// not evaluated here and answer with the evaluator's "not implemented yet" message.
#pragma once

#include "parser/expr.h"
#include "types/result.h"
#include "types/value.h"

namespace vorpane {

struct VmState;
class ModuleCode;

// `n` is an IsNothing, MemberRead, MethodCall, WithMember or PropertyRead node of `code`'s module.
Result<Value> eval_member_expr(VmState& state, const ModuleCode& code, const ExprNode& n);

}  // namespace vorpane
