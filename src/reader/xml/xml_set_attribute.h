// Setting one attribute on the first start tag of an element's outer text: the step every save
// writer and part patcher takes to edit a source element at text level.
#pragma once

#include <string>
#include <string_view>

namespace vorpane {

// The fragment with its first start tag rebuilt from its parsed attributes: single spaces, values
// double-quoted and re-escaped as attribute text, every attribute whose local name is `name` (any
// prefix) dropped and `name`="value" appended last. A self-closing tag stays self-closing (and text
// after it is dropped); otherwise the content and end tag follow unchanged. Text before the tag is
// not kept. A fragment without a start tag comes back unchanged. `value` is the unescaped text.
// Never fails.
std::string xml_set_attribute(std::string_view fragment, std::string_view name, std::string_view value);

// The fragment with its first start tag rebuilt as xml_set_attribute rebuilds it, every attribute
// whose local name is `name` dropped and none added.
std::string xml_remove_attribute(std::string_view fragment, std::string_view name);

}  // namespace vorpane
