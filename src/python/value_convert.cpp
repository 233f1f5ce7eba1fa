#include "python/value_convert.h"

#include "python/arg_convert.h"
#include "python/excel_error.h"
#include "python/interrupt_scope.h"
#include "python/vm_errors.h"
#include "python/py_build.h"
#include "types/address.h"
#include "types/serial_date.h"
#include "types/shown_date.h"
#include "workbook/cell_grid.h"
#include "writer/stream_sheet_writer.h"
#include "workbook/grid_limits.h"
#include "workbook/sheet_registry.h"

#include <datetime.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>

namespace vorpane::py {
namespace {

// --- Python to Value --------------------------------------------------------------------------

// " in cell B3", or nothing without a cell.
std::string in_cell(CellAt at) {
  if (at.row == 0) return {};
  return " in cell " + cell_a1_text(at.row, at.col);
}

// ValueError "cannot store {what}{ in cell B3}: {why}"; always false.
bool refuse_value(std::string_view what, CellAt at, std::string_view why) {
  PyRef text = PyRef::steal(new_str(fmt::format("cannot store {}{}: {}", what, in_cell(at), why)));
  if (text) PyErr_SetObject(PyExc_ValueError, text.get());
  return false;
}

// Why a missing value is refused: pandas' missing values (NaN, NaT, NA) are all refused with it.
constexpr std::string_view kWhyMissingValue =
    "an Excel cell holds no missing value (NaN, NaT, NA); store None for an empty cell";

// ValueError for a missing value, named as str() shows it ("NaT", "<NA>"); always false.
bool refuse_missing(PyObject* obj, CellAt at) {
  PyRef shown = PyRef::steal(PyObject_Str(obj));
  const char* text = shown ? PyUnicode_AsUTF8(shown.get()) : nullptr;
  if (text == nullptr) return false;
  return refuse_value(text, at, kWhyMissingValue);
}

// TypeError "Unsupported cell value type 'list' in cell B3", with `why` after a colon when given;
// always false.
bool refuse_type(PyObject* obj, CellAt at, std::string_view why = {}) {
  PyRef name = PyRef::steal(PyType_GetFullyQualifiedName(Py_TYPE(obj)));
  const char* type_name = name ? PyUnicode_AsUTF8(name.get()) : nullptr;
  if (type_name == nullptr) return false;
  std::string message = fmt::format("{} '{}'{}", kMsgUnsupportedCellValue, type_name, in_cell(at));
  if (!why.empty()) message += fmt::format(": {}", why);
  PyRef text = PyRef::steal(new_str(message));
  if (text) PyErr_SetObject(PyExc_TypeError, text.get());
  return false;
}

// A float a cell can hold; NaN (a missing value to pandas) and the infinities are refused.
bool number_value(double d, Value& out, CellAt at) {
  if (std::isfinite(d)) {
    out = Value::number(d);
    return true;
  }
  if (std::isnan(d)) return refuse_value("nan", at, kWhyMissingValue);
  return refuse_value(d > 0 ? "inf" : "-inf", at, "an Excel cell holds no infinity");
}

// A text a cell can hold: at most kStreamMaxCellChars characters.
bool text_value(PyObject* obj, std::string_view utf8, Value& out, CellAt at) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(obj);
  if (static_cast<uint64_t>(length) <= kStreamMaxCellChars) {
    out = Value::str(utf8);
    return true;
  }
  PyRef head = PyRef::steal(PyUnicode_Substring(obj, 0, 20));
  if (!head) return false;
  const char* head_utf8 = PyUnicode_AsUTF8(head.get());
  if (head_utf8 == nullptr) return false;
  return refuse_value(fmt::format("a text of {} characters ('{}...')", length, head_utf8), at,
                      fmt::format("an Excel cell holds at most {} characters", kStreamMaxCellChars));
}

ErrorCode error_code_of_text(std::string_view code) {
  return parse_error_literal(code).value_or(ErrorCode::Value);
}

// --- Value to Python --------------------------------------------------------------------------

// The datetime C API, imported once on first use; nullptr when it cannot be imported.
PyDateTime_CAPI* datetime_api() {
  static std::atomic<PyDateTime_CAPI*> api{nullptr};
  PyDateTime_CAPI* cur = api.load(std::memory_order_acquire);
  if (cur == nullptr) {
    cur = static_cast<PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
    if (cur == nullptr) {
      PyErr_Clear();
      return nullptr;
    }
    api.store(cur, std::memory_order_release);
  }
  return cur;
}

// A date datetime.date can hold; serial 0 (1900-01-00) and the 1900 system's 29 February 1900
// (serial 60), which no datetime.date can stand for, come back as the serial number itself.
PyObject* date_to_python(int64_t serial) {
  constexpr int64_t kLastBuildableSerial = 2'958'465;  // 9999-12-31
  constexpr int64_t kLeapDay1900 = 60;
  if (serial == 0 || serial == kLeapDay1900) return PyLong_FromLongLong(serial);
  if (serial >= 1 && serial <= kLastBuildableSerial) {
    if (PyDateTime_CAPI* api = datetime_api()) {
      const CalendarDate d = serial_to_calendar(serial);
      return api->Date_FromDate(d.year, static_cast<int>(d.month), static_cast<int>(d.day), api->DateType);
    }
  }
  return new_str(serial_to_date(serial));
}

// The date a number shows through a date or time format, or nothing when no Python date can
// stand for it (see cell_value_to_python).
PyObject* number_as_date(double x, DateFormatKind kind, bool date1904, bool& converted) {
  converted = false;
  const std::optional<ShownDate> shown = shown_date(x, kind, date1904);
  if (!shown) return nullptr;
  PyDateTime_CAPI* api = datetime_api();
  if (api == nullptr) return nullptr;
  converted = true;
  const CalendarDate& d = shown->date;
  switch (shown->form) {
    case ShownDate::Form::Time:
      return api->Time_FromTime(shown->hour, shown->minute, shown->second, shown->microsecond, Py_None, api->TimeType);
    case ShownDate::Form::Date:
      return api->Date_FromDate(d.year, static_cast<int>(d.month), static_cast<int>(d.day), api->DateType);
    case ShownDate::Form::DateTime:
      break;
  }
  return api->DateTime_FromDateAndTime(d.year, static_cast<int>(d.month), static_cast<int>(d.day), shown->hour,
                                       shown->minute, shown->second, shown->microsecond, Py_None, api->DateTimeType);
}

// Whether a value's conversion may depend on its cell's number format.
bool is_number(const Value& v) { return v.is(ValueTag::Integer) || v.is(ValueTag::Float) || v.is(ValueTag::Date); }

// Scalars only; containers are handled by the walker below.
PyObject* scalar_to_python(const Value& v) {
  switch (v.tag()) {
    case ValueTag::Integer:
      return PyLong_FromLongLong(v.as_integer());
    case ValueTag::Float:
      return PyFloat_FromDouble(v.as_float());
    case ValueTag::Str:
      return new_str(v.as_str());
    case ValueTag::Boolean:
      return PyBool_FromLong(v.as_boolean());
    case ValueTag::Date:
      return date_to_python(v.as_date());
    case ValueTag::Error:
      return new_excel_error(error_code_text(v.as_error()));
    default:
      Py_RETURN_NONE;
  }
}

bool is_container(const Value& v) { return v.is_array() || v.is_vba_array() || v.is_record(); }

// One open container on the walker's stack: the Python object being filled and where the walk
// stands in the source.
struct Frame {
  PyObject* out;  // borrowed: owned by its parent (or by the root reference)
  size_t next = 0;
  size_t count = 0;
  // Array
  const std::vector<Value>* items = nullptr;
  // Record: its entries, captured when the frame opens
  std::vector<const Record::value_type*> entries;
  // VbaArray: the dimension this level lists and the flat position of the subscripts fixed so far
  const VbaArray* array = nullptr;
  size_t level = 0;
  uint64_t prefix = 0;
};

uint64_t dim_len(const VbaArray& a, size_t level) {
  const ArrayBound& b = a.bounds[level];
  return b.upper < b.lower ? 0 : static_cast<uint64_t>(b.upper - b.lower) + 1;
}

// Opens the Python container for `v` (or a VbaArray level) and the frame that fills it.
PyObject* open_container(const Value* v, const VbaArray* level_of, size_t level, uint64_t prefix,
                         std::vector<Frame>& stack) {
  Frame f;
  if (level_of != nullptr) {
    f.array = level_of;
    f.level = level;
    f.prefix = prefix;
    f.count = dim_len(*level_of, level);
    f.out = PyList_New(0);
  } else if (v->is_array()) {
    f.items = &v->as_array();
    f.count = f.items->size();
    f.out = PyList_New(0);
  } else if (v->is_record()) {
    const Record& r = v->as_record();
    f.entries.reserve(r.size());
    for (const auto& entry : r) f.entries.push_back(&entry);
    f.count = f.entries.size();
    f.out = PyDict_New();
  } else {  // VbaArray: its first dimension
    f.array = &v->as_vba_array();
    f.count = f.array->bounds.empty() ? 0 : dim_len(*f.array, 0);
    f.out = PyList_New(0);
  }
  if (f.out == nullptr) return nullptr;
  PyObject* out = f.out;
  stack.push_back(std::move(f));
  return out;
}

// Stores a child (a new reference, stolen) into the frame's container.
bool store_child(Frame& f, PyObject* child, size_t index) {
  if (child == nullptr) return false;
  PyRef owned = PyRef::steal(child);
  if (!f.entries.empty()) {
    const auto& key = f.entries[index]->first;
    PyRef k = PyRef::steal(new_str(key));
    return k && PyDict_SetItem(f.out, k.get(), owned.get()) == 0;
  }
  return PyList_Append(f.out, owned.get()) == 0;
}

// The time of day of a datetime.time or datetime.datetime as a fraction of a day, its microseconds
// rounded to the millisecond: a workbook keeps times to the millisecond, and every read rounds to
// it, so what is written reads back as stored.
double day_fraction(int hour, int minute, int second, int microsecond) {
  const double millis = std::round(microsecond / 1000.0);
  const double seconds = hour * 3600.0 + minute * 60.0 + second + millis / 1000.0;
  return seconds / 86400.0;
}

// datetime.datetime (its serial number in the workbook's date system, the time as the fraction),
// datetime.date (a Date, which like every Date the engine makes counts in the 1900 system) and
// datetime.time (the fraction alone), with `kind` telling which it was; the wall-clock fields are
// taken as they are. A datetime or time with a time zone is refused (`refused`, with the
// exception set). False when `obj` is none of them (no exception set).
bool datetime_to_cell_value(PyObject* obj, bool date1904, Value& out, CellAt at, bool& refused,
                            DateFormatKind& kind) {
  PyDateTime_CAPI* api = datetime_api();
  if (api == nullptr) return false;
  const PyTypeObject* type = Py_TYPE(obj);
  if (type != api->DateTimeType && type != api->DateType && type != api->TimeType &&
      (PyObject_TypeCheck(obj, api->DateType) || PyObject_TypeCheck(obj, api->TimeType))) {
    // A subclass may stand for a missing value: pandas' NaT is a datetime whose fields read
    // 0001-01-01 and which, as NaN, is the one value unequal to itself.
    PyRef unequal = PyRef::steal(PyObject_RichCompare(obj, obj, Py_NE));
    const int missing = unequal ? PyObject_IsTrue(unequal.get()) : -1;
    if (missing != 0) {
      refused = true;
      return missing > 0 && refuse_missing(obj, at);
    }
  }
  const bool aware = (PyObject_TypeCheck(obj, api->DateTimeType) && PyDateTime_DATE_GET_TZINFO(obj) != Py_None) ||
                     (PyObject_TypeCheck(obj, api->TimeType) && PyDateTime_TIME_GET_TZINFO(obj) != Py_None);
  if (aware) {
    refused = true;
    PyRef shown = PyRef::steal(PyObject_Str(obj));
    const char* text = shown ? PyUnicode_AsUTF8(shown.get()) : nullptr;
    if (text == nullptr) return false;
    return refuse_value(fmt::format("the timezone-aware {}", text), at,
                        "Excel dates and times have no time zone; convert it to the wall time meant "
                        "and drop the zone first (value.astimezone(zone).replace(tzinfo=None))");
  }
  const auto serial_of = [](PyObject* d) {
    return calendar_to_serial(PyDateTime_GET_YEAR(d), static_cast<uint32_t>(PyDateTime_GET_MONTH(d)),
                              static_cast<uint32_t>(PyDateTime_GET_DAY(d)));
  };
  if (PyObject_TypeCheck(obj, api->DateTimeType)) {
    const double fraction = day_fraction(PyDateTime_DATE_GET_HOUR(obj), PyDateTime_DATE_GET_MINUTE(obj),
                                         PyDateTime_DATE_GET_SECOND(obj), PyDateTime_DATE_GET_MICROSECOND(obj));
    const int64_t serial = serial_of(obj) - (date1904 ? kDays1900To1904 : 0);
    out = Value::number(static_cast<double>(serial) + fraction);
    kind = DateFormatKind::DateTime;
    return true;
  }
  if (PyObject_TypeCheck(obj, api->DateType)) {
    out = Value::date(serial_of(obj));
    kind = DateFormatKind::Date;
    return true;
  }
  if (PyObject_TypeCheck(obj, api->TimeType)) {
    kind = DateFormatKind::Time;
    // A time of day stays within its day: 23:59:59.9996 keeps its last millisecond.
    constexpr double kLastMillisecond = 86'399.999 / 86'400.0;
    out = Value::number(std::min(kLastMillisecond, day_fraction(PyDateTime_TIME_GET_HOUR(obj),
                                                                PyDateTime_TIME_GET_MINUTE(obj),
                                                                PyDateTime_TIME_GET_SECOND(obj),
                                                                PyDateTime_TIME_GET_MICROSECOND(obj))));
    return true;
  }
  return false;
}

// numpy's scalars that the number protocols would take wrongly: a datetime64 or timedelta64 of a
// fine unit reads through __float__ as its count of nanoseconds, a complex as its real part.
enum class NumpyScalarKind : uint8_t { DateTime, Duration, Complex };
struct NumpyScalarType {
  const char* type_name;
  NumpyScalarKind kind;
};
constexpr NumpyScalarType kNumpyScalarTypes[] = {
    {"numpy.datetime64", NumpyScalarKind::DateTime}, {"numpy.timedelta64", NumpyScalarKind::Duration},
    {"numpy.complex64", NumpyScalarKind::Complex},   {"numpy.complex128", NumpyScalarKind::Complex},
    {"numpy.clongdouble", NumpyScalarKind::Complex},
};

const NumpyScalarType* numpy_scalar_type(PyObject* obj) {
  const char* name = Py_TYPE(obj)->tp_name;
  if (std::strncmp(name, "numpy.", 6) != 0) return nullptr;
  for (const NumpyScalarType& t : kNumpyScalarTypes) {
    if (std::strcmp(name, t.type_name) == 0) return &t;
  }
  return nullptr;
}

// A numpy datetime64 as the Python date or datetime it stands for: item() gives a datetime.date for
// the units of a day and longer and a datetime.datetime for hours to microseconds; the finer units
// give a bare count there and are read at microseconds, as a pandas Timestamp gives its datetime.
// NaT is a missing value; a date outside the years 1 to 9999 has no Python date and is refused.
bool numpy_datetime_value(PyObject* obj, bool date1904, Value& out, CellAt at, DateFormatKind& kind) {
  PyDateTime_CAPI* api = datetime_api();
  if (api == nullptr) return refuse_type(obj, at);
  PyRef item = PyRef::steal(PyObject_CallMethod(obj, "item", nullptr));
  if (!item) return false;
  if (item.get() == Py_None) return refuse_missing(obj, at);
  if (!PyObject_TypeCheck(item.get(), api->DateType)) {
    PyRef fine = PyRef::steal(PyObject_CallMethod(obj, "astype", "s", "datetime64[us]"));
    item = PyRef::steal(fine ? PyObject_CallMethod(fine.get(), "item", nullptr) : nullptr);
    if (!item) return false;
  }
  if (!PyObject_TypeCheck(item.get(), api->DateType)) {
    PyRef shown = PyRef::steal(PyObject_Str(obj));
    const char* text = shown ? PyUnicode_AsUTF8(shown.get()) : nullptr;
    if (text == nullptr) return false;
    return refuse_value(fmt::format("the numpy.datetime64 {}", text), at, "a date lies in the years 1 to 9999");
  }
  bool refused = false;
  return datetime_to_cell_value(item.get(), date1904, out, at, refused, kind);
}

// A numpy scalar of `type`: a datetime64 as its date, NaT (of a datetime64 or timedelta64) refused as
// a missing value, any other timedelta64 and a complex refused as a type a cell does not hold.
bool numpy_scalar_value(PyObject* obj, const NumpyScalarType& type, bool date1904, Value& out, CellAt at,
                        DateFormatKind& kind) {
  switch (type.kind) {
    case NumpyScalarKind::DateTime:
      return numpy_datetime_value(obj, date1904, out, at, kind);
    case NumpyScalarKind::Duration: {
      PyRef item = PyRef::steal(PyObject_CallMethod(obj, "item", nullptr));
      if (!item) return false;
      return item.get() == Py_None ? refuse_missing(obj, at) : refuse_type(obj, at);
    }
    case NumpyScalarKind::Complex:
      break;
  }
  return refuse_type(obj, at);
}

// pandas' NA (of the nullable integer, boolean and string columns), which no protocol reads.
bool is_pandas_na(PyObject* obj) {
  if (std::strcmp(Py_TYPE(obj)->tp_name, "NAType") != 0) return false;
  PyRef module = PyRef::steal(PyType_GetModuleName(Py_TYPE(obj)));
  const char* text = module ? PyUnicode_AsUTF8(module.get()) : nullptr;
  if (text == nullptr) {
    PyErr_Clear();
    return false;
  }
  return std::strncmp(text, "pandas.", 7) == 0;
}

// Why an object of a supported type is refused all the same, for the TypeError's message; empty
// for an unsupported type.
std::string_view why_refused(PyObject* obj) {
  if (PyLong_Check(obj)) return "the integer is too large for a number a cell holds";
  if (PyUnicode_Check(obj)) return "the text holds a lone surrogate, which UTF-8 cannot encode";
  return {};
}

}  // namespace

