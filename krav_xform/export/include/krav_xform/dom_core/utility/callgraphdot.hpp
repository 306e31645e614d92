#pragma once
// The call graph of a scope as a Graphviz digraph, for debugging: one node per function, one edge per
// call site, each edge labelled with its position among its caller's calls.

namespace CG {

class CallGraph;
class Scope;

// Builds the call graph of aScope, writes it to aFileName and drops it again.
void printCallGraph(Scope* aScope, char const* aFileName);
// Writes aCallGraph to aFileName; a file that cannot be opened gets nothing.
void printCallGraph(CallGraph* aCallGraph, char const* aFileName);

} // namespace CG
