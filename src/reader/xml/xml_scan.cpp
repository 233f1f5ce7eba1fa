#include "reader/xml/xml_scan.h"

#include "reader/xml/xml_chars.h"

#include <algorithm>
#include <map>
#include <utility>

namespace vorpane {
namespace {

constexpr size_t npos = std::string_view::npos;

// Finds tags like xml_next_start_tag for search positions that never decrease, in time linear in the
// text however hostile it is. Walking tag by tag restarts one byte after each '<', so without memory
// a long name (ended only by a far delimiter, "<<<<…< >") or a long quoted stretch ("<a '<a '…>")
// would be scanned again for every '<' inside it.
class TagWalker {
 public:
  explicit TagWalker(std::string_view text) : text_(text) {}

  std::optional<TagSpan> next(size_t from) {
    size_t pos = from;
    for (;;) {
      if (pos >= text_.size()) return std::nullopt;
      const size_t lt = text_.find('<', pos);
      if (lt == npos) return std::nullopt;
      if (lt + 1 < text_.size() && (text_[lt + 1] == '!' || text_[lt + 1] == '/' || text_[lt + 1] == '?')) {
        pos = lt + 1;
        continue;
      }
      const size_t name_end = find_name_end(lt + 1);
      const size_t gt = find_unquoted_gt(name_end);
      if (gt == npos) return std::nullopt;
      return TagSpan{lt, text_.substr(lt + 1, name_end - lt - 1), gt};
    }
  }

 private:
  // A scan that ends within this distance is simply repeated; longer ones are remembered. (The fuzz
  // target lowers it so that small inputs reach the remembering path.)
#ifdef VORPANE_XML_SHORT_SCAN
  static constexpr size_t kShortScan = VORPANE_XML_SHORT_SCAN;
#else
  static constexpr size_t kShortScan = 1024;
#endif

  // A stretch that a remembered scan crossed outside quotes, up to and including the character that
  // ended it, and the scan it belongs to.
  struct Stretch {
    size_t last;
    size_t scan;
  };

  // The first ASCII white space, '/' or '>' at or after `start`, or the size. Names starting before
  // the end of the previous name end where it ended (no delimiter lies between).
  size_t find_name_end(size_t start) {
    if (start >= last_name_start_ && start <= last_name_end_ && last_name_end_ != npos) return last_name_end_;
    size_t end = start;
    while (end < text_.size()) {
      const char c = text_[end];
      if (xml_chars::is_ascii_space(c) || c == '/' || c == '>') break;
      ++end;
    }
    last_name_start_ = start;
    last_name_end_ = end;
    return end;
  }

  // The first '>' outside quotes at or after `from`, or npos; a quotation mark or apostrophe opens a
  // stretch that the same character closes.
  size_t find_unquoted_gt(size_t from) {
    const size_t limit = from + kShortScan;
    size_t i = from;
    while (i < text_.size() && i < limit) {
      const char c = text_[i];
      if (c == '>') return i;
      if (c == '"' || c == '\'') {
        const size_t close = text_.find(c, i + 1);
        if (close == npos) return npos;
        i = close + 1;
        continue;
      }
      ++i;
    }
    if (i >= text_.size()) return npos;
    return find_unquoted_gt_remembered(from);
  }

  // The same scan, recording the stretches it crosses outside quotes. Two scans outside quotes at the
  // same position go on identically, so meeting a recorded stretch gives that scan's result. A
  // position is crossed by at most three unmerged scans (outside quotes, inside either kind), which
  // keeps the total work linear.
  size_t find_unquoted_gt_remembered(size_t from) {
    const size_t scan = results_.size();
    std::vector<std::pair<size_t, size_t>> crossed;
    size_t result = npos;
    size_t pos = from;
    while (pos < text_.size()) {
      size_t stop = pos;
      while (stop < text_.size() && text_[stop] != '>' && text_[stop] != '"' && text_[stop] != '\'') ++stop;
      const size_t last = std::min(stop, text_.size() - 1);
      if (const std::optional<size_t> met = recorded_scan_over(pos, last)) {
        result = results_[*met];
        break;
      }
      crossed.emplace_back(pos, last);
      if (stop == text_.size()) break;
      if (text_[stop] == '>') {
        result = stop;
        break;
      }
      const size_t close = text_.find(text_[stop], stop + 1);
      if (close == npos) break;
      pos = close + 1;
    }
    results_.push_back(result);
    for (const auto& [first, last] : crossed) stretches_.emplace(first, Stretch{last, scan});
    return result;
  }

