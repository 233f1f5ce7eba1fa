#include "writer/conditional_format_xml.h"

#include "reader/validation_ranges.h"
#include "reader/xml/xml_part_text.h"
#include "reader/xml/xml_set_attribute.h"
#include "types/address.h"

namespace vorpane {

std::string element_with_formulas(std::string_view xml, std::span<const FormulaSlot> slots,
                                  std::span<const std::string> formulas) {
  // The texts were read from these very slots, so they pair one to one; if not, nothing is put back.
  if (slots.empty() || slots.size() != formulas.size()) return std::string(xml);
  std::string out;
  out.reserve(xml.size() + 16);
  size_t copied = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    const FormulaSlot& slot = slots[i];
    out.append(xml, copied, slot.begin - copied);
    std::string text = xml_text(formulas[i], slot.attribute ? XmlTextKind::Attribute : XmlTextKind::Element);
    // A value between apostrophes cannot hold one as written (a quoted sheet name).
    if (slot.attribute && slot.begin > 0 && xml[slot.begin - 1] == '\'') {
      for (size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 6)) {
        text.replace(at, 1, "&apos;");
      }
    }
    out += text;
    copied = slot.end;
  }
  out.append(xml, copied);
  return out;
}

std::string conditional_format_xml(const ConditionalFormat& format) {
  std::string out = format.formulas_changed
                        ? element_with_formulas(format.xml, conditional_format_formula_slots(format.xml), format.formulas)
                        : format.xml;
  if (format.sqref_changed) out = xml_set_attribute(out, "sqref", sqref_text(format.sqref));
  return out;
}

}  // namespace vorpane
