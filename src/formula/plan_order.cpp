#include "formula/plan_order.h"

#include "formula/strong_components.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <tuple>

namespace vorpane {
namespace {

// Intervals at most this long are read node by node: a segment-tree cover saves nothing there.
constexpr uint32_t kDirectMembers = 8;

uint64_t pack(uint32_t hi, uint32_t lo) { return (uint64_t{hi} << 32) | lo; }

// The nodes in one order: by rows (row, column), which is the node order itself, or by columns
// (column, row). A line is a row of the first or a column of the second.
struct Layout {
  std::vector<uint64_t> keys;     // (line, cross) of each position, ascending
  std::vector<uint32_t> node_at;  // position -> node
  std::vector<uint32_t> pos_of;   // node - base -> position
  uint32_t base = 0;              // the sheet's first node
  std::vector<uint32_t> lines;    // the lines holding nodes, ascending
  std::vector<uint32_t> line_begin;  // first position of each line, then the end
  uint32_t width = 1;             // leaves of the segment tree: a power of two >= the nodes
  std::vector<uint32_t> helper;   // segment-tree node -> helper node, or kNoPlanNode (made lazily)

  void finish(size_t n) {
    for (uint32_t p = 0; p < n; ++p) {
      const auto line = static_cast<uint32_t>(keys[p] >> 32);
      if (lines.empty() || lines.back() != line) {
        lines.push_back(line);
        line_begin.push_back(p);
      }
    }
    line_begin.push_back(static_cast<uint32_t>(n));
    while (width < n) width *= 2;
  }
  // The lines of [first, last]: indexes into `lines`.
  [[nodiscard]] std::pair<size_t, size_t> lines_within(uint32_t first, uint32_t last) const {
    const auto lo = std::lower_bound(lines.begin(), lines.end(), first);
    const auto hi = std::upper_bound(lo, lines.end(), last);
    return {static_cast<size_t>(lo - lines.begin()), static_cast<size_t>(hi - lines.begin())};
  }
};

Layout rows_layout(std::span<const uint64_t> node_keys, uint32_t base) {
  Layout l;
  l.base = base;
  const size_t n = node_keys.size();
  l.keys.assign(node_keys.begin(), node_keys.end());
  l.pos_of.resize(n);
  std::iota(l.pos_of.begin(), l.pos_of.end(), 0u);
  l.node_at.resize(n);
  std::iota(l.node_at.begin(), l.node_at.end(), base);
  l.finish(n);
  return l;
}

Layout columns_layout(std::span<const uint64_t> node_keys, uint32_t base) {
  Layout l;
  l.base = base;
  const size_t n = node_keys.size();
  l.node_at.resize(n);
  // The nodes are in row order already: a stable sort by column gives (column, row). Sheets have
  // few columns, so by counting; the comparison sort is for columns past any sheet's width.
  uint32_t max_col = 0;
  for (uint64_t key : node_keys) max_col = std::max(max_col, static_cast<uint32_t>(key));
  if (max_col <= (1u << 20)) {
    std::vector<uint32_t> start(size_t{max_col} + 2, 0);
    for (uint64_t key : node_keys) ++start[static_cast<uint32_t>(key) + 1];
    for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
    for (uint32_t i = 0; i < n; ++i) l.node_at[start[static_cast<uint32_t>(node_keys[i])]++] = i;
  } else {
    std::iota(l.node_at.begin(), l.node_at.end(), 0u);
    std::stable_sort(l.node_at.begin(), l.node_at.end(), [&](uint32_t a, uint32_t b) {
      return static_cast<uint32_t>(node_keys[a]) < static_cast<uint32_t>(node_keys[b]);
    });
  }
  l.keys.resize(n);
  l.pos_of.resize(n);
  for (uint32_t p = 0; p < n; ++p) {
    const uint64_t key = node_keys[l.node_at[p]];
    l.keys[p] = pack(static_cast<uint32_t>(key), static_cast<uint32_t>(key >> 32));
    l.pos_of[l.node_at[p]] = p;
    l.node_at[p] += base;
  }
  l.finish(n);
  return l;
}

struct GraphBuilder {
  uint32_t next_node;                                // helper nodes follow the plan's nodes
  std::vector<std::pair<uint32_t, uint32_t>> edges;  // (from, to) beside the single-cell reads

