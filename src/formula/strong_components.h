// The one cycle finder of the formula graphs: Tarjan's strongly connected components over a graph
// that hands out the edges of a node one at a time, without recursion (a chain of a million formulas is a million deep). The
// recalculation order (the nodes left waiting on a cycle), the re-ordering of formulas that compute
// their references, and the dependency report's cycle list all walk their graphs with it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorpane {

// A directed graph over nodes 0 .. begin.size() - 2: the edges from node v go to
// targets[begin[v]] .. targets[begin[v + 1] - 1].
template <class Index>
struct EdgeList {
  std::span<const Index> begin;
  std::span<const uint32_t> targets;

  [[nodiscard]] uint32_t node_count() const { return begin.empty() ? 0 : static_cast<uint32_t>(begin.size() - 1); }

  // The walk's view of a graph: a cursor over the edges of a node, and the next edge from it.
  // Graphs too large to hold as a list (every read of a range, one per formula it covers) give the
  // same two members and make their edges as the walk asks for them.
  struct Cursor {
    Index at;
    Index end;
  };
  [[nodiscard]] Cursor edges_of(uint32_t v) const { return Cursor{begin[v], begin[v + 1]}; }
  bool next_edge(Cursor& c, uint32_t& to) const {
    if (c.at == c.end) return false;
    to = targets[c.at++];
    return true;
  }
};

// Walks the components reachable from `roots` (an iterable of node numbers, visited in its order;
// a node already met is skipped) and calls on_component(members, cyclic) once for each, as it
// completes: `members` a span of its nodes, `cyclic` whether it holds a cycle (two nodes or more,
// or one with an edge to itself). A component completes after every component it reaches, so the
// calls come in reverse dependency order of the edges. Each edge is asked for once.
template <class Graph, class Roots, class OnComponent>
void for_each_strong_component(Graph&& graph, Roots&& roots, OnComponent&& on_component) {
  using Cursor = typename std::remove_cvref_t<Graph>::Cursor;
  const uint32_t n = graph.node_count();
  // `index` numbers the nodes in visiting order (0: not yet), `low` the smallest index reachable
  // through the node's descendants still on the stack.
  std::vector<uint32_t> index(n, 0);
  std::vector<uint32_t> low(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<bool> reads_itself(n, false);
  std::vector<uint32_t> stack;
  std::vector<std::pair<uint32_t, Cursor>> path;  // node and where its edges go on
  uint32_t counter = 0;
  const auto enter = [&](uint32_t v) {
    index[v] = low[v] = ++counter;
    stack.push_back(v);
    on_stack[v] = true;
    path.emplace_back(v, graph.edges_of(v));
  };
  for (const uint32_t root : roots) {
    if (index[root] != 0) continue;
    enter(root);
    while (!path.empty()) {
      auto& [node, cursor] = path.back();
      uint32_t to = 0;
      if (graph.next_edge(cursor, to)) {
        if (to == node) reads_itself[node] = true;
        if (index[to] == 0) {
          enter(to);
        } else if (on_stack[to]) {
          low[node] = std::min(low[node], index[to]);
        }
        continue;
      }
      const uint32_t done = node;
      path.pop_back();
      if (!path.empty()) low[path.back().first] = std::min(low[path.back().first], low[done]);
      if (low[done] != index[done]) continue;
      // `done` heads a component: everything above it on the stack.
      size_t first = stack.size() - 1;
      while (stack[first] != done) --first;
      const bool cyclic = stack.size() - first > 1 || reads_itself[done];
      for (size_t i = first; i < stack.size(); ++i) on_stack[stack[i]] = false;
      on_component(std::span<const uint32_t>(stack).subspan(first), cyclic);
      stack.resize(first);
    }
  }
}

}  // namespace vorpane
