/*
 * Turns the argument expression written at a call site into the text naming what a by-reference
 * parameter aliases, and decodes some of those texts again. The entry points for deciding share
 * decide_binding, which answers with no binding, a binding text or a failure, and hands members
 * and array elements to the functions that build marked texts. Those functions search the caller's
 * scope, locals before module-level variables, so they have to run while that scope is still
 * current. Subscripts are evaluated while the text is built, so a binding holds fixed numbers. The
 * parsers at the end keep no state and answer with nothing for malformed text.
 */
#include "vm/procedures/byref_targets.h"

#include "vm/engine/builtin_constants.h"
#include "vm/engine/expr_eval.h"
#include "vm/engine/module_code.h"
#include "vm/engine/variables.h"
#include "vm/engine/vba_messages.h"
#include "vm/procedures/class_instances.h"
#include "vm/vm_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace vorpane {
namespace {

// Writes the form parse_byref_subscripts reads back: {4, -2} becomes "4,-2", with no spaces, since
// a space would fail the digit check there. An empty list gives an empty text, which does not
// parse.
std::string join_subscripts(std::span<const int64_t> subscripts) {
  std::string out;
  for (size_t i = 0; i < subscripts.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(subscripts[i]);
  }
  return out;
}

// "l:" + name when a local of that name satisfies `local_ok`; "m:" + module + ":" + name when the
// module-level variable does `module_ok`; nothing otherwise.
template <class LocalOk, class ModuleOk>
std::optional<std::string> owner_of(const VmState& state, Symbol name, LocalOk local_ok, ModuleOk module_ok) {
  const std::string_view text = symbol_name(state, name);
  // A local that fails local_ok does not end the search: a module-level variable of the same name
  // is still tried.
  if (const Value* local = state.run.vars.locals.find(name); local != nullptr && local_ok(*local)) {
    return fmt::format("l:{}", text);
  }
  if (auto key = module_variable_key(state, name)) {
    const Value* held = state.run.vars.module_values.find(*key);
    if (held != nullptr && module_ok(*held)) {
      // A key without a module leaves its part empty but keeps both colons, as in "m::total", so
      // the decoder can still split at the first colon after "m:".
      const std::string_view module = key->module == kNoSymbol ? std::string_view() : symbol_name(state, key->module);
      return fmt::format("m:{}:{}", module, text);
    }
  }
  return std::nullopt;
}

// One record among the elements is enough, and an empty array has none. Both array representations
// are looked at because a Value keeps their elements in different places.
bool holds_record_element(const Value& v) {
  auto is_record = [](const Value& e) { return e.is_record(); };
  if (v.is_array()) return std::any_of(v.as_array().begin(), v.as_array().end(), is_record);
  if (v.is_vba_array()) {
    const auto& elements = v.as_vba_array().elements;
    return std::any_of(elements.begin(), elements.end(), is_record);
  }
  return false;
}

// The same test serves both scopes, so the variable has to hold a record at the time of the call.
// Only the owner is checked here: a path naming an unknown field still gives a binding.
Result<std::string> record_binding(VmState& state, Symbol name, std::string_view path) {
  auto is_record = [](const Value& v) { return v.is_record(); };
  auto owner = owner_of(state, name, is_record, is_record);
  if (!owner) return fail(fmt::format("'{}' is not a record", symbol_name(state, name)));
  return fmt::format("{}{}|{}", kByRefRecordPrefix, *owner, path);
}

}  // namespace

// The order of the lookups is the shadowing order: a local answers first, then a module variable,
// and only a name that is neither can be a constant or a Function.
bool byref_names_value(VmState& state, const ModuleCode& code, TextRef ref) {
  const Symbol name = resolve_symbol(state.program.symbols, code, ref);
  DeclaredType declared;
  // A local ends the search either way: an ordinary one is bindable even when a constant or
  // Function elsewhere has its name.
  if (state.run.vars.locals.find(name, declared) != nullptr) return declared.constant;
  if (module_variable_key(state, name)) return false;
  if (lookup_module_constant(state, name) != nullptr) return true;
  // An object variable hides a Function of the same name, so the name is not taken for a call.
  if (find_object_var(state, name) == nullptr && state.program.functions.find(name) != state.program.functions.end()) {
    return true;
  }
  const BuiltinName* builtin = find_builtin_name(code.text(ref));
  return builtin != nullptr && (builtin->kind == BuiltinName::Integer || builtin->kind == BuiltinName::Text);
}

