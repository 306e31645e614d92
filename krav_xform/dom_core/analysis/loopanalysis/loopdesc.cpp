// Loop descriptors: links, depths and the text form.
#include "krav_xform/analysis/loopdesc.hpp"

#include <cstdio>

#include "voxr/base/assert.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/print/prettyprinter.hpp"

namespace CG::analysis {

namespace {
// Goes to client_assertion_failed() with a number and the text of the broken condition. The
// handler may return, so the code after a report can still run.
constexpr const char* kFile = "dom_core/analysis/loopanalysis/loopdesc";

void spaces(StringBuffer& aBuf, unsigned aCount) {
    for (unsigned k = 0; k < aCount; ++k)
        aBuf.append(" ");
}
} // namespace

// A loop without a parent gets depth 1 and a child one more than its parent, so a nest of three is
// numbered 1, 2, 3 from the outside in. The parent link itself is set by addChild(), which
// requires it to be null until then.
LoopDesc::LoopDesc(Stmt* aHeader, LoopDesc* aParent, MemPool* aPool, LoopType aType)
    : fLoopType(aType), fDepth(aParent ? aParent->fDepth + 1 : 1), fPool(aPool), fChildLoops(aPool),
      fLoopStmts(aPool, 2), fHeaderStmt(aHeader) {
    if (aParent)
        aParent->addChild(this);
}

// The children and the statements belong to the analyzer; only the containers' storage goes here.
LoopDesc::~LoopDesc() = default;

// Renumbers this loop and its whole subtree: a loop taken from the work list stores its depth and
// queues its children with that depth plus one. Called with 3 on a loop that has one nested loop,
// it leaves 3 and 4. Loops above are not touched, so the caller must pick a depth that fits the
// parent.
void LoopDesc::setDepth(unsigned aDepth) {
    // Iterative so that deep nests do not exhaust the call stack.
    struct Frame {
        LoopDesc* fLoop;
        unsigned fDepth;
    };
    LinkedList<Frame, IdComparator<LoopDesc*>> work(fPool);
    work.append({this, aDepth});
    while (!work.isEmpty()) {
        // The frame is copied out as its cell leaves the list, so appending children below cannot
        // disturb it.
        Frame f = work.removeCell(work.first());
        f.fLoop->fDepth = f.fDepth;
        for (auto it = f.fLoop->fChildLoops.iterator(); it.hasCurrent(); it.advance())
            work.append({it.current(), f.fDepth + 1});
    }
}

// Sets both directions of the link. A loop in two child lists would be visited twice by walks over
// the tree, hence the check for an existing parent. Depths are left alone: a subtree attached here
// keeps its numbers until setDepth() runs.
void LoopDesc::addChild(LoopDesc* aChild) {
    if (aChild == this)
        client_assertion_failed(kFile, 120, "aChild != this");
    if (aChild->parentLoop() != nullptr)
        client_assertion_failed(kFile, 121, "aChild->parentLoop() == 0");
    aChild->fParentLoop = this;
    // Insertion is at the front, so children added as A, B, C are iterated as C, B, A.
    fChildLoops.insertBefore(aChild, fChildLoops.first());
}

// Tests strict ancestors: the walk starts at the parent, so a loop is not its own parent loop, and
// a null aLoop gives false.
bool LoopDesc::isParentLoop(const LoopDesc* aLoop) const {
    for (const LoopDesc* p = fParentLoop; p; p = p->fParentLoop)
        if (p == aLoop)
            return true;
    return false;
}

// Passes over enclosing while loops: for a loop inside a while inside a for, the for is returned.
// Null means that no for loop encloses this one.
ForLoopDesc* LoopDesc::parentForLoop() const {
    for (LoopDesc* p = fParentLoop; p; p = p->fParentLoop)
        if (p->loopType() == ForLoopType)
            return static_cast<ForLoopDesc*>(p);
    return nullptr;
}

ForLoopDesc* LoopDesc::castToForLoopDesc() {
    if (loopType() != ForLoopType) {
        client_assertion_failed(kFile, 160, "loopType() == ForLoopType");
        return nullptr; // a handler that returns gets no object of the wrong class
    }
    return static_cast<ForLoopDesc*>(this);
}

WhileLoopDesc* LoopDesc::castToWhileLoopDesc() {
    if (loopType() != WhileLoopType) {
        client_assertion_failed(kFile, 166, "loopType() == WhileLoopType");
        return nullptr;
    }
    return static_cast<WhileLoopDesc*>(this);
}

void LoopDesc::toStringBuf(bool aStmts, bool aChildren, StringBuffer& aBuf, unsigned aIndent) const {
    spaces(aBuf, aIndent);
    if (aStmts) {
        spaces(aBuf, aIndent);
        aBuf.append(" stmts: {\n");
        for (Stmt* s : fLoopStmts.elements()) {
            spaces(aBuf, aIndent + 2);
            // For entries are kept out of the merge case so that they print through cg_pps()
            // rather than as a bare address.
            if (MergeStmt::isa(s) && !AbstractForEntryStmt::isa(s))
                aBuf.appendFormat("merge %p\n", static_cast<void*>(s));
            else
                aBuf.appendFormat("%s\n", cg_pps(s).c_str());
        }
        spaces(aBuf, aIndent);
        aBuf.append(" }\n");
    }
    if (aChildren)
        for (auto it = fChildLoops.iterator(); it.hasCurrent(); it.advance())
            it.current()->toStringBuf(aStmts, aChildren, aBuf, aIndent + 2);
}

std::string LoopDesc::toString() const {
    StringBuffer b;
    toStringBuf(false, false, b, 0);
    return b.asString();
}

static void dumpLoop(const LoopDesc* aLoop) {
    StringBuffer b;
    aLoop->toStringBuf(false, true, b, 0);
    std::fputs(b.asString().c_str(), stderr);
}

void LoopDesc::dump() const { dumpLoop(this); }

// The index variable is taken from the header, and a null header leaves it null. The other
// constructor stores the caller's variable and does not consult the header.
ForLoopDesc::ForLoopDesc(AbstractForEntryStmt* aHeader, LoopDesc* aParent, MemPool* aPool)
    : LoopDesc(aHeader, aParent, aPool, ForLoopType), fLoopIndexVar(aHeader ? aHeader->indexVar() : nullptr) {}

ForLoopDesc::ForLoopDesc(AbstractForEntryStmt* aHeader, LoopDesc* aParent, MemPool* aPool, Var* aIndexVar)
    : LoopDesc(aHeader, aParent, aPool, ForLoopType), fLoopIndexVar(aIndexVar) {}

ForLoopDesc::~ForLoopDesc() {
    fUBInfo.reset(nullptr);
    fSTInfo.reset(nullptr);
    fLBInfo.reset(nullptr);
}

void ForLoopDesc::toStringBuf(bool aStmts, bool aChildren, StringBuffer& aBuf, unsigned aIndent) const {
    spaces(aBuf, aIndent);
    aBuf.appendFormat("%s\n", cg_pps(headerStmt()).c_str());
    // The fields are tested directly because the getters report a missing bound as an assertion
    // failure, while a loop whose bounds are not set must still be printable.
    if (fLBInfo)
        aBuf.appendFormat("  LB: %s\n", fLBInfo->toString().c_str());
    if (fSTInfo)
        aBuf.appendFormat("  ST: %s\n", fSTInfo->toString().c_str());
    if (fUBInfo)
        aBuf.appendFormat("  UB: %s\n", fUBInfo->toString().c_str());
    LoopDesc::toStringBuf(aStmts, aChildren, aBuf, aIndent);
}

void ForLoopDesc::dump() const { dumpLoop(this); }

AbstractForEntryStmt* ForLoopDesc::forLoopStmt() const {
    AbstractForEntryStmt* afls = AbstractForEntryStmt::cast(headerStmt());
    if (!afls)
        client_assertion_failed(kFile, 205, "afls");
    return afls;
}

// Ownership stays with the loop: the bare pointer is good only until the bound is reset or the
// descriptor destroyed. The getters for step and upper bound follow the same rule.
IndexInfo* ForLoopDesc::getLBInfo() const {
    if (!fLBInfo.get())
        client_assertion_failed(kFile, 212, "fLBInfo.get()");
    return fLBInfo.get();
}

IndexInfo* ForLoopDesc::getSTInfo() const {
    if (!fSTInfo.get())
        client_assertion_failed(kFile, 217, "fSTInfo.get()");
    return fSTInfo.get();
}

IndexInfo* ForLoopDesc::getUBInfo() const {
    if (!fUBInfo.get())
        client_assertion_failed(kFile, 222, "fUBInfo.get()");
    return fUBInfo.get();
}

WhileLoopDesc::WhileLoopDesc(Stmt* aHeader, LoopDesc* aParent, MemPool* aPool)
    : LoopDesc(aHeader, aParent, aPool, WhileLoopType) {}

void WhileLoopDesc::toStringBuf(bool aStmts, bool aChildren, StringBuffer& aBuf, unsigned aIndent) const {
    spaces(aBuf, aIndent);
    aBuf.appendFormat("while loop %p\n", static_cast<void*>(headerStmt()));
    LoopDesc::toStringBuf(aStmts, aChildren, aBuf, aIndent);
}

void WhileLoopDesc::dump() const { dumpLoop(this); }

} // namespace CG::analysis
