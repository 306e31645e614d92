// The directed graph: edge lists in order at both ends, edges losing and regaining a destination,
// nodes destroyed with their edges unlinked from the other ends, and every block given back.
#include "voxr/util_prim/graph.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "voxr/base/mempool.hpp"

namespace {

// Checks the graph through three helpers that walk its linked lists into vectors, so one
// comparison covers both content and order. The edge helpers record the node at the far end of
// each edge, and an edge without a destination shows up as a null entry instead of being skipped.
// The fixture gives every test its own pool and an empty graph, and its destructor destroys the
// graph, checks that the pool has no live blocks, and only then destroys the pool.
std::vector<CG_GraphNode*> outTargets(CG_GraphNode* aNode) {
    std::vector<CG_GraphNode*> out;
    for (CG_GraphEdge* e = cg_graph_node_first_outedge(aNode); e; e = cg_graph_edge_next_out(e))
        out.push_back(cg_graph_edge_dst(e));
    return out;
}

std::vector<CG_GraphNode*> inSources(CG_GraphNode* aNode) {
    std::vector<CG_GraphNode*> out;
    for (CG_GraphEdge* e = cg_graph_node_first_inedge(aNode); e; e = cg_graph_edge_next_in(e))
        out.push_back(cg_graph_edge_src(e));
    return out;
}

std::vector<CG_GraphNode*> nodes(CG_Graph* aGraph) {
    std::vector<CG_GraphNode*> out;
    for (CG_GraphNode* n = cg_graph_first_node(aGraph); n; n = cg_graph_node_next(n))
        out.push_back(n);
    return out;
}

struct GraphTest : ::testing::Test {
    MemPool* pool = mempool_create("graph-test");
    // Must stay declared after pool: members are initialised in declaration order, and this one
    // uses pool.
    CG_Graph* g = cg_graph_create(pool);
    ~GraphTest() override {
        cg_graph_destroy(g);
        // Tests may leave nodes and edges behind, so this holds only if destroying the graph frees
        // them too.
        EXPECT_EQ(mempool_live_blocks(pool), 0u);
        mempool_destroy(pool);
    }
};

TEST_F(GraphTest, EdgesKeepTheirOrderAtBothEnds) {
    CG_GraphNode* a = cg_graph_node_create(g);
    CG_GraphNode* b = cg_graph_node_create(g);
    CG_GraphNode* c = cg_graph_node_create(g);
    cg_graph_edge_create(g, a, b);
    cg_graph_edge_create(g, a, c);
    cg_graph_edge_create(g, c, b);
    cg_graph_edge_create(g, b, b);
    EXPECT_EQ(nodes(g), (std::vector<CG_GraphNode*>{a, b, c}));
    EXPECT_EQ(outTargets(a), (std::vector<CG_GraphNode*>{b, c}));
    // The self edge was made last, so b is its own third source, and that edge counts once among
    // the three incoming ones.
    EXPECT_EQ(inSources(b), (std::vector<CG_GraphNode*>{a, c, b}));
    EXPECT_EQ(cg_graph_node_ninedges(b), 3);
    EXPECT_EQ(cg_graph_node_noutedges(a), 2);
    EXPECT_EQ(cg_graph_num_nodes(g), 3);
}

TEST_F(GraphTest, AnEdgeLosesItsDestinationAndTakesAnother) {
    CG_GraphNode* a = cg_graph_node_create(g);
    CG_GraphNode* b = cg_graph_node_create(g);
    CG_GraphNode* c = cg_graph_node_create(g);
    CG_GraphEdge* e = cg_graph_edge_create(g, a, b);
    cg_graph_edge_disconnect_dst(g, e);
    EXPECT_EQ(cg_graph_edge_dst(e), nullptr);
    EXPECT_EQ(cg_graph_edge_src(e), a);
    EXPECT_EQ(cg_graph_node_ninedges(b), 0);
    // Disconnecting touches the destination end only: the edge stays in the out list of a.
    EXPECT_EQ(cg_graph_node_noutedges(a), 1);
    cg_graph_edge_disconnect_dst(g, e); // a second time changes nothing
    cg_graph_edge_connect_dst(g, e, c);
    EXPECT_EQ(inSources(c), (std::vector<CG_GraphNode*>{a}));
    EXPECT_TRUE(inSources(b).empty());
}

TEST_F(GraphTest, DestroyingANodeUnlinksItsEdgesAtTheOtherEnds) {
    CG_GraphNode* a = cg_graph_node_create(g);
    CG_GraphNode* b = cg_graph_node_create(g);
    CG_GraphNode* c = cg_graph_node_create(g);
    cg_graph_edge_create(g, a, b);
    cg_graph_edge_create(g, b, c);
    // A self edge sits in both lists of b, so destroying b meets it from two sides and must free
    // it once.
    cg_graph_edge_create(g, b, b);
    cg_graph_edge_create(g, c, b);
    CG_GraphEdge* loose = cg_graph_edge_create(g, c, nullptr);
    EXPECT_EQ(cg_graph_edge_dst(loose), nullptr);
    cg_graph_node_destroy(g, b);
    EXPECT_EQ(nodes(g), (std::vector<CG_GraphNode*>{a, c}));
    EXPECT_TRUE(outTargets(a).empty());
    EXPECT_TRUE(inSources(c).empty());
    // The edge from c to b is gone altogether, not left with a null destination, or there would be
    // two nulls here. The one null is the loose edge, which was never tied to b.
    EXPECT_EQ(outTargets(c), (std::vector<CG_GraphNode*>{nullptr}));
    cg_graph_node_destroy(g, a);
    cg_graph_node_destroy(g, c);
    EXPECT_EQ(cg_graph_first_node(g), nullptr);
    EXPECT_EQ(cg_graph_num_nodes(g), 0);
}

} // namespace
