// The formula texts a save carries inside parts it otherwise keeps as they are (validations,
// conditional formats and the worksheet's extension list, table columns, chart series, shapes and
// form controls linked to cells) following the links the saved file lists: a kept link's
// references take its new number, and a reference to a link the file leaves out is written #REF!,
// so that no text names a link the file does not list. The walk that finds those texts in a part
// serves the save's other rewrites of them as well.
#pragma once

#include "formula/external_link_numbers.h"
#include "types/result.h"
#include "vm/vm_state.h"

#include <absl/functional/function_ref.h>

#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// The numbering of a save of `state`: the links read from a part kept, the others left out; with
// the links dropped, every link left out when `source_listed_links` (the source workbook part has
// an externalReferences element), else none.
SavedLinkNumbers saved_link_numbers_for_save(const VmState& state, bool source_listed_links);

// Whether a part the save carries holds formulas that may name a link: a chart's series and
// titles, a table's column formulas, a drawing's shapes linked to cells, a form control's cells (in
// its ctrlProps part, or in a legacy drawing's .vml part).
bool part_holds_link_formulas(std::string_view part_name);

// The rewrite of one formula text found in a part (unescaped): its new text, none to keep it, or a
// failure that stops the walk.
using PartFormulaRewrite = absl::FunctionRef<Result<std::optional<std::string>>(std::string_view formula)>;

// The part text (or a fragment of one) with every formula in it given to `rewrite`, and written back
// escaped where it changed: the text of each formula element (formula, formula1, formula2, f,
// calculatedColumnFormula, totalsRowFormula, and a legacy form control's FmlaLink, FmlaRange, FmlaTxbx
// and FmlaGroup, under any prefix) and the formula attributes (a cfvo's val, a shape's textlink, a
// form control's fmlaLink, fmlaRange, fmlaTxbx and fmlaGroup). Comments,
// CDATA sections and processing instructions are passed over. None when nothing changes; the first
// failure of `rewrite` fails the whole.
Result<std::optional<std::string>> rewrite_part_formula_texts(std::string_view text, PartFormulaRewrite rewrite);

// The same with each formula rewritten by formula_with_saved_links.
std::optional<std::string> part_formulas_with_saved_links(std::string_view text, const SavedLinkNumbers& links);

// The same for a fragment held as an optional text, in place.
void keep_saved_links_in(std::optional<std::string>& fragment, const SavedLinkNumbers& links);

}  // namespace vorpane
