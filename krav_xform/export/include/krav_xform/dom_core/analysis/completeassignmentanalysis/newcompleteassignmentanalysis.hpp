#pragma once
// The complete assignment analysis finds the points of a function at which a matrix or struct
// variable is about to be written completely (every element and field, typically piece by piece in
// for loops) before any part of it is read again, on every path to the end, and puts a virtual
// assignment of the variable on the edge that enters each point. Use-def chains then see one full
// definition there, so the old value and what only feeds it become removable.
//
// The analysis walks the statements backwards in topological order with, per statement, the
// sections certainly written before being read and the sections that may be read before being
// written (regular sections of the loop analysis). Statements that touch no candidate and have one
// continuation carry no sets, and a statement's sets are freed once every predecessor has read
// them, so memory follows the width of the control-flow frontier. The IR changes only at the end.

#include <cstdio>
#include <string>

namespace CG {

class Fcn;
class Scope;
class Stmt;

namespace analysis {

struct LoopAnalyzerOptions;

// One run over one function; the two forms differ only in the loop analyzer's options.
void insertVirtualAssignments(Fcn* aFcn);
void insertVirtualAssignmentsForDb4u(Fcn* aFcn);
// Every function of the scope that has a graph.
void insertVirtualAssignments(Scope* aScope);
// Puts a virtual assignment right before a statement that assigns a whole non-scalar variable, unless
// the statement reads that variable too.
void insertVirtualAssignmentBeforeFullAssignment(Stmt* aStmt);

// What a run used, for measurements.
struct CompleteAssignmentStats {
    int fStatements = 0;          // in topological order
    int fPeakLiveSets = 0;        // written and read sets alive at once, at most
    unsigned long long fPeakBytes = 0; // the analysis pool's high-water mark
};

// Developer switches of a run. An ordinary run has none: it writes nothing and opens no file.
struct CompleteAssignmentSwitches {
    enum : unsigned {
        DumpAndReport = 1u,   // the short dump before the walk, the statistics after it
        MaterializeSets = 2u, // every processed statement keeps sets, for the full dump
        ReportOnly = 32u,     // the statistics after the walk
    };
    unsigned fDebugFlags = 0;
    bool fTimePhases = false;     // each phase timed and listed in the statistics
    bool fNoDuplicateCheck = false; // no look for a virtual assignment already before a point
    bool fOnlyForEntries = false; // record only at for-loop entries
    int fMaxVirtualAssigns = -1;  // not negative: at most this many recorded in the run
    std::FILE* fOut = nullptr;    // the diagnostics' stream; null: standard error
    const char* fDumpFile = nullptr; // a full dump after the walk (not written when it cannot be opened)
    LoopAnalyzerOptions* fOptions = nullptr;
    CompleteAssignmentStats* fStats = nullptr; // filled at the end of the run when given
};
// A run with switches; answers the number of virtual assignments inserted.
int runCompleteAssignmentAnalysis(Fcn* aFcn, const CompleteAssignmentSwitches& aSwitches);

} // namespace analysis
} // namespace CG
