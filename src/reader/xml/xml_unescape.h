// Reading XML text and attribute values as XML means them: every CR LF pair and every lone CR as one
// LF, then the five predefined entities and numeric character references resolved.
//
// Both happen in one left-to-right pass over the input: a resolved reference is never looked at
// again, so no input can expand beyond its own length or recurse, and a "&#13;" still gives a CR
// (references are resolved after the line ends are read). A reference that does not resolve stays in
// the text literally. (Escaping for writing is `xml_escape` in types/text_quote.h.)
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace vorpane {

// Text after resolution: a view of the input when there was nothing to resolve, otherwise an owned
// copy. A borrowed view lives as long as the input; an owned one as long as this object.
class XmlUnescaped {
 public:
  XmlUnescaped() = default;
  explicit XmlUnescaped(std::string_view borrowed) : borrowed_(borrowed) {}
  explicit XmlUnescaped(std::string owned) : owned_(std::move(owned)), is_owned_(true) {}

  [[nodiscard]] std::string_view view() const { return is_owned_ ? std::string_view(owned_) : borrowed_; }
  [[nodiscard]] bool is_borrowed() const { return !is_owned_; }
  [[nodiscard]] std::string str() const& { return std::string(view()); }
  [[nodiscard]] std::string str() && { return is_owned_ ? std::move(owned_) : std::string(borrowed_); }

  friend bool operator==(const XmlUnescaped& a, std::string_view b) { return a.view() == b; }

 private:
  std::string_view borrowed_;
  std::string owned_;
  bool is_owned_ = false;
};

// Whether the text holds a byte that xml_unescape changes or starts from: an '&' (the start of every
// reference) or a CR (a line end to normalise).
inline bool xml_needs_unescape(std::string_view text) {
  if (text.size() <= 15) {
    for (char c : text) {
      if (c == '&' || c == '\r') return true;
    }
    return false;
  }
  return std::memchr(text.data(), '&', text.size()) != nullptr ||
         std::memchr(text.data(), '\r', text.size()) != nullptr;
}

// xml_unescape for a text that holds an '&' or a CR.
XmlUnescaped xml_unescape_slow(std::string_view text);

// Reads CR LF and lone CR as LF, then resolves "&lt;", "&gt;", "&amp;", "&quot;", "&apos;" and
// "&#N;" / "&#xH;" references (the ';' within the 12 bytes after '&'). Never fails. Inline: the
// parsers ask it of every attribute value and text, nearly all of them holding neither.
inline XmlUnescaped xml_unescape(std::string_view text) {
  if (!xml_needs_unescape(text)) return XmlUnescaped(text);
  return xml_unescape_slow(text);
}

// xml_normalize_line_ends for a text that holds a CR.
XmlUnescaped xml_normalize_line_ends_slow(std::string_view text);

// The line ends of a CDATA section's content read as LF; nothing else changes (a CDATA section has no
// references).
inline XmlUnescaped xml_normalize_line_ends(std::string_view text) {
  if (text.find('\r') == std::string_view::npos) return XmlUnescaped(text);
  return xml_normalize_line_ends_slow(text);
}

// The byte length xml_unescape would produce, computed without building the text. Never larger than
// the input: a line end never grows, and every reference is at least as long as the UTF-8 character
// it stands for.
size_t xml_unescaped_size(std::string_view text);
// The byte length xml_normalize_line_ends would produce.
size_t xml_normalized_size(std::string_view text);

}  // namespace vorpane