  // The recorded scan whose stretch overlaps [first, last], if any (recorded stretches never overlap
  // one another: scans that would have overlapped were merged).
  std::optional<size_t> recorded_scan_over(size_t first, size_t last) const {
    auto it = stretches_.upper_bound(last);
    if (it == stretches_.begin()) return std::nullopt;
    --it;
    if (it->second.last < first) return std::nullopt;
    return it->second.scan;
  }

  std::string_view text_;
  size_t last_name_start_ = npos;
  size_t last_name_end_ = npos;
  std::map<size_t, Stretch> stretches_;
  std::vector<size_t> results_;
};

// xml_local_name(name) == local_name, looking only at the end of the name: hostile names may be as long
// as the text, and a walk meets the same long name once for every '<' inside it.
bool has_local_name(std::string_view name, std::string_view local_name) {
  if (local_name.find(':') != npos || !name.ends_with(local_name)) return false;
  return name.size() == local_name.size() || name[name.size() - local_name.size() - 1] == ':';
}

std::string closing_tag(std::string_view qualified_name) {
  std::string close;
  close.reserve(qualified_name.size() + 3);
  close.append("</").append(qualified_name).append(">");
  return close;
}

// Step 2 of the element walk: every element with that local name from `from` on, each match resuming
// after its own end; a match without its closing tag ends the walk.
std::vector<std::string> collect_elements(std::string_view text, std::string_view local_name) {
  std::vector<std::string> found;
  TagWalker walker(text);
  size_t pos = 0;
  while (const std::optional<TagSpan> tag = walker.next(pos)) {
    if (!has_local_name(tag->name, local_name)) {
      pos = tag->start + 1;
      continue;
    }
    if (xml_tag_is_self_closing(text, *tag)) {
      found.emplace_back(text.substr(tag->start, tag->end + 1 - tag->start));
      pos = tag->end + 1;
      continue;
    }
    const std::string close = closing_tag(tag->name);
    const size_t close_at = text.find(close, tag->end + 1);
    if (close_at == npos) break;
    const size_t outer_end = close_at + close.size();
    found.emplace_back(text.substr(tag->start, outer_end - tag->start));
    pos = outer_end;
  }
  return found;
}

}  // namespace

std::string_view xml_tag_body(std::string_view text, const TagSpan& tag) {
  const size_t name_end = tag.start + 1 + tag.name.size();
  return text.substr(name_end, tag.end - name_end);
}

bool xml_tag_is_self_closing(std::string_view text, const TagSpan& tag) {
  const std::string_view body = xml_chars::trim_end(xml_tag_body(text, tag));
  return !body.empty() && body.back() == '/';
}

std::optional<TagSpan> xml_next_start_tag(std::string_view text, size_t from) {
  return TagWalker(text).next(from);
}

std::optional<std::string> xml_find_element(std::string_view text, std::string_view local_name) {
  if (text.find(local_name) == npos) return std::nullopt;
  TagWalker walker(text);
  size_t pos = 0;
  while (const std::optional<TagSpan> tag = walker.next(pos)) {
    if (!has_local_name(tag->name, local_name)) {
      pos = tag->start + 1;
      continue;
    }
    if (xml_tag_is_self_closing(text, *tag)) return std::string(text.substr(tag->start, tag->end + 1 - tag->start));
    const std::string close = closing_tag(tag->name);
    const size_t close_at = text.find(close, tag->end + 1);
    if (close_at == npos) return std::nullopt;
    return std::string(text.substr(tag->start, close_at + close.size() - tag->start));
  }
  return std::nullopt;
}

std::vector<std::string> xml_find_all_elements(std::string_view text, std::string_view local_name) {
  if (text.find(local_name) == npos) return {};
  return collect_elements(text, local_name);
}

std::vector<std::string> xml_child_elements(std::string_view text, std::string_view container_local_name,
                                            std::string_view child_local_name) {
  const std::optional<std::string> container = xml_find_element(text, container_local_name);
  if (!container) return {};
  return collect_elements(*container, child_local_name);
}

std::string xml_append_child(std::string_view fragment, std::string_view child) {
  const std::optional<TagSpan> tag = xml_next_start_tag(fragment, 0);
  if (!tag) return std::string(fragment);
  if (xml_tag_is_self_closing(fragment, *tag)) {
    std::string_view rest = xml_chars::trim_end(xml_tag_body(fragment, *tag));
    rest.remove_suffix(1);  // the '/'
    std::string out;
    out.reserve(2 * tag->name.size() + rest.size() + child.size() + 5);
    out.append("<").append(tag->name).append(rest).append(">").append(child).append(closing_tag(tag->name));
    return out;
  }
  const size_t close_at = fragment.rfind(closing_tag(tag->name));
  if (close_at == npos) return std::string(fragment);
  std::string out;
  out.reserve(fragment.size() + child.size());
  out.append(fragment.substr(0, close_at)).append(child).append(fragment.substr(close_at));
  return out;
}

std::vector<XmlAttribute> xml_parse_attributes(std::string_view text) {
  std::vector<XmlAttribute> attributes;
  for (;;) {
    text = xml_chars::trim_start(text);
    if (text.empty()) break;
    const size_t equals = text.find('=');
    if (equals == npos) break;
    const std::string_view name = xml_chars::trim_end(text.substr(0, equals));
    if (name.empty()) break;
    const std::string_view rest = xml_chars::trim_start(text.substr(equals + 1));
    if (rest.empty() || (rest[0] != '"' && rest[0] != '\'')) break;
    const size_t close = rest.find(rest[0], 1);
    if (close == npos) {
      attributes.push_back(XmlAttribute{rest.substr(1), name});
      break;
    }
    attributes.push_back(XmlAttribute{rest.substr(1, close - 1), name});
    text = rest.substr(close + 1);
  }
  return attributes;
}

std::vector<XmlAttribute> xml_first_tag_attributes(std::string_view fragment) {
  const std::optional<TagSpan> tag = xml_next_start_tag(fragment, 0);
  if (!tag) return {};
  std::string_view rest = xml_tag_body(fragment, *tag);
  const std::string_view trimmed = xml_chars::trim_end(rest);
  if (!trimmed.empty() && trimmed.back() == '/') rest = trimmed.substr(0, trimmed.size() - 1);
  return xml_parse_attributes(rest);
}

std::optional<std::string> xml_attribute_text(std::span<const XmlAttribute> attributes, std::string_view name) {
  const XmlAttribute* found = xml_find_attribute(attributes, name);
  if (found == nullptr) return std::nullopt;
  return found->value().str();
}

std::optional<std::string> xml_tag_attribute(std::string_view fragment, std::string_view name) {
  const std::vector<XmlAttribute> attributes = xml_first_tag_attributes(fragment);
  const XmlAttribute* found = xml_find_attribute(attributes, name);
  if (found == nullptr) return std::nullopt;
  return found->value().str();
}

std::optional<uint32_t> tag_id_attribute(std::string_view fragment) {
  const std::optional<std::string> value = xml_tag_attribute(fragment, "id");
  if (!value) return std::nullopt;
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
    if (number > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<uint32_t>(number);
}

bool xml_bool_attribute(std::span<const XmlAttribute> attributes, std::string_view name) {
  const XmlAttribute* found = xml_find_attribute(attributes, name);
  if (found == nullptr) return false;
  const XmlUnescaped value = found->value();
  return value == "true" || value == "TRUE" || value == "1";
}

}  // namespace vorpane
