// The worksheet text a load keeps for the save: its rows cut out, everything around them as it was.
#include "reader/worksheet_shell.h"

#include <gtest/gtest.h>

#include <string>

namespace vorpane {
namespace {

TEST(WorksheetShell, RowsAreCutOutAndTheRestKept) {
  struct Case {
    std::string text;
    std::string shell;
  };
  const std::string rows = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"/>";
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><worksheet xmlns=\"m\"><sheetViews/><sheetData>" + rows +
           "</sheetData><pageMargins left=\"1\"/></worksheet>",
       "<?xml version=\"1.0\"?><worksheet xmlns=\"m\"><sheetViews/><sheetData></sheetData><pageMargins left=\"1\"/>"
       "</worksheet>"},
      // A prefixed sheetData ends at its own qualified end tag.
      {"<x:worksheet xmlns:x=\"m\"><x:sheetData>" + rows + "</x:sheetData><x:drawing/></x:worksheet>",
       "<x:worksheet xmlns:x=\"m\"><x:sheetData></x:sheetData><x:drawing/></x:worksheet>"},
      // A sheetData deeper than the root's children is not the sheet's.
      {"<worksheet><extLst><sheetData>x</sheetData></extLst></worksheet>",
       "<worksheet><extLst><sheetData>x</sheetData></extLst></worksheet>"},
      {"<worksheet><sheetData/><drawing/></worksheet>", "<worksheet><sheetData/><drawing/></worksheet>"},
      {"<worksheet><sheetViews/></worksheet>", "<worksheet><sheetViews/></worksheet>"},
      // No end tag: the text comes back whole.
      {"<worksheet><sheetData><row/>", "<worksheet><sheetData><row/>"},
  };
  for (const Case& c : cases) EXPECT_EQ(worksheet_text_without_rows(c.text), c.shell) << c.text;
}

}  // namespace
}  // namespace vorpane