namespace {

using Decide = std::string (*)(uint64_t, std::string_view);

// An empty optional means the argument is passed as a copy, which is not a failure. The two public
// wrappers differ only in the message given for an explicit ByRef parameter.
Result<std::optional<std::string>> decide_binding(VmState& state, const ModuleCode& code, ParamKind kind, ExprId arg,
                                                  std::string_view procedure, uint64_t position, Decide message) {
  if (!binds_by_reference(kind)) return std::optional<std::string>();
  const ExprNode& n = code.expr(arg);
  // (x): a copy of x's value, whatever x is.
  if (n.parenthesised()) return std::optional<std::string>();
  switch (n.kind) {
    case ExprKind::Name:
      // A constant (the procedure's, the module's, VBA's or Excel's) or a Function's result goes
      // as a copy: the callee cannot change it.
      if (byref_names_value(state, code, n.name())) return std::optional<std::string>();
      return std::optional<std::string>(std::string(code.text(n.name())));
    case ExprKind::PropertyRead:
      // An Enum member (Colour.Red) is a constant too.
      if (find_object_var(state, resolve_symbol(state.program.symbols, code, n.object())) == nullptr &&
          lookup_enum_member(state, code.text(n.object()), code.text(n.member())) != nullptr) {
        return std::optional<std::string>();
      }
      [[fallthrough]];
    case ExprKind::MemberChain:
    case ExprKind::IndexedField: {
      // A member of an object other than a class instance (r.EntireRow.Address, coll(1).Salary):
      // its value, with nothing to write back.
      const TextRef root = n.kind == ExprKind::PropertyRead ? n.object() : n.kind == ExprKind::MemberChain ? n.root() : n.name();
      const ObjectRef* held = find_object_var(state, resolve_symbol(state.program.symbols, code, root));
      const bool class_member = held != nullptr && n.kind != ExprKind::IndexedField && std::holds_alternative<ClassInstanceRef>(*held);
      // Leaving the switch here passes the member by value to a Plain or Optional parameter and
      // fails for an explicit ByRef one.
      if (held != nullptr && !class_member) break;
      auto binding = bind_byref_targets(state, code, arg);
      // This failure is returned for Plain and Optional parameters too: once a member argument
      // gets here, there is no falling back to a copy.
      if (!binding) return fail(std::move(binding.error()));
      return std::optional<std::string>(std::move(*binding));
    }
    case ExprKind::Call: {
      const Symbol name = resolve_symbol(state.program.symbols, code, n.name());
      // A name with parentheses is an element only if it names an array. Otherwise it is a call,
      // whose result has no variable to write back to.
      if (name_is_array(state, name)) {
        auto binding = prepare_byref_parameter(state, code, name, code.expr_list(n.args()));
        if (!binding) return fail(std::move(binding.error()));
        return std::optional<std::string>(std::move(*binding));
      }
      break;
    }
    default:
      break;
  }
  // Only an explicit ByRef insists on a target. For a call P(x + 1), a Plain or Optional parameter
  // takes the value
  if (kind == ParamKind::ByRef) return fail(message(position, procedure));
  return std::optional<std::string>();
}

}  // namespace

std::string msg_byref_argument(uint64_t position, std::string_view procedure) {
  return fmt::format("ByRef argument {} of '{}' must be a scalar variable, record field, or array element", position,
                     procedure);
}

std::string msg_byref_scalar_argument(uint64_t position, std::string_view procedure) {
  return fmt::format("ByRef argument {} of '{}' must be a scalar variable or array element", position, procedure);
}

