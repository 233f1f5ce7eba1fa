// The comma-separated lists the statement and expression parsers read: each item parsed onto a
// scratch list, the list committed as one range once complete, and dropped when an item fails, so
// that a failed list leaves nothing on the scratch stack of the enclosing one.
#pragma once

#include "parser/expr.h"
#include "parser/parser_cursor.h"
#include "types/result.h"

#include <cstddef>
#include <utility>

namespace vorpane {

// The expression pool's scratch list of expression ids, with the interface of the statement
// pool's lists (PooledList): mark, push, commit from the mark, drop to the mark.
class ExprIdList {
 public:
  explicit ExprIdList(ExprPool& pool) noexcept : pool_(pool) {}
  [[nodiscard]] size_t mark() const noexcept { return pool_.id_mark(); }
  void push(ExprId id) { pool_.push_id(id); }
  IdRange commit(size_t mark) { return pool_.commit_ids(mark); }
  void drop(size_t mark) { pool_.drop_ids(mark); }

 private:
  ExprPool& pool_;
};

// At least one item by `parse_item()`, then one more after each comma; the first failing item's
// message fails the list.
template <class List, class ParseItem>
Result<IdRange> parse_comma_list(ParserCursor& c, List&& list, ParseItem&& parse_item) {
  const size_t mark = list.mark();
  for (;;) {
    auto item = parse_item();
    if (!item) {
      list.drop(mark);
      return fail(std::move(item.error()));
    }
    list.push(*item);
    if (!c.at(TokenKind::Comma)) break;
    c.advance();
  }
  return list.commit(mark);
}

}  // namespace vorpane
