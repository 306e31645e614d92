#pragma once
// A checking mode for promotion's rounds, for tests: after every region move, the statement order and
// the structure tree that the move kept up to date are compared with a fresh walk of the graph and a
// tree built on it (which are taken when they differ).

namespace CG::ssapromotion {

struct OrderChecks {
    long spliced = 0;    // moves after which the order was kept by moving the region's statements in it
    long walked = 0;     // moves after which the graph had to be walked again
    long mismatches = 0; // kept orders that differ from the walk
    long treesSpliced = 0;    // moves after which the tree was kept by splicing the region's subtree
    long treeMismatches = 0;  // kept trees that differ from a build
};

// Turns the checking on (with the counts zeroed) or off.
void checkPromotionOrder(bool aOn);
// The counts since the checking was last turned on.
const OrderChecks& promotionOrderChecks();

} // namespace CG::ssapromotion
