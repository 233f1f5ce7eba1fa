#include "writer/conditional_format_xml.h"

#include "reader/validation_ranges.h"
#include "reader/xml/xml_part_text.h"
#include "reader/xml/xml_set_attribute.h"
#include "types/address.h"

namespace vorpane {

std::string conditional_format_xml(const ConditionalFormat& format) {
  std::string out;
  const std::vector<FormulaSlot> slots =
      format.formulas_changed ? conditional_format_formula_slots(format.xml) : std::vector<FormulaSlot>();
  // The record's texts were read from these very slots, so they pair one to one.
  if (!slots.empty() && slots.size() == format.formulas.size()) {
    out.reserve(format.xml.size() + 16);
    size_t copied = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
      const FormulaSlot& slot = slots[i];
      out.append(format.xml, copied, slot.begin - copied);
      std::string text = xml_text(format.formulas[i], slot.attribute ? XmlTextKind::Attribute : XmlTextKind::Element);
      // A value between apostrophes cannot hold one as written (a quoted sheet name).
      if (slot.attribute && slot.begin > 0 && format.xml[slot.begin - 1] == '\'') {
        for (size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 6)) {
          text.replace(at, 1, "&apos;");
        }
      }
      out += text;
      copied = slot.end;
    }
    out.append(format.xml, copied);
  } else {
    out = format.xml;
  }
  if (format.sqref_changed) out = xml_set_attribute(out, "sqref", sqref_text(format.sqref));
  return out;
}

}  // namespace vorpane
