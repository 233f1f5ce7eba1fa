// Display, debug text, structural equality and type names of values.
#include "types/coercion.h"
#include "types/serial_date.h"
#include "types/text_quote.h"
#include "types/value.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace vorpane {
namespace {

constexpr size_t kTagCount = 11;

// Indexed by tag number.
constexpr std::array<std::string_view, kTagCount> kTypeNames = {
    "Long", "Double", "String", "Boolean", "Date", "Error", "Empty", "Null", "Variant()", "Variant()", "Object",
};
constexpr std::array<std::string_view, kTagCount> kTagNames = {
    "Integer", "Float", "Str", "Boolean", "Date", "Error", "Empty", "Null", "Array", "VbaArray", "Record",
};

void append_display(std::string& out, const Value& v);

void append_display_list(std::string& out, const std::vector<Value>& items) {
  out.push_back('[');
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ", ";
    append_display(out, items[i]);
  }
  out.push_back(']');
}

// Rendered entries sorted byte-wise: the map's own order changes from process to process.
void append_sorted_entries(std::string& out, std::vector<std::string> entries) {
  std::sort(entries.begin(), entries.end());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i != 0) out += ", ";
    out += entries[i];
  }
}

void append_display(std::string& out, const Value& v) {
  switch (v.tag()) {
    case ValueTag::Integer:
      fmt::format_to(std::back_inserter(out), "{}", v.as_integer());
      return;
    case ValueTag::Float:
      out += float_text(v.as_float());
      return;
    case ValueTag::Str:
      out += v.as_str();
      return;
    case ValueTag::Boolean:
      out += v.as_boolean() ? "True" : "False";
      return;
    case ValueTag::Date:
      out += serial_to_date(v.as_date());
      return;
    case ValueTag::Error:
      out += error_code_text(v.as_error());
      return;
    case ValueTag::Empty:
      return;
    case ValueTag::Null:
      out += "Null";
      return;
    case ValueTag::Array:
      append_display_list(out, v.as_array());
      return;
    case ValueTag::VbaArray:
      append_display_list(out, v.as_vba_array().elements);
      return;
    case ValueTag::Record:
      out.push_back('{');
      append_sorted_entries(out, record_entry_texts(v.as_record()));
      out.push_back('}');
      return;
  }
}

void append_debug(std::string& out, const Value& v);

void append_debug_list(std::string& out, const std::vector<Value>& items) {
  out.push_back('[');
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ", ";
    append_debug(out, items[i]);
  }
  out.push_back(']');
}

void append_debug(std::string& out, const Value& v) {
  const std::string_view name = value_tag_name(v.tag());
  switch (v.tag()) {
    case ValueTag::Empty:
    case ValueTag::Null:
      out += name;
      return;
    default:
      break;
  }
  out += name;
  out.push_back('(');
  switch (v.tag()) {
    case ValueTag::Integer:
      fmt::format_to(std::back_inserter(out), "{}", v.as_integer());
      break;
    case ValueTag::Float:
      out += float_debug_text(v.as_float());
      break;
    case ValueTag::Str:
      out += debug_quote(v.as_str());
      break;
    case ValueTag::Boolean:
      out += v.as_boolean() ? "true" : "false";
      break;
    case ValueTag::Date:
      fmt::format_to(std::back_inserter(out), "{}", v.as_date());
      break;
    case ValueTag::Error:
      out += error_code_name(v.as_error());
      break;
    case ValueTag::Array:
      append_debug_list(out, v.as_array());
      break;
    case ValueTag::VbaArray: {
      const VbaArray& a = v.as_vba_array();
      out += "VbaArray { bounds: [";
      for (size_t i = 0; i < a.bounds.size(); ++i) {
        if (i != 0) out += ", ";
        fmt::format_to(std::back_inserter(out), "ArrayBound {{ lower: {}, upper: {} }}", a.bounds[i].lower,
                       a.bounds[i].upper);
      }
      out += "], elements: ";
      append_debug_list(out, a.elements);
      out += " }";
      break;
    }
    case ValueTag::Record: {
      std::vector<std::string> entries;
      entries.reserve(v.as_record().size());
      for (const auto& [key, field] : v.as_record()) {
        std::string entry = debug_quote(key);
        entry += ": ";
        append_debug(entry, field);
        entries.push_back(std::move(entry));
      }
      out.push_back('{');
      append_sorted_entries(out, std::move(entries));
      out.push_back('}');
      break;
    }
    case ValueTag::Empty:
    case ValueTag::Null:
      break;
  }
  out.push_back(')');
}

bool list_eq(const std::vector<Value>& a, const std::vector<Value>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!value_eq(a[i], b[i])) return false;
  }
  return true;
}

size_t tag_index(ValueTag tag) {
  const auto i = static_cast<size_t>(tag);
  return i < kTagCount ? i : static_cast<size_t>(ValueTag::Empty);
}

}  // namespace

std::string value_display(const Value& v) {
  std::string out;
  append_display(out, v);
  return out;
}

std::vector<std::string> record_entry_texts(const Record& r) {
  std::vector<std::string> entries;
  entries.reserve(r.size());
  for (const auto& [key, field] : r) {
    std::string entry = key;
    entry += ": ";
    append_display(entry, field);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string value_debug_text(const Value& v) {
  std::string out;
  append_debug(out, v);
  return out;
}

bool value_eq(const Value& a, const Value& b) {
  if (a.tag() != b.tag()) return false;
  switch (a.tag()) {
    case ValueTag::Integer:
      return a.as_integer() == b.as_integer();
    case ValueTag::Float:
      return a.as_float() == b.as_float();
    case ValueTag::Str:
      return a.as_str() == b.as_str();
    case ValueTag::Boolean:
      return a.as_boolean() == b.as_boolean();
    case ValueTag::Date:
      return a.as_date() == b.as_date();
    case ValueTag::Error:
      return a.as_error() == b.as_error();
    case ValueTag::Empty:
    case ValueTag::Null:
      return true;
    case ValueTag::Array:
      return list_eq(a.as_array(), b.as_array());
    case ValueTag::VbaArray: {
      const VbaArray& x = a.as_vba_array();
      const VbaArray& y = b.as_vba_array();
      return x.bounds == y.bounds && list_eq(x.elements, y.elements);
    }
    case ValueTag::Record:
      return record_eq(a.as_record(), b.as_record());
  }
  return false;
}

bool record_eq(const Record& a, const Record& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, field] : a) {
    const auto it = b.find(key);
    if (it == b.end() || !value_eq(field, it->second)) return false;
  }
  return true;
}

std::string_view vba_type_name(ValueTag tag) { return kTypeNames[tag_index(tag)]; }

std::string_view value_tag_name(ValueTag tag) { return kTagNames[tag_index(tag)]; }

}  // namespace vorpane
