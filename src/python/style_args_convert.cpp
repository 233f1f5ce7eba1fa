/*
 * Turns up to five Python dictionaries into optional fields of a StyleArgs, so that a key left out
 * stays distinct from one given as False or 0. Each group reader first refuses unknown keys, then
 * converts its keys one by one through small typed readers. These share one protocol: true with
 * the output untouched for an absent key, true with it set for a good value, false with a Python
 * exception set for a refused one. The readers are chained with &&, so the first failure stops the
 * work and its exception is the one the caller sees.
 */
#include "python/style_args_convert.h"

#include "python/arg_convert.h"
#include "python/vm_errors.h"
#include "types/text_quote.h"
#include "types/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane::py {
namespace {

constexpr char kMsgFillNeedsColor[] = "fill requires a 'color'";

// Returns false in every case, so a reader can raise and leave in one return statement.
bool fail(PyObject* type, const std::string& message) {
  raise_failure(type, message);
  return false;
}

// The value under `key` as a new reference (a __float__ or __index__ of another value may change
// the dict meanwhile); empty, with no exception, when the key is absent.
bool lookup(PyObject* dict, const char* key, PyRef& value) {
  PyObject* found = nullptr;
  // A negative result is a real error, while 0 means the key is absent and leaves `found` null.
  // Absence therefore also returns true, and callers must test the reference before using it.
  if (PyDict_GetItemStringRef(dict, key, &found) < 0) return false;
  value = PyRef::steal(found);
  return true;
}

// "a, b, c" for a message.
template <class Names>
std::string joined(const Names& names) {
  std::string out;
  for (std::string_view n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// Every key of a style dictionary must be one the group reads: a misspelt key would otherwise be
// dropped without a word.
template <size_t N>
bool check_keys(PyObject* dict, const char* group, const std::array<std::string_view, N>& allowed) {
  Py_ssize_t pos = 0;
  PyObject *key = nullptr, *value = nullptr;
  while (PyDict_Next(dict, &pos, &key, &value)) {
    const char* utf8 = PyUnicode_Check(key) ? PyUnicode_AsUTF8(key) : nullptr;
    // A key that is a str but cannot be encoded leaves an exception pending. It is cleared because
    // the key is reported below as unknown, and PyObject_Repr must not run with an exception set.
    if (utf8 == nullptr) PyErr_Clear();
    const bool known = utf8 != nullptr && std::find(allowed.begin(), allowed.end(), std::string_view(utf8)) != allowed.end();
    if (known) continue;
    PyRef shown = PyRef::steal(PyObject_Repr(key));
    const char* text = shown ? PyUnicode_AsUTF8(shown.get()) : nullptr;
    // Here the exception raised by the failed repr or encoding stands in place of the unknown-key
    // message.
    if (text == nullptr) return false;
    return fail(PyExc_ValueError, fmt::format("{}: unknown key {}; use {}", group, text, joined(allowed)));
  }
  return true;
}

// These lists must match what the readers below ask for: a key listed but not read would be
// dropped silently, and a key read but not listed would be refused before its reader ran.
constexpr std::array<std::string_view, 7> kFontKeys = {"bold", "italic", "underline", "strike", "size", "color", "name"};
constexpr std::array<std::string_view, 2> kFillKeys = {"type", "color"};
constexpr std::array<std::string_view, 7> kBorderKeys = {"left",     "right",       "top",        "bottom",
                                                         "diagonal", "diagonal_up", "diagonal_down"};
constexpr std::array<std::string_view, 2> kBorderSideKeys = {"style", "color"};
constexpr std::array<std::string_view, 4> kAlignmentKeys = {"horizontal", "vertical", "wrap_text", "indent"};
constexpr std::array<std::string_view, 2> kProtectionKeys = {"locked", "hidden"};

// The values the file format has for these attributes.
constexpr std::array<std::string_view, 8> kHorizontalValues = {
    "general", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed"};
constexpr std::array<std::string_view, 5> kVerticalValues = {"top", "center", "bottom", "justify", "distributed"};
constexpr std::array<std::string_view, 14> kBorderStyleValues = {
    "none",   "thin",         "medium",        "dashed",     "dotted",           "thick",           "double",
    "hair",   "mediumDashed", "dashDot",       "mediumDashDot", "dashDotDot",    "mediumDashDotDot", "slantDashDot"};

bool type_fail(const char* key, const char* what) {
  return fail(PyExc_TypeError, fmt::format("{} must be {}", debug_quote(key), what));
}

// A present key is converted whatever its value; None is refused like any other wrong type.
bool read_flag(PyObject* dict, const char* key, std::optional<bool>& out) {
  PyRef ref;
  if (!lookup(dict, key, ref)) return false;
  PyObject* v = ref.get();
  if (v == nullptr) return true;
  // Only True and False pass, as bool cannot be subclassed; 1 and 0 are refused. That is why
  // comparing with Py_True is enough on the next line.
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
  // Assigned only after the conversion succeeded, so a failure leaves `out` as it was.
  out = std::move(s);
  return true;
}

// A text that must be one of `allowed` (as the file format spells it).
template <size_t N>
bool read_choice(PyObject* dict, const char* group, const char* key, const std::array<std::string_view, N>& allowed,
                 std::optional<std::string>& out) {
  if (!read_text(dict, key, out)) return false;
  // An absent key passes. The comparison is exact, so "Center" is refused where "center" is
  // accepted.
  if (!out || std::find(allowed.begin(), allowed.end(), std::string_view(*out)) != allowed.end()) return true;
  // The quoted copy is taken before the reset, which destroys the text; the reset keeps a refused
  // value out of the record.
  const std::string given = debug_quote(*out);
  out.reset();
  return fail(PyExc_ValueError,
              fmt::format("{}[{}] {} is not one of {}", group, debug_quote(key), given, joined(allowed)));
}

bool read_number(PyObject* dict, const char* key, std::optional<double>& out) {
  PyRef ref;
  if (!lookup(dict, key, ref)) return false;
  PyObject* v = ref.get();
  if (v == nullptr) return true;
  // float() refuses str itself; PyFloat_AsDouble never parses text.
  const double d = PyFloat_AsDouble(v);
  // -1.0 is also a legitimate value, so only a pending exception marks failure. Just TypeError is
  // reworded to name the key; others, such as the OverflowError for a huge int, reach the caller
  // unchanged.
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
  // Accepts ints and objects with __index__, so a float is refused even when whole, as 2.0 is.
  PyRef index = PyRef::steal(PyNumber_Index(v));
  uint64_t n = 0;
  if (index) {
    n = PyLong_AsUnsignedLongLong(index.get());
    // Dropping the reference sends a failed conversion down the same path as a failed __index__.
    // For example -1 raises OverflowError here and ends as the TypeError below; 4294967296
    // converts without an exception but exceeds UINT32_MAX and ends there too.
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
  // `rest` is a view into `given`, which must stay alive and unchanged until the result is built;
  // the error message quotes `given`, the text before trimming.
  std::string_view rest = trim_unicode_whitespace(given);
  while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  // The size counts bytes, and the digit test rejects the bytes of non-ASCII characters. For
  // example " #1a2B3c " is trimmed to "1a2B3c", six digits, and stored as "FF1a2B3c", while
  // "80FF0000" is stored as it is.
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
  // The key check comes first, so a misspelt key is reported ahead of a bad value. Fields read
  // before a failure stay set in `font`, which read_group then discards.
  return check_keys(dict, "font", kFontKeys) && read_flag(dict, "bold", font.bold) && read_flag(dict, "italic", font.italic) &&
         read_flag(dict, "underline", font.underline) && read_flag(dict, "strike", font.strike) &&
         read_number(dict, "size", font.size) && read_colour(dict, font.color) && read_text(dict, "name", font.name);
}

// Only solid fills exist; the type key may be left out, or name exactly "solid".
bool read_fill(PyObject* dict, std::optional<std::string>& colour) {
  // Read only to be checked; the type is not stored.
  std::optional<std::string> type;
  if (!check_keys(dict, "fill", kFillKeys) || !read_text(dict, "type", type)) return false;
  if (type && *type != "solid") {
    return fail(PyExc_ValueError,
                fmt::format("fill['type'] {} not supported yet -- only \"solid\" is implemented (0.15.0-B); "
                            "gradient/pattern fills are a future milestone",
                            debug_quote(*type)));
  }
  if (!read_colour(dict, colour)) return false;
  // read_colour accepts an absent key, so the requirement is enforced here. An empty fill
  // dictionary is thus an error, unlike an empty dictionary for the other groups.
  if (!colour) return fail(PyExc_ValueError, kMsgFillNeedsColor);
  return true;
}

// Pairs a key with the member it fills, so that one loop serves all five sides.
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
  if (!check_keys(dict, "border", kBorderKeys)) return false;
  for (const BorderSideKey& k : kBorderSides) {
    // Holds the side's dictionary alive until its own keys have been read.
    PyRef ref;
    if (!lookup(dict, k.name, ref)) return false;
    PyObject* v = ref.get();
    if (v == nullptr) continue;
    if (!PyDict_Check(v)) return fail(PyExc_TypeError, fmt::format("border[{}] must be a dict", debug_quote(k.name)));
    // Starts empty for each side, so an empty dictionary gives a side that is present but has
    // neither style nor colour.
    BorderSide side;
    // Names the side in messages about its keys and its style.
    const std::string group = fmt::format("border[{}]", debug_quote(k.name));
    if (!check_keys(v, group.c_str(), kBorderSideKeys) ||
        !read_choice(v, group.c_str(), "style", kBorderStyleValues, side.style) || !read_colour(v, side.color)) {
      return false;
    }
    // Member access binds tighter than .*, so this selects the member of `border` that `k.side`
    // points to. It is reached only once both keys of the side were accepted.
    border.*k.side = std::move(side);
  }
  // Which ways the one diagonal line is drawn: without either it shows nowhere.
  return read_flag(dict, "diagonal_up", border.diagonal_up) && read_flag(dict, "diagonal_down", border.diagonal_down);
}

bool read_alignment(PyObject* dict, AlignmentStyle& a) {
  return check_keys(dict, "alignment", kAlignmentKeys) &&
         read_choice(dict, "alignment", "horizontal", kHorizontalValues, a.horizontal) &&
         read_choice(dict, "alignment", "vertical", kVerticalValues, a.vertical) &&
         read_flag(dict, "wrap_text", a.wrap_text) && read_indent(dict, "indent", a.indent);
}

bool read_protection(PyObject* dict, ProtectionStyle& p) {
  return check_keys(dict, "protection", kProtectionKeys) && read_flag(dict, "locked", p.locked) && read_flag(dict, "hidden", p.hidden);
}

// Reads one dictionary into a fresh group; an empty dictionary still gives a present group.
template <class Group, class Read>
bool read_group(PyObject* dict, std::optional<Group>& out, Read read) {
  if (dict == nullptr) return true;
  // Filled apart from `out`, so a refused dictionary leaves that group unchanged.
  Group g;
  if (!read(dict, g)) return false;
  out = std::move(g);
  return true;
}

}  // namespace

// Groups accepted before a failure remain in `out`, so its contents are complete only when this
// returns true. Fill bypasses read_group because its result is a single colour text instead of a
// group, and so needs its own null test.
bool read_style_dicts(const StyleDicts& d, StyleArgs& out) {
  return read_group(d.font, out.font, read_font) &&
         (d.fill == nullptr || read_fill(d.fill, out.fill_color)) &&
         read_group(d.border, out.border, read_border) && read_group(d.alignment, out.alignment, read_alignment) &&
         read_group(d.protection, out.protection, read_protection);
}

}  // namespace vorpane::py
