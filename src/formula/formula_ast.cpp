#include "formula/formula_ast.h"

#include "types/address.h"
#include "types/coercion.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <deque>
#include <new>

namespace vorpane {
namespace {

constexpr char kMsgTreeTooLarge[] = "Formula AST is too large (maximum is {} nodes)";
constexpr char kMsgTreeTooDeep[] = "Formula AST exceeds the maximum depth of {}";

struct TreeCheck {
  uint32_t nodes = 0;

  Result<void> visit(const FormulaExpr& e, uint32_t depth) {
    if (nodes >= kFormulaMaxTreeNodes) return fail(fmt::format(kMsgTreeTooLarge, kFormulaMaxTreeNodes));
    ++nodes;
    if (depth > kFormulaMaxTreeDepth) return fail(fmt::format(kMsgTreeTooDeep, kFormulaMaxTreeDepth));
    for (const FormulaExpr& child : e.children()) {
      if (auto r = visit(child, depth + 1); !r) return r;
    }
    return {};
  }
};

std::string corner_text(uint32_t col, uint32_t row, bool col_abs, bool row_abs) {
  return fmt::format("{}{}{}{}", col_abs ? "$" : "", column_letters(col), row_abs ? "$" : "", row);
}

void append_debug(std::string& out, const FormulaExpr& e) {
  const auto sheet = [&] {
    if (e.sheet() != nullptr) out += e.sheet()->text + "!";
  };
  switch (e.kind()) {
    case FormulaExprKind::Number:
      out += fmt::format("Number({})", float_text(e.number_value()));
      return;
    case FormulaExprKind::Text:
      out += fmt::format("Text(\"{}\")", e.text());
      return;
    case FormulaExprKind::Boolean:
      out += e.boolean_value() ? "Boolean(TRUE)" : "Boolean(FALSE)";
      return;
    case FormulaExprKind::Missing:
      out += "Missing";
      return;
    case FormulaExprKind::Error:
      out += fmt::format("Error({})", error_code_text(e.error_code()));
      return;
    case FormulaExprKind::CellRef:
      out += "CellRef(";
      sheet();
      out += corner_text(e.col(), e.row(), e.col_absolute(), e.row_absolute()) + ")";
      return;
    case FormulaExprKind::Range:
      out += "Range(";
      sheet();
      out += corner_text(e.col1(), e.row1(), e.col1_absolute(), e.row1_absolute()) + ":" +
             corner_text(e.col2(), e.row2(), e.col2_absolute(), e.row2_absolute()) + ")";
      return;
    case FormulaExprKind::Binary:
      out += fmt::format("Binary({}, ", formula_binary_op_text(e.op()));
      append_debug(out, e.left());
      out += ", ";
      append_debug(out, e.right());
      out += ")";
      return;
    case FormulaExprKind::Negate:
      out += "Negate(";
      append_debug(out, e.operand());
      out += ")";
      return;
    case FormulaExprKind::Call:
    case FormulaExprKind::LambdaCall: {
      if (e.is(FormulaExprKind::Call)) {
        out += "Call(" + e.name();
      } else {
        out += "LambdaCall(";
        append_debug(out, e.callee());
      }
      out += "; ";
      bool first = true;
      for (const FormulaExpr& a : e.args()) {
        if (!first) out += ", ";
        first = false;
        append_debug(out, a);
      }
      out += ")";
      return;
    }
  }
}

}  // namespace

std::string_view formula_binary_op_text(FormulaBinaryOp op) {
  static constexpr std::string_view kTexts[] = {"+", "-", "*", "/", "=", "<>", "<", "<=", ">", ">=", "&"};
  return kTexts[static_cast<size_t>(op)];
}

// A block: this header, then its nodes, then its names, then its sheet prefixes.
struct FormulaExpr::Block {
  Block* next = nullptr;
  Block* tail = nullptr;  // the last block of the list this block heads
  size_t nodes = 0;
  size_t strings = 0;
  size_t sheets = 0;

