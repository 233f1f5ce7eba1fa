// The markup of a text's formatted runs (the content of a shared string's si, or of a cell's inline
// string) is carried verbatim into the shared strings part the save writes, whose elements have no
// prefix. Runs read from a part that writes its elements with a prefix ("x:r", "x:rPr", "x:t") are
// carried with that prefix taken off their tags.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// `markup` with the prefix of `item_name` (the si or is element's qualified name, "x:si") taken off
// every tag that carries it (`markup` itself when neither has a prefix). None when the markup holds
// something that would change meaning or be left unbound once moved: an element or attribute of
// another prefix (xml: and namespace declarations aside), a default namespace declaration, or
// markup that does not read.
std::optional<std::string> run_markup_without_prefix(std::string_view markup, std::string_view item_name);

}  // namespace vorpane
