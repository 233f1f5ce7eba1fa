#include "vm/engine/vba_conversions.h"

#include "types/coercion.h"
#include "types/serial_date.h"
#include "vm/engine/vba_messages.h"

#include <fmt/format.h>

#include <cmath>
#include <iterator>

namespace vorpane {
namespace {

// Texts of the scalars; arrays are walked by the caller.
void append_scalar_text(const Value& v, std::string& out) {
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
    case ValueTag::Record:
      out += "[Record]";
      return;
    case ValueTag::Empty:
    case ValueTag::Null:
    case ValueTag::Array:
    case ValueTag::VbaArray:
      return;
  }
}

std::span<const Value> elements_of(const Value& v) {
  return v.is_array() ? std::span<const Value>(v.as_array()) : std::span<const Value>(v.as_vba_array().elements);
}

bool is_list(const Value& v) { return v.is_array() || v.is_vba_array(); }

}  // namespace

Result<double> vba_value_to_number(const Value& v) {
  switch (v.tag()) {
    case ValueTag::Integer:
      return static_cast<double>(v.as_integer());
    case ValueTag::Float:
      return v.as_float();
    case ValueTag::Str:
      if (auto number = parse_float_strict(v.as_str())) return *number;
      return fail(msg_text_to_number(v.as_str()));
    case ValueTag::Boolean:
      return v.as_boolean() ? -1.0 : 0.0;
    case ValueTag::Date:
      return static_cast<double>(v.as_date());
    case ValueTag::Error:
      return fail(std::string(error_code_text(v.as_error())));
    case ValueTag::Empty:
      return 0.0;
    case ValueTag::Null:
      return fail(kMsgInvalidUseOfNull);
    case ValueTag::Array:
    case ValueTag::VbaArray:
      return fail(kMsgArrayToNumber);
    case ValueTag::Record:
      return fail(kMsgRecordToNumber);
  }
  return fail(kMsgRecordToNumber);
}

std::string vba_value_to_text(const Value& v) {
  std::string out;
  if (!is_list(v)) {
    append_scalar_text(v, out);
    return out;
  }
  // Arrays nest without limit: walk them with an explicit stack, never the thread's.
  struct Open {
    std::span<const Value> items;
    size_t next = 0;
  };
  std::vector<Open> stack;
  stack.push_back({elements_of(v)});
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next == top.items.size()) {
      stack.pop_back();
      continue;
    }
    if (top.next != 0) out += ", ";
    const Value& item = top.items[top.next++];
    if (is_list(item)) {
      stack.push_back({elements_of(item)});  // `top` is not used after this
    } else {
      append_scalar_text(item, out);
    }
  }
  return out;
}

std::optional<std::string> formula_value_text_upper(const Value& v) {
  switch (v.tag()) {
    case ValueTag::Integer:
      return fmt::format("{}", v.as_integer());
    case ValueTag::Float:
      if (!std::isfinite(v.as_float())) return std::nullopt;
      return float_text(v.as_float());
    case ValueTag::Str:
      return std::string(v.as_str());
    case ValueTag::Boolean:
      return std::string(v.as_boolean() ? "TRUE" : "FALSE");
    case ValueTag::Empty:
      return std::string();
    default:
      return std::nullopt;
  }
}

// The spreadsheet rule and VBA's agree on what is true.
bool vba_value_is_truthy(const Value& v) { return formula_value_is_truthy(v); }

std::vector<std::string> vba_textjoin_collect_texts(std::span<const Value> values, bool ignore_empty) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const Value& v : values) {
    std::string text = vba_value_to_text(v);
    if (ignore_empty && text.empty()) continue;
    texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace vorpane
