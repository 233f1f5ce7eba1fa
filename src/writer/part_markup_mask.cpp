#include "writer/part_markup_mask.h"

#include "reader/xml/xml_tokenizer.h"

#include <fmt/format.h>

#include <charconv>

namespace vorpane {
namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";

// Where the markup of an event begins in the document. What the tokenizer skipped before it (the
// comments, processing instructions and empty CDATA sections it does not report) lies between the
// previous event's end and this point.
const char* event_markup_begin(const XmlEvent& event, const char* consumed_from) {
  if (event.kind == XmlEventKind::Text) {
    return event.cdata ? event.raw_text.data() - kCdataOpen.size() : event.raw_text.data();
  }
  // A tag: its '<' is the last one before the name ("</ name>" may hold space after the slash).
  const std::string_view before(consumed_from, static_cast<size_t>(event.name.data() - consumed_from));
  return consumed_from + before.rfind('<');
}

void append_placeholder(MaskedPart& out, std::string_view hidden) {
  fmt::format_to(std::back_inserter(out.text), "<?{}?>", out.hidden.size());
  out.hidden.push_back(hidden);
}

}  // namespace

Result<MaskedPart> mask_part_markup(std::string_view text) {
  MaskedPart out;
  out.text.reserve(text.size());
  XmlPullReader reader(text);
  out.text.append(text.substr(0, static_cast<size_t>(reader.remaining.data() - text.data())));  // a byte-order mark
  for (;;) {
    const char* from = reader.remaining.data();
    const std::optional<XmlEvent> event = xml_next_event(reader);
    if (!event) {
      if (reader.failed) return fail("part markup is malformed");
      // Only skipped markup follows the last event.
      const std::string_view rest(from, static_cast<size_t>(text.data() + text.size() - from));
      if (!rest.empty()) append_placeholder(out, rest);
      return out;
    }
    const char* to = reader.remaining.data();
    const char* begin = event_markup_begin(*event, from);
    if (event->kind == XmlEventKind::Text && event->cdata) begin = to;  // the section is hidden with the rest
    if (begin != from) append_placeholder(out, std::string_view(from, static_cast<size_t>(begin - from)));
    out.text.append(begin, to);
  }
}

std::string unmask_part_markup(std::string_view patched, const std::vector<std::string_view>& hidden) {
  std::string out;
  out.reserve(patched.size() + 64);
  size_t copied = 0;
  size_t at = 0;
  while ((at = patched.find("<?", at)) != std::string_view::npos) {
    size_t index = 0;
    const char* digits = patched.data() + at + 2;
    const char* end = patched.data() + patched.size();
    const auto [after, error] = std::from_chars(digits, end, index);
    const size_t close = static_cast<size_t>(after - patched.data());
    if (error != std::errc() || after == digits || index >= hidden.size() || !patched.substr(close).starts_with("?>")) {
      at += 2;
      continue;
    }
    out.append(patched.substr(copied, at - copied));
    out.append(hidden[index]);
    at = copied = close + 2;
  }
  out.append(patched.substr(copied));
  return out;
}

}  // namespace vorpane
