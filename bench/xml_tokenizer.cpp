// Tokenizing a large worksheet part, next to a plain byte scan over the same buffer.
//
// The part (about 100 MB) is generated: rows of numeric, shared-string, formula and inline-string
// cells with the attributes a worksheet writer puts there, some text holding references. Each figure
// is the best of a few runs. The tokenizer should keep at least a third of the byte scan's speed.
#include "reader/xml/xml_tokenizer.h"
#include "reader/xml/xml_validator.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace {

using vorpane::XmlEvent;
using vorpane::XmlEventKind;
using vorpane::XmlPullReader;

// Works in base 26 without a zero digit: taking one off before each division makes 26 come out as
// "Z" and 27 as "AA". For 28 the first pass leaves 27, which puts down "B" (27 % 26 = 1) and
// carries 1; the second pass leaves 0 and puts "A" in front, giving "AB". Column 0 yields an empty
// string.
std::string column_letters(uint32_t column) {
  std::string letters;
  while (column > 0) {
    --column;
    letters.insert(letters.begin(), static_cast<char>('A' + column % 26));
    column /= 26;
  }
  return letters;
}

// Rows are added until the part reaches `target_bytes` or holds `max_elements` elements.
std::string make_worksheet(size_t target_bytes, uint64_t max_elements) {
  std::string xml;
  // The size is tested only between rows, so the last row and the closing tags run past the
  // target; the extra room spares a reallocation of the whole buffer.
  xml.reserve(target_bytes + 4096);
  xml +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<dimension ref=\"A1:L1\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
      "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
  constexpr uint32_t kColumns = 12;
  std::string letters[kColumns + 1];
  for (uint32_t c = 1; c <= kColumns; ++c) letters[c] = column_letters(c);
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  uint32_t row = 0;
  // Counts the six elements opened in the header, from worksheet to sheetData.
  uint64_t elements = 6;
  // A row is started only if its worst case still fits: one for the row and four per cell, 49 in
  // all. A cell really takes three at most, so the slack also covers the pageMargins element added
  // after the loop, which is not counted.
  while (xml.size() < target_bytes && elements + 1 + 4 * kColumns < max_elements) {
    ++row;
    ++elements;
    const std::string r = std::to_string(row);
    xml += fmt::format("<row r=\"{}\" spans=\"1:{}\" x14ac:dyDescent=\"0.25\">", r, kColumns);
    for (uint32_t c = 1; c <= kColumns; ++c) {
      // A linear congruential step from a fixed seed, so each run of the program measures the same
      // bytes. Unsigned overflow wraps by definition. The choice is taken from the high bits
      // because the low bits of such a generator repeat after short periods.
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      const uint32_t pick = static_cast<uint32_t>(seed >> 33);
      const std::string ref = letters[c] + r;
      // Must agree with the switch below: kinds 4 (c, f, v) and 5 (c, is, t) hold three elements,
      // the others (c, v) two.
      elements += pick % 6 == 4 || pick % 6 == 5 ? 3 : 2;
      switch (pick % 6) {
        case 0:
        case 1:
          xml += fmt::format("<c r=\"{}\"><v>{}</v></c>", ref, pick % 100000);
          break;
        case 2:
          xml += fmt::format("<c r=\"{}\" s=\"{}\"><v>{}.{}</v></c>", ref, pick % 7, pick % 1000, pick % 997);
          break;
        case 3:
          xml += fmt::format("<c r=\"{}\" t=\"s\"><v>{}</v></c>", ref, pick % 5000);
          break;
        case 4:
          xml += fmt::format("<c r=\"{}\"><f>SUM({}1:{}{})</f><v>{}</v></c>", ref, letters[c], letters[c], r,
                             pick % 9999);
          break;
        default:
          // The references make the resolved text differ from the raw bytes, which gives the
          // resolving measurement real work.
          xml += fmt::format("<c r=\"{}\" t=\"inlineStr\"><is><t>Item {} &amp; co &lt;{}&gt;</t></is></c>", ref,
                             pick % 300, pick % 17);
          break;
      }
    }
    xml += "</row>\n";
  }
  xml += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\"/></worksheet>";
  return xml;
}

