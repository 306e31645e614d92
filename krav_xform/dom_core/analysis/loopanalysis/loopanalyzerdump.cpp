// Debugging output of the loop analyzer: the loop listing, the loop tree in the DOT language and the
// loop finder's state. Nothing parses these texts.
#include <cstdio>
#include <vector>

#include "krav_xform/dom_core/analysis/loopanalysis/loopanalyzerimpl.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/edge.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/print/prettyprinter.hpp"

namespace CG::analysis {

namespace {
// Reported together with the fixed line numbers and check texts in dotText, so a reported position
// does not follow the lines of this file.
constexpr const char* kFile = "dom_core/analysis/loopanalysis/loopanalyzer";

// aFormat must hold exactly one %s, which receives aText; a percent sign inside the text is thus
// printed as it is. A null path or a failed open writes nothing and tells the caller nothing.
void writeFile(const char* aPath, const char* aMode, const char* aFormat, const std::string& aText) {
    if (!aPath)
        return;
    FILE* f = std::fopen(aPath, aMode);
    if (!f)
        return;
    std::fprintf(f, aFormat, aText.c_str());
    std::fclose(f);
}
} // namespace

// Walks the statements in topological order and prints a loop without a parent at the first
// statement, other than its header, that loopOf maps to it. Nested loops are not started from
// here.
void LoopAnalyzerImpl::listing(bool aStmts, StringBuffer& aBuf, unsigned aIndent) {
    if (!fFcn || !fFcn->cfg())
        return;
    IdSet<LoopDesc*> found(pool());
    IdSet<LoopDesc*> dumped(pool());
    Array<Stmt*>* top = fFcn->cfg()->topological(pool());
    for (int i = 0; i < top->size(); ++i) {
        Stmt* s = top->get(i);
        LoopDesc* l = loopOf(s);
        if (!l)
            continue;
        found.put(l);
        if (l->parentLoop() || dumped.contains(l) || s == l->headerStmt())
            continue;
        l->toStringBuf(aStmts, true, aBuf, aIndent);
        // Marks the whole nest under the printed loop as dumped, level by level, so that its other
        // statements do not print it again and the count at the end includes the inner loops.
        LinkedList<LoopDesc*, DummyComparator> work(pool());
        work.append(l);
        while (!work.isEmpty()) {
            LoopDesc* d = work.removeCell(work.first());
            dumped.put(d);
            for (auto it = d->childLoops().iterator(); it.hasCurrent(); it.advance())
                work.append(it.current());
        }
        // The map is null until the reference analysis makes it, and accessListing reads it
        // without a test of its own.
        if (fStmtAccessMap) {
            for (unsigned k = 0; k < aIndent; ++k)
                aBuf.append(' ');
            aBuf.append("Accesses:\n");
            accessListing(l, aBuf, aIndent + 1);
        }
    }
    poolDelete(top);
    // Only this direction tells of a loss: dumped may also hold loops reached through childLoops
    // that no statement maps to.
    if (found.size() > dumped.size())
        aBuf.appendFormat("warning: %d loops found but only %d dumped.\n", found.size(), dumped.size());
}

void LoopAnalyzerImpl::accessListing(LoopDesc* aLoop, StringBuffer& aBuf, unsigned aIndent) {
    // The nest is as deep as the loops are: a work stack keeps the order of the recursive listing.
    struct Item {
        LoopDesc* fLoop;
        unsigned fIndent;
    };
    std::vector<Item> stack{{aLoop, aIndent}};
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        for (Stmt* s : it.fLoop->loopStmts().elements()) {
            AccessDescList* list = fStmtAccessMap->get(s);
            if (!list)
                continue;
            // The list is circular, with header() as the sentinel that ends the walk.
            for (auto* c = list->first(); c != list->header(); c = c->next())
                c->value()->toStringBuf(aBuf, it.fIndent + 1, false);
        }
        std::vector<LoopDesc*> children;
        for (auto c = it.fLoop->childLoops().iterator(); c.hasCurrent(); c.advance())
            children.push_back(c.current());
        // Pushed last to first, so the first child is popped next: for children A and B, A and
        // everything below it are listed before B.
        for (auto c = children.rbegin(); c != children.rend(); ++c)
            stack.push_back({*c, it.fIndent + 1});
    }
}

