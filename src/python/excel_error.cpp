/*
 * Defines the Python class vorpane.ExcelError, a read-only value wrapping the text of a cell
 * error. Python code builds one through excel_error_new, which accepts only texts
 * parse_error_literal knows; C++ code uses new_excel_error, and both end in alloc_with_code.
 * Equality, hash, str, repr and pickling all work from the stored code, which is not changed after
 * construction. The type object is obtained through excel_error_type, on which creation and
 * is_excel_error both depend.
 */
#include "python/excel_error.h"

#include "python/call_args.h"
#include "python/py_build.h"
#include "types/error_code.h"

#include <fmt/format.h>

#include <new>
#include <string>

namespace vorpane::py {
namespace {

// Python allocates this as raw memory, so the constructor and destructor of `code` do not run by
// themselves: alloc_with_code constructs the string in place and excel_error_dealloc destroys it.
struct ExcelErrorObject {
  PyObject_HEAD
  std::string code;
};

ExcelErrorObject* as_excel_error(PyObject* self) { return reinterpret_cast<ExcelErrorObject*>(self); }

PyObject* alloc_with_code(PyTypeObject* type, std::string_view code) {
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  new (&as_excel_error(self)->code) std::string(code);
  return self;
}

constexpr Param kErrorNewParams[] = {{"code", true}};
constexpr Signature kErrorNewSignature{"ExcelError()", kErrorNewParams};

PyObject* excel_error_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* code = nullptr;
  // The signature has one parameter, so the address of a single pointer serves as the slot array.
  // The reference is borrowed and is not released here.
  if (!match_tuple(kErrorNewSignature, args, kwargs, &code)) return nullptr;
  if (!PyUnicode_Check(code)) {
    PyErr_Format(PyExc_TypeError, "ExcelError() argument 'code' must be str, not %s",
                 Py_TYPE(code)->tp_name);
    return nullptr;
  }
  Py_ssize_t len = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(code, &len);
  if (utf8 == nullptr) return nullptr;
  const std::string_view text(utf8, static_cast<size_t>(len));
  // A code no cell can hold would be stored as some other error: refused here, where it is made.
  if (!parse_error_literal(text)) {
    PyRef message = PyRef::steal(new_str(msg_unknown_error_code(text)));
    if (message) PyErr_SetObject(PyExc_ValueError, message.get());
    return nullptr;
  }
  return alloc_with_code(type, text);
}

// Pickling and copying rebuild the value from its code.
PyObject* excel_error_reduce(PyObject* self, PyObject*) {
  // For "#N/A" this builds (ExcelError, ("#N/A",)). Unpickling calls the class with that tuple, so
  // the code passes the check in excel_error_new again.
  return Py_BuildValue("(O(s#))", reinterpret_cast<PyObject*>(Py_TYPE(self)), as_excel_error(self)->code.data(),
                       static_cast<Py_ssize_t>(as_excel_error(self)->code.size()));
}

PyMethodDef kErrorMethods[] = {
    {"__reduce__", excel_error_reduce, METH_NOARGS, "Rebuild from the code (for pickle and copy)."},
    {nullptr, nullptr, 0, nullptr},
};

void excel_error_dealloc(PyObject* self) {
  // The type is read before the object is freed, since self is gone afterwards. An instance of a
  // heap type owns a reference to its type, which is dropped last because tp_free is still reached
  // through it.
  PyTypeObject* type = Py_TYPE(self);
  as_excel_error(self)->code.~basic_string();
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* excel_error_str(PyObject* self) { return new_str(as_excel_error(self)->code); }

PyObject* excel_error_repr(PyObject* self) {
  // The code goes in exactly as stored, without escaping.
  return new_str(fmt::format("ExcelError('{}')", as_excel_error(self)->code));
}

// "#REF!" and "#NUM!" both hash to 5 and are told apart by equality. A length cannot be -1, the
// value Python reserves for a failed hash.
Py_hash_t excel_error_hash(PyObject* self) {
  // Deliberately the byte length of the code: equal codes hash equal, and the error texts
  // are few enough that collisions between them cost nothing.
  return static_cast<Py_hash_t>(as_excel_error(self)->code.size());
}

PyObject* excel_error_richcompare(PyObject* self, PyObject* other, int op) {
  switch (op) {
    case Py_EQ:
      // Declining lets Python ask the other operand. Comparing with the str "#N/A" ends as False,
      // because str declines too and identity then decides.
      if (!is_excel_error(other)) Py_RETURN_NOTIMPLEMENTED;
      return PyBool_FromLong(as_excel_error(self)->code == as_excel_error(other)->code);
    case Py_NE: {
      // Through the full protocol, so a foreign right operand gets its say in the equality.
      int equal = PyObject_RichCompareBool(self, other, Py_EQ);
      if (equal < 0) return nullptr;
      return PyBool_FromLong(!equal);
    }
    default:
      Py_RETURN_NOTIMPLEMENTED;
  }
}

PyObject* excel_error_get_code(PyObject* self, void*) { return new_str(as_excel_error(self)->code); }

PyGetSetDef kErrorGetSet[] = {
    {"code", excel_error_get_code, nullptr,
     "The error text, such as \"#N/A\", \"#VALUE!\" or \"#DIV/0!\".", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The "--" line after the signature is CPython's marker: it splits the text, giving
// __text_signature__ "(code)" and leaving the rest as __doc__.
const char kErrorDoc[] =
    "ExcelError(code)\n--\n\n"
    "Represents an Excel cell error value: one of #DIV/0!, #N/A, #VALUE!, #REF!, #NAME?,\n"
    "#NUM!, #NULL!, #SPILL! and #CALC!; any other code is refused with ValueError.\n"
    "Returned by Vm.get_cell() and Vm.cells() for cells that hold an error,\n"
    "and accepted by Vm.set_cell() to store an error value in a cell.";

PyType_Slot kErrorSlots[] = {
    {Py_tp_doc, const_cast<char*>(kErrorDoc)},
    {Py_tp_new, reinterpret_cast<void*>(excel_error_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(excel_error_dealloc)},
    {Py_tp_str, reinterpret_cast<void*>(excel_error_str)},
    {Py_tp_repr, reinterpret_cast<void*>(excel_error_repr)},
    {Py_tp_hash, reinterpret_cast<void*>(excel_error_hash)},
    {Py_tp_richcompare, reinterpret_cast<void*>(excel_error_richcompare)},
    {Py_tp_getset, kErrorGetSet},
    {Py_tp_methods, kErrorMethods},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE the class cannot be subclassed. No garbage collector support is
// needed, since an instance holds a C++ string and no Python objects that could form a cycle.
PyType_Spec kErrorSpec = {
    "vorpane.ExcelError", sizeof(ExcelErrorObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kErrorSlots,
};

ProcessOnce g_error_type;

}  // namespace

// The cast from a counter relies on the ErrorCode values running from 0 to kErrorCodeCount - 1
// without gaps. {:?} prints the refused code quoted and escaped, so control characters in it stay
// visible.
std::string msg_unknown_error_code(std::string_view code) {
  std::string known;
  for (size_t i = 0; i < kErrorCodeCount; ++i) {
    if (i != 0) known += ", ";
    known += error_code_text(static_cast<ErrorCode>(i));
  }
  return fmt::format("unknown Excel error code {:?}: an ExcelError is one of {}", code, known);
}

PyObject* excel_error_type() {
  return g_error_type.get([] { return new_class_type(&kErrorSpec); });
}

// The code is stored without the constructor's check, so callers must pass a known error text;
// with another one, a pickled copy would be refused on loading.
PyObject* new_excel_error(std::string_view code) {
  PyObject* type = excel_error_type();
  if (type == nullptr) return nullptr;
  return alloc_with_code(reinterpret_cast<PyTypeObject*>(type), code);
}

// A bool result cannot report a failure, so an error from creating the type is cleared and the
// answer is false.
bool is_excel_error(PyObject* obj) {
  PyObject* type = excel_error_type();
  if (type == nullptr) {
    PyErr_Clear();
    return false;
  }
  return PyObject_TypeCheck(obj, reinterpret_cast<PyTypeObject*>(type));
}

// The caller must already know that obj is an ExcelError, as the cast is unchecked. The view
// points into the object and is valid only while a reference keeps it alive.
std::string_view excel_error_code(PyObject* obj) { return as_excel_error(obj)->code; }

}  // namespace vorpane::py