  // The node standing for segment-tree node t of the layout (a leaf is a plan node).
  uint32_t segment(Layout& l, uint32_t t) {
    if (t >= l.width) return l.node_at[t - l.width];
    if (l.helper.empty()) l.helper.assign(l.width, kNoPlanNode);
    if (l.helper[t] != kNoPlanNode) return l.helper[t];
    const uint32_t left = segment(l, 2 * t);
    const uint32_t right = segment(l, 2 * t + 1);
    const uint32_t id = next_node++;
    edges.emplace_back(left, id);
    edges.emplace_back(right, id);
    l.helper[t] = id;
    return id;
  }

  // Appends to `out` nodes that complete exactly when every node at positions [a, b) has.
  void cover(Layout& l, uint32_t a, uint32_t b, std::vector<uint32_t>& out) {
    if (b - a <= kDirectMembers) {
      for (uint32_t p = a; p < b; ++p) out.push_back(l.node_at[p]);
      return;
    }
    // Whole segment-tree nodes, bottom up; each lies inside [a, b), so inside the nodes.
    for (uint32_t lo = a + l.width, hi = b + l.width; lo < hi; lo /= 2, hi /= 2) {
      if (lo & 1u) out.push_back(segment(l, lo++));
      if (hi & 1u) out.push_back(segment(l, --hi));
    }
  }
};

// The plan nodes (below n) that lie on a cycle of the graph of the nodes still waiting: those in a
// strongly connected component of more than one node (helper nodes count) or with an edge to
// themselves. `edges_of(v, f)` calls f(w) for every edge v -> w.
template <class EdgesOf>
std::vector<bool> plan_nodes_on_cycles(uint32_t n, const std::vector<uint32_t>& waiting, EdgesOf&& edges_of) {
  const auto total = static_cast<uint32_t>(waiting.size());
  // The edges between waiting nodes, by their source.
  std::vector<uint32_t> begin(size_t{total} + 1, 0);
  std::vector<uint32_t> roots;
  for (uint32_t v = 0; v < total; ++v) {
    if (waiting[v] == 0) continue;
    roots.push_back(v);
    edges_of(v, [&](uint32_t w) {
      if (waiting[w] != 0) ++begin[v + 1];
    });
  }
  for (uint32_t v = 0; v < total; ++v) begin[v + 1] += begin[v];
  std::vector<uint32_t> next(begin.begin(), begin.end() - 1);
  std::vector<uint32_t> adjacent(begin[total]);
  for (const uint32_t v : roots) {
    edges_of(v, [&](uint32_t w) {
      if (waiting[w] != 0) adjacent[next[v]++] = w;
    });
  }
  std::vector<bool> out(n, false);
  for_each_strong_component(EdgeList<uint32_t>{begin, adjacent}, roots, [&](std::span<const uint32_t> members, bool cyclic) {
    if (!cyclic) return;
    for (const uint32_t m : members) {
      if (m < n) out[m] = true;
    }
  });
  return out;
}

}  // namespace

std::vector<size_t> order_plan_nodes(const PlanOrderInputs& in, std::vector<bool>* on_cycle) {
  const auto n = static_cast<uint32_t>(in.node_keys.size());
  GraphBuilder g{n, {}};
  g.edges.assign(in.extra_edges.begin(), in.extra_edges.end());

  if (!in.ranges.empty()) {
    // Each sheet's nodes laid out by rows and by columns, made when a range on it is first seen.
    const size_t sheet_count = in.sheet_begin.empty() ? 1 : in.sheet_begin.size() - 1;
    std::vector<std::unique_ptr<std::pair<Layout, Layout>>> layouts(sheet_count);
    const auto sheet_of = [&](uint32_t i) { return in.range_sheet.empty() ? 0u : in.range_sheet[i]; };
    const auto layouts_of = [&](uint32_t sheet) -> std::pair<Layout, Layout>& {
      if (!layouts[sheet]) {
        const uint32_t first = in.sheet_begin.empty() ? 0 : in.sheet_begin[sheet];
        const uint32_t end = in.sheet_begin.empty() ? n : in.sheet_begin[sheet + 1];
        const auto keys = in.node_keys.subspan(first, end - first);
        layouts[sheet] = std::make_unique<std::pair<Layout, Layout>>(rows_layout(keys, first), columns_layout(keys, first));
      }
      return *layouts[sheet];
    };
    // The ranges that may hold nodes (some row and some column of theirs do), equal rectangles
    // together so that their readers share one cover.
    std::vector<uint32_t> ranges;
    for (uint32_t i = 0; i < in.ranges.size(); ++i) {
      const uint32_t sheet = sheet_of(i);
      if (!in.sheet_begin.empty() && in.sheet_begin[sheet] == in.sheet_begin[sheet + 1]) continue;
      const CellRect& r = in.ranges[i].rect;
      auto& [by_rows, by_cols] = layouts_of(sheet);
      const auto [row_lo, row_hi] = by_rows.lines_within(r.first_row, r.last_row);
      if (row_lo == row_hi) continue;
      const auto [col_lo, col_hi] = by_cols.lines_within(r.first_col, r.last_col);
      if (col_lo != col_hi) ranges.push_back(i);
    }
    const auto rect_key = [&](uint32_t i) {
      const CellRect& r = in.ranges[i].rect;
      return std::tuple(sheet_of(i), r.first_col, r.first_row, r.last_col, r.last_row, in.ranges[i].node);
    };
    std::sort(ranges.begin(), ranges.end(), [&](uint32_t a, uint32_t b) { return rect_key(a) < rect_key(b); });

    std::vector<std::pair<uint32_t, uint32_t>> intervals;  // positions [first, second) of the layout
    std::vector<uint32_t> pieces;
    std::vector<uint32_t> shared_readers;
    for (size_t k = 0; k < ranges.size();) {
      const CellRect rect = in.ranges[ranges[k]].rect;
      const uint32_t sheet = sheet_of(ranges[k]);
      size_t end = k + 1;
      while (end < ranges.size() && in.ranges[ranges[end]].rect == rect && sheet_of(ranges[end]) == sheet) ++end;
      auto& [by_rows, by_cols] = layouts_of(sheet);
      const size_t group_begin = k;
      k = end;

      // The rectangle along its rows or its columns, whichever holds fewer lines with nodes.
      const auto [row_lo, row_hi] = by_rows.lines_within(rect.first_row, rect.last_row);
      const auto [col_lo, col_hi] = by_cols.lines_within(rect.first_col, rect.last_col);
      if (row_lo == row_hi || col_lo == col_hi) continue;
      const bool along_rows = row_hi - row_lo <= col_hi - col_lo;
      Layout& l = along_rows ? by_rows : by_cols;
      const uint32_t cross_first = along_rows ? rect.first_col : rect.first_row;
      const uint32_t cross_last = along_rows ? rect.last_col : rect.last_row;
      intervals.clear();
      for (size_t j = along_rows ? row_lo : col_lo, j_end = along_rows ? row_hi : col_hi; j < j_end; ++j) {
        const auto first = l.keys.begin() + l.line_begin[j];
        const auto last = l.keys.begin() + l.line_begin[j + 1];
        const auto a = std::lower_bound(first, last, pack(l.lines[j], cross_first));
        const auto b = std::upper_bound(a, last, pack(l.lines[j], cross_last));
        if (a != b) {
          intervals.emplace_back(static_cast<uint32_t>(a - l.keys.begin()), static_cast<uint32_t>(b - l.keys.begin()));
        }
      }
      if (intervals.empty()) continue;

      // A reader inside its own range does not wait for itself: its cover leaves its position out.
      shared_readers.clear();
      uint32_t previous = kNoPlanNode;
      for (size_t r = group_begin; r < end; ++r) {
        const auto reader = static_cast<uint32_t>(in.ranges[ranges[r]].node);
        if (reader == previous) continue;  // the same range read twice by one formula
        previous = reader;
        const uint64_t key = in.node_keys[reader];
        const auto row = static_cast<uint32_t>(key >> 32);
        const auto col = static_cast<uint32_t>(key);
        const bool same_sheet = in.sheet_begin.empty() || (reader >= in.sheet_begin[sheet] && reader < in.sheet_begin[sheet + 1]);
        const bool inside = !in.self_reads_wait && same_sheet && row >= rect.first_row && row <= rect.last_row && col >= rect.first_col && col <= rect.last_col;
        if (!inside) {
          shared_readers.push_back(reader);
          continue;
        }
        const uint32_t own = l.pos_of[reader - l.base];
        pieces.clear();
        for (const auto& [a, b] : intervals) {
          if (own >= a && own < b) {
            g.cover(l, a, own, pieces);
            g.cover(l, own + 1, b, pieces);
          } else {
            g.cover(l, a, b, pieces);
          }
        }
        for (uint32_t p : pieces) g.edges.emplace_back(p, reader);
      }
      if (shared_readers.empty()) continue;
      pieces.clear();
      for (const auto& [a, b] : intervals) g.cover(l, a, b, pieces);
      if (pieces.size() == 1 || shared_readers.size() == 1) {
        for (uint32_t reader : shared_readers) {
          for (uint32_t p : pieces) g.edges.emplace_back(p, reader);
        }
        continue;
      }
      const uint32_t whole = g.next_node++;
      for (uint32_t p : pieces) g.edges.emplace_back(p, whole);
      for (uint32_t reader : shared_readers) g.edges.emplace_back(whole, reader);
    }
  }

  // Waiting counts and the edges by their source, in contiguous arrays.
  const uint32_t total = g.next_node;
  std::vector<uint32_t> waiting(total, 0);
  std::vector<uint32_t> out_begin(total + 1, 0);
  for (const auto& [from, to] : g.edges) {
    ++waiting[to];
    ++out_begin[from + 1];
  }
  for (uint32_t i = 0; i < total; ++i) out_begin[i + 1] += out_begin[i];
  std::vector<uint32_t> out(g.edges.size());
  {
    std::vector<uint32_t> fill(out_begin.begin(), out_begin.end() - 1);
    for (const auto& [from, to] : g.edges) out[fill[from]++] = to;
  }
  g.edges = {};
  // The single-cell reads by the node read.
  const CellReaders* reads = in.reads;
  const size_t cells = reads == nullptr ? 0 : reads->keys.size();
  std::vector<uint32_t> cells_begin(size_t{n} + 1, 0);
  std::vector<uint32_t> cells_of(cells);
  for (size_t c = 0; c < cells; ++c) {
    const uint32_t source = in.cell_source[c];
    if (source == kNoPlanNode) continue;
    ++cells_begin[source + 1];
    for (uint32_t k = reads->begin[c]; k < reads->begin[c + 1]; ++k) {
      if (in.self_reads_wait || reads->readers[k] != source) ++waiting[reads->readers[k]];
    }
  }
  for (uint32_t i = 0; i < n; ++i) cells_begin[i + 1] += cells_begin[i];
  {
    std::vector<uint32_t> fill(cells_begin.begin(), cells_begin.end() - 1);
    for (size_t c = 0; c < cells; ++c) {
      if (in.cell_source[c] != kNoPlanNode) cells_of[fill[in.cell_source[c]]++] = static_cast<uint32_t>(c);
    }
  }

  // Kahn's method. Taking a node releases its readers and the helper nodes it completes, and
  // through those their readers, all in the same step; the nodes that step made ready join the
  // queue by index. `fixed(node)`: a node placed already, whose waiting no longer counts.
  std::vector<size_t> order;
  order.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    if (waiting[i] == 0) order.push_back(i);
  }
  std::vector<uint32_t> helpers;
  const auto run = [&](size_t head, auto&& fixed) {
    const auto release = [&](uint32_t to) {
      if (fixed(to) || --waiting[to] != 0) return;
      if (to < n) {
        order.push_back(to);
      } else {
        helpers.push_back(to);
      }
    };
    for (; head < order.size(); ++head) {
      const auto node = static_cast<uint32_t>(order[head]);
      const size_t ready_from = order.size();
      for (uint32_t c = cells_begin[node]; c < cells_begin[node + 1]; ++c) {
        const uint32_t cell = cells_of[c];
        for (uint32_t k = reads->begin[cell]; k < reads->begin[cell + 1]; ++k) {
          if (reads->readers[k] != node) release(reads->readers[k]);
        }
      }
      for (uint32_t k = out_begin[node]; k < out_begin[node + 1]; ++k) release(out[k]);
      while (!helpers.empty()) {
        const uint32_t h = helpers.back();
        helpers.pop_back();
        for (uint32_t k = out_begin[h]; k < out_begin[h + 1]; ++k) release(out[k]);
      }
      if (order.size() - ready_from > 1 &&
          !std::is_sorted(order.begin() + static_cast<ptrdiff_t>(ready_from), order.end())) {
        std::sort(order.begin() + static_cast<ptrdiff_t>(ready_from), order.end());
      }
    }
  };
  run(0, [](uint32_t) { return false; });
  if (order.size() < n) {
    // Some nodes wait on a cycle. Those on one are placed next by index (their value is fixed);
    // then the others follow them in dependency order.
    std::vector<bool> cyclic = plan_nodes_on_cycles(n, waiting, [&](uint32_t v, auto&& edge) {
      if (v < n) {
        for (uint32_t c = cells_begin[v]; c < cells_begin[v + 1]; ++c) {
          const uint32_t cell = cells_of[c];
          for (uint32_t k = reads->begin[cell]; k < reads->begin[cell + 1]; ++k) {
            if (in.self_reads_wait || reads->readers[k] != v) edge(reads->readers[k]);
          }
        }
      }
      for (uint32_t k = out_begin[v]; k < out_begin[v + 1]; ++k) edge(out[k]);
    });
    const size_t from = order.size();
    for (uint32_t i = 0; i < n; ++i) {
      if (cyclic[i]) order.push_back(i);
    }
    run(from, [&](uint32_t to) { return to < n && cyclic[to]; });
    if (on_cycle != nullptr) *on_cycle = std::move(cyclic);
  }
  if (order.size() < n) {
    std::vector<bool> placed(n, false);
    for (size_t node : order) placed[node] = true;
    for (uint32_t i = 0; i < n; ++i) {
      if (!placed[i]) order.push_back(i);
    }
  }
  return order;
}

