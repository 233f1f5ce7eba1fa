/*
 * Builds one message for all unresolved external links and issues it as a single Python warning;
 * an empty message means there is nothing to warn about.
 */
#include "python/link_warning.h"

#include "python/py_ref.h"

#include <fmt/format.h>

namespace vorpane::py {

std::string unread_links_warning(const ExternalLinkCaches& links) {
  if (links.unresolved.empty()) return {};
  std::string named;
  for (const auto& [number, missing] : links.unresolved) {
    if (!named.empty()) named += ", ";
    // Links 1 and 3 lacking a.xml and b.xml give "[1] (no a.xml), [3] (no b.xml)".
    fmt::format_to(std::back_inserter(named), "[{}] (no {})", number, missing);
  }
  const bool one = links.unresolved.size() == 1;
  return fmt::format(
      "external link{} {} cannot be read: {} references read #REF!, and a save leaves {} out whole (cells that "
      "refer to {} are saved as their values, defined names that do are left out, and the links after {} are "
      "renumbered)",
      one ? "" : "s", named, one ? "its" : "their", one ? "it" : "them", one ? "it" : "them", one ? "it" : "them");
}

bool warn_unread_links(const ExternalLinkCaches* links) {
  // A null pointer counts as a workbook without links, so the load goes on.
  if (links == nullptr) return true;
  const std::string message = unread_links_warning(*links);
  if (message.empty()) return true;
  return PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1) == 0;
}

}  // namespace vorpane::py
