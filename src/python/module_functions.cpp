#include "python/module_functions.h"

#include "python/call_args.h"

namespace vorpane::py {
namespace {

constexpr char kGreeting[] = "Hello from vorpane, the headless spreadsheet engine!";

PyObject* hello(PyObject*, PyObject*) { return PyUnicode_FromString(kGreeting); }

// Functions whose engines this build does not contain yet still check their argument lists, so a
// caller's mistakes are reported the same way now as later; then they say plainly what is missing.
template <const Signature& sig>
PyObject* not_available(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[8];
  static_assert(sizeof(argv) / sizeof(argv[0]) >= 8);
  if (!match_fastcall(sig, args, nargs, kwnames, argv)) return nullptr;
  PyErr_Format(PyExc_NotImplementedError, "%s is not available in this build of vorpane",
               sig.display_name);
  return nullptr;
}

constexpr Param kCreateStream[] = {{"path", true}, {"max_pending_bytes"}, {"max_rows"}, {"max_columns"}};
constexpr Param kCreateStreamBounded[] = {{"path", true},
                                          {"max_row_bytes", false, true},
                                          {"max_work_bytes", false, true},
                                          {"max_rows", false, true},
                                          {"max_columns", false, true}};
constexpr Param kDiagnoseMacro[] = {{"vba_code", true}, {"macro_name", true}, {"workbook_path", true}};
constexpr Param kLoadWorkbook[] = {{"path", true},     {"sheet"},        {"on_msgbox"},
                                   {"max_work_units"}, {"timeout_ms"},   {"cancellation"},
                                   {"external_links"}};
constexpr Param kOpenStream[] = {{"path", true}, {"sheet"},       {"include_row_numbers"},
                                 {"max_rows"},   {"max_row_bytes"}, {"max_columns"},
                                 {"timeout_ms"}, {"cancellation"}};
constexpr Param kRunMacro[] = {{"vba_code", true}, {"macro_name", true}, {"on_msgbox"}, {"timeout_ms"}};

constexpr Signature kCreateStreamSig{"create_stream()", kCreateStream};
constexpr Signature kCreateStreamBoundedSig{"create_stream_bounded()", kCreateStreamBounded};
constexpr Signature kDiagnoseMacroSig{"diagnose_macro()", kDiagnoseMacro};
constexpr Signature kLoadWorkbookSig{"load_workbook()", kLoadWorkbook};
constexpr Signature kOpenStreamSig{"open_stream()", kOpenStream};
constexpr Signature kRunMacroSig{"run_macro()", kRunMacro};

template <const Signature& sig>
PyCFunction fastcall() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(not_available<sig>));
}

PyMethodDef kFunctions[] = {
    {"create_stream", fastcall<kCreateStreamSig>(), METH_FASTCALL | METH_KEYWORDS,
     "create_stream(path, max_pending_bytes=None, max_rows=None, max_columns=None)\n--\n\n"
     "Create a StreamWriter that builds a one-sheet .xlsx file at path, row by row."},
    {"create_stream_bounded", fastcall<kCreateStreamBoundedSig>(), METH_FASTCALL | METH_KEYWORDS,
     "create_stream_bounded(path, *, max_row_bytes=16777216, max_work_bytes=1073741824, "
     "max_rows=1048576, max_columns=16384)\n--\n\n"
     "Create a StreamWriter with admission limits on row size, total work, rows and columns."},
    {"diagnose_macro", fastcall<kDiagnoseMacroSig>(), METH_FASTCALL | METH_KEYWORDS,
     "diagnose_macro(vba_code, macro_name, workbook_path)\n--\n\n"
     "Run a macro against a workbook file and report its outcome as diagnosis JSON text."},
    {"hello", hello, METH_NOARGS, "hello()\n--\n\nReturn a greeting from the vorpane module."},
    {"load_workbook", fastcall<kLoadWorkbookSig>(), METH_FASTCALL | METH_KEYWORDS,
     "load_workbook(path, sheet=None, on_msgbox=\"skip\", max_work_units=None, timeout_ms=None, "
     "cancellation=None, external_links=\"preserve\")\n--\n\n"
     "Load an .xlsx, .xlsm or .ods workbook into a new Vm."},
    {"open_stream", fastcall<kOpenStreamSig>(), METH_FASTCALL | METH_KEYWORDS,
     "open_stream(path, sheet=None, include_row_numbers=False, max_rows=None, max_row_bytes=None, "
     "max_columns=None, timeout_ms=None, cancellation=None)\n--\n\n"
     "Open a StreamReader over the rows of one worksheet of an .xlsx file."},
    {"run_macro", fastcall<kRunMacroSig>(), METH_FASTCALL | METH_KEYWORDS,
     "run_macro(vba_code, macro_name, on_msgbox=\"skip\", timeout_ms=None)\n--\n\n"
     "Run a macro in a fresh Vm and return the active sheet's cells as {(row, col): value}."},
};

}  // namespace

std::span<PyMethodDef> module_function_defs() { return kFunctions; }

}  // namespace vorpane::py