bool python_to_cell_value(PyObject* obj, Value& out, bool date1904, CellAt at, DateFormatKind* date_kind) {
  if (date_kind != nullptr) *date_kind = DateFormatKind::None;
  if (obj == Py_None) {
    out = Value::empty();
    return true;
  }
  // The exact built-in types first: none of them can match an earlier test below, so each takes
  // the branch the general tests would reach, without them.
  if (PyFloat_CheckExact(obj)) return number_value(PyFloat_AS_DOUBLE(obj), out, at);
  if (PyLong_CheckExact(obj)) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (overflow == 0) {
      out = Value::integer(v);
      return true;
    }
    // Beyond 64 bits: the general path below makes it a double, or refuses it.
  } else if (PyUnicode_CheckExact(obj)) {
    Py_ssize_t len = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &len)) {
      return text_value(obj, std::string_view(utf8, static_cast<size_t>(len)), out, at);
    }
    PyErr_Clear();  // a lone surrogate: refused below, as every str that cannot be encoded
  }
  if (PyBool_Check(obj) || is_numpy_bool(obj)) {
    int truth = PyObject_IsTrue(obj);
    if (truth >= 0) {
      out = Value::boolean(truth != 0);
      return true;
    }
    PyErr_Clear();
  }
  // A float subclass (numpy's float64) holds its double as a float does.
  if (PyFloat_Check(obj)) return number_value(PyFloat_AS_DOUBLE(obj), out, at);
  if (PyLong_Check(obj) || PyIndex_Check(obj)) {
    PyRef index = PyRef::steal(PyNumber_Index(obj));
    if (index) {
      int overflow = 0;
      long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
      if (overflow == 0 && !(v == -1 && PyErr_Occurred())) {
        out = Value::integer(v);
        return true;
      }
    }
    PyErr_Clear();
  }
  DateFormatKind kind = DateFormatKind::None;
  const auto dated = [&](bool converted) {
    if (converted && date_kind != nullptr) *date_kind = kind;
    return converted;
  };
  if (const NumpyScalarType* numpy_type = numpy_scalar_type(obj)) {
    return dated(numpy_scalar_value(obj, *numpy_type, date1904, out, at, kind));
  }
  // The datetime kinds before the float protocol, whose failing try would cost each an exception.
  bool refused = false;
  if (datetime_to_cell_value(obj, date1904, out, at, refused, kind)) return dated(true);
  if (refused) return false;
  {
    double d = PyFloat_AsDouble(obj);
    if (!(d == -1.0 && PyErr_Occurred())) return number_value(d, out, at);
    PyErr_Clear();
  }
  if (PyUnicode_Check(obj)) {
    Py_ssize_t len = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &len);
    if (utf8 != nullptr) return text_value(obj, std::string_view(utf8, static_cast<size_t>(len)), out, at);
    PyErr_Clear();
  }
  if (is_excel_error(obj)) {
    out = Value::error(error_code_of_text(excel_error_code(obj)));
    return true;
  }
  if (is_pandas_na(obj)) return refuse_missing(obj, at);
  return refuse_type(obj, at, why_refused(obj));
}

