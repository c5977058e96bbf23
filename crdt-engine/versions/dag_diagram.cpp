#include "sevo/versions/dag_diagram.h"

#include "support/fatal.h"

namespace sevo {

DiagramGraph break_points_to_output(const DiagramBreaks& breaks) {
  DiagramGraph g;
  for (const auto& [peer, cuts] : breaks.cuts) {
    auto& boxes = g.nodes[peer];
    for (auto it = cuts.begin(); it != cuts.end() && std::next(it) != cuts.end(); ++it) {
      boxes.push_back(DiagramBox{peer, *it, *std::next(it)});
    }
  }
  for (const auto& [from, deps] : breaks.links) {
    auto& targets = g.edges[from];
    for (ID dep : deps) {
      auto peer_cuts = breaks.cuts.find(dep.peer);
      support::check(peer_cuts != breaks.cuts.end(), "diagram: a dependency on a peer without boxes");
      const auto& cuts = peer_cuts->second;
      if (cuts.count(dep.counter)) {
        targets.push_back(dep);
        continue;
      }
      auto it = cuts.lower_bound(dep.counter);
      support::check(it != cuts.begin(), "diagram: a dependency below the first box of its peer");
      targets.push_back(ID{dep.peer, *std::prev(it)});
    }
  }
  return g;
}

std::string to_str(DiagramGraph graph) {
  const std::string nl = "\n    ";
  std::string out = "flowchart RL" + nl;
  for (const auto& [peer, boxes] : graph.nodes) {
    out += "subgraph peer" + std::to_string(peer) + nl;
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
      if (it != boxes.rbegin()) out += " --> ";
      std::string p = std::to_string(it->peer);
      out += p + "-" + std::to_string(it->start) + "(\"c" + p + ": [" + std::to_string(it->start) + ", " +
             std::to_string(it->end) + ")\")";
    }
    out += nl + "end" + nl + nl;
  }
  for (const auto& [from, targets] : graph.edges) {
    for (ID t : targets) {
      out += std::to_string(from.peer) + "-" + std::to_string(from.counter) + " --> " + std::to_string(t.peer) + "-" +
             std::to_string(t.counter) + nl;
    }
  }
  return out;
}

}  // namespace sevo
