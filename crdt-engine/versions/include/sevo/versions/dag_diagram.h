#pragma once
// The causal graph as the text of a Mermaid flowchart, for diagnosis only:
// one subgraph per peer with its runs of atoms as boxes chained in counter
// order, and one arrow per dependency between runs. Nothing parses it back.
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "sevo/common/id.h"

namespace sevo {

struct DiagramBreaks {
  // Per peer: every counter at which a box starts, plus one past its last atom.
  std::map<PeerID, std::set<Counter>> cuts;
  // For the first atom of a box, the ids it depends on.
  std::map<ID, std::vector<ID>> links;
};

struct DiagramBox {
  PeerID peer;
  Counter start;
  Counter end;  // exclusive
};

struct DiagramGraph {
  std::map<PeerID, std::vector<DiagramBox>> nodes;
  std::map<ID, std::vector<ID>> edges;
};

// Requires every dependency to fall inside a box of its peer (the program
// stops otherwise).
DiagramGraph break_points_to_output(const DiagramBreaks& breaks);
std::string to_str(DiagramGraph graph);

}  // namespace sevo