Result<std::optional<std::string>> setup_call_parameters(VmState& state, const ModuleCode& code, ParamKind kind,
                                                         ExprId arg, std::string_view procedure, uint64_t position) {
  return decide_binding(state, code, kind, arg, procedure, position, msg_byref_argument);
}

Result<std::optional<std::string>> check_byref_argument(VmState& state, const ModuleCode& code, ParamKind kind,
                                                        ExprId arg, std::string_view procedure, uint64_t position) {
  return decide_binding(state, code, kind, arg, procedure, position, msg_byref_scalar_argument);
}

// Plain counts as by reference because VBA passes a parameter by reference when its declaration
// says neither ByVal nor ByRef.
bool binds_by_reference(ParamKind kind) {
  return kind == ParamKind::Plain || kind == ParamKind::ByRef || kind == ParamKind::Optional;
}

// Reports no failure for an expression that cannot be bound: prepare_object_arguments sees the
// empty answer and raises the message itself for an explicit ByRef parameter.
Result<std::optional<std::string>> variable_or_element_target(VmState& state, const ModuleCode& code,
                                                              const ExprNode& arg) {
  if (arg.parenthesised()) return std::optional<std::string>();
  if (arg.kind == ExprKind::Name) return std::optional<std::string>(std::string(code.text(arg.name())));
  if (arg.kind != ExprKind::Call) return std::optional<std::string>();
  const Symbol name = resolve_symbol(state.program.symbols, code, arg.name());
  if (!name_is_array(state, name)) return std::optional<std::string>();
  auto binding = prepare_byref_parameter(state, code, name, code.expr_list(arg.args()));
  if (!binding) return fail(std::move(binding.error()));
  return std::optional<std::string>(std::move(*binding));
}

Result<std::string> prepare_byref_parameter(VmState& state, const ModuleCode& code, Symbol name,
                                            std::span<const ExprId> subscripts) {
  // Subscripts come before the array lookup, so a failing subscript is reported even when the name
  // is no array. With i = 3, a(i + 1, 2) on a local array ends in "l:a|4,2", and a later change to
  // i does not move the target.
  auto indexes = eval_subscripts(state, code, subscripts);
  if (!indexes) return fail(std::move(indexes.error()));
  auto is_array = [](const Value& v) { return v.is_array() || v.is_vba_array(); };
  // A local has to hold an array now, while a module-level variable is accepted whatever it holds.
  auto owner = owner_of(state, name, is_array, [](const Value&) { return true; });
  if (!owner) return fail(msg_not_an_array(symbol_name(state, name)));
  return fmt::format("{}{}|{}", kByRefArrayPrefix, *owner, join_subscripts(*indexes));
}

// Expects a PropertyRead, a MemberChain or an IndexedField. The kind is not checked for the last
// one: whatever is not one of the first two is read as an indexed field.
Result<std::string> bind_byref_targets(VmState& state, const ModuleCode& code, ExprId arg) {
  const ExprNode& n = code.expr(arg);
  SymbolTable& symbols = state.program.symbols;
  if (n.kind == ExprKind::PropertyRead) {
    const Symbol name = resolve_symbol(symbols, code, n.object());
    const std::string_view member = code.text(n.member());
    if (auto object = lookup_object_var(state, name)) {
      if (const auto* instance = std::get_if<ClassInstanceRef>(&*object);
          instance != nullptr && class_has_property(state, instance->id, resolve_symbol(symbols, code, n.member()))) {
        // The text carries the instance's id, not the variable's name, so setting the variable to
        // another object during the call does not redirect the write.
        return fmt::format("{}{}|{}", kByRefPropertyPrefix, instance->id, member);
      }
    }
    // Also reached for an instance without such a property; the name then has to be a record
    // variable or the binding fails.
    return record_binding(state, name, member);
  }
  if (n.kind == ExprKind::MemberChain) {
    std::string path;
    for (TextRef member : code.exprs().texts(n.members())) {
      if (!path.empty()) path += '.';
      path += code.text(member);
    }
    return record_binding(state, resolve_symbol(symbols, code, n.root()), path);
  }
  // An element of a record array followed by one field.
  const Symbol name = resolve_symbol(symbols, code, n.name());
  // A local VBA array is accepted even when no element is a record yet; the other array form, and
  // a module-level array, need at least one.
  auto local_ok = [](const Value& v) { return (v.is_array() && holds_record_element(v)) || v.is_vba_array(); };
  auto module_ok = [](const Value& v) { return v.is_vba_array() && holds_record_element(v); };
  auto owner = owner_of(state, name, local_ok, module_ok);
  if (!owner) return fail(fmt::format("'{}' is not a record array", symbol_name(state, name)));
  // Here the owner is settled before the subscripts are evaluated, the reverse of
  // prepare_byref_parameter, so a name that is no record array fails without running the subscript
  // expressions.
  auto indexes = eval_subscripts(state, code, code.expr_list(n.subscripts()));
  if (!indexes) return fail(std::move(indexes.error()));
  return fmt::format("{}{}|{}|{}", kByRefRecordArrayPrefix, *owner, join_subscripts(*indexes), code.text(n.field()));
}