SheetDateFormats::SheetDateFormats(const WorkbookState& wb, std::string_view sheet_key, bool date1904,
                                   uint64_t cells_to_read)
    : date1904_(date1904) {
  // Styled rows and columns, by an edit or in the loaded file, give the cells without a style of
  // their own their format, which may show dates: each cell is looked up then (the lines are not
  // scanned first, as a loaded sheet may style a great many rows).
  if (SheetNumberFormats formats(wb, sheet_key); formats.has_lines()) {
    lines_.emplace(std::move(formats));
    return;
  }
  const auto sheet = wb.resolved_number_formats.find(sheet_key);
  if (sheet == wb.resolved_number_formats.end() || sheet->second.empty()) return;
  constexpr uint64_t kScanPerCellRead = 4;
  if (sheet->second.size() <= cells_to_read * kScanPerCellRead) {
    // Neighbouring cells mostly share their code: only a change of code is looked up.
    std::string_view last;
    bool dates = false;
    for (const auto& [key, code] : sheet->second) {
      if (code == last) continue;
      last = code;
      if (kind_of_code(code) != DateFormatKind::None) {
        dates = true;
        break;
      }
    }
    if (!dates) return;
  }
  formats_ = &sheet->second;
}

DateFormatKind SheetDateFormats::kind_at(uint32_t row, uint32_t col) const {
  if (lines_) {
    const std::string* code = lines_->find(row, col);
    return code == nullptr ? DateFormatKind::None : kind_of_code(*code);
  }
  if (formats_ == nullptr) return DateFormatKind::None;
  const auto it = formats_->find(cell_grid::cell_key(row, col));
  return it == formats_->end() ? DateFormatKind::None : kind_of_code(it->second);
}