  static constexpr size_t kHeader = 40;

  struct Release {
    void operator()(Block* b) const noexcept { release_blocks(b); }
  };
  // A block no root has taken yet: copying a name or prefix into it may throw, and the block is
  // then freed with what was copied so far (allocate_block constructs every name and prefix first).
  using Held = std::unique_ptr<Block, Release>;

  FormulaExpr* node_data() { return reinterpret_cast<FormulaExpr*>(reinterpret_cast<char*>(this) + kHeader); }
  std::string* string_data() { return reinterpret_cast<std::string*>(node_data() + nodes); }
  SheetItem* sheet_data() { return reinterpret_cast<SheetItem*>(string_data() + strings); }
};

static_assert(sizeof(FormulaExpr) == 24, "a tree node is 24 bytes: the memory of every stored formula");

const std::string& FormulaExpr::empty_text() {
  static const std::string empty;
  return empty;
}

const void* FormulaExpr::first_item_of(const Block* block, bool sheet) {
  Block* b = const_cast<Block*>(block);
  if (sheet) return b->sheets != 0 ? static_cast<const void*>(b->sheet_data()) : nullptr;
  return b->strings != 0 ? static_cast<const void*>(b->string_data()) : nullptr;
}

FormulaExpr::Block* FormulaExpr::allocate_block(size_t nodes, size_t strings, size_t sheets) {
  static_assert(sizeof(Block) <= Block::kHeader && Block::kHeader % 8 == 0);
  static_assert(alignof(FormulaExpr) <= 8 && alignof(std::string) <= 8 && alignof(SheetItem) <= 8 &&
                alignof(Block) <= 8);
  const size_t bytes =
      Block::kHeader + nodes * sizeof(FormulaExpr) + strings * sizeof(std::string) + sheets * sizeof(SheetItem);
  Block* b = new (::operator new(bytes)) Block{};
  b->nodes = nodes;
  b->strings = strings;
  b->sheets = sheets;
  b->tail = b;
  // Nodes own nothing; empty names and prefixes cannot fail to construct, so the block is whole
  // before anything is copied into it.
  for (size_t i = 0; i < nodes; ++i) new (b->node_data() + i) FormulaExpr();
  for (size_t i = 0; i < strings; ++i) new (b->string_data() + i) std::string();
  for (size_t i = 0; i < sheets; ++i) new (b->sheet_data() + i) SheetItem();
  return b;
}

void FormulaExpr::release_blocks(Block* b) noexcept {
  while (b != nullptr) {
    Block* next = b->next;
    std::string* strings = b->string_data();
    for (size_t i = 0; i < b->strings; ++i) strings[i].~basic_string();
    SheetItem* sheets = b->sheet_data();
    for (size_t i = 0; i < b->sheets; ++i) sheets[i].~SheetItem();
    b->~Block();
    ::operator delete(b);
    b = next;
  }
}

void FormulaExpr::adopt_blocks(FormulaExpr& other) {
  if (other.owns_blocks_ == 0) return;
  Block* theirs = other.head_block();
  other.item_.pointer = other.own_item();
  other.owns_blocks_ = 0;
  assert(owns_blocks_ != 0);
  Block* mine = head_block();
  mine->tail->next = theirs;
  mine->tail = theirs->tail;
}

void FormulaExpr::place_child(FormulaExpr& slot, FormulaExpr& from) {
  slot.copy_fields(from);
  adopt_blocks(from);
  from.reset_fields();
}

FormulaExpr::Counts FormulaExpr::count_tree(const FormulaExpr& source) {
  Counts counts;
  std::vector<const FormulaExpr*> pending{&source};
  while (!pending.empty()) {
    const FormulaExpr* e = pending.back();
    pending.pop_back();
    if (e->own_item() != nullptr) {
      if (e->is_reference()) {
        ++counts.sheets;
      } else {
        ++counts.strings;
      }
    }
    counts.nodes += e->child_count();
    for (const FormulaExpr& child : e->children()) {
      if (child.child_count() != 0 || child.has_item()) {
        pending.push_back(&child);
      } else {
        // A leaf with nothing of its own is counted by its parent.
      }
    }
  }
  return counts;
}

FormulaExpr FormulaExpr::copy_tree(const FormulaExpr& source, const Counts& counts) {
  FormulaExpr out;
  out.copy_fields(source);
  if (counts.nodes == 0 && counts.strings == 0 && counts.sheets == 0) return out;
  Block::Held b(allocate_block(counts.nodes, counts.strings, counts.sheets));
  FormulaExpr* slots = b->node_data();
  std::string* strings = b->string_data();
  SheetItem* sheets = b->sheet_data();
  size_t next_node = 0;
  size_t next_string = 0;
  size_t next_sheet = 0;
  // Nodes are laid out level by level (the root's children first), so no walk recurses: `n` holds
  // the fields of its source; its name or prefix and its children are copied into the block and
  // linked there. The root comes first, so its name or prefix is the block's first.
  FormulaExpr* n = &out;
  size_t i = 0;
  while (true) {
    if (n->has_item()) {
      if (n->is_reference()) {
        assert(next_sheet < counts.sheets);
        sheets[next_sheet] = *static_cast<const SheetItem*>(n->item_.pointer);
        n->item_.pointer = &sheets[next_sheet++];
      } else {
        assert(next_string < counts.strings);
        strings[next_string] = *static_cast<const std::string*>(n->item_.pointer);
        n->item_.pointer = &strings[next_string++];
      }
    }
    if (const uint32_t count = n->child_count(); count != 0) {
      assert(next_node + count <= counts.nodes);
      FormulaExpr* placed = slots + next_node;
      const FormulaExpr* from = n->payload_.children;
      for (uint32_t k = 0; k < count; ++k) placed[k].copy_fields(from[k]);
      n->payload_.children = placed;
      next_node += count;
    }
    if (i == next_node) break;
    n = &slots[i++];
  }
  out.own_head_block(b.release());
  return out;
}

FormulaExpr::FormulaExpr(const FormulaExpr& other) {
  if (other.child_count() == 0 && other.own_item() == nullptr) {
    copy_fields(other);
    return;
  }
  *this = copy_tree(other, count_tree(other));
}

FormulaExpr& FormulaExpr::operator=(const FormulaExpr& other) {
  if (this != &other) *this = FormulaExpr(other);
  return *this;
}

FormulaExpr FormulaExpr::number(double v) {
  FormulaExpr e;
  e.kind_ = FormulaExprKind::Number;
  e.payload_.number = v;
  return e;
}

FormulaExpr FormulaExpr::text_literal(std::string text) {
  FormulaExpr e;
  e.kind_ = FormulaExprKind::Text;
  Block* b = allocate_block(0, 1, 0);
  *b->string_data() = std::move(text);
  e.own_head_block(b);
  return e;
}

FormulaExpr FormulaExpr::boolean(bool v) {
  FormulaExpr e;
  e.kind_ = FormulaExprKind::Boolean;
  e.flags_ = v ? kBoolean : 0;
  return e;
}

FormulaExpr FormulaExpr::missing() { return FormulaExpr(); }

FormulaExpr FormulaExpr::error(ErrorCode code) {
  FormulaExpr e;
  FormulaTreeBuilder::error(e, code);
  return e;
}

FormulaExpr FormulaExpr::cell_ref(std::optional<SheetPrefix> sheet, uint32_t col, uint32_t row, bool col_absolute,
                                  bool row_absolute) {
  FormulaExpr e;
  FormulaTreeBuilder::cell_ref(e, col, row, col_absolute, row_absolute);
  if (sheet) {
    Block* b = allocate_block(0, 0, 1);
    b->sheet_data()->prefix = std::move(*sheet);
    e.own_head_block(b);
  }
  return e;
}

FormulaExpr FormulaExpr::range(std::optional<SheetPrefix> sheet, uint32_t col1, uint32_t row1, uint32_t col2,
                               uint32_t row2, bool col1_absolute, bool row1_absolute, bool col2_absolute,
                               bool row2_absolute) {
  FormulaExpr e;
  FormulaTreeBuilder::range(e, col1, row1, col2, row2, col1_absolute, row1_absolute, col2_absolute, row2_absolute);
  if (sheet) {
    Block* b = allocate_block(0, 0, 1);
    *b->sheet_data() = SheetItem{std::move(*sheet), row2};
    e.flags_ &= static_cast<uint8_t>(~kRow2InItem);
    e.own_head_block(b);
  }
  return e;
}

FormulaExpr FormulaExpr::binary(FormulaBinaryOp op, FormulaExpr&& left, FormulaExpr&& right) {
  FormulaExpr e;
  e.kind_ = FormulaExprKind::Binary;
  e.op_ = op;
  Block* b = allocate_block(2, 0, 0);
  e.own_head_block(b);
  FormulaExpr* slots = b->node_data();
  e.place_child(slots[0], left);
  e.place_child(slots[1], right);
  e.payload_.children = slots;
  e.word_ = 2;
  return e;
}

FormulaExpr FormulaExpr::negate(FormulaExpr&& operand) {
  FormulaExpr e;
  e.kind_ = FormulaExprKind::Negate;
  Block* b = allocate_block(1, 0, 0);
  e.own_head_block(b);
  FormulaExpr* slots = b->node_data();
  e.place_child(slots[0], operand);
  e.payload_.children = slots;
  e.word_ = 1;
  return e;
}

FormulaExpr FormulaExpr::call(std::string name, std::vector<FormulaExpr> args) {
  FormulaExpr e;
  e.kind_ = FormulaExprKind::Call;
  Block* b = allocate_block(args.size(), 1, 0);
  *b->string_data() = std::move(name);
  e.own_head_block(b);
  FormulaExpr* slots = b->node_data();
  for (size_t i = 0; i < args.size(); ++i) e.place_child(slots[i], args[i]);
  e.payload_.children = args.empty() ? nullptr : slots;
  e.word_ = static_cast<uint32_t>(args.size());
  return e;
}

FormulaExpr FormulaExpr::lambda_call(FormulaExpr callee, std::vector<FormulaExpr> args) {
  FormulaExpr e;
  e.kind_ = FormulaExprKind::LambdaCall;
  Block* b = allocate_block(args.size() + 1, 0, 0);
  e.own_head_block(b);
  FormulaExpr* slots = b->node_data();
  e.place_child(slots[0], callee);
  for (size_t i = 0; i < args.size(); ++i) e.place_child(slots[i + 1], args[i]);
  e.payload_.children = slots;
  e.word_ = static_cast<uint32_t>(args.size() + 1);
  return e;
}

bool operator==(const FormulaExpr& a, const FormulaExpr& b) {
  if (a.kind_ != b.kind_ || a.op_ != b.op_ || a.flags_ != b.flags_ || a.word_ != b.word_ || a.text() != b.text()) {
    return false;
  }
  if (a.kind_ == FormulaExprKind::Number && !(a.payload_.number == b.payload_.number)) return false;
  if (a.is_reference() && (a.row1() != b.row1() || a.col2() != b.col2() || a.row2() != b.row2())) return false;
  const SheetPrefix* sa = a.sheet();
  const SheetPrefix* sb = b.sheet();
  if ((sa == nullptr) != (sb == nullptr)) return false;
  if (sa != nullptr && !(*sa == *sb)) return false;
  const std::span<const FormulaExpr> ca = a.children();
  const std::span<const FormulaExpr> cb = b.children();
  for (size_t i = 0; i < ca.size(); ++i) {
    if (!(ca[i] == cb[i])) return false;
  }
  return true;
}

// --- The parser's builder ------------------------------------------------------------------------

struct FormulaTreeBuilder::Scratch {
  // Chunks of node slots: a node's children are taken together from one chunk.
  std::vector<std::unique_ptr<FormulaExpr[]>> chunks;
  std::vector<size_t> sizes;
  size_t chunk = 0;  // the chunk slots are taken from
  size_t slots = 0;  // in all chunks
  // Stable addresses: nodes point at their names and prefixes.
  std::deque<std::string> strings;
  std::deque<FormulaExpr::SheetItem> sheets;
  std::vector<FormulaExpr> args;
};

namespace {
// Scratch kept between parses: enough for any ordinary formula; more is given back after use.
constexpr size_t kFirstChunkSlots = 256;
constexpr size_t kKeptSlots = 1 << 16;
}  // namespace

FormulaTreeBuilder::FormulaTreeBuilder() : scratch_(std::make_unique<Scratch>()) {}
FormulaTreeBuilder::~FormulaTreeBuilder() = default;

void FormulaTreeBuilder::clear() {
  Scratch& s = *scratch_;
  if (!s.strings.empty()) s.strings.clear();
  if (!s.sheets.empty()) s.sheets.clear();
  s.args.clear();
  if (s.args.capacity() > kKeptSlots) s.args = std::vector<FormulaExpr>();
  if (s.slots > kKeptSlots) {
    size_t kept = 0;
    size_t i = 0;
    while (i < s.sizes.size() && kept + s.sizes[i] <= kKeptSlots) kept += s.sizes[i++];
    s.chunks.resize(i);
    s.sizes.resize(i);
    s.slots = kept;
  }
  s.chunk = 0;
  cursor_ = s.chunks.empty() ? nullptr : s.chunks[0].get();
  limit_ = s.chunks.empty() ? nullptr : cursor_ + s.sizes[0];
  nodes_ = 0;
}

FormulaExpr* FormulaTreeBuilder::take_slots_from_next_chunk(size_t count) {
  Scratch& s = *scratch_;
  // The first chunk is taken up only when a parse starts; later ones when the one before is full.
  if (cursor_ != nullptr) ++s.chunk;
  while (s.chunk < s.chunks.size() && s.sizes[s.chunk] < count) ++s.chunk;
  if (s.chunk == s.chunks.size()) {
    const size_t size = std::max(count, s.sizes.empty() ? kFirstChunkSlots : s.sizes.back() * 2);
    s.chunks.push_back(std::make_unique<FormulaExpr[]>(size));
    s.sizes.push_back(size);
    s.slots += size;
  }
  cursor_ = s.chunks[s.chunk].get() + count;
  limit_ = s.chunks[s.chunk].get() + s.sizes[s.chunk];
  nodes_ += count;
  return s.chunks[s.chunk].get();
}

void FormulaTreeBuilder::text_literal(FormulaExpr& out, std::string&& text) {
  out.reset_fields();
  out.kind_ = FormulaExprKind::Text;
  out.item_.pointer = &scratch_->strings.emplace_back(std::move(text));
}

void FormulaTreeBuilder::set_sheet(FormulaExpr& ref, SheetPrefix&& sheet) {
  const uint32_t row2 = ref.row2();
  ref.flags_ &= static_cast<uint8_t>(~FormulaExpr::kRow2InItem);
  ref.item_.pointer = &scratch_->sheets.emplace_back(FormulaExpr::SheetItem{std::move(sheet), row2});
}

void FormulaTreeBuilder::negate(FormulaExpr& out) {
  FormulaExpr* slot = take_slots(1);
  slot->copy_fields(out);
  out.reset_fields();
  out.kind_ = FormulaExprKind::Negate;
  out.payload_.children = slot;
  out.word_ = 1;
}

void FormulaTreeBuilder::push_argument(FormulaExpr& arg) { scratch_->args.emplace_back().copy_fields(arg); }

size_t FormulaTreeBuilder::argument_count() const { return scratch_->args.size(); }

void FormulaTreeBuilder::call(FormulaExpr& out, std::string&& name, size_t from) {
  std::vector<FormulaExpr>& args = scratch_->args;
  const size_t count = args.size() - from;
  FormulaExpr* slots = count == 0 ? nullptr : take_slots(count);
  for (size_t i = 0; i < count; ++i) slots[i].copy_fields(args[from + i]);
  args.resize(from);
  out.reset_fields();
  out.kind_ = FormulaExprKind::Call;
  out.item_.pointer = &scratch_->strings.emplace_back(std::move(name));
  out.payload_.children = slots;
  out.word_ = static_cast<uint32_t>(count);
}

void FormulaTreeBuilder::lambda_call(FormulaExpr& out, size_t from) {
  std::vector<FormulaExpr>& args = scratch_->args;
  const size_t count = args.size() - from;
  FormulaExpr* slots = take_slots(count + 1);
  slots[0].copy_fields(out);
  for (size_t i = 0; i < count; ++i) slots[i + 1].copy_fields(args[from + i]);
  args.resize(from);
  out.reset_fields();
  out.kind_ = FormulaExprKind::LambdaCall;
  out.payload_.children = slots;
  out.word_ = static_cast<uint32_t>(count + 1);
}

FormulaExpr FormulaTreeBuilder::finish(const FormulaExpr& root) {
  const Scratch& s = *scratch_;
  // Every slot, name and prefix taken since the last clear belongs to the tree of the parse.
  const FormulaExpr::Counts counts{nodes_, s.strings.size(), s.sheets.size()};
  if (nodes_ == 0 || s.chunk != 0 || static_cast<size_t>(cursor_ - s.chunks[0].get()) != nodes_) {
    return FormulaExpr::copy_tree(root, counts);
  }
  // The usual case: the first chunk holds every node below the root, each node's children side by
  // side. It is copied as it stands, each link moved by the distance between the two.
  FormulaExpr out;
  out.copy_fields(root);
  FormulaExpr::Block::Held b(FormulaExpr::allocate_block(counts.nodes, counts.strings, counts.sheets));
  FormulaExpr* to = b->node_data();
  const FormulaExpr* from = s.chunks[0].get();
  std::string* strings = b->string_data();
  FormulaExpr::SheetItem* sheets = b->sheet_data();
  const auto relink = [&](FormulaExpr& n) {
    if (n.child_count() != 0) n.payload_.children = to + (n.payload_.children - from);
    if (n.has_item()) {
      if (n.is_reference()) {
        *sheets = *static_cast<const FormulaExpr::SheetItem*>(n.item_.pointer);
        n.item_.pointer = sheets++;
      } else {
        *strings = *static_cast<const std::string*>(n.item_.pointer);
        n.item_.pointer = strings++;
      }
    }
  };
  // The root first: its name or prefix is the block's first.
  relink(out);
  for (size_t i = 0; i < counts.nodes; ++i) {
    to[i].copy_fields(from[i]);
    relink(to[i]);
  }
  out.own_head_block(b.release());
  return out;
}

const FormulaExpr& FormulaTreeBuilder::finish_into(const FormulaExpr& root, FormulaForest& forest) {
  const Scratch& s = *scratch_;
  if (nodes_ == 0) return forest.place(root);
  if (s.chunk != 0 || static_cast<size_t>(cursor_ - s.chunks[0].get()) != nodes_) return forest.place(finish(root));
  // As in finish: the first chunk holds every node below the root, copied as it stands behind the
  // root's slot, each link moved by the distance between the two.
  FormulaExpr* to = forest.take(nodes_ + 1);
  const FormulaExpr* from = s.chunks[0].get();
  const auto relink = [&](FormulaExpr& n) {
    if (n.child_count() != 0) n.payload_.children = to + 1 + (n.payload_.children - from);
    if (n.has_item()) forest.keep_extra(n);
  };
  to[0].copy_fields(root);
  relink(to[0]);
  for (size_t i = 0; i < nodes_; ++i) {
    to[i + 1].copy_fields(from[i]);
    relink(to[i + 1]);
  }
  return to[0];
}

namespace {
// Node slots of one chunk of a forest: 24 KB, a few hundred small trees.
constexpr size_t kForestChunkSlots = 1024;
}  // namespace

FormulaExpr* FormulaForest::take(size_t count) {
  if (static_cast<size_t>(limit_ - cursor_) < count) {
    const size_t slots = std::max(count, kForestChunkSlots);
    chunks_.push_back(std::make_unique<FormulaExpr[]>(slots));
    bytes_ += slots * sizeof(FormulaExpr);
    FormulaExpr* chunk = chunks_.back().get();
    if (slots != kForestChunkSlots) {
      // A tree larger than a chunk has one of its own; the current chunk stays open.
      return chunk;
    }
    cursor_ = chunk;
    limit_ = chunk + slots;
  }
  FormulaExpr* out = cursor_;
  cursor_ += count;
  return out;
}

void FormulaForest::keep_extra(FormulaExpr& node) {
  if (node.is_reference()) {
    const auto& item = *static_cast<const FormulaExpr::SheetItem*>(node.item_.pointer);
    auto last = last_sheet_.find(std::string_view(item.prefix.text));
    if (last == last_sheet_.end() || !(*last->second == item)) {
      const FormulaExpr::SheetItem& copy = sheets_.emplace_back(item);
      bytes_ += sizeof(FormulaExpr::SheetItem);
      if (last == last_sheet_.end()) {
        last = last_sheet_.try_emplace(std::string_view(copy.prefix.text), &copy).first;
      } else {
        // The key keeps viewing the text of the item it was made for, which lives as long as the
        // forest; the newest item is the one the next reference most likely repeats.
        last->second = &copy;
      }
    }
    node.item_.pointer = last->second;
    return;
  }
  // Names and texts are kept once each: the trees of a forest call the same few functions.
  const auto& text = *static_cast<const std::string*>(node.item_.pointer);
  auto kept = names_.find(std::string_view(text));
  if (kept == names_.end()) {
    const std::string& copy = strings_.emplace_back(text);
    bytes_ += sizeof(std::string) + (copy.capacity() > 15 ? copy.capacity() + 1 : 0);
    // The key views the kept copy, which lives as long as the forest.
    kept = names_.try_emplace(std::string_view(copy), &copy).first;
  }
  node.item_.pointer = kept->second;
}

const FormulaExpr& FormulaForest::place(const FormulaExpr& tree) {
  const FormulaExpr::Counts counts = FormulaExpr::count_tree(tree);
  FormulaExpr* slots = take(counts.nodes + 1);
  slots[0].copy_fields(tree);
  // Level by level, as copy_tree lays a tree out: slot i's children are copied behind the slots
  // taken so far, and its name or prefix kept.
  size_t next = 1;
  for (size_t i = 0; i < next; ++i) {
    FormulaExpr& n = slots[i];
    if (n.has_item()) keep_extra(n);
    if (const uint32_t count = n.child_count(); count != 0) {
      assert(next + count <= counts.nodes + 1);
      FormulaExpr* placed = slots + next;
      const FormulaExpr* from = n.payload_.children;
      for (uint32_t k = 0; k < count; ++k) placed[k].copy_fields(from[k]);
      n.payload_.children = placed;
      next += count;
    }
  }
  return slots[0];
}

std::string formula_expr_debug_text(const FormulaExpr& e) {
  std::string out;
  append_debug(out, e);
  return out;
}

Result<void> check_formula_tree(const FormulaExpr& root) { return TreeCheck{}.visit(root, 0); }

}  // namespace vorpane
