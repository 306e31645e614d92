#pragma once
// A directed graph of bare nodes and edges from a pool: nodes in one list, each with its out-edges and
// in-edges in the order they were added, each edge with its source and its destination. Clients keep
// what a node or an edge stands for in maps of their own. An edge may lose its destination and get
// one again later (its source stays); every link is a list cell, so adding, unlinking and destroying
// take constant time.

struct MemPool;
struct CG_Graph;
struct CG_GraphNode;
struct CG_GraphEdge;

// An empty graph; its nodes and edges come from aPool.
CG_Graph* cg_graph_create(MemPool* aPool);
// Destroys every node and edge, then the graph. A null graph is ignored.
void cg_graph_destroy(CG_Graph* aGraph);

// A new node at the end of the graph's node list.
CG_GraphNode* cg_graph_node_create(CG_Graph* aGraph);
// Destroys the node with its edges: each out-edge leaves its destination's in-edges, each in-edge its
// source's out-edges, and the node leaves the graph's list.
void cg_graph_node_destroy(CG_Graph* aGraph, CG_GraphNode* aNode);

// A new edge at the end of aSrc's out-edges and, when aDst is not null, of aDst's in-edges.
CG_GraphEdge* cg_graph_edge_create(CG_Graph* aGraph, CG_GraphNode* aSrc, CG_GraphNode* aDst);
// Destroys the edge, unlinking it at both ends.
void cg_graph_edge_destroy(CG_Graph* aGraph, CG_GraphEdge* aEdge);
// The edge leaves its destination's in-edges and has no destination; it keeps its source.
void cg_graph_edge_disconnect_dst(CG_Graph* aGraph, CG_GraphEdge* aEdge);
// Gives an edge without a destination the destination aDst (the end of aDst's in-edges).
void cg_graph_edge_connect_dst(CG_Graph* aGraph, CG_GraphEdge* aEdge, CG_GraphNode* aDst);

int cg_graph_num_nodes(const CG_Graph* aGraph);
int cg_graph_node_ninedges(const CG_GraphNode* aNode);
int cg_graph_node_noutedges(const CG_GraphNode* aNode);

// The walks: first and next of the graph's nodes, of a node's out-edges and of its in-edges; null at
// the end.
CG_GraphNode* cg_graph_first_node(const CG_Graph* aGraph);
CG_GraphNode* cg_graph_node_next(const CG_GraphNode* aNode);
CG_GraphEdge* cg_graph_node_first_outedge(const CG_GraphNode* aNode);
CG_GraphEdge* cg_graph_edge_next_out(const CG_GraphEdge* aEdge);
CG_GraphEdge* cg_graph_node_first_inedge(const CG_GraphNode* aNode);
CG_GraphEdge* cg_graph_edge_next_in(const CG_GraphEdge* aEdge);
CG_GraphNode* cg_graph_edge_src(const CG_GraphEdge* aEdge);
CG_GraphNode* cg_graph_edge_dst(const CG_GraphEdge* aEdge);