DateFormatKind SheetDateFormats::kind_of_code(std::string_view code) {
  // A workbook has a handful of codes: the answer for each is kept for this thread's later reads too
  // (one get_cell after another asks again and again), the last one asked for looked at first.
  struct KnownCode {
    std::string code;
    DateFormatKind kind;
  };
  constexpr size_t kKeptCodes = 32;
  thread_local std::vector<KnownCode> known;
  thread_local size_t last = 0;
  if (last < known.size() && known[last].code == code) return known[last].kind;
  for (size_t i = 0; i < known.size(); ++i) {
    if (known[i].code == code) {
      last = i;
      return known[i].kind;
    }
  }
  const DateFormatKind kind = worksheet_code_date_kind(code);
  if (known.size() == kKeptCodes) known.pop_back();
  known.insert(known.begin(), KnownCode{std::string(code), kind});
  last = 0;
  return kind;
}

PyObject* cell_value_to_python(const Value& v, DateFormatKind kind, bool date1904) {
  if (v.is(ValueTag::Date)) {
    // A cell shows a Date as the number it is unless its format shows dates; a Date counts in the
    // 1900 system whatever the workbook's.
    if (kind == DateFormatKind::None) return PyLong_FromLongLong(v.as_date());
    bool converted = false;
    PyObject* date = number_as_date(static_cast<double>(v.as_date()), kind, false, converted);
    if (converted || PyErr_Occurred()) return date;
    return date_to_python(v.as_date());
  }
  if (kind != DateFormatKind::None && (v.is(ValueTag::Integer) || v.is(ValueTag::Float))) {
    const double x = v.is(ValueTag::Integer) ? static_cast<double>(v.as_integer()) : v.as_float();
    bool converted = false;
    PyObject* date = number_as_date(x, kind, date1904, converted);
    if (converted || PyErr_Occurred()) return date;
  }
  return value_to_python(v);
}

