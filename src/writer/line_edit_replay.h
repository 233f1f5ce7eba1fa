// The records a save carries from a source worksheet part as text (hyperlinks, sort states, page
// breaks, comments), moved by the row and column edits the sheet had since it was loaded, in order,
// as the model moved its own copy of them: ranges by the interval rule. A record whose every range
// an edit removed is left out.
#pragma once

#include "workbook/workbook_state.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpane {

// A sortState element with its ref and each sortCondition's ref moved; a condition whose key range
// the edits removed is left out, and none when the sorted range or every condition is gone.
std::optional<std::string> replay_edits_on_sort_state(std::string_view element, std::span<const LineEdit> edits);

// A hyperlink element with its ref moved; none when the edits removed the cells it covers.
std::optional<std::string> replay_edits_on_hyperlink(std::string_view element, std::span<const LineEdit> edits);

// The sqref value moved (ranges an edit removed left out); none when the value names no range or
// none is left. Unchanged text when no edit moves it.
std::optional<std::string> replay_edits_on_sqref(std::string_view sqref, std::span<const LineEdit> edits);

// A rowBreaks or colBreaks element with each break moved with the line that starts its page, by the
// edits of its own axis over whole lines; a break whose line was deleted is left out, and the counts
// follow. None when no break is left.
std::optional<std::string> replay_edits_on_breaks(std::string_view element, std::span<const LineEdit> edits,
                                                  bool columns);

// An element whose `child` elements each name a cell by their r attribute (cellWatches and its
// cellWatch, smartTags and its cellSmartTags), each moved with its cell; a child whose cell was
// deleted is left out, and none when no child is left.
std::optional<std::string> replay_edits_on_cell_children(std::string_view element, std::string_view child,
                                                         std::span<const LineEdit> edits);

// A scenarios element with each scenario's input cells moved and its sqref (the cells the scenario
// report shows) moved as a range list; a scenario whose input cell was deleted is left out and the
// current and shown indexes follow. None when no scenario is left.
std::optional<std::string> replay_edits_on_scenarios(std::string_view element, std::span<const LineEdit> edits);

// A comments part with each comment's ref moved with its cell; a comment whose cell was deleted is
// left out.
std::string replay_edits_on_comments(std::string_view text, std::span<const LineEdit> edits);

// A legacy drawing with each comment box's row and column moved with its cell and its anchor moved
// by as many rows and columns (the box of a comment whose cell was deleted is left out), and each
// form control's anchor moved as its MoveWithCells and SizeWithCells flags say (anchor_replay.h).
std::string replay_edits_on_legacy_shapes(std::string_view text, std::span<const LineEdit> edits);

}  // namespace vorpane
