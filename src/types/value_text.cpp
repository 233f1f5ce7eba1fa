// The text forms of a value: display text, formula text and debug text.
//
// Values nest without limit (a macro can wrap an array in an array a million times), so the walk
// keeps its own stack of open containers instead of recursing: a deep value costs heap, never the
// thread's stack.
#include "types/coercion.h"
#include "types/serial_date.h"
#include "types/text_quote.h"
#include "types/value.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <span>

namespace vorpane {
namespace {

enum class Style { Display, Formula, Debug };

// An open container. A list writes its elements one by one into `out`. A record writes its fields
// in the order of their rendered "key: value" texts: when no key's "key: " head is a prefix of
// another (always so for identifier keys) the heads alone decide that order, and the fields are
// written straight into `out` like a list (linear, however deep). Otherwise each entry is rendered
// on its own, and the sorted entries go into `out` when the last is done.
struct Frame {
  enum Kind { List, Fields, Entries };
  Kind kind = List;
  std::string* out = nullptr;
  size_t next = 0;
  std::string_view close;
  std::span<const Value> items;                            // List
  std::vector<std::pair<std::string, const Value*>> fields;  // Fields, Entries: head and value
  std::vector<std::string> entries;                        // Entries: rendered so far
  std::string_view record_open;                            // Entries
};

void append_sorted_entries(std::string& out, std::vector<std::string>& entries) {
  // Sorted byte-wise by the whole rendered entry: the map's own order changes from process to
  // process.
  std::sort(entries.begin(), entries.end());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i != 0) out += ", ";
    out += entries[i];
  }
}

class Renderer {
 public:
  explicit Renderer(Style style) : style_(style) {}

  void render(const Value& root, std::string& out) {
    open(root, out);
    while (stack_ && !stack_->empty()) {
      Frame& f = stack_->back();
      // Every branch that opens a child leaves f alone afterwards: the deque keeps it in place,
      // but the child is now on top.
      switch (f.kind) {
        case Frame::List:
          if (f.next < f.items.size()) {
            if (f.next != 0) *f.out += ", ";
            open(f.items[f.next++], *f.out);
            continue;
          }
          break;
        case Frame::Fields:
          if (f.next < f.fields.size()) {
            if (f.next != 0) *f.out += ", ";
            const auto& [head, field] = f.fields[f.next++];
            *f.out += head;
            open(*field, *f.out);
            continue;
          }
          break;
        case Frame::Entries:
          if (f.next < f.fields.size()) {
            const auto& [head, field] = f.fields[f.next++];
            f.entries.push_back(head);
            open(*field, f.entries.back());
            continue;
          }
          *f.out += f.record_open;
          append_sorted_entries(*f.out, f.entries);
          break;
      }
      *f.out += f.close;
      stack_->pop_back();
    }
  }

 private:
  void push_list(std::span<const Value> items, std::string& out, std::string_view close) {
    Frame f;
    f.out = &out;
    f.items = items;
    f.close = close;
    frames().push_back(std::move(f));
  }