// Names each node after its header's topological index, the same number in both passes, so the
// edges of the second pass meet the nodes of the first. Without a flow graph the index map stays
// empty and every lookup reports a failed check.
std::string LoopAnalyzerImpl::dotText() {
    StringBuffer b;
    IdMap<Stmt*, int> topIndex(pool());
    if (fFcn && fFcn->cfg()) {
        Array<Stmt*>* top = fFcn->cfg()->topological(pool());
        for (int i = 0; i < top->size(); ++i)
            topIndex.put(top->get(i), i);
        poolDelete(top);
    }
    // Gives -1 for a null or unknown statement if the assertion call returns, so the text is still
    // completed, with -1 as the number.
    auto position = [&](Stmt* aStmt, int aLine, const char* aCheck) {
        int pos = -1;
        if (!aStmt || !topIndex.get(aStmt, pos)) {
            client_assertion_failed(kFile, aLine, aCheck);
            return -1;
        }
        return pos;
    };
    b.append("digraph G {\nrankdir=TB;\n");
    for (auto it = fLoopList.iterator(); it.hasCurrent(); it.advance()) {
        LoopDesc* l = it.current();
        StringBuffer list;
        int count = 0;
        for (Stmt* s : l->loopStmts().elements()) {
            if (!s)
                client_assertion_failed(kFile, 610, "s");
            list.appendFormat("%d ", position(s, 611, "aTopindex.find(s) != aTopindex.end()"));
            // Puts a backslash and an n into the text, which DOT reads as a line break inside the
            // label. With 25 statements the breaks come after the 11th and the 22nd.
            if (++count % 11 == 0)
                list.append("\\n");
        }
        int h = position(l->headerStmt(), 605, "aTopindex.find(aLoop->headerStmt()) != aTopindex.end()");
        StringBuffer label;
        label.appendFormat("%s idx=%d\\nhdr=%p\\nstmts: %s", l->loopType() == ForLoopType ? "ForLoop" : "WhileLoop", h,
                           static_cast<void*>(l->headerStmt()), list.asString().c_str());
        b.appendFormat("node_L%d [label=\"%s\",shape=\"box\" ];\n", h, label.asString().c_str());
    }
    for (auto it = fLoopList.iterator(); it.hasCurrent(); it.advance()) {
        LoopDesc* l = it.current();
        for (auto c = l->childLoops().iterator(); c.hasCurrent(); c.advance()) {
            int from = position(l->headerStmt(), 625, "aTopindex.find(aLoop->headerStmt()) != aTopindex.end()");
            int to = position(c.current()->headerStmt(), 626, "aTopindex.find(child->headerStmt()) != aTopindex.end()");
            b.appendFormat("node_L%d -> node_L%d [arrowhead=none]\n", from, to);
        }
    }
    b.append("}\n");
    return b.asString();
}

// Runs a finder of its own, so the text shows the candidates of a fresh search and not the
// descriptors in fLoopList.
std::string LoopAnalyzerImpl::loopFinderText() {
    StringBuffer b;
    if (!fFcn || !fFcn->cfg())
        return b.asString();
    LoopCandFinder finder(fFcn, pool());
    finder.run();
    // The body starts with the header, marked H; a star marks the source of the back edge. Header
    // 3 with body 3, 6, 5, 4 and source 6 gives "H3 *6 5 4", and a loop of one statement 5 gives
    // "H*5".
    auto line = [&](LoopCand* aCand, int aHdr) {
        int src = finder.fTopIndex.index(aCand->fBackEdge->src());
        bool first = true;
        for (int i : finder.body(aCand)) {
            b.appendFormat("%s%s%d ", first ? "H" : "", i == src ? "*" : "", i);
            first = false;
        }
        (void)aHdr;
        b.append("\n");
    };
    b.append("LoopList:\n");
    IdSet<int> listed(pool());
    // The list links header numbers, while loopAt and the listed set take statement indices;
    // fLoopOrder converts between them.
    for (int num = finder.firstListed(); num != LoopCandFinder::kListEnd; num = finder.nextListed(num)) {
        const int h = finder.fLoopOrder[num];
        listed.put(h);
        line(finder.loopAt(h), h);
    }
    // Candidates that are not in the header list follow here, in the order they were made; the
    // heading appears only if there is one.
    bool pending = false;
    for (int h : finder.fLoopOrder) {
        if (listed.contains(h))
            continue;
        if (!pending)
            b.append("Pending:\n");
        pending = true;
        line(finder.loopAt(h), h);
    }
    b.append("Stmts:\n");
    for (int i = 1; i < finder.size(); ++i) {
        Stmt* s = finder.getStmt(i);
        int pre = finder.fTopIndex.fPreOrder[i];
        int post = finder.fTopIndex.fPostOrder[i];
        StringBuffer merge;
        if (MergeStmt::isa(s) && !AbstractForEntryStmt::isa(s))
            merge.appendFormat("merge %p", static_cast<void*>(s));
        // A number of -1, for a statement the depth-first walk did not discover or finish, is
        // printed as 0.
        b.appendFormat("%d: S%d F%d %s%s\n", i, pre < 0 ? 0 : pre, post < 0 ? 0 : post, cg_pps(s).c_str(),
                       merge.asString().c_str());
    }
    return b.asString();
}

void LoopAnalyzer::toStringBuf(StringBuffer& aBuf, unsigned aIndent) { fImpl->listing(false, aBuf, aIndent); }

void LoopAnalyzer::dump() {
    StringBuffer b;
    fImpl->listing(false, b, 0);
    std::fputs(b.asString().c_str(), stderr);
}

void LoopAnalyzer::dumpStmts() {
    StringBuffer b;
    fImpl->listing(true, b, 0);
    std::fputs(b.asString().c_str(), stderr);
}

// An existing file is overwritten. The listing is built before the path is tested, so a null path
// still costs the full walk.
void LoopAnalyzer::dumpToFile(const char* aPath) {
    StringBuffer b;
    fImpl->listing(true, b, 0);
    writeFile(aPath, "w+", "%s\n", b.asString());
}

std::string LoopAnalyzer::dumpLoopTreeToDotString() { return fImpl->dotText(); }

// The format adds no newline because the DOT text already ends with one; the finder's text gets an
// extra one below.
void LoopAnalyzer::dumpLoopTreeToDot(const char* aPath) { writeFile(aPath, "w", "%s", fImpl->dotText()); }

std::string LoopAnalyzer::loopFinderDumpString() { return fImpl->loopFinderText(); }

void LoopAnalyzer::dumpLoopFinder() { std::fprintf(stderr, "%s\n", fImpl->loopFinderText().c_str()); }

void LoopAnalyzer::dumpLoopFinderToFile(const char* aPath) { writeFile(aPath, "w", "%s\n", fImpl->loopFinderText()); }

} // namespace CG::analysis