PyObject* sheet_cell_to_python(const Value& v, const SheetDateFormats& dates, uint32_t row, uint32_t col) {
  const DateFormatKind kind = dates.any() && is_number(v) ? dates.kind_at(row, col) : DateFormatKind::None;
  return cell_value_to_python(v, kind, dates.date1904());
}

PyObject* formula_text_to_python(std::string_view text) {
  if (text.starts_with('=')) return new_str(text);
  std::string shown;
  shown.reserve(text.size() + 1);
  shown.push_back('=');
  shown.append(text);
  return new_str(shown);
}

PyObject* value_to_python(const Value& root) {
  if (!is_container(root)) return scalar_to_python(root);
  std::vector<Frame> stack;
  PyRef result = PyRef::steal(open_container(&root, nullptr, 0, 0, stack));
  if (!result) return nullptr;
  static const Value kMissing;  // only if an array's elements disagree with its bounds
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.count) {
      stack.pop_back();
      continue;
    }
    const size_t i = f.next++;
    const Value* child = nullptr;
    PyObject* sub = nullptr;
    if (f.items != nullptr) {
      child = &(*f.items)[i];
    } else if (!f.entries.empty()) {
      child = &f.entries[i]->second;
    } else if (f.level + 1 < f.array->bounds.size()) {
      // The next dimension of a VbaArray: one more nested list.
      sub = open_container(nullptr, f.array, f.level + 1, f.prefix * f.count + i, stack);
    } else {
      const uint64_t pos = f.prefix * f.count + i;
      child = pos < f.array->elements.size() ? &f.array->elements[pos] : &kMissing;
    }
    if (child != nullptr) {
      if (!is_container(*child)) {
        if (!store_child(f, scalar_to_python(*child), i)) return nullptr;
        continue;
      }
      sub = open_container(child, nullptr, 0, 0, stack);
    }
    if (sub == nullptr) return nullptr;
    // The new container is on top; the frame that asked for it sits just below (the push may have
    // moved it, so `f` is not used past this point). It keeps the container alive from here on.
    if (!store_child(stack[stack.size() - 2], sub, i)) return nullptr;
  }
  return result.release();
}

