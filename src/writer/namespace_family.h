// Packages written in the strict family of namespaces (URIs under purl.oclc.org) are saved in the
// transitional family, which most readers read: every part the save writes or carries goes out with
// the transitional twin of each strict URI, so that no part is left in the other family (a reader
// of one family finds nothing in a part of the other).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// Whether the text names a strict-family URI anywhere.
bool mentions_strict_namespace(std::string_view text);

// The transitional twin of a strict-family URI (a namespace or a relationship type), or none when
// `uri` is not one.
std::optional<std::string> transitional_uri(std::string_view uri);

// The text with every attribute value that is a strict-family URI replaced by its twin (namespace
// declarations, relationship types), the workbook's strict conformance mark dropped, and a pivot
// cache's refresh time written as the transitional schema types it. Text and other attribute values
// stay as they are; none when nothing changes.
std::optional<std::string> with_transitional_namespaces(std::string_view text);

}  // namespace vorpane
