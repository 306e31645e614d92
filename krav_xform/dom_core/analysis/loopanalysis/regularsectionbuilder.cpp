// The regular section builder: sections of statements and descriptors, and the queries on one or two
// sections (coverage of the whole variable, emptiness, loop variance, equality). The combining steps
// are in regularsectionalgebra.cpp.
#include <cinttypes>

#include "krav_xform/analysis/indexingitemutils.hpp"
#include "krav_xform/analysis/loopdesc.hpp"
#include "krav_xform/analysis/regularsection.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/analysis/loopanalysis/regularsectionbuilderimpl.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/type/symbolicsize.hpp"
#include "voxr/type/type.hpp"

namespace CG::analysis {

namespace {
constexpr const char* kFile = "dom_core/analysis/loopanalysis/regularsectionbuilder";

CG_Ctx* ctxOf(Fcn* aFcn) { return aFcn && aFcn->cfg() ? aFcn->cfg()->ctx() : nullptr; }

bool isConstant(const IndexInfo& aII, std::int64_t aValue) {
    return aII.isSimpleConstant() && aII.getAddedConstant().equal(IndExprConstVal(aValue));
}

// The size of one dimension as an index form, or false when it is not usable here. A named size would
// need an expression of its own, which no index form of a subscript could be shown equal to: it is
// taken as not usable, so the answer is "does not cover".
bool sizeInfo(Size64 aSize, const SymbolicSize* aSym, IndexInfo& aOut) {
    if (aSym && !aSym->isConstant())
        return false;
    Size64 sz = aSym ? aSym->value() : aSize;
    if (!sz.isKnown())
        return false;
    aOut = IndexInfo(static_cast<std::int64_t>(sz.toInt64()));
    return true;
}
} // namespace

MathModes componentModes(const MatSubComponent* aComp) {
    const MatrixSubExpr* e = aComp ? aComp->matSubExpr() : nullptr;
    return e ? e->mathModes() : MathModes();
}

// ---------------------------------------------------------------- construction

RegularSectionBuilderImpl::RegularSectionBuilderImpl(Fcn* aFcn, MemPool* aPool, LoopAnalyzer* aAnalyzer)
    : fPool(aPool) {
    if (aAnalyzer) {
        fLoopAnalyzer.reset(aAnalyzer, 0);
    } else {
        fUseDef = AnalysisManager::getUseDef(aFcn, fPool, fUseDefParams);
        fLoopAnalyzer.reset(new (fPool) LoopAnalyzer(aFcn, nullptr, fUseDef.get(), nullptr));
    }
    fToolKit.reset(new (fPool) ToolKit(aFcn, fPool));
    if (!aAnalyzer)
        fLoopAnalyzer->analyzeLoops();
}

RegularSectionBuilderImpl::~RegularSectionBuilderImpl() {
    fToolKit.reset(nullptr);
    fLoopAnalyzer.reset(nullptr);
    fUseDef = Ref<UseDef>();
}

RegularSection* RegularSectionBuilderImpl::makeSection(AccessDesc* aDesc) {
    ++fNumSectionsCreated;
    return new (fPool) RegularSection(new (fPool) RegularSectionImpl(aDesc), fPool);
}

RegularSection* RegularSectionBuilderImpl::copySection(const RegularSection& aSection) {
    return makeSection(aSection.accessDesc()->clone(fPool));
}

RegularSection* RegularSectionBuilderImpl::copyConstructSection(const RegularSection& aSection) {
    ++fNumSectionsCreated;
    return new (fPool) RegularSection(aSection);
}

AccessDesc* RegularSectionBuilderImpl::newDesc(MemPool* aPool, const RegularSection& aLike) {
    auto* d = new (aPool) AccessDesc(aPool, false);
    if (Var* v = aLike.accessDesc()->baseVar())
        d->setBaseVar(v);
    return d;
}

RegularSectionBuilder::RegularSectionBuilder(LoopAnalyzer& aAnalyzer) : fManagedPool(ctxOf(aAnalyzer.getFcn())) {
    MemPool* pool = aAnalyzer.getPool();
    fImpl.reset(new (pool) RegularSectionBuilderImpl(aAnalyzer.getFcn(), pool, &aAnalyzer));
}

RegularSectionBuilder::RegularSectionBuilder(Fcn* aFcn) : fManagedPool(ctxOf(aFcn)) {
    MemPool* pool = fManagedPool.pool();
    fImpl.reset(new (pool) RegularSectionBuilderImpl(aFcn, pool, nullptr));
}

RegularSectionBuilder::~RegularSectionBuilder() { fImpl.reset(nullptr); }

LoopAnalyzer& RegularSectionBuilder::loopAnalyzer() { return *fImpl->fLoopAnalyzer; }
MemPool* RegularSectionBuilder::sectionPool() const { return fImpl->fPool; }

std::string RegularSectionBuilder::stats() const {
    const RegularSectionBuilderImpl& i = *fImpl;
    StringBuffer b;
    b.appendFormat("+ sections created: %" PRIu64 "\n", i.fNumSectionsCreated);
    b.appendFormat("+ strong union ops: %" PRIu64 "\n", i.fNumStrongUnionOps);
    b.appendFormat("+ weak union ops: %" PRIu64 "\n", i.fNumWeakUnionOps);
    b.appendFormat("+ intersect ops: %" PRIu64 "\n", i.fNumIntersectOps);
    b.appendFormat("+ expand ops: %" PRIu64 "\n", i.fNumExpandOps);
    b.appendFormat("+ contain ops: %" PRIu64 "\n", i.fNumContainOps);
    return b.asString();
}

std::uint64_t RegularSectionBuilder::numSectionsCreated() const { return fImpl->fNumSectionsCreated; }

std::uint64_t RegularSectionBuilder::numOperations() const {
    const RegularSectionBuilderImpl& i = *fImpl;
    return i.fNumStrongUnionOps + i.fNumWeakUnionOps + i.fNumIntersectOps + i.fNumExpandOps + i.fNumContainOps;
}

// ---------------------------------------------------------------- sections of statements

void RegularSectionBuilderImpl::buildSectionsForStmt(Stmt* aStmt, RegularSectionSet& aWrites,
                                                     RegularSectionSet& aReads) {
    if (!aStmt) {
        client_assertion_failed(kFile, 300, "aStmt");
        return;
    }
    aWrites.clear();
    aReads.clear();
    LoopAnalyzer& la = *fLoopAnalyzer;
    if (LoopDesc* loop = la.getLoopDescriptor(aStmt)) {
        while (loop->parentLoop())
            loop = loop->parentLoop();
        la.analyzeReferences(loop);
    } else {
        la.analyzeNonLoopStmtRefs(aStmt);
    }
    AccessDescList* list = la.getAccessDescListForStmt(aStmt);
    if (!list)
        return;
    for (auto* c = list->first(); c != list->header(); c = c->next()) {
        AccessDesc* d = c->value();
        if (d->isDimsExpr())
            continue;
        Var* var = d->baseVar();
        if (!var) {
            // Memory other than a variable has no entry to go under.
            client_assertion_failed(kFile, 320, "var");
            continue;
        }
        RegularSection* s = makeSection(d->clone(fPool));
        (d->isWrite() ? aWrites : aReads).addSectionForVar(var, s);
    }
}

void RegularSectionBuilder::buildSectionsForStmt(Stmt* aStmt, RegularSectionSet& aWrites, RegularSectionSet& aReads) {
    fImpl->buildSectionsForStmt(aStmt, aWrites, aReads);
}

RegularSection* RegularSectionBuilder::constructSectionFromAccessDesc(AccessDesc* aAccess) {
    if (!aAccess) {
        client_assertion_failed(kFile, 340, "aAccess");
        return nullptr;
    }
    return fImpl->makeSection(aAccess->clone(fImpl->fPool));
}

// ---------------------------------------------------------------- coverage

bool RegularSectionBuilder::coversVariableExtent(const RegularSection& aSection) {
    AccessComponent* top = aSection.accessDesc()->getTopComponent();
    return !top || fImpl->componentCovers(top);
}

bool RegularSectionBuilderImpl::componentCovers(const AccessComponent* aComp) {
    if (!aComp) {
        client_assertion_failed(kFile, 400, "aComp");
        return false;
    }
    if (aComp->inscrutable())
        return false;
    if (aComp->type() == StructMemberComponentType)
        return componentCoversStruct(aComp->castToStructMemberComponent());
    if (aComp->type() != MatSubComponentType) {
        client_assertion_failed(kFile, 410, "aComp->type() == MatSubComponentType");
        return false;
    }
    return componentCoversMatSub(aComp->castToMatSubComponent());
}

bool RegularSectionBuilderImpl::componentCoversStruct(const StructMemberComponent* aComp) {
    if (!aComp || aComp->inscrutable())
        return false;
    for (int i = 0; i < aComp->fieldComponents().size(); ++i) {
        if (!aComp->fields().get(i))
            return false;
        AccessComponent* fc = aComp->fieldComponents().get(i);
        if (fc && !componentCovers(fc))
            return false;
    }
    return true;
}

bool RegularSectionBuilderImpl::itemCoversExtent(const IndexingItem* aItem, const IndexInfo& aSize) {
    if (!aItem || aItem->isInscrutable())
        return false;
    if (aItem->type() == ScalarIndexingItem)
        return isConstant(aSize, 1);
    const IndexInfo& lb = *aItem->getVectorIndexInfoLB();
    const IndexInfo& st = *aItem->getVectorIndexInfoST();
    const IndexInfo& ub = *aItem->getVectorIndexInfoUB();
    bool up = isConstant(st, 1);
    if (!up && !isConstant(st, -1))
        return false;
    if (!lb.isSymbolicConstant() || !ub.isSymbolicConstant())
        return false;
    IndexInfo extent = up ? IndexInfo::subValue(ub, lb) : IndexInfo::subValue(lb, ub);
    if (!extent.isSymbolicConstant())
        return false;
    return IndexInfo::subValue(aSize, IndexInfo(1)).equal(extent);
}

bool RegularSectionBuilderImpl::componentCoversMatSub(const MatSubComponent* aComp) {
    if (!aComp || aComp->inscrutable())
        return false;
    MatrixType* mt = aComp->getMatrixType();
    if (!mt)
        return false;
    const IndexingItemArray& items = aComp->indices();
    auto* smt = StaticMatrixType::cast(mt);
    if (aComp->flattened()) {
        IndexInfo total;
        Size64 n = mt->numElements();
        if (smt && smt->symbolicDimensions()) {
            // A product of sizes of which one is named has no number.
            for (int d = 0; d < mt->numDimensions(); ++d)
                if (const SymbolicSize* s = smt->symbolicDimension(d); s && !s->isConstant())
                    return false;
        }
        if (!sizeInfo(n, nullptr, total))
            return false;
        if (!itemCoversExtent(items.get(0), total))
            return false;
    } else {
        if (!smt && !DynamicMatrixType::cast(mt)) {
            client_assertion_failed(kFile, 470, "dmt");
            return false;
        }
        for (int d = 0; d < items.size(); ++d) {
            if (d >= mt->numDimensions()) {
                client_assertion_failed(kFile, 474, "dimSize");
                return false;
            }
            // A dynamic matrix is judged against its upper-bound sizes.
            IndexInfo size;
            if (!sizeInfo(mt->dimensionSize(d), smt ? smt->symbolicDimension(d) : nullptr, size))
                return false;
            if (!itemCoversExtent(items.get(d), size))
                return false;
        }
    }
    AccessComponent* next = aComp->getNextComponent();
    return !next || componentCovers(next);
}

bool RegularSectionBuilder::componentCovers(const AccessComponent* aComp) { return fImpl->componentCovers(aComp); }
bool RegularSectionBuilder::componentCoversMatSub(const MatSubComponent* aComp) {
    return fImpl->componentCoversMatSub(aComp);
}
bool RegularSectionBuilder::componentCoversStruct(const StructMemberComponent* aComp) {
    return fImpl->componentCoversStruct(aComp);
}

// ---------------------------------------------------------------- emptiness, variance, equality

bool RegularSectionBuilderImpl::componentEmpty(const AccessComponent* aComp) {
    if (aComp->inscrutable())
        return false;
    if (aComp->type() == StructMemberComponentType) {
        const StructMemberComponent* s = aComp->castToStructMemberComponent();
        if (s->fields().size() == 0)
            return true;
        for (int i = 0; i < s->fields().size(); ++i) {
            if (!s->fields().get(i))
                continue;
            AccessComponent* fc = s->fieldComponents().get(i);
            if (!fc || !componentEmpty(fc))
                return false;
        }
        return true;
    }
    const MatSubComponent* m = aComp->castToMatSubComponent();
    MathModes modes = componentModes(m);
    for (int d = 0; d < m->indices().size(); ++d)
        if (IndexingItem* ii = m->indices().get(d); ii && isIndexingItemEmpty(ii, *fToolKit, modes))
            return true;
    AccessComponent* next = m->getNextComponent();
    return next && componentEmpty(next);
}

bool RegularSectionBuilder::isEmpty(const RegularSection& aSection) {
    AccessComponent* top = aSection.accessDesc()->getTopComponent();
    return top && fImpl->componentEmpty(top);
}

bool RegularSectionBuilderImpl::componentVariant(const AccessComponent* aComp) {
    if (!aComp) {
        client_assertion_failed(kFile, 560, "aComp");
        return true;
    }
    if (aComp->inscrutable())
        return true;
    if (aComp->type() == StructMemberComponentType) {
        const StructMemberComponent* s = aComp->castToStructMemberComponent();
        for (int i = 0; i < s->fieldComponents().size(); ++i)
            if (AccessComponent* fc = s->fieldComponents().get(i); fc && componentVariant(fc))
                return true;
        return false;
    }
    const MatSubComponent* m = aComp->castToMatSubComponent();
    for (int d = 0; d < m->indices().size(); ++d) {
        IndexingItem* ii = m->indices().get(d);
        if (!ii || ii->isInscrutable() || ii->hasIndVars())
            return true;
    }
    AccessComponent* next = m->getNextComponent();
    return next && componentVariant(next);
}

bool RegularSectionBuilder::isLoopVariant(const RegularSection& aSection) {
    AccessComponent* top = aSection.accessDesc()->getTopComponent();
    return top && RegularSectionBuilderImpl::componentVariant(top);
}

bool RegularSectionBuilderImpl::equal(const RegularSection& aA, const RegularSection& aB) {
    AccessDesc* ad1 = aA.accessDesc();
    AccessDesc* ad2 = aB.accessDesc();
    if (ad1->baseVar() != ad2->baseVar()) {
        client_assertion_failed(kFile, 600, "ad1->baseVar() == ad2->baseVar()");
        return false;
    }
    AccessComponent* t1 = ad1->getTopComponent();
    AccessComponent* t2 = ad2->getTopComponent();
    if (!t1 || !t2)
        return !t1 && !t2;
    return t1->equal(*t2, true);
}

bool RegularSectionBuilder::equal(const RegularSection& aA, const RegularSection& aB) { return fImpl->equal(aA, aB); }

// ---------------------------------------------------------------- the combining operations

bool RegularSectionBuilder::contains(const RegularSection& aA, const RegularSection& aB) {
    return fImpl->contains(aA, aB);
}
RegularSection* RegularSectionBuilder::intersect(const RegularSection& aA, const RegularSection& aB) {
    return fImpl->intersect(aA, aB);
}
RegularSection* RegularSectionBuilder::strongUnion(const RegularSection& aA, const RegularSection& aB) {
    RegularSectionAnalysis::StrongUnionFlavor flavor;
    return fImpl->strongUnion(aA, aB, flavor);
}
RegularSection* RegularSectionBuilder::strongUnion(const RegularSection& aA, const RegularSection& aB,
                                                   RegularSectionAnalysis::StrongUnionFlavor& aFlavor) {
    return fImpl->strongUnion(aA, aB, aFlavor);
}
RegularSection* RegularSectionBuilder::weakUnion(const RegularSection& aA, const RegularSection& aB) {
    return fImpl->weakUnion(aA, aB);
}
RegularSection* RegularSectionBuilder::expand(const RegularSection& aSection, ForLoopDesc* aLoop) {
    return fImpl->expand(aSection, aLoop);
}
RegularSection* RegularSectionBuilder::expandAll(const RegularSection& aSection, LoopDesc* aLoop) {
    return fImpl->expandAll(aSection, aLoop);
}

} // namespace CG::analysis
