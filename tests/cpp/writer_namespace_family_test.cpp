// Strict-family URIs and their transitional twins, and the rewrite of a part's attribute values.
#include "writer/namespace_family.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// Each row pairs a strict URI with its transitional form. The year goes in after the first path
// segment, so drawingml/chart becomes drawingml/2006/chart, and the two camel-case endings turn
// into hyphenated ones, also below relationships. The bare family URI with nothing after
// spreadsheetml has no twin, and neither has a URI that is already transitional.
TEST(NamespaceFamily, TransitionalTwins) {
  struct Case {
    const char* strict;
    std::optional<std::string> transitional;
  };
  const std::vector<Case> cases = {
      {"http://purl.oclc.org/ooxml/spreadsheetml/main", "http://schemas.openxmlformats.org/spreadsheetml/2006/main"},
      {"http://purl.oclc.org/ooxml/officeDocument/relationships",
       "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
      {"http://purl.oclc.org/ooxml/officeDocument/relationships/worksheet",
       "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"},
      {"http://purl.oclc.org/ooxml/drawingml/chart", "http://schemas.openxmlformats.org/drawingml/2006/chart"},
      {"http://purl.oclc.org/ooxml/officeDocument/extendedProperties",
       "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"},
      {"http://purl.oclc.org/ooxml/officeDocument/relationships/extendedProperties",
       "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties"},
      {"http://purl.oclc.org/ooxml/officeDocument/customProperties",
       "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties"},
      {"http://purl.oclc.org/ooxml/spreadsheetml", std::nullopt},
      {"http://schemas.openxmlformats.org/spreadsheetml/2006/main", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(transitional_uri(c.strict), c.transitional) << c.strict;
}

// The rewrite works on whole attribute values in either kind of quote. The same URI inside the
// text of t stays, and so does the value that is only the common prefix, because it has no twin.
// The conformance attribute goes together with the space before it, so the start tag closes
// without a gap.
TEST(NamespaceFamily, RewritesAttributeValuesOnly) {
  const std::string part =
      "<?xml version=\"1.0\"?><workbook xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\" "
      "xmlns:r='http://purl.oclc.org/ooxml/officeDocument/relationships' conformance=\"strict\">"
      "<t>see http://purl.oclc.org/ooxml/spreadsheetml/main</t><x a=\"http://purl.oclc.org/ooxml/\"/></workbook>";
  EXPECT_EQ(with_transitional_namespaces(part),
            "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>"
            "<t>see http://purl.oclc.org/ooxml/spreadsheetml/main</t><x a=\"http://purl.oclc.org/ooxml/\"/></workbook>");
  // A transitional part is left alone, a conformance mark in the text too.
  EXPECT_EQ(with_transitional_namespaces("<sst xmlns=\"m\"><t> conformance=\"strict\"</t></sst>"), std::nullopt);
  // An empty result means nothing had to change, so the caller goes on with the text it already
  // has.
  EXPECT_EQ(with_transitional_namespaces("<sst xmlns=\"m\"/>"), std::nullopt);
}

}  // namespace
}  // namespace vorpane
