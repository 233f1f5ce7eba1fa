/*
 * Tokenizes only up to the root's sheetData start tag, then searches backward from the text's end
 * for its end tag, leaving the rows untokenized.
 */
#include "reader/worksheet_shell.h"

#include "reader/xml/xml_tokenizer.h"

#include <fmt/format.h>

namespace vorpane {

std::string worksheet_text_without_rows(std::string_view text) {
  XmlPullReader reader(text);
  size_t depth = 0;
  while (const std::optional<XmlEvent> event = xml_next_event(reader)) {
    if (event->kind == XmlEventKind::Start) {
      if (depth == 1 && xml_local_name(event->name) == "sheetData") {
        // The reader's unread rest starts just past the start tag, so this is the first content
        // byte's offset.
        const size_t rows_begin = text.size() - reader.remaining.size();
        const size_t rows_end = text.rfind(fmt::format("</{}>", event->name));
        if (rows_end == std::string_view::npos || rows_end < rows_begin) break;
        std::string shell(text.substr(0, rows_begin));
        shell.append(text.substr(rows_end));
        return shell;
      }
      ++depth;
    } else if (event->kind == XmlEventKind::End) {
      // Leaving the root ends the search, and the unsigned depth never wraps below 0.
      if (depth <= 1) break;
      --depth;
    }
  }
  return std::string(text);
}

}  // namespace vorpane
