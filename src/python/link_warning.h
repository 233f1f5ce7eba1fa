// The warning a load issues for the links to other workbooks whose relationship or part the package
// lacks: their references read #REF!, and a save cannot carry them.
#pragma once

#include "workbook/external_links.h"

#include <string>

namespace vorpane::py {

// "external link [1] cannot be read (no part xl/externalLinks/externalLink1.xml): ..." naming every
// such link and what a save makes of it; empty when every link was read.
std::string unread_links_warning(const ExternalLinkCaches& links);

// Issues it as a UserWarning, nothing when it is empty. False with the exception set when the
// warning filter turned it into an error (or issuing it failed).
bool warn_unread_links(const ExternalLinkCaches* links);

}  // namespace vorpane::py
