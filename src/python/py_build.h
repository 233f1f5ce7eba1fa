// Small builders of the result objects of Vm methods: texts, optional texts, dicts whose keys come
// in a fixed order, and None or the ValueError of an operation that returns no value.
#pragma once

#include "python/py_ref.h"
#include "python/vm_frame.h"
#include "types/result.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vorpane::py {

// None, as a new reference: what a method returns when it has no value to give.
inline PyObject* none() { Py_RETURN_NONE; }

inline PyObject* new_str(std::string_view text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// None when absent.
inline PyObject* opt_str(const std::optional<std::string>& text) {
  if (!text) Py_RETURN_NONE;
  return new_str(*text);
}

// Raises `type` with the message as it is; always nullptr.
inline PyObject* raise_message(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  return nullptr;
}

// None on success, else ValueError with the operation's message unchanged.
PyObject* none_or_value_error(const Result<void>& outcome);

// The body of a queued part edit taking (part path, index, text): None, or the failure as ValueError.
using IndexTextOp = Result<void> (*)(VmState&, std::string_view, uint64_t, std::string_view);
template <IndexTextOp Op>
PyObject* index_text_body(VmFields& vm, const MethodArgs& a) {
  return none_or_value_error(Op(vm.state, a.text(0), a.u64(1), a.text(2)));
}

// A text argument whose default is None, as an owned optional text.
inline std::optional<std::string> optional_text(const MethodArgs& a, size_t i) {
  return a.given(i) ? std::optional<std::string>(a.text(i)) : std::nullopt;
}

// A new dict with the items in their order. Takes every value reference, also on failure; a
// nullptr value (a failed build, exception set) fails the whole dict.
PyObject* dict_of(std::span<const std::pair<const char*, PyObject*>> items);

// A METH_FASTCALL | METH_KEYWORDS function as the PyCFunction a method table holds.
template <auto F>
PyCFunction fastcall_method() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(F));
}

// A new list from a builder called once per index; nullptr when one item fails.
template <class Build>
PyObject* list_of(size_t n, Build build) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(n)));
  if (!list) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    PyObject* item = build(i);
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

}  // namespace vorpane::py
