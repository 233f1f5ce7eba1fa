#include "python/style_args_convert.h"

#include "python/arg_convert.h"
#include "python/vm_errors.h"
#include "types/text_quote.h"
#include "types/unicode.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane::py {
namespace {

constexpr char kMsgFillNeedsColor[] = "fill requires a 'color'";

bool fail(PyObject* type, const std::string& message) {
  raise_failure(type, message);
  return false;
}

// The value under `key` as a new reference (a __float__ or __index__ of another value may change
// the dict meanwhile); empty, with no exception, when the key is absent.
bool lookup(PyObject* dict, const char* key, PyRef& value) {
  PyObject* found = nullptr;
  if (PyDict_GetItemStringRef(dict, key, &found) < 0) return false;
  value = PyRef::steal(found);
  return true;
}

bool type_fail(const char* key, const char* what) {
  return fail(PyExc_TypeError, fmt::format("{} must be {}", debug_quote(key), what));
}

// A present key is converted whatever its value; None is refused like any other wrong type.
bool read_flag(PyObject* dict, const char* key, std::optional<bool>& out) {
  PyRef ref;
  if (!lookup(dict, key, ref)) return false;
  PyObject* v = ref.get();
  if (v == nullptr) return true;
  if (!PyBool_Check(v)) return type_fail(key, "a bool");
  out = v == Py_True;
  return true;
}

bool read_text(PyObject* dict, const char* key, std::optional<std::string>& out) {
  PyRef ref;
  if (!lookup(dict, key, ref)) return false;
  PyObject* v = ref.get();
  if (v == nullptr) return true;
  std::string s;
  if (!PyUnicode_Check(v)) return type_fail(key, "a string");
  if (!convert_text(v, s)) return false;
  out = std::move(s);
  return true;
}

bool read_number(PyObject* dict, const char* key, std::optional<double>& out) {
  PyRef ref;
  if (!lookup(dict, key, ref)) return false;
  PyObject* v = ref.get();
  if (v == nullptr) return true;
  // float() refuses str itself; PyFloat_AsDouble never parses text.
  const double d = PyFloat_AsDouble(v);
  if (d == -1.0 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;
    PyErr_Clear();
    return type_fail(key, "a number");
  }
  out = d;
  return true;
}

bool read_indent(PyObject* dict, const char* key, std::optional<uint32_t>& out) {
  PyRef ref;
  if (!lookup(dict, key, ref)) return false;
  PyObject* v = ref.get();
  if (v == nullptr) return true;
  PyRef index = PyRef::steal(PyNumber_Index(v));
  uint64_t n = 0;
  if (index) {
    n = PyLong_AsUnsignedLongLong(index.get());
    if (n == static_cast<uint64_t>(-1) && PyErr_Occurred()) index = PyRef();
  }
  if (!index || n > UINT32_MAX) {
    PyErr_Clear();
    return type_fail(key, "a non-negative integer");
  }
  out = static_cast<uint32_t>(n);
  return true;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Six hex digits gain an opaque alpha "FF" in front, eight are taken as ARGB; the caller's letter
// case is kept. White space around the text and any leading '#' signs are dropped first.
bool read_colour(PyObject* dict, std::optional<std::string>& out) {
  PyRef ref;
  if (!lookup(dict, "color", ref)) return false;
  PyObject* v = ref.get();
  if (v == nullptr) return true;
  std::string given;
  if (!PyUnicode_Check(v)) return type_fail("color", "a string");
  if (!convert_text(v, given)) return false;
  std::string_view rest = trim_unicode_whitespace(given);
  while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  bool hex = rest.size() == 6 || rest.size() == 8;
  for (char c : rest) hex = hex && is_hex_digit(c);
  if (!hex) {
    return fail(PyExc_ValueError,
                fmt::format("color must be a 6-digit RGB or 8-digit ARGB hex string, got {}", debug_quote(given)));
  }
  out = rest.size() == 6 ? "FF" + std::string(rest) : std::string(rest);
  return true;
}

bool read_font(PyObject* dict, FontStyle& font) {
  return read_flag(dict, "bold", font.bold) && read_flag(dict, "italic", font.italic) &&
         read_flag(dict, "underline", font.underline) && read_flag(dict, "strike", font.strike) &&
         read_number(dict, "size", font.size) && read_colour(dict, font.color) && read_text(dict, "name", font.name);
}

// Only solid fills exist; the type key may be left out, or name exactly "solid".
bool read_fill(PyObject* dict, std::optional<std::string>& colour) {
  std::optional<std::string> type;
  if (!read_text(dict, "type", type)) return false;
  if (type && *type != "solid") {
    return fail(PyExc_ValueError,
                fmt::format("fill['type'] {} not supported yet -- only \"solid\" is implemented (0.15.0-B); "
                            "gradient/pattern fills are a future milestone",
                            debug_quote(*type)));
  }
  if (!read_colour(dict, colour)) return false;
  if (!colour) return fail(PyExc_ValueError, kMsgFillNeedsColor);
  return true;
}

struct BorderSideKey {
  const char* name;
  std::optional<BorderSide> BorderStyle::*side;
};
constexpr std::array<BorderSideKey, 5> kBorderSides = {{
    {"left", &BorderStyle::left},
    {"right", &BorderStyle::right},
    {"top", &BorderStyle::top},
    {"bottom", &BorderStyle::bottom},
    {"diagonal", &BorderStyle::diagonal},
}};

bool read_border(PyObject* dict, BorderStyle& border) {
  for (const BorderSideKey& k : kBorderSides) {
    PyRef ref;
    if (!lookup(dict, k.name, ref)) return false;
    PyObject* v = ref.get();
    if (v == nullptr) continue;
    if (!PyDict_Check(v)) return fail(PyExc_TypeError, fmt::format("border[{}] must be a dict", debug_quote(k.name)));
    BorderSide side;
    if (!read_text(v, "style", side.style) || !read_colour(v, side.color)) return false;
    border.*k.side = std::move(side);
  }
  return true;
}

bool read_alignment(PyObject* dict, AlignmentStyle& a) {
  return read_text(dict, "horizontal", a.horizontal) && read_text(dict, "vertical", a.vertical) &&
         read_flag(dict, "wrap_text", a.wrap_text) && read_indent(dict, "indent", a.indent);
}

bool read_protection(PyObject* dict, ProtectionStyle& p) {
  return read_flag(dict, "locked", p.locked) && read_flag(dict, "hidden", p.hidden);
}

// Reads one dictionary into a fresh group; an empty dictionary still gives a present group.
template <class Group, class Read>
bool read_group(PyObject* dict, std::optional<Group>& out, Read read) {
  if (dict == nullptr) return true;
  Group g;
  if (!read(dict, g)) return false;
  out = std::move(g);
  return true;
}

}  // namespace

bool read_style_dicts(const StyleDicts& d, StyleArgs& out) {
  return read_group(d.font, out.font, read_font) &&
         (d.fill == nullptr || read_fill(d.fill, out.fill_color)) &&
         read_group(d.border, out.border, read_border) && read_group(d.alignment, out.alignment, read_alignment) &&
         read_group(d.protection, out.protection, read_protection);
}

}  // namespace vorpane::py
