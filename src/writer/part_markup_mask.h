// The chart, drawing and pivot patchers find what they change by literal byte searches. To keep
// those searches on elements, a part is patched with its comments, CDATA sections and processing
// instructions hidden behind short placeholders, which are put back afterwards: a "<c:style" that
// only sits inside a comment is then never taken for the element, and a "</c:title>" inside a CDATA
// section never ends one. A part that is not well-formed is refused before any patcher sees it.
#pragma once

#include "types/result.h"
#include "writer/output_validation.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpane {

// A part's text with every run of comments, CDATA sections and processing instructions (the XML
// declaration among them) replaced by "<?N?>", N counting the runs from 0, and the runs as written.
// The placeholders hold no literal a patcher looks for, and no patcher writes "<?" (the texts it
// inserts are escaped), so every "<?N?>" of a patched text is one of these.
struct MaskedPart {
  std::string text;
  std::vector<std::string_view> hidden;  // views into the part's text
};

// Fails when the tokenizer stops on malformed markup; callers check the part first.
Result<MaskedPart> mask_part_markup(std::string_view text);

// The patched text with each placeholder replaced by the run it stands for.
std::string unmask_part_markup(std::string_view patched, const std::vector<std::string_view>& hidden);

// Checks the part as every written part is checked (its name in the message: "part {} is not
// well-formed XML: {}"), hides its markup, runs `patch` (text → Result<std::string>) and restores
// the markup in the result. Parts that are not XML by name go to `patch` as they are.
template <class Patch>
Result<std::string> patch_part_elements(std::string_view part_name, std::string text, Patch&& patch) {
  if (!part_name.ends_with(".xml") && !part_name.ends_with(".rels")) return patch(std::move(text));
  if (auto ok = check_written_part(part_name, text); !ok) return fail(std::move(ok.error()));
  Result<MaskedPart> masked = mask_part_markup(text);
  if (!masked) return fail(std::move(masked.error()));
  if (masked->hidden.empty()) return patch(std::move(text));
  Result<std::string> patched = patch(std::move(masked->text));
  if (!patched) return patched;
  return unmask_part_markup(*patched, masked->hidden);
}

}  // namespace vorpane