namespace {

// Texts of one conversion that share their characters (cells of one shared string share one block)
// become one Python str, not one decoded copy per cell. Direct-mapped on the characters' address:
// the same address and length while every source value lives means the same text.
class SharedTextCache {
 public:
  explicit SharedTextCache(size_t cells) {
    size_t slots = 64;
    while (slots < cells && slots < kMaxSlots) slots *= 2;
    slots_.resize(slots);
  }
  SharedTextCache(const SharedTextCache&) = delete;
  SharedTextCache& operator=(const SharedTextCache&) = delete;
  ~SharedTextCache() {
    for (Slot& s : slots_) Py_XDECREF(s.str);
  }

  // A new reference to the Python object of `v`, or nullptr with the Python error set. The kinds
  // cells mostly hold are converted here, without the general walker's tests for containers.
  PyObject* convert(const Value& v, DateFormatKind kind = DateFormatKind::None, bool date1904 = false) {
    switch (v.tag()) {
      case ValueTag::Integer:
        if (kind != DateFormatKind::None) return cell_value_to_python(v, kind, date1904);
        return PyLong_FromLongLong(v.as_integer());
      case ValueTag::Float:
        if (kind != DateFormatKind::None) return cell_value_to_python(v, kind, date1904);
        return PyFloat_FromDouble(v.as_float());
      case ValueTag::Date:
        return cell_value_to_python(v, kind, date1904);
      case ValueTag::Empty:
        return Py_NewRef(Py_None);
      case ValueTag::Boolean:
        return Py_NewRef(v.as_boolean() ? Py_True : Py_False);
      case ValueTag::Str:
        break;
      default:
        return value_to_python(v);
    }
    const std::string_view text = v.as_str();
    // Texts held inside the value itself are cheap to decode, and their characters' address is the
    // cell's own, so they would never be found again.
    if (text.size() < kMinShared) return new_str(text);
    const auto address = reinterpret_cast<uintptr_t>(text.data());
    Slot& slot = slots_[((address >> 4) ^ (address >> 17)) & (slots_.size() - 1)];
    if (slot.str == nullptr || slot.data != text.data() || slot.size != text.size()) {
      PyObject* str = new_str(text);
      if (str == nullptr) return nullptr;
      Py_XSETREF(slot.str, str);
      slot.data = text.data();
      slot.size = text.size();
    }
    return Py_NewRef(slot.str);
  }

