#include "writer/part_link_numbers.h"

#include "reader/xml/xml_chars.h"
#include "reader/xml/xml_part_text.h"
#include "reader/xml/xml_scan.h"
#include "reader/xml/xml_tokenizer.h"
#include "reader/xml/xml_unescape.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace vorpane {
namespace {

// The elements whose text is a formula in the parts the save carries; the Fmla* ones are a legacy
// (VML) form control's linked cell, list, text box and group, the same links a ctrlProps part holds
// as attributes.
constexpr std::array<std::string_view, 10> kLinkFormulaElements = {
    "formula", "formula1", "formula2", "f", "calculatedColumnFormula", "totalsRowFormula",
    "FmlaLink", "FmlaRange", "FmlaTxbx", "FmlaGroup",
};

// The attributes whose value is a formula: a conditional format's threshold, a shape's text linked
// to a cell, a form control's linked cell and lists.
constexpr std::pair<std::string_view, std::string_view> kLinkFormulaAttributes[] = {
    {"cfvo", "val"},
    {"sp", "textlink"},
    {"formControlPr", "fmlaLink"},
    {"formControlPr", "fmlaRange"},
    {"formControlPr", "fmlaTxbx"},
    {"formControlPr", "fmlaGroup"},
};

// The '>' that ends the tag starting at `at`, past any quoted attribute value; npos when none.
size_t link_scan_tag_end(std::string_view text, size_t at) {
  char quote = 0;
  for (size_t p = at + 1; p < text.size(); ++p) {
    const char c = text[p];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return p;
    }
  }
  return std::string_view::npos;
}

// The end of the markup run starting at `at` (a comment, a CDATA section, a processing instruction
// or a declaration), past its closing delimiter; npos when `at` starts none, the text's end when it
// is never closed.
size_t link_scan_markup_end(std::string_view text, size_t at) {
  constexpr std::pair<std::string_view, std::string_view> kRuns[] = {
      {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};
  for (const auto& [open, close] : kRuns) {
    if (!text.substr(at).starts_with(open)) continue;
    const size_t end = text.find(close, at + open.size());
    return end == std::string_view::npos ? text.size() : end + close.size();
  }
  return std::string_view::npos;
}

}  // namespace

SavedLinkNumbers saved_link_numbers_for_save(const VmState& state, bool source_listed_links) {
  SavedLinkNumbers links;
  if (state.flags.external_links == ExternalLinksPolicy::Drop) {
    links.every_link_dropped = source_listed_links;
  } else if (state.workbook.external_links != nullptr) {
    links.saved_numbers = saved_link_numbers(*state.workbook.external_links);
  }
  return links;
}

bool part_holds_link_formulas(std::string_view part_name) {
  if (part_name.find("/_rels/") != std::string_view::npos) return false;
  // Legacy drawings hold the form controls of older files, linked as the newer ones are.
  if (part_name.ends_with(".vml")) return part_name.starts_with("xl/drawings/");
  if (!part_name.ends_with(".xml")) return false;
  return part_name.starts_with("xl/charts/") || part_name.starts_with("xl/tables/") ||
         part_name.starts_with("xl/drawings/") || part_name.starts_with("xl/ctrlProps/");
}

Result<std::optional<std::string>> rewrite_part_formula_texts(std::string_view text, PartFormulaRewrite rewrite) {
  std::string out;
  size_t copied = 0;
  std::optional<std::string> failure;
  // The escaped text at [begin, end) replaced by the formula it holds as rewritten.
  const auto follow = [&](size_t begin, size_t end, XmlTextKind kind) {
    if (failure) return;
    const XmlUnescaped formula = xml_unescape(text.substr(begin, end - begin));
    Result<std::optional<std::string>> rewritten = rewrite(formula.view());
    if (!rewritten) {
      failure = std::move(rewritten.error());
      return;
    }
    if (!*rewritten) return;
    out.append(text.substr(copied, begin - copied));
    append_xml_text(out, **rewritten, kind);
    copied = end;
  };
  size_t pos = 0;
  while ((pos = text.find('<', pos)) != std::string_view::npos) {
    if (const size_t run_end = link_scan_markup_end(text, pos); run_end != std::string_view::npos) {
      pos = run_end;
      continue;
    }
    const size_t tag_end = link_scan_tag_end(text, pos);
    if (tag_end == std::string_view::npos) break;
    const size_t name_begin = pos + 1;
    size_t name_end = name_begin;
    while (name_end < tag_end && !xml_chars::is_ascii_space(text[name_end]) && text[name_end] != '/') ++name_end;
    const std::string_view name = text.substr(name_begin, name_end - name_begin);
    pos = tag_end + 1;
    if (name.empty() || name.front() == '/') continue;
    const std::string_view local = xml_local_name(name);
    const auto has_formula_attributes = [&](const auto& entry) { return entry.first == local; };
    if (std::any_of(std::begin(kLinkFormulaAttributes), std::end(kLinkFormulaAttributes), has_formula_attributes)) {
      // In document order, so that the text is copied forward only.
      for (const XmlAttribute& a : xml_parse_attributes(text.substr(name_end, tag_end - name_end))) {
        const std::pair<std::string_view, std::string_view> entry{local, xml_local_name(a.name)};
        if (std::find(std::begin(kLinkFormulaAttributes), std::end(kLinkFormulaAttributes), entry) ==
            std::end(kLinkFormulaAttributes)) {
          continue;
        }
        const size_t value_at = static_cast<size_t>(a.raw_value.data() - text.data());
        follow(value_at, value_at + a.raw_value.size(), XmlTextKind::Attribute);
      }
    }
    if (text[tag_end - 1] == '/' ||
        std::find(kLinkFormulaElements.begin(), kLinkFormulaElements.end(), local) == kLinkFormulaElements.end()) {
      continue;
    }
    // The element's text runs to its end tag; one holding markup (a CDATA section) is left as it is.
    const size_t text_end = text.find('<', pos);
    if (text_end == std::string_view::npos) break;
    const std::string_view close = text.substr(text_end + 1);
    if (close.starts_with('/') && close.substr(1).starts_with(name) && close.substr(1 + name.size()).starts_with('>')) {
      follow(pos, text_end, XmlTextKind::Element);
    }
    pos = text_end;
  }
  if (failure) return fail(std::move(*failure));
  if (copied == 0) return std::optional<std::string>();
  out.append(text.substr(copied));
  return std::optional<std::string>(std::move(out));
}

std::optional<std::string> part_formulas_with_saved_links(std::string_view text, const SavedLinkNumbers& links) {
  // Only a text holding a '[' can name a link.
  if (!links.changes_links() || text.find('[') == std::string_view::npos) return std::nullopt;
  // Renumbering never fails.
  return *rewrite_part_formula_texts(text, [&](std::string_view formula) -> Result<std::optional<std::string>> {
    return formula_with_saved_links(formula, links);
  });
}

void keep_saved_links_in(std::optional<std::string>& fragment, const SavedLinkNumbers& links) {
  if (!fragment) return;
  if (std::optional<std::string> saved = part_formulas_with_saved_links(*fragment, links)) fragment = std::move(*saved);
}

}  // namespace vorpane
