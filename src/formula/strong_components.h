// The one cycle finder of the formula graphs: Tarjan's strongly connected components over an edge
// list grouped by source, without recursion (a chain of a million formulas is a million deep). The
// recalculation order (the nodes left waiting on a cycle), the re-ordering of formulas that compute
// their references, and the dependency report's cycle list all walk their graphs with it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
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
};

// Walks the components reachable from `roots` (an iterable of node numbers, visited in its order;
// a node already met is skipped) and calls on_component(members, cyclic) once for each, as it
// completes: `members` a span of its nodes, `cyclic` whether it holds a cycle (two nodes or more,
// or one with an edge to itself). A component completes after every component it reaches, so the
// calls come in reverse dependency order of the edges.
template <class Index, class Roots, class OnComponent>
void for_each_strong_component(const EdgeList<Index>& graph, Roots&& roots, OnComponent&& on_component) {
  const uint32_t n = graph.node_count();
  // `index` numbers the nodes in visiting order (0: not yet), `low` the smallest index reachable
  // through the node's descendants still on the stack.
  std::vector<uint32_t> index(n, 0);
  std::vector<uint32_t> low(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<uint32_t> stack;
  std::vector<std::pair<uint32_t, Index>> path;  // node and the next of its edges to follow
  uint32_t counter = 0;
  const auto enter = [&](uint32_t v) {
    index[v] = low[v] = ++counter;
    stack.push_back(v);
    on_stack[v] = true;
    path.emplace_back(v, graph.begin[v]);
  };
  for (const uint32_t root : roots) {
    if (index[root] != 0) continue;
    enter(root);
    while (!path.empty()) {
      auto& [node, next] = path.back();
      if (next < graph.begin[node + 1]) {
        const uint32_t to = graph.targets[next++];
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
      bool cyclic = stack.size() - first > 1;
      if (!cyclic) {
        for (Index k = graph.begin[done]; k < graph.begin[done + 1] && !cyclic; ++k) cyclic = graph.targets[k] == done;
      }
      for (size_t i = first; i < stack.size(); ++i) on_stack[stack[i]] = false;
      on_component(std::span<const uint32_t>(stack).subspan(first), cyclic);
      stack.resize(first);
    }
  }
}

}  // namespace vorpane
