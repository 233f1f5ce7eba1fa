#include "python/module_functions.h"

#include "diagnose/diagnose_run.h"
#include "diagnose/diagnosis_json.h"
#include "parser/procedure_lookup.h"
#include "parser/tokenize.h"
#include "python/arg_convert.h"
#include "python/call_args.h"
#include "python/formula_warning.h"
#include "python/read_cancellation.h"
#include "python/interrupt_scope.h"
#include "python/link_warning.h"
#include "python/released_interpreter.h"
#include "python/run_core.h"
#include "python/stream_types.h"
#include "python/value_convert.h"
#include "python/vm_errors.h"
#include "python/vm_type.h"
#include "reader/workbook_load.h"
#include "types/work_meter.h"
#include "vm/workbook_ops/defined_names.h"
#include "vm/workbook_ops/sheet_access.h"
#include "vm/workbook_ops/workbook_open.h"

#include <exception>
#include <expected>
#include <fmt/format.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

namespace vorpane::py {
namespace {

constexpr char kGreeting[] = "Hello from vorpane, the headless spreadsheet engine!";

PyObject* hello(PyObject*, PyObject*) { return PyUnicode_FromString(kGreeting); }

constexpr Param kDiagnoseMacro[] = {{"vba_code", true},           {"macro_name", true},
                                     {"workbook_path", true},      {"timeout_ms", false, true},
                                     {"cancellation", false, true}, {"external_links", false, true}};
constexpr Param kLoadWorkbook[] = {{"path", true},     {"sheet"},        {"on_msgbox"},
                                   {"max_work_units"}, {"timeout_ms"},   {"cancellation"},
                                   {"external_links"}, {"max_cells_per_sheet"}};
constexpr Param kRunMacro[] = {{"vba_code", true}, {"macro_name", true}, {"on_msgbox"}, {"timeout_ms"}};

constexpr Signature kDiagnoseMacroSig{"diagnose_macro()", kDiagnoseMacro};
constexpr Signature kLoadWorkbookSig{"load_workbook()", kLoadWorkbook};
constexpr Signature kRunMacroSig{"run_macro()", kRunMacro};

constexpr char kMsgExternalLinksChoice[] = "external_links must be 'preserve', 'reject', or 'drop'";
constexpr char kMsgNoSheets[] = "Workbook has no sheets";
constexpr char kLoadContext[] = "loading workbook";
constexpr char kDiagnoseContext[] = "diagnosing macro";
// The name of the one module a diagnosis runs, and of the source in its locations.
constexpr char kDiagnosedModuleName[] = "python";
constexpr char kDiagnosedSourceName[] = "<vba>";
constexpr char kUnknownPanic[] = "unknown panic payload";

// The arguments of load_workbook, converted.
struct LoadArgs {
  std::string path;
  std::optional<std::string> sheet;
  std::string on_msgbox = "skip";
  std::optional<uint64_t> max_work_units;
  std::optional<uint64_t> timeout_ms;
  CancellationHandle cancellation;
  std::string external_links = "preserve";
  std::optional<uint64_t> max_cells_per_sheet;
};

bool given(PyObject* obj) { return obj != nullptr && obj != Py_None; }

bool convert_load_args(PyObject* const* argv, LoadArgs& out) {
  if (!convert_path(argv[0], out.path)) return annotate_argument(kLoadWorkbookSig.display_name, "path");
  if (given(argv[1])) {
    std::string sheet;
    if (!convert_text(argv[1], sheet)) return annotate_argument(kLoadWorkbookSig.display_name, "sheet");
    out.sheet = std::move(sheet);
  }
  if (argv[2] != nullptr && !convert_text(argv[2], out.on_msgbox)) return annotate_argument(kLoadWorkbookSig.display_name, "on_msgbox");
  uint64_t number = 0;
  if (given(argv[3])) {
    if (!convert_u64(argv[3], number)) return annotate_argument(kLoadWorkbookSig.display_name, "max_work_units");
    out.max_work_units = number;
  }
  if (given(argv[4])) {
    if (!convert_u64(argv[4], number)) return annotate_argument(kLoadWorkbookSig.display_name, "timeout_ms");
    out.timeout_ms = number;
  }
  if (given(argv[5])) {
    if (!is_read_cancellation(argv[5])) {
      argument_type_error("ReadCancellation", argv[5]);
      return annotate_argument(kLoadWorkbookSig.display_name, "cancellation");
    }
    out.cancellation = read_cancellation_flag(argv[5]);
  }
  if (argv[6] != nullptr && !convert_text(argv[6], out.external_links)) return annotate_argument(kLoadWorkbookSig.display_name, "external_links");
  if (given(argv[7])) {
    if (!convert_u64(argv[7], number)) return annotate_argument(kLoadWorkbookSig.display_name, "max_cells_per_sheet");
    out.max_cells_per_sheet = number;
  }
  return true;
}

PyObject* raise_text(PyObject* type, std::string_view message) {
  PyRef text = PyRef::steal(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
  if (text) PyErr_SetObject(type, text.get());
  return nullptr;
}

// A broken invariant during a load or a diagnosis: InternalError with the context, from the module's
// own type.
PyObject* raise_internal(PyObject* module, const char* context, std::string_view message) {
  PyRef type = PyRef::steal(PyObject_GetAttrString(module, "InternalError"));
  if (!type) return nullptr;
  return raise_text(type.get(), fmt::format("vorpane internal error while {}: {}", context, message));
}

bool is_broken_invariant(std::string_view message) {
  return is_internal_invariant_message(message) || message == kMsgJustInsertedSheetMissing;
}

// Raises a failure of a load step: broken invariants as InternalError, the rest as `type`.
PyObject* raise_load_failure(PyObject* module, PyObject* type, std::string_view message) {
  if (is_broken_invariant(message)) return raise_internal(module, kLoadContext, message);
  return raise_failure(type, message);
}

// Nothing built by a call that breaks down survives it; the caller sees MemoryError when memory ran
// out, InternalError otherwise.
template <class Body>
PyObject* guard_invariants(PyObject* module, const char* context, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    PyErr_Clear();
    return PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_Clear();
    return raise_internal(module, context, e.what());
  } catch (...) {
    PyErr_Clear();
    return raise_internal(module, context, kUnknownPanic);
  }
}

// A load that failed: the exception type it raises (a broken invariant raises InternalError
// whatever the type) and its message.
struct LoadFailure {
  PyObject* type;
  std::string message;
};

// The package read and loaded into a new state. Touches no Python object, so it runs with the
// interpreter released: another thread may cancel the load meanwhile.
std::expected<VmState, LoadFailure> load_workbook_state(LoadArgs& args) {
  const std::optional<ExternalLinksPolicy> policy = parse_external_links_policy(args.external_links);
  if (!policy) return std::unexpected(LoadFailure{PyExc_ValueError, kMsgExternalLinksChoice});
  ReadOptions options;
  options.max_work_units = args.max_work_units.value_or(kDefaultMaxWorkUnits);
  options.timeout_ms = args.timeout_ms;
  options.cancellation = std::move(args.cancellation);
  options.external_links = *policy;
  options.max_cells_per_sheet = args.max_cells_per_sheet.value_or(kDefaultMaxCellsPerSheet);
  if (auto checked = check_read_options(options); !checked) {
    return std::unexpected(LoadFailure{PyExc_ValueError, checked.error()});
  }

  // The read polls its budget as it goes; the work around it (the shared strings, the cells stored
  // into the model) charges the thread's work meter, under the same deadline and cancellation, so
  // that every phase of the load stops at them with the reader's own message.
  const ReadBudget bounds = budget_from_options(options);
  const WorkLimits limits{bounds.deadline, bounds.cancellation.get(), kMsgReadCanceled, kMsgReadTimedOut};
  const ScopedWorkLimits meter(limits);
  // The package is read once: the sheets, the date system, the defined names and the sheets' code
  // names all come from this one pass.
  Result<ParsedWorkbook> parsed = load_workbook_file(args.path, options, CellFormatCodes::Deferred);
  if (!parsed) return std::unexpected(LoadFailure{PyExc_OSError, parsed.error()});
  if (parsed->sheets.empty()) return std::unexpected(LoadFailure{PyExc_ValueError, kMsgNoSheets});

  VmState state = new_vm_state();
  state.flags.on_msgbox_error = args.on_msgbox == "error";
  state.flags.external_links = *policy;
  state.flags.max_cells_per_sheet = options.max_cells_per_sheet;
  state.flags.workbook_date1904 = parsed->date1904;
  std::vector<std::optional<std::string>> code_names;
  code_names.reserve(parsed->sheets.size());
  for (LoadedSheet& sheet : parsed->sheets) code_names.push_back(std::move(sheet.code_name));
  Result<std::vector<SheetKey>> keys = load_workbook_model(state, std::move(parsed->sheets));
  if (!keys) return std::unexpected(LoadFailure{PyExc_OSError, keys.error()});
  // Named as the file is, as a workbook opened for a diagnosis is: ThisWorkbook.Name and
  // Workbooks("book.xlsx") find it.
  state.workbook.workbook_file_name = file_name_of(args.path);
  state.workbook.source_path = args.path;
  state.workbook.source_identity = parsed->source_identity;
  state.workbook.style_number_formats = std::move(parsed->style_number_formats);
  state.workbook.cell_style_names = std::move(parsed->cell_style_names);
  state.workbook.external_links = std::move(parsed->external_links);
  store_sheet_code_names(state, *keys, code_names);
  rebuild_defined_names(state, parsed->defined_names);
  if (parsed->names_without_source_part) keep_defined_name_spellings(state, parsed->defined_names);
  if (args.sheet) {
    // Reported with the lower-cased key, as the registry names sheets.
    if (auto activated = activate_sheet(state, sheet_key_of(*args.sheet)); !activated) {
      return std::unexpected(LoadFailure{PyExc_ValueError, activated.error()});
    }
  }
  // A stop met by the steps after the store (which charge without failing) leaves no workbook.
  if (work_stopped()) return std::unexpected(LoadFailure{PyExc_OSError, work_stop_message()});
  return state;
}

PyObject* load_workbook_into_vm(PyObject* module, LoadArgs& args) {
  if (!InterruptScope::no_pending_interrupt()) return nullptr;
  InterruptScope interrupt(args.cancellation);
  std::expected<VmState, LoadFailure> state = without_interpreter([&] { return load_workbook_state(args); });
  if (!state && interrupt.raise_if_interrupted()) return nullptr;
  if (!state) return raise_load_failure(module, state.error().type, state.error().message);
  const UnreadableFormulaSummary unsupported = unreadable_formula_summary(state->workbook);
  const std::shared_ptr<const ExternalLinkCaches> links = state->workbook.external_links;
  PyRef vm = PyRef::steal(new_vm_object(std::move(*state)));
  if (!vm || !warn_unsupported_formulas(unsupported) || !warn_unread_links(links.get())) return nullptr;
  return vm.release();
}

PyObject* load_workbook(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[8];
  if (!match_fastcall(kLoadWorkbookSig, args, nargs, kwnames, argv)) return nullptr;
  LoadArgs load;
  if (!convert_load_args(argv, load)) return nullptr;
  return guard_invariants(module, kLoadContext, [&] { return load_workbook_into_vm(module, load); });
}

std::optional<SourceLocation> source_location(std::string_view source, const std::optional<SourceSpan>& span) {
  if (!span) return std::nullopt;
  return error_line_column(source, kDiagnosedSourceName, span->start, span->end);
}

PyObject* diagnose_macro_text(PyObject* module, const std::string& code, const std::string& macro,
                              const std::string& path, DiagnosisLimits limits) {
  auto parsed = without_interpreter([&] { return tokenize_with_location(code); });
  if (!parsed) return raise_vba_syntax_error(code, parsed.error());
  if (!InterruptScope::no_pending_interrupt()) return nullptr;
  InterruptScope interrupt(limits.cancellation);
  // The diagnosis holds its own reference: the scope's flag stays the one the run polls.
  CancellationHandle routed = limits.cancellation;
  // The workbook's load and the run touch no Python object: other threads go on meanwhile.
  Result<Diagnosis> diagnosis = without_interpreter(
      [&] { return diagnose_run(VbaModule{kDiagnosedModuleName, std::move(*parsed)}, macro, path, std::move(limits)); });
  // Ctrl-C stops the diagnosis as a cancellation does, and raises KeyboardInterrupt rather than a report.
  if (interrupt.raise_if_interrupted()) return nullptr;
  if (!diagnosis) {
    if (is_broken_invariant(diagnosis.error())) return raise_internal(module, kDiagnoseContext, diagnosis.error());
    return raise_failure(PyExc_OSError, diagnosis.error());
  }
  // A run that ended on a broken invariant is no finding about the macro.
  if (diagnosis->message && is_broken_invariant(*diagnosis->message)) {
    return raise_internal(module, kDiagnoseContext, *diagnosis->message);
  }
  const std::string json = diagnosis_to_json(*diagnosis, source_location(code, diagnosis->failure_span),
                                             source_location(code, diagnosis->copy_span), code);
  return PyUnicode_FromStringAndSize(json.data(), static_cast<Py_ssize_t>(json.size()));
}

// diagnose_macro(vba_code, macro_name, workbook_path, *, timeout_ms=None, cancellation=None,
// external_links="preserve"): the macro's outcome against the workbook as diagnosis JSON. A failing
// macro is reported, not raised; the deadline and the flag bound the read and the run as they bound
// a Vm's run, and links to other workbooks are read as load_workbook reads them.
PyObject* diagnose_macro(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[6];
  if (!match_fastcall(kDiagnoseMacroSig, args, nargs, kwnames, argv)) return nullptr;
  std::string code, macro, path, external_links = "preserve";
  uint64_t ms = 0;
  const bool converted = (convert_text(argv[0], code) || annotate_argument(kDiagnoseMacroSig.display_name, "vba_code")) &&
                         (convert_text(argv[1], macro) || annotate_argument(kDiagnoseMacroSig.display_name, "macro_name")) &&
                         (convert_path(argv[2], path) || annotate_argument(kDiagnoseMacroSig.display_name, "workbook_path")) &&
                         (!given(argv[3]) || convert_u64(argv[3], ms) || annotate_argument(kDiagnoseMacroSig.display_name, "timeout_ms")) &&
                         (argv[5] == nullptr || convert_text(argv[5], external_links) || annotate_argument(kDiagnoseMacroSig.display_name, "external_links"));
  if (!converted) return nullptr;
  const std::optional<ExternalLinksPolicy> policy = parse_external_links_policy(external_links);
  if (!policy) return raise_text(PyExc_ValueError, kMsgExternalLinksChoice);
  DiagnosisLimits limits;
  limits.external_links = *policy;
  if (given(argv[3])) {
    if (ms == 0) return raise_text(PyExc_ValueError, kMsgTimeoutZero);
    limits.timeout_ms = ms;
  }
  if (given(argv[4])) {
    if (!is_read_cancellation(argv[4])) {
      argument_type_error("ReadCancellation", argv[4]);
      annotate_argument(kDiagnoseMacroSig.display_name, "cancellation");
      return nullptr;
    }
    limits.cancellation = read_cancellation_flag(argv[4]);
  }
  return guard_invariants(module, kDiagnoseContext,
                          [&] { return diagnose_macro_text(module, code, macro, path, std::move(limits)); });
}

// run_macro(vba_code, macro_name, on_msgbox="skip", timeout_ms=None): a fresh VM, one run, the
// active sheet's cells.
PyObject* run_macro(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* argv[4];
  if (!match_fastcall(kRunMacroSig, args, nargs, kwnames, argv)) return nullptr;
  std::string code, macro, on_msgbox = "skip";
  uint64_t ms = 0;
  const bool converted = (convert_text(argv[0], code) || annotate_argument(kRunMacroSig.display_name, "vba_code")) &&
                         (convert_text(argv[1], macro) || annotate_argument(kRunMacroSig.display_name, "macro_name")) &&
                         (argv[2] == nullptr || convert_text(argv[2], on_msgbox) || annotate_argument(kRunMacroSig.display_name, "on_msgbox")) &&
                         (!given(argv[3]) || convert_u64(argv[3], ms) || annotate_argument(kRunMacroSig.display_name, "timeout_ms"));
  if (!converted) return nullptr;
  std::optional<uint64_t> timeout;
  if (given(argv[3])) {
    if (ms == 0) return raise_text(PyExc_ValueError, kMsgTimeoutZero);
    timeout = ms;
  }
  VmFields vm{new_vm_state(), timeout, std::nullopt, std::nullopt};
  vm.state.flags.on_msgbox_error = on_msgbox == "error";
  // The state is thrown away after the run: an undo point could never be gone back to.
  vm.state.workbook.keeps_undo_history = false;
  if (!run_vba_macro(vm, code, macro, std::nullopt)) return nullptr;
  return active_sheet_cells_dict(vm.state);
}

PyMethodDef kFunctions[] = {
    {"create_stream", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(create_stream)), METH_FASTCALL | METH_KEYWORDS,
     "create_stream(path, max_pending_bytes=None, max_rows=None, max_columns=None)\n--\n\n"
     "Create a StreamWriter that builds a one-sheet .xlsx file at path, row by row. max_pending_bytes "
     "(default 67108864) bounds the memory the writer holds (the row being appended and the output not "
     "yet written to the file); help(vorpane.StreamWriter) says more."},
    {"create_stream_bounded", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(create_stream_bounded)), METH_FASTCALL | METH_KEYWORDS,
     "create_stream_bounded(path, *, max_row_bytes=16777216, max_work_bytes=1073741824, "
     "max_rows=1048576, max_columns=16384)\n--\n\n"
     "Create a StreamWriter with admission limits on row size (max_row_bytes: the bytes a row's values "
     "hold), memory (max_work_bytes: the bytes the writer holds, as max_pending_bytes of create_stream), "
     "rows and columns."},
    {"diagnose_macro", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(diagnose_macro)),
     METH_FASTCALL | METH_KEYWORDS,
     "diagnose_macro(vba_code, macro_name, workbook_path, *, timeout_ms=None, cancellation=None, "
     "external_links=\"preserve\")\n--\n\n"
     "Run a macro against a workbook file and report its outcome as diagnosis JSON text. timeout_ms and a "
     "ReadCancellation bound the workbook's read and the run as they bound Vm.run: a read they stop raises "
     "OSError, a run they stop is reported with its TIMEOUT: or CANCELED: message. external_links says what "
     "becomes of links to other workbooks, as for load_workbook."},
    {"hello", hello, METH_NOARGS, "hello()\n--\n\nReturn a greeting from the vorpane module."},
    {"load_workbook", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(load_workbook)),
     METH_FASTCALL | METH_KEYWORDS,
     "load_workbook(path, sheet=None, on_msgbox=\"skip\", max_work_units=None, timeout_ms=None, "
     "cancellation=None, external_links=\"preserve\", max_cells_per_sheet=None)\n--\n\n"
     "Load an .xlsx, .xlsm or .ods workbook into a new Vm. From an .ods file the cell values (dates and "
     "times as dates and times), the formulas, the defined names and the sheets with their names in tab "
     "order are read; its styles and settings are not. Loading does not recalculate. A sheet of more than "
     "max_cells_per_sheet cells (default None: 5000000) is refused with OSError; a larger value lets a "
     "larger sheet load, as much as memory allows. The Vm keeps the value: an .ods save writes no file that a "
     "load under it refuses for its size.\n\n"
     "A formula outside the formula language (=B2^2, =B2*10%, =SUM(B:B), =SUM({1,2,3}), ...) keeps the "
     "file's value until recalculate() gives it #NAME?: one UnsupportedFormulaWarning per load counts such "
     "formulas and names the first cells with the construct of each."},
    {"open_stream", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(open_stream)), METH_FASTCALL | METH_KEYWORDS,
     "open_stream(path, sheet=None, include_row_numbers=False, max_rows=None, max_row_bytes=None, "
     "max_columns=None, timeout_ms=None, cancellation=None)\n--\n\n"
     "Open a StreamReader over the rows of one worksheet of an .xlsx file.\n\n"
     "Rows are read one at a time and no cells are kept, so no per-sheet cell limit applies (unlike "
     "load_workbook's max_cells_per_sheet): a sheet of any size streams. max_row_bytes (default None: "
     "16777216 bytes of a row's XML) and max_columns (default None: 16384) bound each row and fail the "
     "stream past them; max_rows (default None: every row) and timeout_ms (default None: no deadline) end "
     "it early."},
    {"run_macro", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(run_macro)), METH_FASTCALL | METH_KEYWORDS,
     "run_macro(vba_code, macro_name, on_msgbox=\"skip\", timeout_ms=None)\n--\n\n"
     "Run a macro in a fresh Vm and return the active sheet's cells as {(row, col): value}."},
};

}  // namespace

std::span<PyMethodDef> module_function_defs() { return kFunctions; }

}  // namespace vorpane::py
