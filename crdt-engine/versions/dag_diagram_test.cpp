#include <gtest/gtest.h>

#include "sevo/versions/dag_diagram.h"

namespace sevo {
namespace {

TEST(DagDiagram, DocumentedExample) {
  DiagramBreaks b;
  b.cuts[1] = {0, 3, 5};
  b.cuts[2] = {0, 2};
  b.links[ID{2, 0}] = {ID{1, 2}};
  std::string want =
      "flowchart RL\n"
      "    subgraph peer1\n"
      "    1-3(\"c1: [3, 5)\") --> 1-0(\"c1: [0, 3)\")\n"
      "    end\n"
      "    \n"
      "    subgraph peer2\n"
      "    2-0(\"c2: [0, 2)\")\n"
      "    end\n"
      "    \n"
      "    2-0 --> 1-0\n"
      "    ";
  EXPECT_EQ(to_str(break_points_to_output(b)), want);
}

TEST(DagDiagram, DependencyOnACutAndSingleCutPeer) {
  DiagramBreaks b;
  b.cuts[1] = {0, 3, 5};
  b.cuts[7] = {4};
  b.links[ID{7, 4}] = {ID{1, 3}};
  DiagramGraph g = break_points_to_output(b);
  EXPECT_TRUE(g.nodes[7].empty());
  EXPECT_EQ((g.edges[ID{7, 4}]), (std::vector<ID>{ID{1, 3}}));
  EXPECT_NE(to_str(g).find("subgraph peer7\n    \n    end"), std::string::npos);
}

}  // namespace
}  // namespace sevo
