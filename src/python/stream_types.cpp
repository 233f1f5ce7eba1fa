#include "python/stream_types.h"

namespace vorpane::py {
namespace {

// Instances come only from open_stream, create_stream and create_stream_bounded, which own the
// worker thread and the temporary file behind them; the classes themselves cannot be instantiated.
struct StreamObject {
  PyObject_HEAD
};

void stream_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

const char kReaderDoc[] = "Rows of one worksheet of an .xlsx file, read by a background worker.";
const char kWriterDoc[] = "An append-only one-sheet .xlsx file, written row by row.";

PyType_Slot kReaderSlots[] = {
    {Py_tp_doc, const_cast<char*>(kReaderDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(stream_dealloc)},
    {0, nullptr},
};
PyType_Slot kWriterSlots[] = {
    {Py_tp_doc, const_cast<char*>(kWriterDoc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(stream_dealloc)},
    {0, nullptr},
};

constexpr unsigned kFlags =
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION;
PyType_Spec kReaderSpec = {"builtins.StreamReader", sizeof(StreamObject), 0, kFlags, kReaderSlots};
PyType_Spec kWriterSpec = {"builtins.StreamWriter", sizeof(StreamObject), 0, kFlags, kWriterSlots};

ProcessOnce g_reader;
ProcessOnce g_writer;

}  // namespace

PyObject* stream_reader_type() {
  return g_reader.get([] { return new_class_type(&kReaderSpec); });
}

PyObject* stream_writer_type() {
  return g_writer.get([] { return new_class_type(&kWriterSpec); });
}

}  // namespace vorpane::py
