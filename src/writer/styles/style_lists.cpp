/*
 * Reads the record sections of a styles text into StyleList objects and writes them back as whole
 * sections. Cell formats refer to other records by position, so entries keep their places and new
 * ones go at the end. The write side builds a section from its list and hands it to
 * place_style_section, which replaces the old section or finds a place for a missing one. The last
 * two functions decide which sheets the cell passes carry through.
 */
#include "writer/styles/style_lists.h"

#include "reader/xml/xml_scan.h"

#include <fmt/format.h>

namespace vorpane {
namespace {

// The single xf makes index 0 valid, which is where cells without an index start. Two fills are
// listed because Excel reserves the first two fill indexes, so an appended fill gets index 2 or
// higher.
constexpr std::string_view kStylesheetText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n"
    "<fonts><font/></fonts>\n"
    "<fills><fill><patternFill/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>\n"
    "<borders><border/></borders>\n"
    "<cellStyleXfs><xf/></cellStyleXfs>\n"
    "<cellXfs><xf/></cellXfs>\n"
    "<cellStyles><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>\n"
    "</styleSheet>\n";

// The sections that may follow each rewritten one, in schema order.
constexpr std::string_view kAfterFonts[] = {"<fills",      "<borders", "<cellStyleXfs", "<cellXfs", "<cellStyles",
                                            "<dxfs",       "<tableStyles", "<colors",    "<extLst", "</styleSheet>"};
// The anchors leave out the closing bracket, so they match a start tag with or without attributes
// such as count.
constexpr std::string_view kAfterFills[] = {"<borders", "<cellStyleXfs", "<cellXfs", "<cellStyles", "<dxfs",
                                            "<tableStyles", "<colors", "<extLst", "</styleSheet>"};
constexpr std::string_view kAfterBorders[] = {"<cellStyleXfs", "<cellXfs", "<cellStyles", "<dxfs",
                                              "<tableStyles",  "<colors",  "<extLst",     "</styleSheet>"};
constexpr std::string_view kCellXfsAnchor[] = {"</styleSheet>"};

StyleList child_list(std::string_view styles, std::string_view container, std::string_view child,
                     std::string_view fallback) {
  std::vector<std::string> texts = xml_child_elements(styles, container, child);
  // The fallback takes index 0, so the first record an edit appends gets index 1. An empty
  // fallback means the list may stay empty.
  if (texts.empty() && !fallback.empty()) texts.emplace_back(fallback);
  return StyleList(std::move(texts));
}

std::string section_text(std::string_view name, const StyleList& list) {
  // The count comes from the list, so it agrees with the entries written; other attributes of the
  // old start tag are not carried over.
  std::string out = fmt::format("<{} count=\"{}\">", name, list.size());
  for (const std::string& text : list.texts()) out += text;
  fmt::format_to(std::back_inserter(out), "</{}>", name);
  return out;
}

}  // namespace

// Initialised from a constant expression, so it is set before the dynamic initialisers of other
// source files run.
const std::string_view kDefaultStylesheet = kStylesheetText;

StyleList::StyleList(std::vector<std::string> texts) {
  // Every entry stays where the file has it, duplicates included; the first of equal ones is found.
  for (std::string& text : texts) {
    texts_.push_back(std::move(text));
    // The key must view the stored string, not the argument, which has been moved from.
    // try_emplace keeps the earlier index: for the texts a, b, a the index holds a at 0 and b at
    // 1, while the list has three entries.
    index_.try_emplace(texts_.back(), static_cast<uint32_t>(texts_.size() - 1));
  }
}

uint32_t StyleList::find_or_append(std::string_view text) {
  // Texts are equal only byte for byte, so the same attributes in another order make a new entry.
  if (const auto it = index_.find(text); it != index_.end()) return it->second;
  texts_.emplace_back(text);
  const auto index = static_cast<uint32_t>(texts_.size() - 1);
  index_.emplace(texts_.back(), index);
  return index;
}

StyleList read_cell_xfs_list(std::string_view styles) { return child_list(styles, "cellXfs", "xf", kDefaultXf); }

StyleList read_cell_style_xfs_list(std::string_view styles) { return child_list(styles, "cellStyleXfs", "xf", ""); }

StyleLists collect_style_lists(std::string_view styles) {
  StyleLists lists;
  lists.fonts = child_list(styles, "fonts", "font", kDefaultFont);
  lists.fills = child_list(styles, "fills", "fill", kDefaultFill);
  lists.borders = child_list(styles, "borders", "border", kDefaultBorder);
  lists.cell_xfs = read_cell_xfs_list(styles);
  lists.cell_style_xfs = read_cell_style_xfs_list(styles);
  return lists;
}

std::string place_style_section(std::string_view styles, std::string_view local_name, std::string_view section,
                                std::span<const std::string_view> anchors, bool after_root) {
  std::string out(styles);
  if (const std::optional<std::string> old = xml_find_element(styles, local_name)) {
    out.replace(out.find(*old), old->size(), section);
    return out;
  }
  // Anchors are tried in list order, so the first one present wins, even if a later one stands
  // earlier in the text.
  for (std::string_view anchor : anchors) {
    if (const size_t at = out.find(anchor); at != std::string::npos) {
      out.insert(at, section);
      return out;
    }
  }
  if (after_root) {
    for (size_t from = 0;;) {
      const std::optional<TagSpan> tag = xml_next_start_tag(out, from);
      if (!tag) break;
      // A namespace prefix is cut off, so x:styleSheet matches too. Without a colon, rfind gives
      // npos and adding 1 wraps to 0, which keeps the whole name.
      const std::string_view name = tag->name.substr(tag->name.rfind(':') + 1);
      // A self-closing root has no inside to insert into, so it is passed over.
      if (name == "styleSheet" && out[tag->end - 1] != '/') {
        out.insert(tag->end + 1, section);
        return out;
      }
      from = tag->end + 1;
    }
  }
  return out;
}

std::string write_cell_xfs_section(std::string_view styles, const StyleList& cell_xfs) {
  return place_style_section(styles, "cellXfs", section_text("cellXfs", cell_xfs), kCellXfsAnchor);
}

std::string write_style_sections(std::string_view styles, const StyleLists& lists) {
  // Each step searches the text the step before produced. With fonts, fills and borders all
  // missing and cellXfs present, each goes directly before cellXfs in turn, which leaves them in
  // the order fonts, fills, borders.
  std::string out = place_style_section(styles, "fonts", section_text("fonts", lists.fonts), kAfterFonts);
  out = place_style_section(out, "fills", section_text("fills", lists.fills), kAfterFills);
  out = place_style_section(out, "borders", section_text("borders", lists.borders), kAfterBorders);
  return write_cell_xfs_section(out, lists.cell_xfs);
}

SheetKeySet edited_style_sheets(const WorkbookState& wb) {
  SheetKeySet keys;
  auto gather = [&](const auto& map) {
    for (const auto& [key, inner] : map) {
      // Sheets with an empty inner map are left out, the same test sheets_in_order makes, so the
      // sheets it returns for these three maps are all in this set.
      if (!inner.empty()) keys.insert(key);
    }
  };
  gather(wb.number_format_edits);
  gather(wb.cell_style_overrides);
  gather(wb.style_copies);
  return keys;
}

CellStyleIndexMap cell_index_map_over_edited_sheets(const WorkbookState& wb, const CellStyleIndexMap& current) {
  CellStyleIndexMap out;
  // Sheets of all three edit kinds are included whichever pass calls this. A later pass reads the
  // map an earlier one returned, and a sheet missing there would look as if its cells had no
  // indexes.
  for (const SheetKey& key : edited_style_sheets(wb)) {
    const auto it = current.find(key);
    out.emplace(key, it == current.end() ? CellKeyed<uint32_t>{} : it->second);
  }
  return out;
}

}  // namespace vorpane
