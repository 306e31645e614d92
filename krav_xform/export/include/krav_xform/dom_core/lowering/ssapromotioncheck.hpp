#pragma once
// A checking mode for promotion's rounds, for tests: after every region move and every statement pass
// that moved something, the statement order and the structure tree that were kept up to date are compared with a fresh walk of the graph and a
// tree built on it (which are taken when they differ); and every statement or region that a pass
// passes by is looked at all the same, to see that the look would have changed nothing.

namespace CG::ssapromotion {

struct OrderChecks {
    long spliced = 0;    // moves after which the order was kept by moving the region's statements in it
    long walked = 0;     // moves after which the graph had to be walked again
    long mismatches = 0; // kept orders that differ from the walk
    long treesSpliced = 0;    // moves after which the tree was kept by splicing the region's subtree
    long treeMismatches = 0;  // kept trees that differ from a build
    long stmtPassesFollowed = 0; // statement passes whose moves the order and the tree followed
    long stmtsPassed = 0;     // looks at statements passed by, as nothing since could change them
    long regionsPassed = 0;   // looks at regions passed by
    long stalePassed = 0;     // of those, ones that would have done something (then looked at after all)
    long unnoted = 0;         // statements whose last look changed something, not noted for the next pass
};

// Turns the checking on (with the counts zeroed) or off.
void checkPromotionOrder(bool aOn);
// The counts since the checking was last turned on.
const OrderChecks& promotionOrderChecks();

} // namespace CG::ssapromotion