// Best MB/s of a few runs of `work` over `bytes`.
double best_mb_per_second(size_t bytes, const std::function<uint64_t()>& work, uint64_t& result) {
  // Keeps the fastest of five runs, since other load on the machine can only slow a run down.
  // `result` is overwritten by each run and ends as the last one's; handing it out also keeps the
  // work from being optimized away. Calling through std::function happens once per run, so it does
  // not weigh on the figure.
  double best = 0;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    result = work();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::max(best, static_cast<double>(bytes) / 1e6 / elapsed.count());
  }
  return best;
}

}  // namespace

int main() {
  const std::string xml = make_worksheet(100'000'000, UINT64_MAX);
  const size_t bytes = xml.size();
  // The validator allows a million elements per part: it is measured on the largest part within that.
  const std::string bounded = make_worksheet(100'000'000, vorpane::kXmlMaxElements);

  uint64_t lt_count = 0;
  // The reference touches each byte once and adds the comparison as 0 or 1, without a branch on
  // the data.
  const double scan = best_mb_per_second(bytes, [&] {
    uint64_t count = 0;
    for (char c : xml) count += c == '<';
    return count;
  }, lt_count);

  uint64_t events = 0;
  const double tokenize = best_mb_per_second(bytes, [&] {
    // The reader is used up by a pass, so each run builds its own over the same text.
    XmlPullReader reader(xml);
    uint64_t count = 0;
    while (const std::optional<XmlEvent> event = vorpane::xml_next_event(reader)) {
      count += 1 + event->attributes.size();
    }
    // The loop also ends when the reader fails; reporting 0 then shows in the first printed line
    // that the rate does not stand for a full pass.
    return reader.failed ? 0 : count;
  }, events);

  uint64_t resolved_bytes = 0;
  // The same walk as above, but each text and attribute value is also asked for its view, so the
  // gap between the two rates is the cost of resolving values.
  const double resolve = best_mb_per_second(bytes, [&] {
    XmlPullReader reader(xml);
    uint64_t total = 0;
    while (const std::optional<XmlEvent> event = vorpane::xml_next_event(reader)) {
      if (event->kind == XmlEventKind::Text) total += event->text().view().size();
      for (const vorpane::XmlAttribute& attribute : event->attributes) total += attribute.value().view().size();
    }
    return total;
  }, resolved_bytes);

  uint64_t bounded_lt = 0;
  // The bounded part has a size of its own, so it gets its own scan; the prescan and validation
  // ratios below divide by this one and not by the scan of the large part.
  const double bounded_scan = best_mb_per_second(bounded.size(), [&] {
    uint64_t count = 0;
    for (char c : bounded) count += c == '<';
    return count;
  }, bounded_lt);

  uint64_t prescanned = 0;
  const double prescan = best_mb_per_second(bounded.size(), [&] {
    return static_cast<uint64_t>(vorpane::xml_prescan_forbidden("xl/worksheets/sheet1.xml", bounded).has_value());
  }, prescanned);

  uint64_t valid = 0;
  const double validate = best_mb_per_second(bounded.size(), [&] {
    return static_cast<uint64_t>(vorpane::xml_validate_document("xl/worksheets/sheet1.xml", bounded).has_value());
  }, valid);

  fmt::print("part: {:.1f} MB, {} '<', {} events and attributes\n", bytes / 1e6, lt_count, events);
  fmt::print("byte scan (count '<')          {:8.0f} MB/s\n", scan);
  fmt::print("tokenize (views only)          {:8.0f} MB/s  {:.2f} of the scan (aim: at least 0.33)\n", tokenize,
             tokenize / scan);
  fmt::print("tokenize + resolve every value {:8.0f} MB/s  {:.2f} of the scan\n", resolve, resolve / scan);
  fmt::print("part of {} elements: {:.1f} MB, valid: {}\n", vorpane::kXmlMaxElements, bounded.size() / 1e6,
             valid ? "yes" : "no");
  fmt::print("byte scan (count '<')          {:8.0f} MB/s\n", bounded_scan);
  fmt::print("prescan (controls, declarations) {:6.0f} MB/s  {:.2f} of the scan\n", prescan, prescan / bounded_scan);
  fmt::print("validate document              {:8.0f} MB/s  {:.2f} of the scan\n", validate, validate / bounded_scan);
  return 0;
}