  void push_record(const Record& r, std::string& out, std::string_view record_open, std::string_view close) {
    Frame f;
    f.out = &out;
    f.close = close;
    f.fields.reserve(r.size());
    for (const auto& [key, field] : r) {
      std::string head = style_ == Style::Debug ? debug_quote(key) : key;
      head += ": ";
      f.fields.emplace_back(std::move(head), &field);
    }
    std::sort(f.fields.begin(), f.fields.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // Sorted, a head that prefixes another also prefixes its successor.
    bool heads_decide = true;
    for (size_t i = 1; i < f.fields.size() && heads_decide; ++i) {
      heads_decide = !f.fields[i].first.starts_with(f.fields[i - 1].first);
    }
    if (heads_decide) {
      f.kind = Frame::Fields;
      out += record_open;
    } else {
      f.kind = Frame::Entries;
      f.record_open = record_open;
      f.entries.reserve(r.size());
    }
    frames().push_back(std::move(f));
  }

  // Writes a scalar at once; opens a frame for a container.
  void open(const Value& v, std::string& out) {
    switch (style_) {
      case Style::Display:
        return open_display(v, out);
      case Style::Formula:
        return open_formula(v, out);
      case Style::Debug:
        return open_debug(v, out);
    }
  }

  void open_display(const Value& v, std::string& out) {
    switch (v.tag()) {
      case ValueTag::Integer: {
        const fmt::format_int digits(v.as_integer());  // on the stack: no format string to parse
        out.append(digits.data(), digits.size());
        return;
      }
      case ValueTag::Float: {  // fifteen significant digits, as VBA shows a Double; a Single seven
        char digits[kFormulaNumberTextMaxSize];
        out.append(digits, v.number_kind() == kSingleNumberKind ? write_single_number_text(digits, v.as_float())
                                                                 : write_vba_number_text(digits, v.as_float()));
        return;
      }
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
        out += '[';
        return push_list(v.as_array(), out, "]");
      case ValueTag::VbaArray:
        out += '[';
        return push_list(v.as_vba_array().elements, out, "]");
      case ValueTag::Record:
        return push_record(v.as_record(), out, "{", "}");
    }
  }

  void open_formula(const Value& v, std::string& out) {
    switch (v.tag()) {
      case ValueTag::Integer:
      case ValueTag::Date: {  // a date is its serial number in formulas
        char buf[kFormulaNumberTextMaxSize];
        out.append(buf, write_formula_integer_text(buf, v.is_date() ? v.as_date() : v.as_integer()));
        return;
      }
      case ValueTag::Float: {
        char buf[kFormulaNumberTextMaxSize];
        out.append(buf, write_formula_number_text(buf, v.as_float()));
        return;
      }
      case ValueTag::Boolean:
        out += v.as_boolean() ? "TRUE" : "FALSE";
        return;
      case ValueTag::Null:
        return;
      case ValueTag::Array:
        return push_list(v.as_array(), out, "");
      case ValueTag::VbaArray:
        return push_list(v.as_vba_array().elements, out, "");
      case ValueTag::Record:
        out += "[Record]";
        return;
      default:
        return open_display(v, out);  // text, errors and Empty read the same
    }
  }

  void open_debug(const Value& v, std::string& out) {
    out += value_tag_name(v.tag());
    switch (v.tag()) {
      case ValueTag::Integer:
        fmt::format_to(std::back_inserter(out), "({})", v.as_integer());
        return;
      case ValueTag::Float:
        out += '(';
        out += float_debug_text(v.as_float());
        out += ')';
        return;
      case ValueTag::Str:
        out += '(';
        out += debug_quote(v.as_str());
        out += ')';
        return;
      case ValueTag::Boolean:
        out += v.as_boolean() ? "(true)" : "(false)";
        return;
      case ValueTag::Date:
        fmt::format_to(std::back_inserter(out), "({})", v.as_date());
        return;
      case ValueTag::Error:
        out += '(';
        out += error_code_name(v.as_error());
        out += ')';
        return;
      case ValueTag::Empty:
      case ValueTag::Null:
        return;
      case ValueTag::Array:
        out += "([";
        return push_list(v.as_array(), out, "])");
      case ValueTag::VbaArray: {
        const VbaArray& a = v.as_vba_array();
        out += "(VbaArray { bounds: [";
        for (size_t i = 0; i < a.bounds.size(); ++i) {
          if (i != 0) out += ", ";
          fmt::format_to(std::back_inserter(out), "ArrayBound {{ lower: {}, upper: {} }}", a.bounds[i].lower,
                         a.bounds[i].upper);
        }
        out += "], elements: [";
        return push_list(a.elements, out, "] })");
      }
      case ValueTag::Record:
        return push_record(v.as_record(), out, "({", "})");
    }
  }

  // Made on the first container: a deque allocates as it is made, and most values shown (the
  // operands of &) are scalars.
  std::deque<Frame>& frames() {
    if (!stack_) stack_.emplace();
    return *stack_;
  }

  Style style_;
  std::optional<std::deque<Frame>> stack_;
};

std::string render(const Value& v, Style style) {
  std::string out;
  Renderer(style).render(v, out);
  return out;
}

}  // namespace

std::string value_display(const Value& v) { return render(v, Style::Display); }

std::vector<std::string> record_entry_texts(const Record& r) {
  std::vector<std::string> entries;
  entries.reserve(r.size());
  for (const auto& [key, field] : r) {
    std::string entry = key;
    entry += ": ";
    Renderer(Style::Display).render(field, entry);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string value_debug_text(const Value& v) { return render(v, Style::Debug); }

std::string formula_value_to_text(const Value& v) { return render(v, Style::Formula); }

}  // namespace vorpane
