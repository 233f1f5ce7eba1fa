// The pivot cache patch chain of a package rewrite: renames first, then the part's own queued edit
// (source, refresh flag, captions), each step on the text the step before left.
#include "writer/pivot_patch_chain.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

constexpr char kPart[] = "xl/pivotCache/pivotCacheDefinition1.xml";
constexpr char kDefinition[] =
    "<pivotCacheDefinition r:id=\"rId1\"><cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:B2\" "
    "sheet=\"Data\"/></cacheSource><cacheFields><cacheField name=\"A\"/><cacheField name=\"B\"/></cacheFields>"
    "</pivotCacheDefinition>";

Result<std::string> run(const PartEditQueue& queue, std::string_view part, bool rename_only,
                        const TextMap<std::string>& renames) {
  return run_pivot_patch_chain({queue, part, rename_only, renames}, std::string(kDefinition));
}

TEST(PivotPatchChain, RenamesThenTheQueuedEditOfThisPartOnly) {
  TextMap<std::string> renames;
  renames.emplace("data", "Sales");
  PartEditQueue queue;
  PivotCacheEdit& edit = queue.pivot_caches[kPart];
  edit.source_ref = "C1:D5";
  edit.refresh_on_load = false;
  edit.field_captions = {{1, "Total"}};
  EXPECT_EQ(run(queue, kPart, true, renames).value(),
            "<pivotCacheDefinition r:id=\"rId1\" refreshOnLoad=\"0\"><cacheSource type=\"worksheet\">"
            "<worksheetSource ref=\"C1:D5\" sheet=\"Sales\"/></cacheSource><cacheFields><cacheField name=\"A\"/>"
            "<cacheField name=\"Total\"/></cacheFields></pivotCacheDefinition>");
  // Another part's edit, and renames outside a rename-only save, leave the text as it was.
  EXPECT_EQ(run(queue, "xl/pivotCache/pivotCacheDefinition2.xml", false, renames).value(), kDefinition);
  // The source step runs before the captions: its message ends the chain.
  edit.source_sheet = "S";
  edit.field_captions = {{9, "x"}};
  const std::string no_sheet = "<cacheSource><worksheetSource ref=\"A1\"/></cacheSource>";
  EXPECT_EQ(run_pivot_patch_chain({queue, kPart, false, renames}, no_sheet).error(),
            "Pivot worksheetSource is missing sheet attribute");
  edit.source_sheet.reset();
  edit.source_ref.reset();
  edit.refresh_on_load.reset();
  EXPECT_EQ(run(queue, kPart, false, renames).error(), "Pivot cache field index 9 is out of range");
}

}  // namespace
}  // namespace vorpane