ComputedReadOrder::ComputedReadOrder(uint32_t count) : order_(count), place_(count), reads_(count) {
  for (uint32_t m = 0; m < count; ++m) order_[m] = place_[m] = m;
}

void ComputedReadOrder::set_reads(uint32_t member, std::vector<uint32_t> read) {
  if (degraded_) return;
  members_read_ = members_read_ - reads_[member].size() + read.size();
  reads_[member] = std::move(read);
  if (members_read_ > kMaxMembersRead) degrade();
}

void ComputedReadOrder::degrade() {
  if (degraded_) return;
  degraded_ = true;
  // The pass that degraded ran in an order its reads may not have met: one more is due at least.
  changed_ = true;
  members_read_ = 0;
  std::vector<std::vector<uint32_t>>(reads_.size()).swap(reads_);
}

std::vector<uint32_t> ComputedReadOrder::cycle_members() const {
  std::vector<uint32_t> out;
  for (uint32_t m = 0; m < cycle_.size(); ++m) {
    if (cycle_[m]) out.push_back(m);
  }
  return out;
}

bool ComputedReadOrder::ran_in_order() const {
  for (uint32_t m = 0; m < reads_.size(); ++m) {
    if (on_cycle(m)) continue;
    for (const uint32_t read : reads_[m]) {
      // A member reading itself, or one that ran after it, read no final value.
      if (place_[read] >= place_[m]) return false;
    }
  }
  return true;
}

