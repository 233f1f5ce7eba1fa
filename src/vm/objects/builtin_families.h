// The families of VBA builtins, each a table of entries. Adding a family means adding its table
// to the list in builtin_families.cpp; the dispatcher never changes.
#pragma once

#include "types/number_format.h"
#include "vm/objects/builtin_dispatch.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

// Int, Fix, Sgn, Abs, Sqr, Round, CInt, CLng, CByte, CDbl, CSng, CBool, CStr, Str, Val.
std::span<const BuiltinEntry> conversion_builtins();
// Len, Left, Right, Mid, Trim, LTrim, RTrim, UCase, LCase, InStr, Chr, Asc.
std::span<const BuiltinEntry> string_builtins();
// Replace, Split, Join.
std::span<const BuiltinEntry> text_list_builtins();
// Array, LBound, UBound, IsArray.
std::span<const BuiltinEntry> array_builtins();
// LBound and UBound over their arguments' values, never looking at the expressions (value_builtin).
std::span<const BuiltinEntry> array_bound_value_builtins();
// IsEmpty, IsNull, IsNumeric, IsObject, IsMissing, TypeName, VarType.
std::span<const BuiltinEntry> inspection_builtins();
// IsMissing over a name's value where the running procedure's call left no argument out (a frame's
// call, which never holds a missing one): False (value_builtin).
std::span<const BuiltinEntry> missing_of_given_builtins();
// IIf, Range.
std::span<const BuiltinEntry> choice_builtins();
// Format.
std::span<const BuiltinEntry> format_builtins();
// Now, Date, Time.
std::span<const BuiltinEntry> clock_builtins();

// WorksheetFunction Sum, Average, Max, Min, Count, CountA, CountBlank, Abs, Sqrt, Log, Power,
// Round, CountIf, SumIf, Match, Index, XMatch, XLookup and TextJoin: each calls the worksheet
// function of its name. Their entries see the argument expressions (a Range goes over as cells).
std::span<const BuiltinEntry> worksheet_function_members();

// Format's work: numbers, Dates and texts that read as either through the number formatter
// (types/number_format.h) in VBA's dialect; other texts through the code's text section. An empty
// format, or "General Number" for a number, gives the value's VBA text. Fails with "Invalid
// procedure call or argument" for a code that does not read or a date the code cannot show. `week`
// says how w and ww count.
Result<std::string> vba_format_value(const Value& value, std::string_view format, WeekRule week = {});

// Every family, in no particular order (names are unique across families).
std::vector<std::span<const BuiltinEntry>> builtin_families();
// The WorksheetFunction members, by the member name after "wsf_".
std::vector<std::span<const BuiltinEntry>> worksheet_function_families();

}  // namespace vorpane
