/*
 * Sorts the arguments of a Python call into one slot per declared parameter, for the vectorcall
 * layout (match_fastcall) and the tuple and dict layout (match_tuple). Both clear the slots,
 * refuse surplus positional arguments, copy the rest by index, place keywords by name and finally
 * look for missing required ones. A null slot is the shared sign for "not passed", so `out` needs
 * room for sig.params.size() entries, and clearing must come first.
 */
#include "python/call_args.h"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

namespace vorpane::py {
namespace {

// Two names give 'a' and 'b'; three give 'a', 'b', and 'c', with a comma before the "and".
std::string join_quoted(const std::vector<const char*>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += (i + 1 == names.size()) ? (names.size() > 2 ? ", and " : " and ") : ", ";
    out += fmt::format("'{}'", names[i]);
  }
  return out;
}

bool raise_type_error(const std::string& message) {
  PyErr_SetString(PyExc_TypeError, message.c_str());
  return false;
}

// The count also serves as an index bound, so positional parameters must precede the keyword-only
// ones in a Signature.
size_t positional_count(const Signature& sig) {
  size_t n = 0;
  for (const Param& p : sig.params) n += p.keyword_only ? 0 : 1;
  return n;
}

// The minimum is the run of required parameters at the front. With one required and two optional
// positional parameters, four arguments give "takes from 1 to 3 positional arguments but 4 were
// given".
bool check_too_many(const Signature& sig, Py_ssize_t nargs) {
  size_t max_pos = positional_count(sig);
  if (static_cast<size_t>(nargs) <= max_pos) return true;
  size_t min_pos = 0;
  for (size_t i = 0; i < max_pos && sig.params[i].required; ++i) ++min_pos;
  const char* verb = nargs == 1 ? "was" : "were";
  if (min_pos == max_pos) {
    return raise_type_error(fmt::format("{} takes {} positional arguments but {} {} given",
                                        sig.display_name, max_pos, nargs, verb));
  }
  return raise_type_error(fmt::format("{} takes from {} to {} positional arguments but {} {} given",
                                      sig.display_name, min_pos, max_pos, nargs, verb));
}

// Places one keyword argument; `name` is a str.
bool place_keyword(const Signature& sig, PyObject* name, PyObject* value, PyObject** out) {
  Py_ssize_t len = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(name, &len);
  if (utf8 == nullptr) return false;
  std::string_view key(utf8, static_cast<size_t>(len));
  for (size_t i = 0; i < sig.params.size(); ++i) {
    if (key != sig.params[i].name) continue;
    // A filled slot means the parameter was already given, by position or by an earlier keyword.
    if (out[i] != nullptr) {
      return raise_type_error(
          fmt::format("{} got multiple values for argument '{}'", sig.display_name, key));
    }
    out[i] = value;
    return true;
  }
  return raise_type_error(
      fmt::format("{} got an unexpected keyword argument '{}'", sig.display_name, key));
}

bool check_missing(const Signature& sig, PyObject** out) {
  std::vector<const char*> positional, keyword;
  for (size_t i = 0; i < sig.params.size(); ++i) {
    if (sig.params[i].required && out[i] == nullptr) {
      (sig.params[i].keyword_only ? keyword : positional).push_back(sig.params[i].name);
    }
  }
  // Missing positional parameters are reported first; missing keyword-only ones are named only
  // when no positional one is lacking.
  for (auto* names : {&positional, &keyword}) {
    if (names->empty()) continue;
    return raise_type_error(fmt::format("{} missing {} required {} {}: {}", sig.display_name,
                                        names->size(), names == &positional ? "positional" : "keyword",
                                        names->size() == 1 ? "argument" : "arguments",
                                        join_quoted(*names)));
  }
  return true;
}

}  // namespace

bool match_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    PyObject** out) {
  for (size_t i = 0; i < sig.params.size(); ++i) out[i] = nullptr;
  if (!check_too_many(sig, nargs)) return false;
  // check_too_many has capped nargs at the positional count, which keeps these writes inside `out`
  // and off the keyword-only slots.
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    // Keyword values follow the positional ones in `args`: with nargs 2, the value of the first
    // name in kwnames is args[2].
    if (!place_keyword(sig, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out)) return false;
  }
  return check_missing(sig, out);
}

bool match_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
  for (size_t i = 0; i < sig.params.size(); ++i) out[i] = nullptr;
  Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  if (!check_too_many(sig, nargs)) return false;
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GET_ITEM(args, i);
  if (kwargs != nullptr) {
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      // A dict passed as kwargs can hold keys of other types, and place_keyword needs a str.
      if (!PyUnicode_Check(key)) return raise_type_error("keywords must be strings");
      if (!place_keyword(sig, key, value, out)) return false;
    }
  }
  return check_missing(sig, out);
}

}  // namespace vorpane::py
