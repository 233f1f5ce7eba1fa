// Small RAII helpers over the CPython C API. Include this header first in every file of this folder.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstring>
#include <utility>

namespace vorpane::py {

// Owns one strong reference.
class PyRef {
 public:
  PyRef() = default;
  static PyRef steal(PyObject* o) noexcept { return PyRef(o); }
  static PyRef borrow(PyObject* o) noexcept {
    Py_XINCREF(o);
    return PyRef(o);
  }
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  PyRef(PyRef&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
  PyRef& operator=(PyRef&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(obj_);
      obj_ = std::exchange(other.obj_, nullptr);
    }
    return *this;
  }
  ~PyRef() { Py_XDECREF(obj_); }

  [[nodiscard]] PyObject* get() const noexcept { return obj_; }
  [[nodiscard]] PyObject* release() noexcept { return std::exchange(obj_, nullptr); }
  explicit operator bool() const noexcept { return obj_ != nullptr; }

 private:
  explicit PyRef(PyObject* o) noexcept : obj_(o) {}
  PyObject* obj_ = nullptr;
};

// A process-wide object created at most once, on first use, and never released. When two threads
// race to create it, one object wins the exchange, the other is dropped, and every caller gets the
// winner. No lock is held while the object is created, so creation may run Python code freely.
class ProcessOnce {
 public:
  // Returns a borrowed reference, or nullptr with a Python exception set.
  template <class Create>
  PyObject* get(Create&& create) {
    if (PyObject* cur = obj_.load(std::memory_order_acquire)) return cur;
    PyObject* made = create();
    if (made == nullptr) return nullptr;
    PyObject* expected = nullptr;
    if (obj_.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made;
    Py_DECREF(made);
    return expected;
  }

 private:
  std::atomic<PyObject*> obj_{nullptr};
};

// Creates a class from a spec named "builtins.<Name>" and leaves it with the bare type name, so
// __module__ reads "builtins" and reprs and messages show "<Name>". A bare spec name would leave
// __module__ unset (an AttributeError on access) and warn at import.
inline PyObject* new_class_type(PyType_Spec* spec) {
  PyObject* type = PyType_FromSpec(spec);
  if (type != nullptr) {
    // spec->name is static, so the bare part outlives the type; CPython frees its own copy only.
    reinterpret_cast<PyTypeObject*>(type)->tp_name = std::strrchr(spec->name, '.') + 1;
  }
  return type;
}

}  // namespace vorpane::py
