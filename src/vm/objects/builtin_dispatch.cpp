#include "vm/objects/builtin_dispatch.h"

#include "vm/engine/vba_messages.h"
#include "parser/object_model_stmt_parser.h"

#include "vm/engine/expr_eval.h"
#include "vm/objects/builtin_families.h"
#include "vm/vm_state.h"

#include "types/ascii.h"
#include "types/flat_map.h"
#include "types/work_meter.h"
#include <fmt/format.h>

namespace vorpane {
namespace {

constexpr std::string_view kWorksheetFunctionPrefix = "wsf_";
constexpr std::string_view kUnknownPrefix = "Unknown VBA function: '";
constexpr std::string_view kNotImplementedSuffix = "is not implemented";

using BuiltinIndex = FlatMap<std::string_view, const BuiltinEntry*>;

BuiltinIndex index_of(const std::vector<std::span<const BuiltinEntry>>& families) {
  BuiltinIndex index;
  for (std::span<const BuiltinEntry> family : families) {
    for (const BuiltinEntry& entry : family) index.emplace(entry.name, &entry);
  }
  return index;
}

// Built once per process, read-only afterwards.
[[gnu::always_inline]] inline const BuiltinIndex& builtins() {
  static const BuiltinIndex index = index_of(builtin_families());
  return index;
}
const BuiltinIndex& worksheet_functions() {
  static const BuiltinIndex index = index_of(worksheet_function_families());
  return index;
}

const BuiltinEntry* find(const BuiltinIndex& index, std::string_view name) {
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

// The value an Optional parameter of a builtin takes when its position is left empty with a later
// argument given (Replace(s, "a", "b", , , 1)). A position left empty at the end is dropped, so the
// builtin sees it as absent, as when it is not written at all.
// A position left empty where the builtin has no Optional parameter fails kMsgArgumentNotOptional.

enum class DefaultKind : uint8_t { Number, Text, True };
struct OmittedDefault {
  std::string_view name;
  size_t position;
  DefaultKind kind;
  double number = 0;
  std::string_view text = {};
};
constexpr OmittedDefault kOmittedDefaults[] = {
    {"instr", 0, DefaultKind::Number, 1},    {"instrrev", 2, DefaultKind::Number, -1},
    {"replace", 3, DefaultKind::Number, 1},  {"replace", 4, DefaultKind::Number, -1},
    {"split", 1, DefaultKind::Text, 0, " "}, {"split", 2, DefaultKind::Number, -1},
    {"filter", 2, DefaultKind::True},
};

Result<Value> omitted_default(std::string_view name, size_t position) {
  for (const OmittedDefault& d : kOmittedDefaults) {
    if (d.name != name || d.position != position) continue;
    switch (d.kind) {
      case DefaultKind::Number:
        return Value::number(d.number);
      case DefaultKind::Text:
        return Value::str(d.text);
      case DefaultKind::True:
        return Value::boolean(true);
    }
  }
  return fail(kMsgArgumentNotOptional);
}

// True when every argument from position i on is left empty (dropped, as if not written).
bool only_omitted_from(const BuiltinArgs& args, size_t i) {
  for (; i < args.exprs.size(); ++i) {
    if (args.code->expr(args.exprs[i]).kind != ExprKind::OmittedArg) return false;
  }
  return true;
}

// The work of a builtin over its arguments, charged to the run's work meter before the call: the
// bytes of its texts (a Replace, InStr or UCase reads each once) and the elements of its arrays
// (a Join or Filter reads each once), so that a statement calling one on large texts again and
// again stops near the run's deadline and on cancellation.
[[gnu::always_inline]] inline uint64_t argument_work(std::span<const Value> values) {
  uint64_t work = 0;
  for (const Value& value : values) {
    if (value.is_str()) {
      work += value.as_str().size();
    } else if (value.is_array()) {
      work += value.as_array().size() * kWorkUnitsPerCell;
    }
  }
  return work;
}

// The builtin over its evaluated arguments, its work charged before the call and its result after
// (String, Space, Replace and Join make texts far longer than their arguments). One result object
// throughout, so that it is built in place.
[[gnu::always_inline]] inline Result<Value> call_charged(VmState& state, const BuiltinEntry& entry, BuiltinCall& call) {
  Result<Value> result = work_must_stop(argument_work(call.values)) ? Result<Value>(fail(work_stop_message()))
                                                                    : entry.fn(state, call);
  if (result && result->is_str() && work_must_stop(result->as_str().size())) result = fail(work_stop_message());
  return result;
}

}  // namespace

std::string msg_unknown_vba_function(std::string_view name) { return fmt::format("Unknown VBA function: '{}'", name); }

bool is_vba_library_function(std::string_view name) {
  // VBA's own library: conversion, date and time, files, finance, information, interaction, maths
  // and strings, with the $ and B forms of the text functions.
  static constexpr std::string_view kNames[] = {
      "abs", "array", "asc", "ascb", "ascw", "atn", "callbyname", "cbool", "cbyte", "ccur", "cdate", "cdbl", "cdec",
      "choose", "chr", "chr$", "chrb", "chrw", "cint", "clng", "clnglng", "clngptr", "command", "cos", "createobject",
      "csng", "cstr", "curdir", "cvar", "cverr", "date", "date$", "dateadd", "datediff", "datepart", "dateserial",
      "datevalue", "day", "ddb", "dir", "doevents", "environ", "environ$", "eof", "erl", "error", "error$", "exp", "fileattr",
      "filedatetime", "filelen", "filter", "fix", "format", "format$", "formatcurrency", "formatdatetime",
      "formatnumber", "formatpercent", "freefile", "fv", "getallsettings", "getattr", "getobject", "getsetting",
      "hex", "hex$", "hour", "iif", "imestatus", "input", "inputb", "inputbox", "instr", "instrb", "instrrev", "int",
      "ipmt", "irr", "isarray", "isdate", "isempty", "iserror", "ismissing", "isnull", "isnumeric", "isobject",
      "join", "lbound", "lcase", "lcase$", "left", "left$", "leftb", "len", "lenb", "loc", "lof", "log", "ltrim",
      "ltrim$", "mid", "mid$", "midb", "minute", "mirr", "month", "monthname", "msgbox", "now", "nper", "npv", "oct",
      "oct$", "partition", "pmt", "ppmt", "pv", "qbcolor", "rate", "replace", "rgb", "right", "right$", "rightb",
      "rnd", "round", "rtrim", "rtrim$", "second", "seek", "sgn", "shell", "sin", "sln", "space", "space$", "spc",
      "split", "sqr", "str", "str$", "strcomp", "strconv", "string", "string$", "strreverse", "switch", "syd", "tab",
      "tan", "time", "time$", "timer", "timeserial", "timevalue", "trim", "trim$", "typename", "ubound", "ucase",
      "ucase$", "val", "vartype", "weekday", "weekdayname", "year"};
  for (std::string_view n : kNames) {
    if (n == name) return true;
  }
  return false;
}

std::string msg_function_not_found(std::string_view name) {
  // Intersect, written without Application as modules do, is Excel's and exists: not built here.
  if (name == "intersect") return member_not_supported_message("Application", name);
  return is_vba_library_function(name) ? msg_unknown_vba_function(name) : msg_proc_not_found(name);
}

std::string msg_worksheet_function_not_implemented(std::string_view member) {
  return fmt::format("WorksheetFunction.{} is not implemented", member);
}

Result<Value> vba_call_builtin(VmState& state, std::string_view name, BuiltinArgs args) {
  const BuiltinEntry* entry = find(builtins(), name);
  if (entry == nullptr && name.starts_with(kWorksheetFunctionPrefix)) {
    entry = find(worksheet_functions(), name.substr(kWorksheetFunctionPrefix.size()));
  }
  BuiltinCall call{name, args, {}};
  // Forms that look at their argument expressions before anything is evaluated.
  if (entry != nullptr && entry->inspects_expressions) return entry->fn(state, call);

  // Left to right, into the call itself; the first failure is the call's, and later arguments are
  // not evaluated.
  // An empty position (an omitted argument, which fails to evaluate) is looked at only then.
  call.values.reserve(args.exprs.size());
  for (size_t i = 0; i < args.exprs.size(); ++i) {
    auto v = vm_eval_expr(state, *args.code, args.exprs[i]);
    if (!v && args.code->expr(args.exprs[i]).kind == ExprKind::OmittedArg) [[unlikely]] {
      if (only_omitted_from(args, i)) break;
      if (entry != nullptr) v = omitted_default(name, i);
    }
    if (!v) return fail(std::move(v.error()));
    call.values.push_back(std::move(*v));
  }
  if (entry != nullptr) return call_charged(state, *entry, call);
  if (name.starts_with(kWorksheetFunctionPrefix)) {
    return fail(msg_worksheet_function_not_implemented(name.substr(kWorksheetFunctionPrefix.size())));
  }
  return fail(msg_function_not_found(name));
}

const BuiltinEntry* value_builtin(std::string_view name) {
  static const BuiltinIndex index = [] {
    static constexpr std::string_view kValueBuiltins[] = {
        // Numbers and conversions.
        "abs", "atn", "cbool", "cbyte", "ccur", "cdbl", "cint", "clng", "cos", "csng", "cstr", "exp", "fix", "int",
        "log", "round", "sgn", "sin", "sqr", "str", "tan", "val",
        // Texts.
        "asc", "chr", "format", "instr", "instrrev", "lcase", "left", "len", "ltrim", "mid", "replace", "right",
        "rtrim", "space", "strcomp", "string", "trim", "ucase",
        // Choice and inspection of a value.
        "iif", "iserror", "isempty", "isnull", "isnumeric",
        // Arrays made from values, and texts from arrays.
        "array", "join", "split",
    };
    BuiltinIndex values;
    for (std::string_view name : kValueBuiltins) {
      const BuiltinEntry* entry = find(builtins(), name);
      if (entry != nullptr && !entry->inspects_expressions) values.emplace(name, entry);
    }
    // LBound and UBound of the array value itself (the general road first looks whether a bare
    // name is an array of objects, which no value is).
    for (const BuiltinEntry& entry : array_bound_value_builtins()) values.emplace(entry.name, &entry);
    // IsMissing where no argument was left out: a frame runs only calls that leave none out.
    for (const BuiltinEntry& entry : missing_of_given_builtins()) values.emplace(entry.name, &entry);
    return values;
  }();
  return find(index, name);
}

Result<Value> call_value_builtin(VmState& state, const BuiltinEntry& entry, std::string_view name,
                                 BuiltinValues values) {
  BuiltinCall call{name, BuiltinArgs{}, std::move(values)};
  return call_charged(state, entry, call);
}

bool builtin_result_declared(std::string_view name) {
  for (std::string_view conversion : {"cbyte", "cint", "clng", "clnglong"}) {
    if (ascii_iequals(name, conversion)) return true;
  }
  return false;
}

Result<Value> vba_call_builtin_without_args(VmState& state, std::string_view name) {
  return vba_call_builtin(state, name, BuiltinArgs{});
}

std::optional<std::string> probe_vba_builtin(std::string_view name) {
  VmState scratch = new_vm_state();
  auto result = vba_call_builtin_without_args(scratch, name);
  if (result) return std::nullopt;
  return std::move(result.error());
}

bool is_vba_builtin(std::string_view name) {
  auto message = probe_vba_builtin(name);
  if (!message) return true;
  return !(message->starts_with(kUnknownPrefix) || message->ends_with(kNotImplementedSuffix) || message->ends_with(" is not supported") ||
           *message == msg_proc_not_found(name));
}

}  // namespace vorpane