 private:
  static constexpr size_t kMaxSlots = 16384;
  static constexpr size_t kMinShared = Value::kInlineStrCapacity + 1;
  struct Slot {
    const char* data = nullptr;
    size_t size = 0;
    PyObject* str = nullptr;
  };
  std::vector<Slot> slots_;
};

// One list per row: `width(r)` values in row r, `at(r, c)` the value at column c or nullptr for None,
// `cell(r, c)` its row and column on the sheet whose formats `dates` tells. `cells` sizes the cache
// of shared texts.
template <class Width, class At, class Cell>
PyObject* row_lists(size_t row_count, size_t cells, Width&& width, At&& at, const SheetDateFormats& dates,
                    Cell&& cell) {
  PyRef out = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(row_count)));
  if (!out) return nullptr;
  SharedTextCache texts(cells);
  SignalPoll signals;
  for (size_t r = 0; r < row_count; ++r) {
    const size_t col_count = width(r);
    if (!signals.counted(static_cast<uint32_t>(std::min<size_t>(col_count + 1, SignalPoll::kEvery)))) return nullptr;
    PyObject* row = PyList_New(static_cast<Py_ssize_t>(col_count));
    if (row == nullptr) return nullptr;
    PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(r), row);
    for (size_t c = 0; c < col_count; ++c) {
      const Value* v = at(r, c);
      DateFormatKind kind = DateFormatKind::None;
      if (v != nullptr && dates.any() && is_number(*v)) {
        const auto [cell_row, cell_col] = cell(r, c);
        kind = dates.kind_at(cell_row, cell_col);
      }
      PyObject* item = v == nullptr ? Py_NewRef(Py_None) : texts.convert(*v, kind, dates.date1904());
      if (item == nullptr) return nullptr;
      PyList_SET_ITEM(row, static_cast<Py_ssize_t>(c), item);
    }
  }
  return out.release();
}

}  // namespace

PyObject* cell_block_to_row_lists(std::span<const std::vector<Value>> rows, const SheetDateFormats& dates,
                                  uint32_t first_row, uint32_t first_col, bool by_columns) {
  return row_lists(
      rows.size(), rows.empty() ? 0 : rows.size() * rows[0].size(), [&](size_t r) { return rows[r].size(); },
      [&](size_t r, size_t c) { return &rows[r][c]; }, dates,
      [&](size_t r, size_t c) {
        const auto line = static_cast<uint32_t>(r), at = static_cast<uint32_t>(c);
        return by_columns ? std::pair(first_row + at, first_col + line) : std::pair(first_row + line, first_col + at);
      });
}

PyObject* borrowed_rect_to_lists(size_t row_count, size_t col_count, bool by_columns,
                                 const std::function<std::vector<const Value*>(size_t, size_t)>& borrow_rows,
                                 const SheetDateFormats& dates, uint32_t first_row, uint32_t first_col) {
  // Every list is made at its full length first and filled as the rows come; a failure halfway
  // leaves empty slots, which a list lets go of like any other.
  const size_t outer = by_columns ? col_count : row_count;
  const size_t inner = by_columns ? row_count : col_count;
  PyRef out = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(outer)));
  if (!out) return nullptr;
  for (size_t i = 0; i < outer; ++i) {
    PyObject* line = PyList_New(static_cast<Py_ssize_t>(inner));
    if (line == nullptr) return nullptr;
    PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), line);
  }
  SharedTextCache texts(row_count * col_count);
  constexpr size_t kCellsAtOnce = 4096;
  const size_t rows_at_once = std::max<size_t>(1, kCellsAtOnce / std::max<size_t>(1, col_count));
  SignalPoll signals;
  for (size_t first = 0; first < row_count; first += rows_at_once) {
    const size_t count = std::min(rows_at_once, row_count - first);
    if (!signals.counted(static_cast<uint32_t>(std::min(count * col_count, kCellsAtOnce)))) return nullptr;
    const std::vector<const Value*> cells = borrow_rows(first, count);
    for (size_t r = 0; r < count; ++r) {
      for (size_t c = 0; c < col_count; ++c) {
        const Value* v = cells[r * col_count + c];
        DateFormatKind kind = DateFormatKind::None;
        if (v != nullptr && dates.any() && is_number(*v)) {
          kind = dates.kind_at(first_row + static_cast<uint32_t>(first + r), first_col + static_cast<uint32_t>(c));
        }
        PyObject* item = v == nullptr ? Py_NewRef(Py_None) : texts.convert(*v, kind, dates.date1904());
        if (item == nullptr) return nullptr;
        if (by_columns) {
          PyList_SET_ITEM(PyList_GET_ITEM(out.get(), static_cast<Py_ssize_t>(c)), static_cast<Py_ssize_t>(first + r),
                          item);
        } else {
          PyList_SET_ITEM(PyList_GET_ITEM(out.get(), static_cast<Py_ssize_t>(first + r)), static_cast<Py_ssize_t>(c),
                          item);
        }
      }
    }
  }
  return out.release();
}

