#include "reader/xml/xml_part_text.h"

#include "reader/ooxml_escapes.h"

#include <fmt/format.h>

#include <array>

namespace vorpane {
namespace {

enum class Kind : uint8_t { Element = 0, Attribute = 1, Cell = 2 };

// The written form of every ASCII character in one kind of text; empty when it is copied.
using AsciiForms = std::array<std::string, 128>;

AsciiForms make_ascii_forms(Kind kind) {
  AsciiForms forms;
  for (unsigned c = 0; c < 128; ++c) {
    const bool control = c < 0x20 || c == 0x7F;
    if (!control) continue;
    if (kind == Kind::Cell) {
      if (c != '\t' && c != '\n') forms[c] = fmt::format("_x{:04X}_", c);
    } else if (kind == Kind::Attribute || (c != '\t' && c != '\n')) {
      forms[c] = fmt::format("&#{};", c);
    }
  }
  forms['&'] = "&amp;";
  forms['<'] = "&lt;";
  forms['>'] = "&gt;";
  forms['"'] = "&quot;";
  forms['\''] = "&apos;";
  return forms;
}

const AsciiForms& ascii_forms(Kind kind) {
  static const std::array<AsciiForms, 3> all = {make_ascii_forms(Kind::Element), make_ascii_forms(Kind::Attribute),
                                                make_ascii_forms(Kind::Cell)};
  return all[static_cast<size_t>(kind)];
}

// The non-ASCII characters that get a written form: U+0080 to U+009F (C2 80 to C2 9F) and U+FFFE,
// U+FFFF (EF BF BE, EF BF BF). Their code point and UTF-8 length, or nothing.
struct Special {
  char32_t cp;
  size_t length;
};
std::optional<Special> special_at(std::string_view text, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  if (b(i) == 0xC2 && i + 1 < text.size() && b(i + 1) >= 0x80 && b(i + 1) <= 0x9F) return Special{b(i + 1), 2};
  if (b(i) == 0xEF && i + 2 < text.size() && b(i + 1) == 0xBF && (b(i + 2) == 0xBE || b(i + 2) == 0xBF)) {
    return Special{static_cast<char32_t>(0xFFFE + (b(i + 2) - 0xBE)), 3};
  }
  return std::nullopt;
}

// Whether the character at text[i] is written as an escape in a cell text.
bool cell_escaped_at(std::string_view text, size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
  return special_at(text, i).has_value();
}

// Whether the underscore at text[i] begins what a reader would take for an escape: "_xHHHH_" in the
// text itself, or "_xHHHH" followed by a character whose own escape supplies the closing "_".
bool underscore_needs_protection(std::string_view text, size_t i) {
  if (ooxml_escape_at(text, i) >= 0) return true;
  if (i + 6 >= text.size() || !cell_escaped_at(text, i + 6)) return false;
  char head[7];
  text.copy(head, 6, i);
  head[6] = '_';
  return ooxml_escape_at(std::string_view(head, 7), 0) >= 0;
}

void append_special(std::string& out, const Special& s, Kind kind) {
  if (kind == Kind::Cell) {
    fmt::format_to(std::back_inserter(out), "_x{:04X}_", static_cast<uint32_t>(s.cp));
  } else {
    fmt::format_to(std::back_inserter(out), "&#{};", static_cast<uint32_t>(s.cp));
  }
}

void append_escaped(std::string& out, std::string_view text, Kind kind) {
  const AsciiForms& forms = ascii_forms(kind);
  out.reserve(out.size() + text.size());
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      const bool protect = kind == Kind::Cell && c == '_' && underscore_needs_protection(text, i);
      if (forms[c].empty() && !protect) {
        ++i;
        continue;
      }
      out.append(text, run, i - run);
      out += protect ? std::string_view("_x005F_") : std::string_view(forms[c]);
      run = ++i;
      continue;
    }
    if (c != 0xC2 && c != 0xEF) {
      ++i;
      continue;
    }
    const auto special = special_at(text, i);
    if (!special) {
      ++i;
      continue;
    }
    out.append(text, run, i - run);
    append_special(out, *special, kind);
    i += special->length;
    run = i;
  }
  out.append(text, run, text.size() - run);
}

Kind kind_of(XmlTextKind kind) { return kind == XmlTextKind::Attribute ? Kind::Attribute : Kind::Element; }

}  // namespace

void append_cell_text_xml(std::string& out, std::string_view text) { append_escaped(out, text, Kind::Cell); }

std::string cell_text_xml(std::string_view text) {
  std::string out;
  append_cell_text_xml(out, text);
  return out;
}

std::optional<char32_t> first_unwritable_xml_char(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20) {
      if (c != '\t' && c != '\n' && c != '\r') return c;
    } else if (c == 0xEF) {
      if (const auto special = special_at(text, i); special && special->cp >= 0xFFFE) return special->cp;
    }
  }
  return std::nullopt;
}

std::string msg_unwritable_xml_char(std::string_view place, char32_t c) {
  return fmt::format("cannot save: {} contains a character that cannot be written to XML (U+{:04X})", place,
                     static_cast<uint32_t>(c));
}

Result<void> check_xml_text(std::string_view text, std::string_view place) {
  if (const auto c = first_unwritable_xml_char(text)) return fail(msg_unwritable_xml_char(place, *c));
  return {};
}

void append_xml_text(std::string& out, std::string_view text, XmlTextKind kind) {
  append_escaped(out, text, kind_of(kind));
}

std::string xml_text(std::string_view text, XmlTextKind kind) {
  std::string out;
  append_xml_text(out, text, kind);
  return out;
}

}  // namespace vorpane
