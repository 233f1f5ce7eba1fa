#include "python/stream_types.h"

namespace vorpane::py {
namespace {

// Instances come only from open_stream, which owns the worker thread behind them; the class
// itself cannot be instantiated yet.
struct StreamObject {
  PyObject_HEAD
};

void stream_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

const char kReaderDoc[] = "Rows of one worksheet of an .xlsx file, read by a background worker.";

PyType_Slot kReaderSlots[] = {
    {Py_tp_doc, const_cast<char*>(kReaderDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(stream_dealloc)},
    {0, nullptr},
};

constexpr unsigned kFlags =
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION;
PyType_Spec kReaderSpec = {"builtins.StreamReader", sizeof(StreamObject), 0, kFlags, kReaderSlots};

ProcessOnce g_reader;

}  // namespace

PyObject* stream_reader_type() {
  return g_reader.get([] { return new_class_type(&kReaderSpec); });
}

}  // namespace vorpane::py