std::optional<std::string> check_range_shape(uint32_t rows, uint32_t cols, std::span<const size_t> row_lengths) {
  if (!row_lengths.empty()) {
    for (size_t len : row_lengths) {
      if (len != row_lengths[0]) {
        return fmt::format("ragged input: row lengths must all be equal, got [{}]", fmt::join(row_lengths, ", "));
      }
    }
  }
  const size_t first = row_lengths.empty() ? 0 : row_lengths[0];
  if (row_lengths.size() != rows || first != cols) {
    return fmt::format("shape mismatch: range expects {}x{}, got {}x{}", rows, cols, row_lengths.size(), first);
  }
  return std::nullopt;
}

namespace {

// The Python ints of the column numbers one conversion has met, each made once and shared by every
// key of its column.
class DictColumnNumbers {
 public:
  DictColumnNumbers() = default;
  DictColumnNumbers(const DictColumnNumbers&) = delete;
  DictColumnNumbers& operator=(const DictColumnNumbers&) = delete;
  ~DictColumnNumbers() {
    for (PyObject* n : numbers_) Py_XDECREF(n);
  }

  // A new reference, or nullptr with the Python error set.
  PyObject* get(uint32_t col) {
    if (col >= numbers_.size()) numbers_.resize(std::min<size_t>(size_t{col} + 1, kMaxCached), nullptr);
    if (col >= numbers_.size()) return PyLong_FromUnsignedLong(col);
    PyObject*& slot = numbers_[col];
    if (slot == nullptr) slot = PyLong_FromUnsignedLong(col);
    return slot == nullptr ? nullptr : Py_NewRef(slot);
  }

 private:
  static constexpr size_t kMaxCached = size_t{kMaxSheetCols} + 1;
  std::vector<PyObject*> numbers_;
};

// A new (row, col) tuple taking both references. Two ints cannot reach back to the tuple, so it is
// left out of the garbage collector's tracking, as CPython itself leaves such tuples once it has
// looked at them: a dict of many cells then costs the collector nothing.
PyObject* untracked_cell_key(PyObject* row, PyObject* col) {
  PyObject* key = PyTuple_New(2);
  if (key == nullptr) {
    Py_DECREF(row);
    Py_DECREF(col);
    return nullptr;
  }
  PyTuple_SET_ITEM(key, 0, row);
  PyTuple_SET_ITEM(key, 1, col);
  PyObject_GC_UnTrack(key);
  return key;
}

}  // namespace

PyObject* sheet_cells_dict(const SheetCells& cells, const SheetDateFormats& dates) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  bool ok = true;
  SharedTextCache texts(cells.size());
  DictColumnNumbers columns;
  // A block is walked row by row, so the cells of a row follow each other: they share one row number.
  uint32_t last_row = 0;
  PyRef row_number;
  SignalPoll signals;
  cells.for_each([&](uint32_t row, uint32_t col, const Value& v, const std::string_view*) {
    if (!ok || v.is_empty()) return;
    if (!signals.counted()) {
      ok = false;
      return;
    }
    if (!row_number || row != last_row) {
      row_number = PyRef::steal(PyLong_FromUnsignedLong(row));
      last_row = row;
      if (!row_number) {
        ok = false;
        return;
      }
    }
    PyObject* c = columns.get(col);
    PyRef key = PyRef::steal(c != nullptr ? untracked_cell_key(Py_NewRef(row_number.get()), c) : nullptr);
    const DateFormatKind kind = dates.any() && is_number(v) ? dates.kind_at(row, col) : DateFormatKind::None;
    PyRef value = PyRef::steal(key ? texts.convert(v, kind, dates.date1904()) : nullptr);
    ok = value && PyDict_SetItem(dict.get(), key.get(), value.get()) == 0;
  });
  return ok ? dict.release() : nullptr;
}

PyObject* active_sheet_cells_dict(const VmState& state) {
  auto cells = active_sheet_cells(state.workbook);
  if (!cells) return raise_failure(PyExc_RuntimeError, cells.error());
  return sheet_cells_dict(**cells, SheetDateFormats(state.workbook, state.workbook.active_sheet,
                                                     state.flags.workbook_date1904, (*cells)->size()));
}

}  // namespace vorpane::py