void ComputedReadOrder::reorder(std::vector<std::pair<uint32_t, uint32_t>>& edges) {
  const auto n = static_cast<uint32_t>(order_.size());
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<uint32_t> start(n + 1, 0);
  for (const auto& e : edges) ++start[e.first + 1];
  for (uint32_t i = 0; i < n; ++i) start[i + 1] += start[i];
  // Sorted by the member read, so each member's readers are contiguous in `edges`.

  // Components with roots taken in the present order. A component is done once every member
  // reading it is: they come out readers first, so the order is their reverse.
  std::vector<uint32_t> readers(edges.size());
  for (size_t k = 0; k < edges.size(); ++k) readers[k] = edges[k].second;
  std::vector<uint32_t> done_order;
  done_order.reserve(n);
  std::vector<bool> cycle(n, false);
  bool any_cycle = false;
  for_each_strong_component(EdgeList<uint32_t>{start, readers}, order_, [&](std::span<const uint32_t> members, bool cyclic) {
    for (const uint32_t m : members) {
      done_order.push_back(m);
      if (cyclic) cycle[m] = true;
    }
    any_cycle = any_cycle || cyclic;
  });
  order_.assign(done_order.rbegin(), done_order.rend());
  for (uint32_t i = 0; i < n; ++i) place_[order_[i]] = i;
  if (any_cycle) {
    cycle_ = std::move(cycle);
  } else {
    cycle_.clear();
  }
}

}  // namespace vorpane