std::optional<int64_t> parse_byref_subscript(std::string_view text) {
  // One optional sign, then digits only.
  if (!text.empty() && text.front() == '+') {
    // std::from_chars does not accept a leading plus, so it is removed first. The check after it
    // stops "+-3" from then passing as -3.
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  const std::string_view digits = text.front() == '-' ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits are already checked, so what fails here is a number outside int64_t:
  // "9223372036854775808" gives nothing, while the same digits with a minus sign fit.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Each round parses the piece before the next comma. An empty piece fails the whole list, so "",
// "1,,2" and "1," give nothing.
std::optional<std::vector<int64_t>> parse_byref_subscripts(std::string_view text) {
  std::vector<int64_t> out;
  for (;;) {
    const size_t comma = text.find(',');
    auto piece = parse_byref_subscript(text.substr(0, comma));
    if (!piece) return std::nullopt;
    out.push_back(*piece);
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

// Only the prefix is looked at, and no prefix begins another, so their order does not matter. A
// plain name is interned, which may add it to the symbol table.
Symbol plain_byref_target(SymbolTable& symbols, std::string_view binding) {
  for (std::string_view prefix : {kByRefArrayPrefix, kByRefRecordPrefix, kByRefRecordArrayPrefix, kByRefPropertyPrefix}) {
    if (binding.starts_with(prefix)) return kNoSymbol;
  }
  return symbols.intern(binding);
}

// Undoes prepare_byref_parameter: after the prefix, "m::grid|0,2" gives local false, an empty
// module, the name "grid" and the subscripts 0 and 2. The marker copies its names, so it does not
// depend on the binding text staying alive.
std::optional<ByRefArrayMarker> parse_byref_marker_name(std::string_view binding) {
  if (!binding.starts_with(kByRefArrayPrefix)) return std::nullopt;
  std::string_view rest = binding.substr(kByRefArrayPrefix.size());
  // The last bar is the separator, because subscripts hold only digits, signs and commas.
  const size_t bar = rest.rfind('|');
  if (bar == std::string_view::npos) return std::nullopt;
  auto subscripts = parse_byref_subscripts(rest.substr(bar + 1));
  if (!subscripts) return std::nullopt;
  const std::string_view target = rest.substr(0, bar);
  if (target.size() < 2) return std::nullopt;
  ByRefArrayMarker marker;
  marker.subscripts = std::move(*subscripts);
  if (target.starts_with("l:")) {
    marker.local = true;
    marker.name = target.substr(2);
    return marker;
  }
  if (!target.starts_with("m:")) return std::nullopt;
  const std::string_view owner = target.substr(2);
  const size_t colon = owner.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  marker.module = owner.substr(0, colon);
  marker.name = owner.substr(colon + 1);
  return marker;
}

}  // namespace vorpane
